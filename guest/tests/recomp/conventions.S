// Scraps of code that are translated but never booted: tests/Module/ConventionsTest.cpp enters them
// with a state of its own, and finds them through the table at the start.

        .section .init, "ax"
        .global _start
_start: .long   load, store, count, sum, recurse, float, system_call, return, untranslated
        .long   zero_line, invalidate, quantized, watched, watched_loop, rotated, rotated_float
        .long   copy, rewritten, rewritten_loop, chase, wide, overlap, tail, below, float_sums
        .long   float_run, float_run_loop, single_run, single_run_loop, float_accesses
        .long   rounding, fused_tie, halfway, clamp, indexed, carried, float_updates
        .long   float_two_runs, kept_single, float_updates_uncounted, walk, stepped, short_copy
        .long   walk_records, translate, nested_singles, column, count_down, quantized_loop
        .long   strided_count, single_stores, single_product_loop, float_two_runs_moved
        .long   pointed_call, pointed_far_call, float_reloads, float_reloads_uncounted
        .long   held_single, called_in_loop, kept_store, kept_stale, float_kept
        .long   float_kept_uncounted, pointed_sum, pointed_words, above, turned_words, float_widened
        .long   two_ways_back
        .long   lone_singles, word_conversions, float_nest, nest_constant, search, nest_apart
        .long   ways_back, record_fields
        .long   watched_unsigned, fused_single_run, fused_single_run_loop
        .long   loop_apart, newton, newton_loop, newton_nest, runs_in_turn, bounded_walk
        .long   summed_squares, watched_stores, masked_lookup, bounded_climb

load:   lwz     r3, 0(r4)
        blr
store:  stw     r3, 0(r4)
        blr

count:  addi    r3, r3, 1
        cmpwi   cr2, r3, 0
        b       count

// Long enough for a kernel.
sum:    lwzu    r5, 4(r4)
        .rept   12
        add.    r3, r3, r5
        .endr
        bdnz    sum
        blr

// A loop as a compiler lays it out: entered at its test, which is at the bottom.
rotated:
        li      r3, 0
        b       2f
1:      addi    r3, r3, 1
        .rept   12
        add     r5, r5, r3
        .endr
2:      addi    r6, r6, 1
        cmpw    r6, r7
        blt     1b
        blr

// A record of three fields a round, read in one run of loads off r4 and written in one run of
// stores off r5.
copy:   lwz     r6, 0(r4)
        lwz     r7, 4(r4)
        lbz     r8, 9(r4)
        stw     r6, 0(r5)
        stw     r7, 4(r5)
        stb     r8, 8(r5)
        add     r3, r3, r6
        add     r3, r3, r7
        add     r3, r3, r8
        addi    r4, r4, 12
        addi    r5, r5, 12
        bdnz    copy
        blr

// The same, with a body that needs the FPU after it has changed r5.
rotated_float:
        li      r3, 0
        b       2f
1:      .rept   12
        addi    r5, r5, 1
        .endr
        lfs     f1, 0(r4)
2:      addi    r3, r3, 1
        cmpw    r3, r7
        blt     1b
        blr

float:  cmpwi   r3, 5
        fadds   f1, f2, f3
        cmpwi   r3, 0
        blr
system_call:
        sc
return: rfi
untranslated:
        mtsprg  1, r3
zero_line:
        dcbz_l  0, r4
        blr
invalidate:
        dcbi    0, r4
        blr
quantized:
        psq_lu  f1, 8(r4), 0, 0
        blr

// The host, reached by a load, looks at r3 and the fields compared just before, which a join, the
// chunk or a kernel would otherwise still hold in locals.
watched:
        cmpwi   cr1, r3, 7
        cmpwi   r3, 0
        beq     1f
        addi    r3, r3, 0
1:      lwz     r6, 0(r4)
        cmpwi   cr1, r3, 8
        lwz     r6, 0(r4)
        blr
watched_loop:
        addi    r3, r3, 1
        cmpwi   cr1, r3, 2
        lwz     r6, 0(r4)
        .rept   12
        add     r7, r7, r6
        .endr
        bdnz    watched_loop
        blr
// Only the last of the writes before each load reaches the block, the first of them only by the
// load's way to the host, since the code reads r3 again after it.
rewritten:
        li      r3, 1
        addi    r3, r3, 1
        lwz     r6, 0(r4)
        addi    r3, r3, 1
        addi    r3, r3, 1
        lwz     r6, 0(r4)
        li      r3, 9
        blr
// The same in a kernel, whose run of loads off r4 goes on load by load outside the window.
rewritten_loop:
        lwz     r6, 0(r4)
        addi    r3, r5, 1
        lwz     r7, 4(r4)
        addi    r3, r3, 2
        lwz     r8, 8(r4)
        add     r5, r5, r3
        .rept   6
        add     r5, r5, r8
        .endr
        bdnz    rewritten_loop
        blr

