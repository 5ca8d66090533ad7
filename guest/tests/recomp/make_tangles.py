"""Writes random functions of nested branches, loops and calls, over few registers and condition
fields, so that whatever a translator keeps back or leaves out is soon needed.

Each is `u32 tangle(u32 registers[8], u32 scratch[16])` and gives the condition register.
"""

import itertools
import random
import sys

FUNCTIONS = 22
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
        else:
            yield instruction()


def program():
    yield ".section .rodata; .balign 4; .global tangles; tangles:"
    yield from (f".long tangle{number}" for number in range(FUNCTIONS))
    yield ".long 0; .text"
    for number in range(3):
        yield f"leaf{number}: {instruction()}; b{condition()}lr {field()}"
        yield from block(0, True)
        yield "blr"
    for number in range(FUNCTIONS):
        yield f"tangle{number}: stwu r1, -16(r1); mflr r0; stw r0, 20(r1); mr r12, r3; mr r11, r4"
        yield from (f"lwz r{3 + index}, {4 * index}(r12)" for index in range(8))
        yield from block(3, False)
        yield from (f"stw r{3 + index}, {4 * index}(r12)" for index in range(8))
        yield "mfcr r3; lwz r0, 20(r1); mtlr r0; addi r1, r1, 16; blr"


with open(sys.argv[1], "w") as output:
    print(*program(), sep="\n", file=output)
