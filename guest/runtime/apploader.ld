/* The boot copies the apploader to this address as one block, so its variables are part of it. */

ENTRY(apploader_entry)

SECTIONS
{
  . = 0x81200000;
  .text : { *(.text .text.* .rodata .rodata.* .data .data.* .sdata .sbss .bss .bss.*) . = ALIGN(32); }

  /DISCARD/ : { *(.eh_frame .comment .note.*) }
}
