#!/usr/bin/env python3
"""Writes the cases of paired.c as assembler source, with results from exact rational arithmetic."""

import math
import random
import struct
import sys
from fractions import Fraction

NEAREST, TOWARD_ZERO, UP, DOWN = MODES = range(4)
CASES_A_MODE = 24

rng = random.Random(32)

# What each half computes from the pairs a, c and b.
ARITHMETIC = {
    "ps_add f0, f1, f3": lambda a, c, b, i: a[i] + b[i],
    "ps_sub f0, f1, f3": lambda a, c, b, i: a[i] - b[i],
    "ps_div f0, f1, f3": lambda a, c, b, i: a[i] / b[i],
    "ps_mul f0, f1, f2": lambda a, c, b, i: a[i] * multiplier(c[i]),
    "ps_muls0 f0, f1, f2": lambda a, c, b, i: a[i] * multiplier(c[0]),
    "ps_muls1 f0, f1, f2": lambda a, c, b, i: a[i] * multiplier(c[1]),
    "ps_madd f0, f1, f2, f3": lambda a, c, b, i: a[i] * multiplier(c[i]) + b[i],
    "ps_madds0 f0, f1, f2, f3": lambda a, c, b, i: a[i] * multiplier(c[0]) + b[i],
    "ps_madds1 f0, f1, f2, f3": lambda a, c, b, i: a[i] * multiplier(c[1]) + b[i],
    "ps_msub f0, f1, f2, f3": lambda a, c, b, i: a[i] * multiplier(c[i]) - b[i],
    "ps_nmadd f0, f1, f2, f3": lambda a, c, b, i: a[i] * multiplier(c[i]) + b[i],
    "ps_nmsub f0, f1, f2, f3": lambda a, c, b, i: a[i] * multiplier(c[i]) - b[i],
    "ps_sum0 f0, f1, f2, f3": lambda a, c, b, i: c[1] if i else a[0] + b[1],
    "ps_sum1 f0, f1, f2, f3": lambda a, c, b, i: a[0] + b[1] if i else c[0],
    "fmuls f0, f1, f2": lambda a, c, b, i: a[0] * multiplier(c[0]),
    "fmadds f0, f1, f2, f3": lambda a, c, b, i: a[0] * multiplier(c[0]) + b[0],
    "fnmsubs f0, f1, f2, f3": lambda a, c, b, i: a[0] * multiplier(c[0]) - b[0],
}
MOVES = {
    "ps_mr f0, f2": lambda a, c, b, i: c[i],
    "ps_neg f0, f2": lambda a, c, b, i: -c[i],
    "ps_abs f0, f2": lambda a, c, b, i: abs(c[i]),
    "ps_nabs f0, f2": lambda a, c, b, i: -abs(c[i]),
    "ps_sel f0, f1, f2, f3": lambda a, c, b, i: c[i] if a[i] >= 0 else b[i],
    "ps_merge00 f0, f1, f2": lambda a, c, b, i: c[0] if i else a[0],
    "ps_merge01 f0, f1, f2": lambda a, c, b, i: c[1] if i else a[0],
    "ps_merge10 f0, f1, f2": lambda a, c, b, i: c[0] if i else a[1],
    "ps_merge11 f0, f1, f2": lambda a, c, b, i: c[1] if i else a[1],
}
COMPARES = {"ps_cmpu0": 0, "ps_cmpo0": 0, "ps_cmpu1": 1, "ps_cmpo1": 1}

# The GQR's type field, and the element as the struct module names it.
FORMATS = {0: "f", 4: "B", 5: "H", 6: "b", 7: "h"}
# Each form reaches 8 bytes past r3; r4 holds the 8.
FORMS = ["{0} f0, 8(r3), {1}, 5", "{0}u f0, 8(r3), {1}, 5",
         "{0}x f0, r3, r4, {1}, 5", "{0}ux f0, r3, r4, {1}, 5"]


def unit(value, bits):
    """The weight of the last of so many significant bits."""
    exponent = value.numerator.bit_length() - value.denominator.bit_length()
    exponent += abs(value) >= Fraction(2) ** exponent
    return Fraction(2) ** (exponent - bits)


def multiplier(value):
    step = unit(value, 25)
    return math.floor(abs(value) / step + Fraction(1, 2)) * step * (1 if value > 0 else -1)


def to_single(value, mode):
    step = max(unit(value, 24), Fraction(2) ** -149)
    return [round, math.trunc, math.ceil, math.floor][mode](value / step) * step