// A walk along links, each the offset from r12 of the next record. A round's record lies at the sum
// that r9 holds, its link first; the load after the link's, off r12 and the new link, is the next
// record's link. r11 changes just before the record's first access and again before the round
// ends, and the host sees both.
chase:  add     r9, r12, r7
        addi    r11, r3, 1
        lwzx    r7, r12, r7
        add     r3, r11, r7
        lwz     r6, 4(r9)
        li      r11, 0
        lwzx    r10, r12, r7
        lbz     r8, 9(r9)
        add     r3, r3, r6
        add     r3, r3, r8
        add     r3, r3, r10
        stw     r3, 12(r9)
        bdnz    chase
        blr

// Two loads a round off r4 that lie further apart than a short run of accesses may.
wide:   lwz     r6, 0(r4)
        lwz     r7, 0x60(r4)
        .rept   10
        add     r3, r3, r6
        .endr
        add     r3, r3, r7
        addi    r4, r4, 4
        bdnz    wide
        blr

// Stores of each width in one run off r5, each over part of the one before, and over the stores
// of the round before.
overlap:
        lhz     r6, 0(r4)
        lwz     r7, 4(r4)
        stw     r7, 0(r5)
        sth     r6, 2(r5)
        stb     r7, 1(r5)
        sth     r7, 4(r5)
        stw     r6, 5(r5)
        add     r3, r3, r6
        add     r3, r3, r7
        addi    r4, r4, 2
        addi    r5, r5, 3
        xor     r3, r3, r5
        bdnz    overlap
        blr

// A walk along links as in chase, whose round writes r10 and r11 after its last access and reads
// r6 for the last time there. The state block gets them where the loop is left, and where a later
// round's record lies outside the window.
tail:   add     r9, r12, r7
        lwzx    r7, r12, r7
        lwz     r6, 4(r9)
        .rept   6
        add     r3, r3, r6
        .endr
        stw     r3, 8(r9)
        addi    r10, r6, 1
        xor     r11, r3, r10
        bdnz    tail
        blr

// A record that lies below the base registers, which point just past it: the run of loads off r4
// starts 12 below it, and so does the run of stores off r5. The halfword is signed.
below:  lwz     r6, -12(r4)
        lha     r7, -8(r4)
        lbz     r8, -1(r4)
        stw     r6, -12(r5)
        sth     r7, -6(r5)
        stb     r8, -1(r5)
        add     r3, r3, r6
        add     r3, r3, r7
        add     r3, r3, r8
        addi    r4, r4, 12
        addi    r5, r5, 12
        bdnz    below
        blr

// A kernel of sums that keeps the FPSCR to itself, but for the load's way to the host and mffs.
float_sums:
        lfs     f1, 0(r4)
        mffs    f4
        .rept   12
        fadds   f2, f2, f1
        .endr
        bdnz    float_sums
        blr

// Double arithmetic that runs without a test of its own: a product, a quotient, a move, a fused
// sum and a difference, a selection, and a quotient that only a divisor reads before it is written
// again, once in a chunk and three times a round in a kernel.
        .macro  float_run_body
        fmul    f1, f2, f3
        fdiv    f4, f1, f5
        fmr     f6, f4
        fmadd   f7, f6, f2, f3
        fsub    f1, f7, f1
        fsel    f6, f1, f4, f7
        fdiv    f0, f2, f0
        fdiv    f3, f2, f0
        fmr     f0, f3
        .endm
float_run:
        float_run_body
        blr
float_run_loop:
        .rept   3
        float_run_body
        .endr
        bdnz    float_run_loop
        blr

// Single and paired arithmetic, with a merge between, a difference into one of its operands, a
// double sum that only a single product's multiplier reads, an frsp of an operand whose result
// nothing reads, operations on what earlier ones have made singles, and a paired sum and an frsp
// of a double quotient last, once in a chunk and twice a round in a kernel.
        .macro  single_run_body
        fmuls   f1, f2, f3
        fadds   f4, f1, f5
        ps_mul  f6, f4, f2
        ps_merge10 f7, f6, f3
        ps_div  f1, f7, f5
        fsubs   f2, f1, f2
        fmsubs  f4, f1, f3, f2
        ps_nmadd f7, f6, f2, f1
        fadd    f0, f0, f5
        frsp    f3, f5
        fmuls   f0, f5, f0
        fdivs   f3, f4, f2
        ps_mul  f5, f1, f7
        ps_sub  f6, f6, f7
        ps_muls1 f7, f1, f6
        fmuls   f2, f3, f4
        ps_sum1 f6, f1, f7, f5
        fdiv    f3, f2, f4
        frsp    f3, f3
        .endm
single_run:
        single_run_body
        blr
single_run_loop:
        .rept   2
        single_run_body
        .endr
        bdnz    single_run_loop
        blr

