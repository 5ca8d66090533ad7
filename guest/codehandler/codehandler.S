# The Gecko code handler: reads the list of code lines that the host places right after this
# program, and carries them out. The host copies the program to 0x80001800, puts the list's header
# over its last 8 bytes and the list after them, and once a video field sends the processor to the
# entry point at offset 0xA8 as if the running code had called it. The host has saved the program
# counter, LR, CR, f0 to f13 and r1 in the frame at r1; this program keeps everything else and
# returns through LR with r1 as it found it. docs/gecko-codes.md describes the code types.

	.section .text
	.globl _start

	# What the handler keeps while it walks the list.
	.set line, 31           # the next code line
	.set ba, 30             # the base address
	.set po, 29             # the pointer
	.set skipping, 28       # a bit for each open condition, the innermost lowest: 1 while false
	.set first, 27          # the two words of the current line
	.set second, 26
	.set target, 25         # the address the current line acts on

	.set FRAME_SIZE, 160
	.set SAVED_GPRS, 8      # r2 to r31
	.set SAVED_R0, 128
	.set SAVED_LR, 132
	.set SAVED_CTR, 136
	.set SAVED_XER, 140

	.set DEFAULT_BASE, 0x8000
	.set ADDRESS_MASK, 0x01FFFFFF
	.set BRANCH, 0x48000000
	.set BRANCH_OFFSET_MASK, 0x03FFFFFC

_start:
	# The host keeps a counter in the first word and sets byte 7 once the list is in place.
	.long 0, 0
	.asciz "Brassvale code handler"
	.balign 4
	.org 0xA8

entry:
	stwu r1, -FRAME_SIZE(r1)
	stmw r2, SAVED_GPRS(r1)
	stw r0, SAVED_R0(r1)
	mflr r0
	stw r0, SAVED_LR(r1)
	mfctr r0
	stw r0, SAVED_CTR(r1)
	mfxer r0
	stw r0, SAVED_XER(r1)

	lis line, code_list@ha
	addi line, line, code_list@l
	lis ba, DEFAULT_BASE
	mr po, ba
	li skipping, 0

next_line:
	lwz first, 0(line)
	lwz second, 4(line)
	addi line, line, 8
	# The type is the first byte without its lowest bit, which belongs to the address.
	rlwinm r3, first, 8, 24, 30
	rlwinm r4, r3, 0, 24, 26
	cmplwi r4, 0x00
	beq writes
	cmplwi r4, 0x20
	beq conditions
	cmplwi r4, 0x40
	beq base_and_pointer
	cmplwi r4, 0xC0
	beq insertions
	cmplwi r3, 0xE0
	beq full_terminator
	cmplwi r3, 0xE2
	beq end_if
	# The end of the list, 0xF0, and every type this handler does not know.
	b leave

# The address of a write or a condition: the low 25 bits, from the base address or, when bit 28
# is set, from the pointer.
address_from_base:
	rlwinm target, first, 0, 7, 31
	andis. r0, first, 0x1000
	bne 1f
	add target, target, ba
	blr
1:	add target, target, po
	blr

# Stores r4 at target unless it is already there, and makes the processor see the change.
store_byte:
	lbz r0, 0(target)
	clrlwi r4, r4, 24
	cmplw r0, r4
	beqlr
	stb r4, 0(target)
	b flush
store_half:
	lhz r0, 0(target)
	clrlwi r4, r4, 16
	cmplw r0, r4
	beqlr
	sth r4, 0(target)
	b flush
store_word:
	lwz r0, 0(target)
	cmplw r0, r4
	beqlr
	stw r4, 0(target)
flush:
	dcbst 0, target
	sync
	icbi 0, target
	isync
	blr

