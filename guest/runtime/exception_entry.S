// The way from an exception vector into a C handler, and back.

#include "runtime/cpu.h"

// The stack frame: an ExceptionContext, then each floating-point register as a double and as a pair.
#define CONTEXT 8
#define GPR(n) (CONTEXT + 4 * (n))
#define PC GPR(32)
#define MSR GPR(33)
#define CR GPR(34)
#define LR GPR(35)
#define CTR GPR(36)
#define XER GPR(37)
#define DAR GPR(38)
#define DSISR GPR(39)
#define FPSCR GPR(40)
#define DOUBLE(n) (FPSCR + 8 + 16 * (n))
#define PAIR(n) (DOUBLE(n) + 8)
#define FRAME DOUBLE(32)

#define ALL_FPRS 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31

// Copied to each vector, where it runs untranslated. It turns translation on by returning.
        .section .rodata
        .balign 4
        .global exception_stub, exception_stub_vector, exception_stub_end
exception_stub:
        mtsprg  0, r3
        mtsprg  1, r4
        mfsrr0  r3
        mtsprg  2, r3
        mfsrr1  r3
        mtsprg  3, r3
        lis     r3, exception_entry@ha
        addi    r3, r3, exception_entry@l
        mtsrr0  r3
        li      r3, MSR_FP | MSR_IR | MSR_DR | MSR_RI
        mtsrr1  r3
exception_stub_vector:
        li      r4, 0
        rfi
exception_stub_end:

        .text
        .type exception_entry, @function
exception_entry:
        stwu    r1, -FRAME(r1)
        stw     r0, GPR(0)(r1)
        stmw    r2, GPR(2)(r1)
        addi    r0, r1, FRAME
        stw     r0, GPR(1)(r1)
        mfsprg  r0, 0
        stw     r0, GPR(3)(r1)
        mfsprg  r0, 1
        stw     r0, GPR(4)(r1)

        mfsprg  r24, 2
        mfsprg  r25, 3
        mfcr    r26
        mflr    r27
        mfctr   r28
        mfxer   r29
        mfdar   r30
        mfdsisr r31
        stmw    r24, PC(r1)

        .irp n, ALL_FPRS
        stfd    \n, DOUBLE(\n)(r1)
        psq_st  \n, PAIR(\n)(r1), 0, 0
        .endr
        mffs    f0
        stfd    f0, FPSCR(r1)

        addi    r3, r1, CONTEXT
        bl      exception_dispatch

        lfd     f0, FPSCR(r1)
        mtfsf   0xFF, f0
        // The pair restores the second half; the double then gives the first its full precision.
        .irp n, ALL_FPRS
        psq_l   \n, PAIR(\n)(r1), 0, 0
        lfd     \n, DOUBLE(\n)(r1)
        .endr

        lmw     r24, PC(r1)
        mtsrr0  r24
        mtsrr1  r25
        mtcr    r26
        mtlr    r27
        mtctr   r28
        mtxer   r29

        lwz     r0, GPR(0)(r1)
        lmw     r2, GPR(2)(r1)
        addi    r1, r1, FRAME
        rfi
        .size exception_entry, . - exception_entry
