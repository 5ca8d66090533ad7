/* A program lies in cached main RAM, above the exception vectors and the system's words. */

ENTRY(_start)
EXTERN(_start)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = 0x80003100;
  .text : { KEEP(*(.init)) *(.text .text.* .glink) . = ALIGN(32); } :text
  .data : { *(.rodata .rodata.* .sdata2 .data .data.* .sdata .sdata.* .got .got2) . = ALIGN(32); } :data
  .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) . = ALIGN(32); } :data

  __bss_start = ADDR(.bss);
  __bss_size = SIZEOF(.bss);
  __stack_top = . + 256K;
  __free_memory = __stack_top;

  /DISCARD/ : { *(.eh_frame .comment .note.*) }
}