writes:
	# A string carries its bytes in the lines that follow; they are passed over even when false.
	cmplwi r3, 0x06
	beq write_string
	cmplwi r3, 0x16
	beq write_string
	# A serial write has a second line.
	cmplwi r3, 0x08
	beq write_serial
	cmplwi r3, 0x18
	beq write_serial
	andi. r0, skipping, 1
	bne next_line
	bl address_from_base
	rlwinm r3, r3, 0, 28, 30
	cmplwi r3, 0x00
	beq write_bytes
	cmplwi r3, 0x02
	beq write_halves
	cmplwi r3, 0x04
	bne leave
	mr r4, second
	bl store_word
	b next_line

# 00: the byte in the lowest 8 bits of the second word, 1 + its upper half times.
write_bytes:
	srwi r5, second, 16
1:	mr r4, second
	bl store_byte
	addi target, target, 1
	subic. r5, r5, 1
	bge 1b
	b next_line

# 02: the half in the lower 16 bits, 1 + the upper half times.
write_halves:
	srwi r5, second, 16
1:	mr r4, second
	bl store_half
	addi target, target, 2
	subic. r5, r5, 1
	bge 1b
	b next_line

# 06: as many bytes as the second word says, from the lines that follow.
write_string:
	mr r6, line
	addi r5, second, 7
	rlwinm r5, r5, 0, 0, 28
	add line, line, r5
	andi. r0, skipping, 1
	bne next_line
	cmplwi second, 0
	beq next_line
	bl address_from_base
	mtctr second
1:	lbz r4, 0(r6)
	bl store_byte
	addi r6, r6, 1
	addi target, target, 1
	bdnz 1b
	b next_line

# 08: the second line holds the size in its top 4 bits, the count less one in the next 12 and the
# step of the address in the lowest 16; its second word is the step of the value.
write_serial:
	lwz r5, 0(line)
	lwz r6, 4(line)
	addi line, line, 8
	andi. r0, skipping, 1
	bne next_line
	bl address_from_base
	mr r7, second
	rlwinm r8, r5, 16, 20, 31
	addi r8, r8, 1
	srwi r9, r5, 28
	clrlwi r10, r5, 16
1:	mr r4, r7
	cmplwi r9, 1
	blt 2f
	beq 3f
	bl store_word
	b 4f
2:	bl store_byte
	b 4f
3:	bl store_half
4:	add target, target, r10
	add r7, r7, r6
	subic. r8, r8, 1
	bne 1b
	b next_line

# 20 to 2E: a condition opens a level; while any level is false, only the structure of the list
# is followed. Bit 0 of the address closes the innermost level first.
conditions:
	andi. r0, first, 1
	beq 1f
	srwi skipping, skipping, 1
1:	andi. r0, skipping, 1
	li r5, 1
	bne push_condition
	bl address_from_base
	rlwinm target, target, 0, 0, 30
	rlwinm r3, r3, 0, 28, 30
	cmplwi r3, 0x08
	bge 16f
	lwz r6, 0(target)
	mr r7, second
	b compare
16:	lhz r6, 0(target)
	srwi r8, second, 16
	andc r6, r6, r8
	clrlwi r7, second, 16
compare:
	rlwinm r3, r3, 0, 29, 30
	cmplw r6, r7
	li r5, 0
	cmplwi cr1, r3, 2
	blt cr1, 2f
	beq cr1, 3f
	cmplwi cr1, r3, 4
	beq cr1, 4f
	# Lower.
	bltl set_true
	b 5f
2:	beql set_true
	b 5f
3:	bnel set_true
	b 5f
4:	bgtl set_true
5:	xori r5, r5, 1
push_condition:
	slwi skipping, skipping, 1
	andi. r0, skipping, 2
	srwi r0, r0, 1
	or skipping, skipping, r0
	or skipping, skipping, r5
	b next_line
set_true:
	li r5, 1
	blr

# E2: closes as many levels as the lowest byte says; with 1 in bits 20 to 23 it then turns the
# innermost level around, if the level outside it is true. Then a non-zero upper half of either
# word of the second word sets the upper half of the base address or the pointer.
end_if:
	clrlwi r5, first, 24
	srw skipping, skipping, r5
	rlwinm r5, first, 12, 28, 31
	cmplwi r5, 1
	bne 1f
	andi. r0, skipping, 2
	bne 1f
	xori skipping, skipping, 1