// Loads, arithmetic and stores of one run of accesses off r4, which the round tests once, and
// whose next round reads what this one has stored; the last load's register is a product's
// operand and its target at once.
float_accesses:
        lfs     f1, 0(r4)
        lfs     f2, 4(r4)
        fmuls   f3, f1, f2
        lfs     f4, 12(r4)
        fadds   f5, f3, f4
        stfs    f5, 12(r4)
        lfs     f6, 16(r4)
        fsubs   f7, f5, f6
        stfs    f7, 20(r4)
        fmuls   f8, f7, f1
        lfd     f9, 32(r4)
        fadd    f10, f9, f8
        lfs     f11, 8(r4)
        fmuls   f11, f11, f8
        stfd    f10, 24(r4)
        stfs    f11, 8(r4)
        bdnz    float_accesses
        blr

// A fused single whose double sum may lie halfway between two singles, in a run.
fused_tie:
        fmsubs  f1, f2, f3, f4
        fadds   f5, f1, f1
        blr

// A counted walk that the code before it enters halfway through its round, where the round has
// moved its base once already.
halfway:
        li      r3, 0
        b       2f
1:      lwz     r6, 0(r4)
        add     r3, r3, r6
        addi    r4, r4, 4
2:      lwz     r7, 0(r4)
        add     r3, r3, r7
        .rept   8
        addi    r8, r8, 1
        .endr
        addi    r4, r4, 4
        bdnz    1b
        blr

// Clamps each word of a table to at most r7, and stores only the words that it changes.
clamp:  lwz     r6, 0(r4)
        cmpw    r6, r7
        ble     1f
        stw     r7, 0(r4)
1:      add     r3, r3, r6
        .rept   8
        addi    r8, r8, 1
        .endr
        addi    r4, r4, 4
        bdnz    clamp
        blr

// Copies a table to another word by word through one index, as a compiler walks two arrays.
indexed:
        lwzx    r6, r4, r9
        add     r3, r3, r6
        stwx    r6, r5, r9
        .rept   8
        addi    r8, r8, 1
        .endr
        addi    r9, r9, 4
        bdnz    indexed
        blr

// Sums halfwords two at a time, with the base carried round in another register while a load
// takes its own, as a compiler's unrolled loop has it.
carried:
        lhz     r9, 2(r8)
        addi    r7, r8, 2
        lhz     r8, 4(r8)
        add     r3, r3, r9
        add     r3, r3, r8
        .rept   6
        addi    r10, r10, 1
        .endr
        addi    r8, r7, 2
        bdnz    carried
        blr

// Sums the first two words of each record of 16 bytes from r4 up to the end in r5, as a compiler
// walks a pointer to its end.
walk:
        lwz     r6, 0(r4)
        lwz     r7, 4(r4)
        addi    r4, r4, 16
        add     r3, r3, r6
        add     r3, r3, r7
        .rept   8
        addi    r8, r8, 1
        .endr
        cmplw   r4, r5
        bne     walk
        blr

// The same walk over records of 20 bytes, a step that is no power of two.
walk_records:
        lwz     r6, 0(r4)
        lwz     r7, 4(r4)
        addi    r4, r4, 20
        add     r3, r3, r6
        add     r3, r3, r7
        .rept   8
        addi    r8, r8, 1
        .endr
        cmplw   r4, r5
        bne     walk_records
        blr

// Copies records of three words from r4 to r5 as seven bytes, until it copies a last word of zero,
// which no count foresees. Additions of constants and update forms move both bases between the
// accesses off them.
stepped:
        lwz     r6, 0(r4)
        addi    r4, r4, 4
        lwz     r7, 0(r4)
        lwzu    r8, 4(r4)
        stwu    r6, 4(r5)
        addi    r5, r5, -2
        sth     r7, 6(r5)
        stb     r8, 8(r5)
        add     r3, r3, r6
        add     r3, r3, r7
        add     r3, r3, r8
        addi    r4, r4, 4
        addi    r5, r5, 5
        cmpwi   r8, 0
        bne     stepped
        blr

// Copies r5 words from r4 to r6 in a loop of the chunk, too short for a kernel of its own.
short_copy:
        mtctr   r5
1:      lwz     r7, 0(r4)
        addi    r4, r4, 4
        stw     r7, 0(r6)
        addi    r6, r6, 4
        bdnz    1b
        blr

// Translates r5 bytes from r4 to r7 through the table of 256 bytes at r6, in a loop of the chunk.
translate:
        mtctr   r5
1:      lbz     r8, 0(r4)
        addi    r4, r4, 1
        lbzx    r9, r6, r8
        stb     r9, 0(r7)
        addi    r7, r7, 1
        bdnz    1b
        blr

// Sums r5 words from r4 on, r6 bytes apart, in a loop of the chunk.
column:
        mtctr   r5
