"""Has the GNU assembler turn the disassembler's texts back into instruction words."""

import random
import re
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

import programs

D, A, B, C, RC = 31 << 21, 31 << 16, 31 << 11, 31 << 6, 1
OPCODES_WITH_EXTENSIONS = (4, 19, 31, 59, 63)
# The bits that the texts of these mnemonics do not show.
HIDDEN_BITS = {
    r"ps_cmp.*": 3 << 21 | RC,
    r"ps_.*": A | B | C | RC,
    r"trap|td": A | B | RC,
    r"psq_.*x|(lf|stf).*x|td[a-z]+(?<!i)": RC,
    r"f(neg|n?abs|mr)\.?": A,
    r"b(?!l?a?$).*": D | A | B,
}
# These have forms that the architecture forbids, such as an update of r0, which the assembler
# refuses and we show all the same.
MAY_BE_REFUSED = r"(l|st).*ux?|lmw|lsw[ix]|bd.*ctr.*|bcl?a?|mftb"


def sample_words():
    """Every opcode and extended opcode, with random fields that are often zero."""
    rng = random.Random(1)
    for opcode in range(64):
        extended = opcode in OPCODES_WITH_EXTENSIONS
        for index in range(1024 * 24 if extended else 200):
            word = opcode << 26 | rng.getrandbits(26)
            if extended:
                word = word & ~0x7FE | index % 1024 << 1
            for field in (D, A, B, RC):
                if rng.random() < 0.4:
                    word &= ~field
            yield word


def disassemble(words):
    output = subprocess.check_output(programs.command("disassembler_probe"), text=True,
                                     input="\n".join(f"{word:x}" for word in words))
    return [tuple(line.split("\t")) for line in output.splitlines()]


def in_assembler_syntax(mnemonic, operands):
    if mnemonic.startswith("ps_"):
        registers = re.findall(r"(?:p|cr)(\d+)", operands)
        if mnemonic.startswith("ps_cmp") and len(registers) == 2:
            registers.insert(0, "0")
        order = {"ps_sum0": (0, 1, 3, 2), "ps_sum1": (0, 2, 1, 3)}.get(mnemonic)
        return f"{mnemonic} {','.join([registers[i] for i in order] if order else registers)}"

    operands, _, target = operands.partition("->")
    operands = re.sub(r" \([0-9a-f]{8}\)", "", operands).replace("sp", "1").replace("rtoc", "2")
    fields = re.sub(r"\b(?:qr|cr|r|f|p)(\d+)", r"\1", operands).replace(",", ", ").split(", ")
    fields = [field for field in fields if field.strip()]
    if mnemonic in ("crclr", "crset"):
        mnemonic = "crxor" if mnemonic == "crclr" else "creqv"
        fields.append(fields[-1])
    if target:
        (address,) = struct.unpack(">i", bytes.fromhex(target[2:]))
        fields.append(f"{address}" if mnemonic.rstrip("+-").endswith("a") else f".{address:+}")
    return f"{mnemonic} {','.join(fields)}"


def assemble(lines):
    """The word of each line, or None for a line that the assembler refuses."""
    with tempfile.TemporaryDirectory() as folder:
        def run(source):
            return subprocess.run(["powerpc-linux-gnu-as", "-m750cl", "-many", "-o", "code.o"],
                                  input="\n".join(source) + "\n", text=True, cwd=folder,
                                  capture_output=True)

        refused = {int(line) - 1 for line in re.findall(r":(\d+): Error", run(lines).stderr)}
        run(".long 0" if i in refused else line for i, line in enumerate(lines)).check_returncode()
        subprocess.check_call(["powerpc-linux-gnu-objcopy", "-O", "binary", "code.o"], cwd=folder)
        code = Path(folder, "code.o").read_bytes()
    return [word or None for word in struct.unpack(f">{len(lines)}I", code)]


class Disassembler(unittest.TestCase):
    def test_texts_assemble_to_the_words_that_they_came_from(self):
        words = sorted(set(sample_words()))
        # The assembler does not know the special registers by name.
        cases = [(word, text) for word, text in zip(words, disassemble(words))
                 if text[0] != "(ill)" and not re.search(r"---|\b[A-Z]", text[1])]
        assembled = assemble([in_assembler_syntax(*text) for _, text in cases])
        texts_again = disassemble(word or 0 for word in assembled)

        agreed = set()
        for (word, text), again, text_again in zip(cases, assembled, texts_again):
            if again is None:
                self.assertTrue(re.fullmatch(MAY_BE_REFUSED, text[0]), text)
                continue
            hidden = next((bits for pattern, bits in HIDDEN_BITS.items()
                           if re.fullmatch(pattern, text[0])), 0)
            self.assertEqual((hex(again & ~hidden), text_again), (hex(word & ~hidden), text))
            agreed.add(text[0])
        self.assertGreater(len(agreed), 400)


if __name__ == "__main__":
    unittest.main()
