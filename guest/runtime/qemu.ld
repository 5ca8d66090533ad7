/* Follows program.ld for qemu-ppc, where the stack and the free memory have to be asked for. */

SECTIONS
{
  .free_memory (NOLOAD) : { . += 16M; } :data
}
