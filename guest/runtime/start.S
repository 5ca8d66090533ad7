// The entry of every program. The boot has already set up address translation and the FPU.

        .section .init, "ax"
        .global _start
        .type _start, @function
_start:
        lis     r1, __stack_top@ha
        addi    r1, r1, __stack_top@l
        li      r0, 0
        stwu    r0, -16(r1)             // the end of the call chain

        lis     r3, __bss_start@ha
        addi    r3, r3, __bss_start@l
        li      r4, 0
        lis     r5, __bss_size@ha
        addi    r5, r5, __bss_size@l
        bl      memset

        bl      main
        b       exit
        .size _start, . - _start
