# Fills every register that the code handler must keep with a pattern, waits for a number of video
# fields in a loop that touches only r3, r5, r6 and CR0, and answers which register changed: 0 for
# none, the number of a GPR plus 1, or one of the codes below for CTR, XER and CR1 to CR7.

	.set CHANGED_CTR, 100
	.set CHANGED_XER, 101
	.set CHANGED_CR, 102
	.set FRAME_SIZE, 112
	.set SAVED_GPRS, 8
	.set REFERENCE_CTR, 80
	.set REFERENCE_XER, 84
	.set REFERENCE_CR, 88
	.set PATTERN, 0x5A00

	.section .text
	.globl hold_registers
# u32 hold_registers(const volatile u32* field_count, u32 fields)
hold_registers:
	stwu r1, -FRAME_SIZE(r1)
	mflr r0
	stw r0, FRAME_SIZE + 4(r1)
	stmw r14, SAVED_GPRS(r1)
	lwz r5, 0(r3)
	add r5, r5, r4

	lis r0, 0xC0DE
	ori r0, r0, 0xF00D
	mtctr r0
	lis r0, 0xE000
	ori r0, r0, 0x0055
	mtxer r0
	lis r0, 0x0123
	ori r0, r0, 0x4567
	mtcrf 0x7F, r0
	mfctr r0
	stw r0, REFERENCE_CTR(r1)
	mfxer r0
	stw r0, REFERENCE_XER(r1)
	mfcr r0
	stw r0, REFERENCE_CR(r1)

	.irp n, 0, 2, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
	lis \n, PATTERN
	ori \n, \n, \n
	.endr

1:	lwz r6, 0(r3)
	cmplw r6, r5
	blt 1b

	.irp n, 0, 2, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
	xoris r6, \n, PATTERN
	li r3, \n + 1
	cmplwi r6, \n
	bne done
	.endr

	li r3, CHANGED_CTR
	mfctr r6
	lwz r5, REFERENCE_CTR(r1)
	cmplw r6, r5
	bne done
	li r3, CHANGED_XER
	mfxer r6
	lwz r5, REFERENCE_XER(r1)
	cmplw r6, r5
	bne done
	li r3, CHANGED_CR
	mfcr r6
	lwz r5, REFERENCE_CR(r1)
	xor r6, r6, r5
	clrlwi. r6, r6, 4
	bne done
	li r3, 0

done:
	lmw r14, SAVED_GPRS(r1)
	lwz r0, FRAME_SIZE + 4(r1)
	mtlr r0
	addi r1, r1, FRAME_SIZE
	blr
