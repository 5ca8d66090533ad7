# A function at a known address, the first of the program's code, for the game patches to change:
# it answers 1 as compiled, and 2 once a patch has rewritten its first instruction.

	.section .init, "ax"
	.globl patch_site
patch_site:
	li r3, 1
	blr