1:      lwz     r7, 0(r4)
        add     r3, r3, r7
        add     r4, r4, r6
        bdnz    1b
        blr

// Sums r5 words from r4 on, counting r5 down to zero with the record form of its addition.
count_down:
        lwz     r7, 0(r4)
        addi    r4, r4, 4
        add     r3, r3, r7
        addic.  r5, r5, -1
        bne     count_down
        blr

// Sums the words at r4 plus an offset that starts at r5 and moves by r7 while it stays below r6.
strided_count:
        lwzx    r8, r4, r5
        add     r3, r3, r8
        add     r5, r5, r7
        cmplw   r5, r6
        blt     strided_count
        blr

// Writes of the FPSCR, whose rounding mode the sums after them follow: toward zero, upward, then
// to nearest; then an exception bit, with the zero-divide exception enabled, and its field.
rounding:
        mtfsfi  7, 1
        fadd    f1, f2, f3
        mtfsfi  7, 2
        fadd    f4, f2, f3
        mtfsf   0x01, f8
        fadd    f5, f2, f3
        mtfsb1  27
        mtfsb1  5
        mcrfs   cr2, 1
        blr

// Each call goes into the other chunk, until r3 has run out.
recurse:
        addic.  r3, r3, -1
        beqlr
        bl      1f
        blr
        .skip   0x4000
1:      addic.  r3, r3, -1
        beqlr
        bl      recurse
        blr

// Floating-point arithmetic through the update forms of loads and stores off three bases, which
// each round moves on: a load and a store between the operations, a load after a store, and a read
// of a base that a store has moved; in a counted loop, and in one that ends where r4 reaches r8.
        .macro  float_updates_body
        lfsu    f1, 4(r4)
        fmuls   f3, f1, f1
        lfdu    f2, 8(r5)
        fadd    f4, f3, f2
        stfsu   f4, 4(r6)
        fmul    f5, f4, f2
        fsub    f6, f5, f3
        lfsu    f7, 4(r4)
        fadds   f8, f7, f1
        fneg    f9, f8
        stfdu   f8, 8(r5)
        add     r7, r5, r5
        fmuls   f10, f8, f7
        .endm
float_updates:
        float_updates_body
        bdnz    float_updates
        blr
float_updates_uncounted:
        float_updates_body
        cmpw    r4, r8
        bne     float_updates_uncounted
        blr

// A loop that reads a record off r4 and another off r5 each round, the second's first load between
// the arithmetic, and stores into the second, until r4 reaches r6.
float_two_runs:
        lfs     f1, 0(r4)
        lfs     f2, 4(r4)
        fmuls   f3, f1, f2
        lfs     f4, 0(r5)
        fadds   f5, f3, f4
        lfs     f6, 4(r5)
        fsubs   f7, f5, f6
        fmuls   f8, f7, f1
        stfs    f7, 8(r5)
        addi    r4, r4, 8
        addi    r5, r5, 12
        cmpw    r4, r6
        bne     float_two_runs
        blr

// A single quotient that an enabled exception keeps from its target, which may hold a double, and
// a single product by that target.
kept_single:
        fdivs   f1, f2, f3
        fmuls   f4, f5, f1
        blr

// An outer loop that loads a single into f1 from r4 each round, and an inner one of three rounds
// that adds f1's square to f2 and multiplies f2 by f1, whose head is a place where the chunk
// comes back in once the budget is spent.
nested_singles:
        lfs     f1, 0(r4)
        li      r5, 3
1:      fmuls   f3, f1, f1
        fadds   f2, f2, f3
        fmuls   f2, f2, f1
        .rept   4
        addi    r7, r7, 1
        .endr
        addi    r5, r5, -1
        cmpwi   r5, 0
        bne     1b
        addi    r4, r4, 4
        bdnz    nested_singles
        blr

// A round that loads a pair and a single through GQR1 off r4, multiplies them, and stores the
// product and the single through GQR1 beside them: one run of accesses.
quantized_loop:
        psq_l   f1, 0(r4), 0, 1
        psq_l   f2, 8(r4), 1, 1
        ps_mul  f3, f1, f2
        psq_st  f3, 16(r4), 0, 1
        psq_st  f2, 24(r4), 1, 1
        addi    r4, r4, 32
        .rept   5
        addi    r7, r7, 1
        .endr
        bdnz    quantized_loop
        blr

// Stores of registers that hold singles: one just loaded, and a single sum into it.
single_stores:
        lfs     f1, 0(r4)
        stfs    f1, 4(r4)
        lfs     f2, 8(r4)
        fadds   f1, f1, f2
        stfs    f1, 12(r4)
        blr

// A kernel's round whose last result is a single product, which may lie below the normal singles,
// where FPRF takes a single's class.
single_product_loop:
        fadds   f4, f5, f5
        fmuls   f1, f2, f3
        .rept   10
        addi    r7, r7, 1
        .endr
        bdnz    single_product_loop
        blr

