#!/usr/bin/env python3
"""Writes random instruction streams as assembler source, for streams.c to run.

The streams keep to what the architecture defines, so that any correct processor gives the same
registers and memory. r1 points at the scratch memory and is never written; f0 to f15 always hold
single-precision values.
"""

import random
import sys

STREAMS_OF_EACH_KIND = 160
STREAMS_FOR_EACH_READING_SO = 4
STEPS = 24
SCRATCH_BYTES = 512

rng = random.Random(750)
pick = rng.choice


class Stream:
    def __init__(self, number):
        # The JIT does not keep the SO bits of the condition register, so most streams leave them be.
        self.reads_so = number % STREAMS_FOR_EACH_READING_SO == 0
        # A few registers, so that most instructions depend on their neighbours.
        self.gprs = rng.sample([0, *range(2, 32)], pick([4, 8, 31]))
        self.singles = rng.sample(range(16), pick([3, 6, 16]))
        self.doubles = rng.sample(range(16, 32), pick([3, 6, 16]))
        # qemu-ppc negates a multiply-add before rounding it, and the architecture after. Streams
        # that negate therefore round only to nearest or toward zero.
        self.negates = pick([False, True])

    def start(self):
        return "mtfsb0 30" if self.negates else ""

    def r(self):
        return f"r{pick(self.gprs)}"

    def bases(self, count):
        return [f"r{n}" for n in rng.sample([n for n in self.gprs if n != 0], count)]

    def single(self):
        return f"f{pick(self.singles)}"

    def double(self):
        return f"f{pick(self.doubles)}"

    def any_float(self):
        return pick([self.single, self.double])()


def dot():
    return pick(["", "", "."])


def overflow_and_dot():
    return pick(["", "", "", "o"]) + dot()


def signed():
    return pick([0, 1, -1, 32767, -32768, rng.randint(-40, 40), rng.randint(-32768, 32767)])


def unsigned():
    return signed() & 0xFFFF


def bit():
    return pick([0, 31, *[rng.randrange(32)] * 4])


def field():
    return pick([0, 0, 1, rng.randrange(8)])


def condition(s):
    return field() * 4 + rng.randrange(4 if s.reads_so else 3)


def arithmetic(s):
    return pick([
        f"{pick('add addc adde subf subfc subfe mullw'.split())}{overflow_and_dot()} "
        f"{s.r()}, {s.r()}, {s.r()}",
        f"{pick('addme addze subfme subfze neg'.split())}{overflow_and_dot()} {s.r()}, {s.r()}",
        f"{pick(['mulhw', 'mulhwu'])}{dot()} {s.r()}, {s.r()}, {s.r()}",
        f"{pick('addic addic. subfic mulli'.split())} {s.r()}, {s.r()}, {signed()}",
        f"{pick(['addi', 'addis'])} {s.r()}, {pick(s.gprs)}, {signed()}",
    ])


def division(s):
    divisor = s.r()
    return (f"ori {divisor}, {divisor}, 2; rlwinm {divisor}, {divisor}, 0, {pick([0, 20])}, 30; "
            f"{pick(['divw', 'divwu'])}{overflow_and_dot()} {s.r()}, {s.r()}, {divisor}")


def logic(s):
    return pick([
        f"{pick('and andc or orc xor nand nor eqv'.split())}{dot()} {s.r()}, {s.r()}, {s.r()}",
        f"{pick('ori oris xori xoris andi. andis.'.split())} {s.r()}, {s.r()}, {unsigned()}",
        f"{pick(['cntlzw', 'extsb', 'extsh'])}{dot()} {s.r()}, {s.r()}",
    ])


def shift(s):
    return pick([
        f"{pick(['slw', 'srw', 'sraw'])}{dot()} {s.r()}, {s.r()}, {s.r()}",
        f"srawi{dot()} {s.r()}, {s.r()}, {bit()}",
        f"{pick(['rlwinm', 'rlwimi'])}{dot()} {s.r()}, {s.r()}, {bit()}, {bit()}, {bit()}",
        f"rlwnm{dot()} {s.r()}, {s.r()}, {s.r()}, {bit()}, {bit()}",
    ])


def compare(s):
    return pick([
        f"{pick(['cmpw', 'cmplw'])} {field()}, {s.r()}, {s.r()}",
        f"cmpwi {field()}, {s.r()}, {signed()}",
        f"cmplwi {field()}, {s.r()}, {unsigned()}",
    ])


def control_registers(s):
    return pick([
        *[f"cr{pick('and andc eqv nand nor or orc xor'.split())} "
          f"{condition(s)}, {condition(s)}, {condition(s)}"] * 5,
        f"mcrf {field()}, {field()}",
        f"mcrxr {field()}",
        f"mtcrf {rng.randrange(256)}, {s.r()}",
        ("mfcr {0}" if s.reads_so else "mfcr {0}; ori {0}, {0}, 0x1111; oris {0}, {0}, 0x1111")
        .format(s.r()),
        f"{pick('mfxer mflr mfctr mtlr mtctr'.split())} {s.r()}",
        "andis. {0}, {0}, 0xE000; mtxer {0}".format(s.r()),
        f"twi 0, {s.r()}, {signed()}",
        "tw 27, {0}, {0}".format(s.r()),
        pick(["sync", "isync", "eieio", "dcbt 0, r1", "dcbtst 0, r1", "dcbf 0, r1", "dcbst 0, r1"]),
    ])


