"""Writes random functions of nested branches, loops and calls, over few registers and condition
fields, so that whatever a translator keeps back or leaves out is soon needed, functions that walk
nests of counted loops over the scratch words and call the leaves through registers, and loops of
floating-point arithmetic in every rounding mode.

Each is `u32 tangle(u32 registers[8], u32 scratch[SCRATCH_WORDS])` and gives the condition register.
"""

import itertools
import random
import sys

FUNCTIONS = 22
NESTS = 16
FLOATS = 12
# The nests walk from the middle of the scratch words, and never reach its ends.
SCRATCH_WORDS = 512
generator = random.Random(1)
labels = (f".L{number}" for number in itertools.count())
pick = generator.choice


def gpr():
    return f"r{generator.randrange(3, 11)}"


def field():
    return f"cr{pick([0, 0, 1, 6, 7])}"


def condition():
    return pick(["lt", "gt", "eq", "ge", "le", "ne", "so"])


def instruction():
    offset = 4 * generator.randrange(16)
    dot = pick(["", "", "."])
    return pick([
        f"{pick(['add', 'subf', 'xor', 'adde', 'mullw', 'sraw'])}{dot} {gpr()}, {gpr()}, {gpr()}",
        f"{pick(['addo', 'subfco'])}{dot} {gpr()}, {gpr()}, {gpr()}",
        f"addic{dot} {gpr()}, {gpr()}, {generator.randrange(-99, 99)}",
        f"rlwimi{dot} {gpr()}, {gpr()}, {offset // 2}, 3, {generator.randrange(32)}",
        f"{pick(['cmpw', 'cmplw'])} {field()}, {gpr()}, {gpr()}",
        f"{pick(['cmpwi', 'cmplwi'])} {field()}, {gpr()}, 5",
        f"{pick(['lwz', 'lha', 'stw', 'stb'])} {gpr()}, {offset}(r11)",
        pick([f"mfcr {gpr()}", f"mcrxr {field()}", f"mcrf {field()}, {field()}", f"mfctr {gpr()}",
              f"crxor 2, 1, 4*{field()}", f"fcmpu {field()}, f1, f1", f"mtcrf 0x81, {gpr()}",
              f"mfxer {gpr()}", f"mtxer {gpr()}"]),
    ])


def block(depth, in_loop):
    for _ in range(generator.randrange(2, 9)):
        kind = generator.randrange(10) if depth > 0 else None
        first, second = next(labels), next(labels)
        if kind in (0, 1):
            yield f"b{condition()} {field()}, {first}"
            yield from block(depth - 1, in_loop)
            if kind == 1:
                yield f"b {second}"
            yield f"{first}:"
            yield from block(depth - 1, in_loop)
            yield f"{second}:"
        elif kind in (2, 3) and not in_loop:
            # The second kind is entered in its middle, as compilers lay out a loop.
            middle = next(labels)
            enters_at = f"b {middle}; " if kind == 3 else ""
            yield f"li r0, {pick([1, 3, 300])}; mtctr r0; {enters_at}{first}:"
            yield from block(depth - 1, True)
            yield pick(["", "", f"b{condition()} {field()}, {second}"])
            yield f"{middle}:"
            yield from block(0, True)
            yield f"bdnz {first}; {second}:"
        elif kind == 4 and generator.randrange(3) == 0:
            yield f"b{pick(['', condition()])}l leaf{generator.randrange(3)}"
        elif kind == 5 and generator.randrange(3) == 0:
            yield from pointed_call(in_loop)
        else:
            yield instruction()


def pointed_call(in_loop):
    """A call to a leaf whose address the code builds, through LR, or through CTR outside loops."""
    leaf = f"leaf{generator.randrange(3)}"
    through = "lr" if in_loop else pick(["lr", "ctr"])
    yield f"lis r0, {leaf}@h; ori r0, r0, {leaf}@l; mt{through} r0; b{through}l"


def nest_body(base, updates=True):
    """Straight code of a round, over r3 to r7, with accesses off the base and its update forms."""
    for _ in range(generator.randrange(1, 7)):
        value = f"r{generator.randrange(3, 8)}"
        offset = 4 * generator.randrange(-4, 5)
        yield pick([
            f"{pick(['add', 'subf', 'xor', 'mullw', 'adde'])} {value}, {value}, r{generator.randrange(3, 8)}",
            f"addi {value}, {value}, {generator.randrange(-99, 99)}",
            f"{pick(['lwz', 'lha', 'lbz'])} {value}, {offset}({base})",
            f"{pick(['stw', 'sth', 'stb'])} {value}, {offset}({base})",
            f"{pick(['lwzu', 'stwu'])} {value}, {pick([4, 8, -4])}({base})" if updates else "nop",
        ])


def nest():
    """A counted loop over r9 that holds one or two loops over r8, each counted by CTR, with
    nothing in them that may move the bases but their own additions, and calls to leaves that
    leave them alone.

    The inner counts are the same in every outer round or follow its index r10; a count that may
    be zero, which CTR would take as 2^32 rounds, is skipped.
    """
    outer, step = generator.choice([1, 2, 5, 9]), pick([0, 16, 32, -16, -48])
    yield f"addi r9, r11, {4 * SCRATCH_WORDS // 2}; li r10, 0"
    head = next(labels)
    yield f"{head}:"
    yield from nest_body("r9")
    for _ in range(generator.randrange(1, 3)):
        inner, skip = next(labels), next(labels)
        count = pick(["li r0, 1", "li r0, 3", "li r0, 7", "addi r0, r10, 1", "mr r0, r10"])
        guard = f"cmplwi r0, 0; beq {skip}; " if count == "mr r0, r10" else ""
        yield f"{count}; {guard}mtctr r0; addi r8, r9, {4 * generator.randrange(-4, 5)}"
        yield f"{inner}:"
        yield from nest_body("r8")
        if generator.randrange(3) == 0:
            yield f"bl nest_leaf{generator.randrange(2)}"
        yield f"bdnz {inner}; {skip}:"
        yield from nest_body("r9")
    yield f"addi r9, r9, {step}; addi r10, r10, 1; cmplwi r10, {outer}; blt {head}"


def fpr():
    return f"f{generator.randrange(0, 8)}"


def float_round():
    """Straight floating-point code off r9, long enough for a loop kernel, whose loads often go back
    into registers just used; one update a round at most, so that the loop stays inside the
    scratch words."""
    updates = [f"lfdu {fpr()}, 8(r9)"]
    for _ in range(generator.randrange(11, 20)):
        offset = 8 * generator.randrange(-4, 5)
        # No fused single: the module's does not report an inexact result, which FPSCR shows.
        chosen = pick(updates + [
            f"{pick(['fadd', 'fsub', 'fmul', 'fdiv', 'fadds', 'fmuls'])} {fpr()}, {fpr()}, {fpr()}",
            f"{pick(['fmadd', 'fmsub', 'fnmadd'])} {fpr()}, {fpr()}, {fpr()}, {fpr()}",
            f"{pick(['fmr', 'frsp', 'fneg', 'fabs'])} {fpr()}, {fpr()}",
            f"fsel {fpr()}, {fpr()}, {fpr()}, {fpr()}",
            f"lfd {fpr()}, {offset}(r9)",
            f"lfd {fpr()}, {offset}(r9)",
            f"{pick(['lfs', 'stfd', 'stfs'])} {fpr()}, {offset}(r9)",
            f"addi r{generator.randrange(3, 8)}, r{generator.randrange(3, 8)}, 1",
        ])
        if chosen in updates:
            updates.clear()
        yield chosen


def float_loop():
    """A counted loop of floating-point arithmetic over the scratch words, in a rounding mode and
    with the invalid-operation and zero-divide exceptions enabled or not; the scratch words get the
    registers and FPSCR, which is cleared for the next function."""
    enables = pick([0, 0, 0x9])
    yield f"mtfsfi 7, {generator.randrange(4)}; mtfsfi 6, {enables}"
    yield from (f"lfd f{index}, {8 * index}(r11)" for index in range(8))
    yield f"addi r9, r11, {4 * SCRATCH_WORDS // 2}; li r0, {pick([1, 4, 40])}; mtctr r0"
    head = next(labels)
    yield f"{head}:"
    yield from float_round()
    yield f"bdnz {head}"
    yield from (f"stfd f{index}, {8 * index}(r11)" for index in range(8))
    yield "mffs f0; stfd f0, 64(r11)"
    yield from (f"mtfsfi {field}, 0" for field in range(8))


def program():
    yield ".section .rodata; .balign 4; .global tangles; tangles:"
    yield from (f".long tangle{number}" for number in range(FUNCTIONS + NESTS + FLOATS))
    yield ".long 0; .text"
    for number in range(3):
        yield f"leaf{number}: {instruction()}; b{condition()}lr {field()}"
        yield from block(0, True)
        yield "blr"
    # Leaves that a nest may call: they leave its bases, its index and CTR alone.
    for number in range(2):
        yield f"nest_leaf{number}:"
        yield from nest_body("r11", updates=False)
        yield "blr"
    for number in range(FUNCTIONS):
        yield f"tangle{number}: stwu r1, -16(r1); mflr r0; stw r0, 20(r1); mr r12, r3; mr r11, r4"
        yield from (f"lwz r{3 + index}, {4 * index}(r12)" for index in range(8))
        yield from block(3, False)
        yield from (f"stw r{3 + index}, {4 * index}(r12)" for index in range(8))
        yield "mfcr r3; lwz r0, 20(r1); mtlr r0; addi r1, r1, 16; blr"
    for number in range(FUNCTIONS, FUNCTIONS + NESTS):
        yield f"tangle{number}: stwu r1, -16(r1); mflr r0; stw r0, 20(r1); mr r12, r3; mr r11, r4"
        yield from (f"lwz r{3 + index}, {4 * index}(r12)" for index in range(8))
        yield from nest()
        yield from (f"stw r{3 + index}, {4 * index}(r12)" for index in range(8))
        yield "mfcr r3; lwz r0, 20(r1); mtlr r0; addi r1, r1, 16; blr"
    for number in range(FUNCTIONS + NESTS, FUNCTIONS + NESTS + FLOATS):
        yield f"tangle{number}: stwu r1, -16(r1); mflr r0; stw r0, 20(r1); mr r12, r3; mr r11, r4"
        yield from (f"lwz r{3 + index}, {4 * index}(r12)" for index in range(8))
        yield from float_loop()
        yield from (f"stw r{3 + index}, {4 * index}(r12)" for index in range(8))
        yield "mfcr r3; lwz r0, 20(r1); mtlr r0; addi r1, r1, 16; blr"


with open(sys.argv[1], "w") as output:
    print(*program(), sep="\n", file=output)