// float_two_runs with the move of r5 before its first access, which the run's test before it
// starts follows, and a bound that each round writes, so that no test before the first round
// covers the loop and only the runs' tests let the accesses through.
float_two_runs_moved:
        lfs     f1, 0(r4)
        lfs     f2, 4(r4)
        addi    r5, r5, 12
        fmuls   f3, f1, f2
        lfs     f4, -12(r5)
        fadds   f5, f3, f4
        lfs     f6, -8(r5)
        fsubs   f7, f5, f6
        fmuls   f8, f7, f1
        stfs    f7, -4(r5)
        addi    r4, r4, 8
        addi    r6, r6, 0
        cmpw    r4, r6
        bne     float_two_runs_moved
        blr

// Calls through CTR: to a function of the same chunk, which comes back to the caller, and to one of
// the first chunk.
pointed_call:
        mflr    r0
        lis     r12, doubled@ha
        addi    r12, r12, doubled@l
        mtctr   r12
        bctrl
        mtlr    r0
        blr
doubled:
        add     r3, r3, r3
        blr
pointed_far_call:
        lis     r12, load@ha
        addi    r12, r12, load@l
        mtctr   r12
        bctrl
        blr

// A round that loads registers again after its arithmetic has used them: f1, which the round
// reads before it writes and then only stores, loaded anew, and f4 loaded anew after a product
// has read it; in a counted loop, and in one that ends where r5 reaches r8.
        .macro  float_reloads_body
        lfd     f2, 0(r5)
        fadd    f1, f1, f2
        stfd    f1, 8(r5)
        fmul    f5, f4, f2
        lfd     f1, 16(r5)
        lfd     f4, 24(r5)
        fadd    f6, f1, f5
        fsub    f4, f4, f6
        stfd    f4, 32(r5)
        addi    r5, r5, 40
        addi    r7, r7, 1
        addi    r7, r7, 1
        .endm
float_reloads:
        float_reloads_body
        bdnz    float_reloads
        blr
float_reloads_uncounted:
        float_reloads_body
        cmpw    r5, r8
        bne     float_reloads_uncounted
        blr

// A kernel's round that stores as a double, past a branch, the single that the round before left
// in f3, which the kernel's start brings whole: its head holds f3 by a bit of its own.
held_single:
        cmpw    r6, r6
        beq     1f
1:      stfd    f3, 16(r5)
        lfs     f3, 12(r5)
        lfs     f1, 0(r5)
        lfs     f2, 4(r5)
        fmuls   f3, f1, f2
        fadds   f3, f3, f1
        stfs    f3, 8(r5)
        addi    r5, r5, 24
        .rept   6
        addi    r7, r7, 1
        .endr
        bdnz    held_single
        blr

// A loop that calls a function of its own chunk each round, which reads through the host: the
// host must find in the block what the round has counted so far, its carry included.
called_in_loop:
        mflr    r0
        li      r6, 0
1:      addi    r6, r6, 1
        addic   r7, r7, 3
        add     r7, r7, r6
        add     r7, r7, r6
        bl      read_through_host
        cmpwi   r6, 4
        blt     1b
        mtlr    r0
        blr
read_through_host:
        lwz     r3, 0(r4)
        add     r5, r5, r3
        blr

// A kernel's single sum and quotient, whose routines may keep their targets where those hold
// doubles, each stored as a single after a double sum has read them.
kept_store:
        lfs     f1, 0(r5)
        lfs     f2, 4(r5)
        fadds   f3, f1, f2
        fdivs   f4, f1, f2
        fadd    f5, f3, f4
        stfs    f3, 8(r5)
        stfs    f4, 12(r5)
        stfd    f5, 16(r5)
        addi    r5, r5, 24
        .rept   6
        addi    r7, r7, 1
        .endr
        bdnz    kept_store
        blr

// A kernel's round that writes f3 with a double sum, then with a single sum whose routine may keep
// that double, and stores it as a single; the round enables invalid operations at its end, so that
// the next round's sum may keep its target where this one's has run plainly.
kept_stale:
        lfs     f1, 0(r5)
        lfs     f2, 4(r5)
        fadd    f3, f5, f6
        fadds   f3, f1, f2
        stfs    f3, 8(r5)
        mtfsb1  24
        addi    r5, r5, 16
        .rept   6
        addi    r7, r7, 1
        .endr
        bdnz    kept_stale
        blr

// A kernel's round that stores a difference with an update form and squares it into the same
// register before it compares the store's base, as a compiler lays out a sum of squares.
        .macro  float_kept_body
        lfd     f2, 0(r5)
        lfd     f3, 8(r5)
        fsub    f1, f2, f3
        stfdu   f1, 8(r6)
        fmul    f1, f1, f1
        cmplw   r6, r8
        fadd    f4, f4, f1
        addi    r5, r5, 16
        .rept   4
        addi    r7, r7, 1
        .endr
        .endm
float_kept:
        float_kept_body
        bdnz    float_kept
        blr
float_kept_uncounted:
        float_kept_body
        bne     float_kept_uncounted
        blr

// Sums the words that r5 pointers from r4 on point to, in a loop of the chunk: the test at its head
// covers the pointers, and each word is read where it is pointed to.
pointed_sum:
        mtctr   r5
1:      lwz     r7, 0(r4)
        lwz     r8, 0(r7)
        add     r3, r3, r8
        addi    r4, r4, 4
        bdnz    1b
        blr

// Sums the words that r5 pointers from r4 on point to, in a kernel: the test at its head covers the
// pointers, and each word is read where it is pointed to.
pointed_words:
        mtctr   r5
1:      lwz     r7, 0(r4)
        lwz     r8, 0(r7)
        add     r3, r3, r8
        addi    r4, r4, 4
        .rept   9
        addi    r10, r10, 1
        .endr
        bdnz    1b
        blr

// A record that lies above the base registers, as `below` but the other way: the run of loads off
// r4 starts 12 past it, and so does the run of stores off r5.
above:  lwz     r6, 12(r4)
        lha     r7, 16(r4)
        lbz     r8, 23(r4)
        stw     r6, 12(r5)
        sth     r7, 18(r5)
        stb     r8, 23(r5)
        add     r3, r3, r6
        add     r3, r3, r7
        add     r3, r3, r8
        addi    r4, r4, 12
        addi    r5, r5, 12
        bdnz    above
        blr

// The same in a kernel that a compiler has turned round and enters past its head: each round but
// the first begins by keeping the word read last in r11.
turned_words:
        mtctr   r5
        b       2f
1:      mr      r11, r8
2:      lwz     r7, 0(r4)
        lwz     r8, 0(r7)
        add     r3, r3, r8
        addi    r4, r4, 4
        .rept   8
        addi    r10, r10, 1
        .endr
        bdnz    1b
        blr

// A kernel's round that loads three singles and takes two into double arithmetic that passes them
// on, and the third into a selection that may leave it out.
float_widened:
        lfs     f2, 0(r5)
        lfs     f3, 4(r5)
        lfs     f6, 8(r5)
        fadd    f1, f1, f2
        fsel    f5, f1, f6, f4
        fmul    f4, f4, f3
        stfd    f1, 16(r5)
        addi    r5, r5, 24
        .rept   6
        addi    r7, r7, 1
        .endr
        bdnz    float_widened
        blr

// Adds ten times each word at r4 plus an offset that starts at r5 and moves by 4, and counts r6
// down: it goes round while r6 stays above zero, and after that while the offset is not r7, as a
// compiler closes a loop over a 64-bit count with a test of each word.
two_ways_back:
        lwzx    r8, r4, r5
        addi    r5, r5, 4
        addi    r6, r6, -1
        .rept   10
        add     r3, r3, r8
        .endr
        cmpwi   r6, 0
        bgt     two_ways_back
        cmpw    r5, r7
        bne     two_ways_back
        blr

// A kernel's round of single operations that reads of the FPSCR keep apart, each of them a run of
// its own: a quotient into a register that held no single, and a difference and a product of
// loaded singles, the second of the first.
lone_singles:
        lfs     f1, 0(r5)
        lfs     f2, 4(r5)
        fdivs   f3, f1, f2
        mffs    f7
        fsubs   f2, f2, f1
        mffs    f8
        fmuls   f4, f2, f1
        stfs    f3, 8(r5)
        stfs    f4, 12(r5)
        stfd    f7, 16(r5)
        stfd    f8, 24(r5)
        addi    r5, r5, 32
        .rept   6
        addi    r7, r7, 1
        .endr
        bdnz    lone_singles
        blr

// A kernel's round that converts loaded singles to words, toward zero and in the rounding mode, and
// one into itself, which keeps the single in its high half.
word_conversions:
        lfs     f1, 0(r5)
        lfs     f2, 4(r5)
        fctiwz  f3, f1
        fctiw   f4, f2
        fctiwz  f2, f2
        stfd    f3, 8(r5)
        stfd    f4, 16(r5)
        stfd    f2, 24(r5)
        addi    r5, r5, 32
        .rept   6
        addi    r7, r7, 1
        .endr
        bdnz    word_conversions
        blr

// A nest of loops whose outer round, which ends where r7 reaches r8, runs an inner loop of two
// rounds by CTR from where r5 stands: a double and a single run of arithmetic off the inner base,
// whose accesses the one test at the outer loop's head covers.
float_nest:
        mr      r11, r5
        li      r9, 2
        mtctr   r9
        lfd     f1, 0(r5)
1:      lfdu    f2, 8(r11)
        fmul    f3, f2, f1
        fadd    f4, f4, f3
        fdiv    f5, f4, f2
        stfd    f5, 256(r11)
        fmuls   f6, f2, f1
        stfs    f6, 512(r11)
        bdnz    1b
        addi    r5, r5, 16
        addi    r7, r7, 1
        cmpw    r7, r8
        bne     float_nest
        blr

// A kernel that is a nest: each outer round loads the single at r9, and the one at 0x80000100 off
// r3, which it sets first, adds the first into f4, multiplies f4 by it and takes the second from
// it, and has its inner loop multiply the first into the two doubles that it copies from r5 on to
// r11 past them, and sum them; then it stores the single at r12, which moves on a word.
nest_constant:
        lfs     f1, 0(r9)
        lis     r3, 0x8000
        lfs     f5, 0x100(r3)
        fadd    f4, f4, f1
        fmul    f4, f4, f1
        fsub    f4, f4, f5
        li      r10, 2
        mtctr   r10
        mr      r4, r5
        add     r6, r5, r11
1:      lfd     f2, 0(r4)
        fmul    f2, f2, f1
        fadd    f3, f3, f2
        stfd    f2, 0(r6)
        addi    r4, r4, 8
        addi    r6, r6, 8
        bdnz    1b
        stfs    f1, 0(r12)
        addi    r12, r12, 4
        addi    r5, r5, 16
        .rept   6
        addi    r7, r7, 1
        .endr
        cmplw   r5, r8
        blt     nest_constant
        blr

// A search of the words after r4 for r6, which stops after CTR words: a loop with two ways out,
// each of which says in r7 which it took.
search: lwzu    r5, 4(r4)
        cmpw    r5, r6
        beq     1f
        .rept   12
        addi    r3, r3, 1
        .endr
        bdnz    search
        li      r7, 1
        blr
1:      li      r7, 2
        blr

// A kernel that is a nest: each outer round runs an inner loop of two rounds by CTR that adds f1
// into the double after r4 and stores the sum there, then takes the sum from the double after r6
// and stores the difference there, as an update of two records does; r4 starts at r5 and r6 at r5
// plus r11, and each outer round moves r5 on by 16.
nest_apart:
        li      r10, 2
        mtctr   r10
        mr      r4, r5
        add     r6, r5, r11
1:      lfdu    f2, 8(r4)
        fadd    f2, f2, f1
        stfd    f2, 0(r4)
        lfdu    f3, 8(r6)
        fsub    f3, f3, f2
        stfd    f3, 0(r6)
        bdnz    1b
        addi    r5, r5, 16
        .rept   6
        addi    r7, r7, 1
        .endr
        cmplw   r5, r8
        blt     nest_apart
        blr

// A round loads the next word at r4 and counts r8 up. The first four rounds add the word to r3 and
// go straight back to the load; the rest add it twice and go round from the head, which adds one,
// while r8 stays below r7: as a compiler gives each way through a loop's body its own end.
ways_back:
        addi    r3, r3, 1
1:      lwzu    r5, 4(r4)
        addi    r8, r8, 1
        .rept   6
        addi    r9, r9, 1
        .endr
        cmpwi   r8, 4
        bgt     2f
        add     r3, r3, r5
        b       1b
2:      add     r3, r3, r5
        add     r3, r3, r5
        cmpw    r8, r7
        blt     ways_back
        blr

// A run of accesses of a chunk off a base that no constant gives: tested once, at its first access.
record_fields:
        lwz     r3, 0(r4)
        lbz     r5, 5(r4)
        add     r3, r3, r5
        stw     r3, 8(r4)
        sth     r5, 12(r4)
        blr

// The host, reached by a store, looks at a field compared unsigned just before it, which the store's
// way there leaves for its routine to build; then, reached by a load, at the same field as mtcrf has
// set it, which nothing built before may touch.
watched_unsigned:
        cmplw   cr1, r3, r5
        stw     r6, 0(r4)
        mtcrf   0x40, r7
        lwz     r6, 0(r4)
        blr

// A run whose last rounding is an fmadds, which alone of the fused singles sets FI by what its sum
// loses, once in a chunk and twice a round in a kernel.
        .macro  fused_single_run_body
        fmuls   f1, f2, f3
        fmadds  f4, f1, f3, f2
        .endm
fused_single_run:
        fused_single_run_body
        blr
fused_single_run_loop:
        .rept   2
        fused_single_run_body
        .endr
        bdnz    fused_single_run_loop
        blr

// A kernel whose round, counted by CTR, adds f1 into the double after r4 and stores the sum there,
// then takes the sum from the double after r6 and stores the difference there.
loop_apart:
        lfdu    f2, 8(r4)
        fadd    f2, f2, f1
        stfd    f2, 0(r4)
        lfdu    f3, 8(r6)
        fsub    f3, f3, f2
        stfd    f3, 0(r6)
        .rept   8
        addi    r7, r7, 1
        .endr
        bdnz    loop_apart
        blr