def access(s, name, register, alignment, forms=("", "u", "x", "ux")):
    base, index = s.bases(2)
    start, offset = (rng.randrange(0, SCRATCH_BYTES // 2 - 32, alignment) for _ in range(2))
    form = pick(forms)
    if "u" in form and name[0] == "l" and register == base:
        form = form.replace("u", "")
    if "x" not in form:
        return (f"addi {base}, r1, {start + SCRATCH_BYTES // 4}; "
                f"{name}{form} {register}, {offset - SCRATCH_BYTES // 4}({base})")
    return (f"addi {base}, r1, {start}; li {index}, {offset}; "
            f"{name}{form} {register}, {base}, {index}")


def memory(s):
    return pick([
        *[access(s, pick("lbz lhz lha lwz stb sth stw".split()), s.r(), pick([1, 4]))] * 4,
        access(s, pick("lhbr lwbr sthbr stwbr".split()), s.r(), 1, ["x"]),
    ])


def block_memory(s):
    base, count = s.bases(2)
    offset = rng.randrange(0, SCRATCH_BYTES - 128, 4)
    first = rng.randrange(4, 25)
    length = rng.randint(1, 32)
    string = f"addi r2, r1, {offset + rng.randrange(4)}; li r3, {length}; mtxer r3"
    return pick([
        f"{pick(['lmw', 'stmw'])} r{rng.randrange(2, 32)}, {offset}(r1)",
        f"{string}; {pick(['lswi', 'stswi'])} r{first}, r2, {length}",
        f"{string}; {pick(['lswx', 'stswx'])} r{first}, r2, r3",
        f"{string}; stswi r{rng.randrange(26, 32)}, r2, {length}",
        f"li {count}, {offset}; lwarx {base}, r1, {count}; stwcx. {s.r()}, r1, {count}",
        f"li {count}, {offset}; dcbz r1, {count}",
    ])


def branch(s, steps):
    body = "; ".join(pick(steps)(s) for _ in range(rng.randint(1, 3)))
    target = s.bases(1)[0]
    on_condition = pick([4, 12, 20])
    any_test = pick([0, 2, 4, 8, 10, 12, 16, 18, 20])
    aim = f"lis {target}, 1f@ha; addi {target}, {target}, 1f@l"
    return pick([
        *[f"{compare(s)}; bc {pick([4, 12])}, {condition(s)}, 1f; {body}; 1:"] * 3,
        f"bc {any_test}, {condition(s)}, 1f; {body}; 1:",
        f"{aim}; mtlr {target}; bclr {any_test}, {condition(s)}; {body}; 1:",
        f"{aim}; mtctr {target}; bcctr {on_condition}, {condition(s)}; {body}; 1:",
        f"{aim}; mtctr {target}; bctrl; {body}; 1:",
        f"{aim}; mtlr {target}; blrl; {body}; 1:",
        f"bl 1f; b 2f; 1: {body}; blr; 2:",
        f"li {target}, {rng.randint(1, 5)}; mtctr {target}; 1: {body}; bdnz 1b",
    ])


def float_arithmetic(s):
    suffix, target, source = pick([("s", s.single, s.single), ("", s.double, s.any_float)])
    fused = ["fmadd", "fmsub", *(["fnmadd", "fnmsub"] if s.negates else [])]
    return pick([
        f"{pick('fadd fsub fmul fdiv'.split())}{suffix} {target()}, {source()}, {source()}",
        f"{pick(fused)}{suffix} {target()}, {source()}, {source()}, {source()}",
    ])


def float_move(s):
    target, source = pick([(s.single, s.single), (s.double, s.any_float)])
    return pick([
        f"{pick('fmr fneg fabs fnabs'.split())} {target()}, {source()}",
        f"fsel {target()}, {s.any_float()}, {source()}, {source()}",
        f"frsp {s.single()}, {s.any_float()}",
        f"{pick(['fcmpu', 'fcmpo'])} {field()}, {s.any_float()}, {s.any_float()}",
    ])


def float_to_integer(s):
    # Neither the high word of the result nor the result class is defined: the word is stored and
    # the register replaced, and the class is cleared.
    target, offset = s.double(), rng.randrange(0, SCRATCH_BYTES - 8, 4)
    return (f"{pick(['fctiw', 'fctiwz'])} {target}, {s.any_float()}; mtfsb0 15; mtfsfi 4, 0; "
            f"li r2, {offset}; stfiwx {target}, r1, r2; fmr {target}, {s.single()}")


def float_memory(s):
    return pick([access(s, pick(["lfs", "stfs"]), s.single(), 4),
                 access(s, "lfd", s.double(), 4), access(s, "stfd", s.any_float(), 4)])


def integer_step(s):
    simple = [arithmetic, arithmetic, logic, shift, compare, memory]
    return pick([*simple, *simple, division, control_registers, control_registers, block_memory,
                 *[lambda s: branch(s, simple)] * 2])(s)


def float_step(s):
    simple = [float_arithmetic, float_arithmetic, float_move, float_memory]
    return pick([*simple, *simple, float_to_integer, lambda s: branch(s, simple)])(s)


def main():
    lines = [".text"]
    kinds = [integer_step] * STREAMS_OF_EACH_KIND + [float_step] * STREAMS_OF_EACH_KIND
    for number, step in enumerate(kinds):
        stream = Stream(number)
        lines += [f"stream_{number}: {stream.start()}", *(step(stream) for _ in range(STEPS)),
                  "b end_of_stream"]
    lines += [".data", ".global streams", ".balign 4", "streams:",
              *(f".long stream_{number}" for number in range(len(kinds))), ".long 0", ""]
    with open(sys.argv[1], "w") as file:
        file.write("\n".join(lines))


if __name__ == "__main__":
    main()