def random_number(bits, largest_exponent=12):
    significand = rng.getrandbits(bits - 1) | 1 << (bits - 1)
    exponent = rng.randint(-largest_exponent, largest_exponent) - bits
    return rng.choice([-1, 1]) * significand * Fraction(2) ** exponent


def random_operands():
    if rng.random() < 0.4:
        # A product that lies half-way between two singles, and an addend far too small for a double
        # to see. Only a single rounding goes the addend's way.
        return (Fraction(3, 2), Fraction(rng.randrange(2**23 + 1, 2**25 // 3, 2), 2**23),
                random_number(24) / 2**80)
    return random_number(24), random_number(rng.choice([24, 26, 53])), random_number(24)


class Program:
    def __init__(self):
        self.code = [".text"]
        self.cases = []
        self.routines = {}

    def add(self, instruction, *, mode=NEAREST, gqr=0, inputs=((1, 1),) * 3, result=(0, 0), cr=0,
            memory=b"", stored=None, advance=0):
        if instruction not in self.routines:
            label = self.routines[instruction] = f"routine_{len(self.routines)}"
            self.code += [f"{label}: {instruction}; blr",
                          f'.data; {label}_name: .asciz "{instruction}"; .text']
        label = self.routines[instruction]
        doubles = [float(half) for pair in (*inputs, result) for half in pair]
        data = (struct.pack(">4I8d", mode, gqr, cr, advance, *doubles) + memory.ljust(8, b"\xA5") +
                (memory if stored is None else stored).ljust(8, b"\xA5"))
        self.cases.append(f".long {label}, {label}_name, " +
                          ", ".join(map(hex, struct.unpack(f">{len(data) // 4}I", data))))

    def text(self):
        return "\n".join([*self.code, ".data", ".balign 8", ".global cases", "cases:", *self.cases,
                          ".long 0", ""])


def add_arithmetic(program, mode):
    inputs = list(zip(random_operands(), random_operands()))
    for instruction, compute in ARITHMETIC.items():
        sign = -1 if "nm" in instruction else 1
        result = [sign * to_single(compute(*inputs, i), mode) for i in range(2)]
        program.add(instruction, mode=mode, inputs=inputs, result=result)


def add_moves_and_compares(program):
    a, c, b = inputs = list(zip(random_operands(), random_operands()))
    for instruction, compute in MOVES.items():
        program.add(instruction, inputs=inputs, result=[compute(*inputs, i) for i in range(2)])
    for name, i in COMPARES.items():
        order = 8 if a[i] < b[i] else 4
        program.add(f"{name} 1, f1, f3", inputs=inputs, cr=order)
        program.add(f"{name} 1, f1, f1", inputs=inputs, cr=2)


def add_quantization(program, kind, scale):
    element = FORMATS[kind]
    factor = Fraction(2) ** (0 if element == "f" else scale)
    bits = 8 * struct.calcsize(element)
    lowest = -(1 << bits - 1) if element.islower() else 0
    highest = lowest + (1 << bits) - 1
    setting = (scale & 63) << 8 | kind
    form, count = rng.choice(FORMS), rng.choice([1, 2, 2])
    layout = f">{count}{element}"
    advance = 8 if "}u" in form else 0

    if element == "f":
        elements = [random_number(24, 100) for _ in range(count)]
    else:
        elements = [rng.randint(lowest, highest) for _ in range(count)]
    program.add(form.format("psq_l", 2 - count), gqr=setting << 16, advance=advance,
                memory=struct.pack(layout, *elements),
                result=[*(value / factor for value in elements), 1][:2])

    values = [random_number(24, bits + 2) / factor for _ in range(2)]
    elements = [value if element == "f" else max(lowest, min(highest, math.trunc(value * factor)))
                for value in values[:count]]
    program.add("ps_mr f0, f1; " + form.format("psq_st", 2 - count), gqr=setting, advance=advance,
                inputs=[values] * 3, result=values, stored=struct.pack(layout, *elements))


def main():
    program = Program()
    for _ in range(CASES_A_MODE):
        for mode in MODES:
            add_arithmetic(program, mode)
        add_moves_and_compares(program)
    for kind in FORMATS:
        for scale in range(-32, 32):
            add_quantization(program, kind, scale)
    with open(sys.argv[1], "w") as file:
        file.write(program.text())


if __name__ == "__main__":
    main()