1:	andi. r0, skipping, 1
	bne next_line
	b set_bases

# E0: closes every level, then sets the bases as E2 does.
full_terminator:
	li skipping, 0
set_bases:
	rlwinm. r5, second, 0, 0, 15
	beq 1f
	mr ba, r5
1:	slwi. r5, second, 16
	beq next_line
	mr po, r5
	b next_line

# 40 to 4C: loading, setting and storing the base address (40, 42, 44) and the pointer (48, 4A,
# 4C). Bits 20 to 23 set to 1 add to the register instead of replacing it; bits 16 to 19 add the
# base address (1) or the pointer (2) to the second word.
base_and_pointer:
	cmplwi r3, 0x4C
	bgt leave
	andi. r0, skipping, 1
	bne next_line
	mr target, second
	rlwinm r5, first, 16, 28, 31
	cmplwi r5, 1
	bne 1f
	add target, target, ba
1:	cmplwi r5, 2
	bne 2f
	add target, target, po
2:	rlwinm r5, first, 12, 28, 31
	rlwinm r6, r3, 0, 29, 30
	cmplwi r6, 0x04
	beq store_register
	bgt leave
	mr r4, target
	cmplwi r6, 0x00
	bne 3f
	lwz r4, 0(target)
3:	andi. r0, r3, 0x08
	bne 5f
	cmplwi r5, 1
	bne 4f
	add r4, r4, ba
4:	mr ba, r4
	b next_line
5:	cmplwi r5, 1
	bne 6f
	add r4, r4, po
6:	mr po, r4
	b next_line
store_register:
	andi. r0, r3, 0x08
	mr r4, ba
	beq 1f
	mr r4, po
1:	bl store_word
	b next_line

# C0: runs the lines that follow as code, which returns with blr. C2: puts a branch at the address
# to those lines, whose last word becomes a branch back to the instruction after it. C6: puts a
# branch at the address to the second word.
insertions:
	cmplwi r3, 0xC0
	beq execute
	cmplwi r3, 0xC6
	beq insert_branch
	cmplwi r3, 0xD6
	beq insert_branch
	cmplwi r3, 0xC2
	beq insert_code
	cmplwi r3, 0xD2
	bne leave
insert_code:
	mr r6, line
	slwi r5, second, 3
	add line, line, r5
	andi. r0, skipping, 1
	bne next_line
	cmplwi second, 0
	beq next_line
	bl address_from_base
	mr r7, target
	addi target, line, -4
	addi r4, r7, 4
	bl store_branch
	mr target, r7
	mr r4, r6
	bl store_branch
	b next_line

insert_branch:
	andi. r0, skipping, 1
	bne next_line
	bl address_from_base
	mr r4, second
	bl store_branch
	b next_line

# A branch at target to r4.
store_branch:
	subf r4, target, r4
	rlwinm r4, r4, 0, 6, 29
	oris r4, r4, BRANCH@h
	b store_word

execute:
	mr r6, line
	slwi r5, second, 3
	add line, line, r5
	andi. r0, skipping, 1
	bne next_line
	cmplwi second, 0
	beq next_line
	mtctr r6
	bctrl
	b next_line

leave:
	lwz r0, SAVED_XER(r1)
	mtxer r0
	lwz r0, SAVED_CTR(r1)
	mtctr r0
	lwz r0, SAVED_LR(r1)
	mtlr r0
	lwz r0, SAVED_R0(r1)
	lmw r2, SAVED_GPRS(r1)
	addi r1, r1, FRAME_SIZE
	blr

	# The host writes the list's header over these 8 bytes, and the list after them.
	.balign 8
	.long 0x00D0C0DE, 0x00D0C0DE
code_list:
