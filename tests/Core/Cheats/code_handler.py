"""Reads the Gecko code handler, and the branches it writes for code insertion, with binutils'
disassembler."""

import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import programs

BASE = 0x80001800
ENTRY = 0x800018A8
LIST_END = 0x80002FF8
HOOK = 0x81210000
OBJDUMP = shutil.which("powerpc-linux-gnu-objdump")
SETTINGS = Path(__file__).with_name("cheats.ini")


def disassemble(data, address):
    """The lines of the disassembly: (address, mnemonic, operands)."""
    with tempfile.NamedTemporaryFile(suffix=".bin") as file:
        file.write(data)
        file.flush()
        text = subprocess.run(
            [OBJDUMP, "-D", "-b", "binary", "-m", "powerpc:750", "-EB", f"--adjust-vma={address:#x}",
             file.name], capture_output=True, text=True, check=True).stdout
    lines = []
    for match in re.finditer(r"^ *([0-9a-f]+):\t(?:[0-9a-f]{2} ){4}\t(\S+)[ \t]*(.*)$", text, re.M):
        # Without the static prediction hints, "+" and "-".
        lines.append((int(match[1], 16), match[2].rstrip("+-"), match[3].strip()))
    return lines


def branch_target(operands):
    """The absolute target of a direct branch, which objdump prints first in hexadecimal."""
    match = re.search(r"(?:^|,)(?:0x)?([0-9a-f]+)(?: <|$)", operands)
    return int(match[1], 16) if match else None


@unittest.skipUnless(OBJDUMP, "binutils for PowerPC is needed")
class CodeHandler(unittest.TestCase):
    def setUp(self):
        self.handler = (programs.BUILD / "bin" / "Sys" / "codehandler.bin").read_bytes()
        self.end = BASE + len(self.handler)

    def test_starts_at_its_entry_and_branches_only_within_itself(self):
        self.assertGreaterEqual(len(self.handler), 180)
        self.assertLessEqual(len(self.handler), LIST_END - BASE)
        code = disassemble(self.handler[ENTRY - BASE:-8], ENTRY)
        self.assertEqual(code[0][1:], ("stwu", "r1,-160(r1)"))
        self.assertEqual(code[-1][1], "blr")
        branches = 0
        for address, mnemonic, operands in code:
            # Branches through LR and CTR have no target in the instruction.
            if mnemonic.startswith("b") and not re.search(r"(lr|ctr)l?$", mnemonic):
                target = branch_target(operands)
                self.assertIsNotNone(target, f"{address:08x}: {mnemonic} {operands}")
                self.assertTrue(ENTRY <= target < self.end - 8, f"{address:08x}: {mnemonic} {operands}")
                branches += 1
        self.assertGreater(branches, 20)

    def test_inserted_code_is_reached_by_a_branch_and_branches_back(self):
        with tempfile.TemporaryDirectory() as user:
            settings = Path(user) / "GameSettings"
            settings.mkdir()
            shutil.copy(SETTINGS, settings / "GCHE01.ini")
            run = subprocess.run(
                programs.command("guestrun") + ["--core", "jit", "--user-dir", programs.host_path(user),
                                                "--set", "Main.Core.EnableCheats=True",
                                                programs.host_path(programs.guest("cheats.iso"))],
                capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        written = [tuple(int(word, 16) for word in match)
                   for match in re.findall(r"^branch ([0-9a-f]+) ([0-9a-f]+)$", run.stdout, re.M)]
        self.assertEqual(len(written), 2, run.stdout)

        (hook, hook_word), (back, back_word) = written
        self.assertEqual(hook, HOOK)
        ((_, mnemonic, operands),) = disassemble(hook_word.to_bytes(4, "big"), hook)
        self.assertEqual(mnemonic, "b")
        inserted = branch_target(operands)
        self.assertTrue(self.end <= inserted < LIST_END, hex(inserted))
        self.assertEqual(back, inserted + 4)
        ((_, mnemonic, operands),) = disassemble(back_word.to_bytes(4, "big"), back)
        self.assertEqual((mnemonic, branch_target(operands)), ("b", HOOK + 4))


if __name__ == "__main__":
    unittest.main()