// Newton's steps towards the inverse root of 2 * f1 from f2, with 1.5 in f3: one a round by CTR in
// a chunk, three a round in a kernel, and four by CTR in each outer round of a nest, which sums the
// three doubles from r5 into f1 first, starts from f4, stores the estimate 256 bytes past r5 and
// moves r5 on by 16, until r7 reaches r8.
        .macro  newton_step
        fmul    f0, f1, f2
        fmul    f0, f0, f2
        fsub    f0, f3, f0
        fmul    f2, f2, f0
        .endm
newton:
        newton_step
        bdnz    newton
        blr
newton_loop:
        .rept   3
        newton_step
        .endr
        bdnz    newton_loop
        blr
newton_nest:
        mr      r11, r5
        li      r9, 2
        mtctr   r9
        lfd     f1, 0(r5)
2:      lfdu    f5, 8(r11)
        fadd    f1, f1, f5
        bdnz    2b
        fmr     f2, f4
        li      r9, 4
        mtctr   r9
1:      newton_step
        bdnz    1b
        stfd    f2, 256(r5)
        addi    r5, r5, 16
        addi    r7, r7, 1
        cmpw    r7, r8
        bne     newton_nest
        blr

// A kernel whose round, counted by CTR, reads a record of four singles off r4: a single load into
// f2, which the round's first run of arithmetic has read, ends that run, and the next starts at the
// load. The round stores its last result in the record's fourth word.
runs_in_turn:
        lfs     f1, 0(r4)
        lfs     f2, 4(r4)
        fadds   f3, f1, f2
        fmuls   f4, f3, f2
        lfs     f2, 8(r4)
        fmuls   f5, f4, f2
        fadds   f6, f5, f1
        stfs    f6, 12(r4)
        addi    r4, r4, 16
        .rept   8
        addi    r7, r7, 1
        .endr
        bdnz    runs_in_turn
        blr

// A loop that the code comes into past its head, whose word off r4 plus four times r6 the
// comparison with r5 bounds on every way there: one test of the span on the way in covers it.
bounded_walk:
        cmplwi  r5, 0
        beq     2f
        li      r3, 0
        li      r6, 0
        b       1f
0:      addi    r6, r6, 1
        cmplw   r6, r5
        bge     2f
1:      slwi    r7, r6, 2
        add     r7, r4, r7
        lwz     r8, 16(r7)
        add     r3, r3, r8
        addi    r8, r8, 1
        stw     r8, 16(r7)
        b       0b
2:      blr

// A kernel whose round, closed by a comparison of r4 with r6, adds into f1 the square of the
// difference between the doubles after r4 and after r5: one run of double arithmetic a round.
summed_squares:
        lfdu    f2, 8(r4)
        lfdu    f3, 8(r5)
        fsub    f4, f2, f3
        fmul    f4, f4, f4
        fadd    f1, f1, f4
        .rept   8
        addi    r7, r7, 1
        .endr
        cmpw    r4, r6
        bne     summed_squares
        blr

// The host, reached by two stores in a row off two bases, looks at r3, which the code has summed
// just before and reads again after them: the stores' ways there share their stores into the block.
watched_stores:
        addi    r3, r3, 1
        stw     r5, 0(r4)
        stw     r4, 0(r5)
        addi    r3, r3, 1
        blr

// A loop over keys off r9, to the first zero, that counts the words of a table of sixteen off r4,
// each in the slot that a mask of its key picks: one test of the table's span on the way in covers
// both of its accesses, where the keys' own load, whose rounds nothing counts, tests its own.
masked_lookup:
        li      r3, 0
0:      lwzu    r6, 4(r9)
        cmpwi   r6, 0
        beq     1f
        rlwinm  r7, r6, 2, 26, 29
        lwzx    r8, r4, r7
        add     r3, r3, r8
        addi    r8, r8, 1
        stwx    r8, r4, r7
        b       0b
1:      blr

// A heap's push, whose loop the code comes into past its head: the slot at r5 takes its parent's
// word, at r4 plus four times (r5 - 1) / 2, while the parent is greater than r6, and the slot
// where it stops takes r6. Only the increment into r9 bounds the index, which stays below it as it
// falls; where r5 is all ones, r9 wraps round to zero.
bounded_climb:
        addi    r9, r5, 1
        cmpwi   r5, 0
        bne     1f
        b       3f
0:      stwx    r10, r4, r11
        beq     cr7, 3f
1:      addi    r7, r5, -1
        rlwinm  r8, r7, 1, 0, 29
        slwi    r11, r5, 2
        srwi    r5, r7, 1
        lwzx    r10, r4, r8
        cmpwi   cr7, r5, 0
        cmplw   r6, r10
        blt     0b
        srwi    r5, r11, 2
3:      slwi    r11, r5, 2
        stwx    r6, r4, r11
        blr
