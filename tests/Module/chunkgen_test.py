"""chunkgen on odd and on malformed DOLs, and the game's module as a library."""

import os
import random
import re
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

import programs

CHUNKGEN = os.environ.get("CHUNKGEN", programs.BUILD / "bin" / "chunkgen")
SOURCE = Path(__file__).resolve().parents[2]
BLR = struct.pack(">I", 0x4E800020)


def make_dol(texts, entry=0x80003100):
    """`texts` are pairs of an address and bytes."""
    columns = [[0] * 18 for _ in range(3)]
    body = b""
    for index, (address, text) in enumerate(texts):
        for column, value in zip(columns, (0x100 + len(body), address, len(text))):
            column[index] = value
        body += text
    return struct.pack(">57I28x", *sum(columns, []), 0, 0, entry) + body


def with_shared_slow_paths_in_place(function):
    """The function with each load and store that reaches a slow path after the function's end
    written as the call that takes the write-back of that slow path."""
    uses = dict(re.findall(r"^slow_path_(\d+):\n\s*(write_back_\w+\{[^}]*\})\(\);", function, re.M))
    function = re.sub(r"\n  return;\nslow_path_0:\n.*\n\}\n$", "\n}\n", function, flags=re.S)
    function = re.sub(r"SHARED_SLOW_PATH\(loads, (\w+), \d+, (\d+), \d+\) (loaded\d+) = "
                      r"LoadFromWindow<(\w+)>\(ram, slow_offset\);\n(\s*)(.*?)\b\3\b",
                      lambda use: f"{use.group(5)}{use.group(6)}Load<{use.group(4)}>(s, ram, ea, {use.group(1)}, "
                                  f"{uses[use.group(2)]})", function)
    return re.sub(r"(stored\d+) = (.*?); SHARED_SLOW_PATH\(stores, (\w+), \d+, (\d+), \d+\) "
                  r"StoreIntoWindow<(\w+)>\(ram, slow_offset, \1\)",
                  lambda use: f"Store<{use.group(5)}>(s, ram, ea, {use.group(2)}, {use.group(3)}, "
                              f"{uses[use.group(4)]})", function)


def with_cold_paths(function, text):
    """The function with each write-back that its accesses pass written out where they pass it, as
    `write_back{...}` with the stores of its slow path, and each exact way of a run that it calls
    as `replay{...}` with the function's body."""
    stores = {}
    for name, body in re.findall(r"^struct (write_back_\w+)\n\{\n(.*?)\n\};$", text, re.S | re.M):
        stores[name] = re.search(r"(s\.cycles = [^\n]*)", body).group(1)
    replays = dict(re.findall(r"^\[\[gnu::noinline\]\] static void (replay_\w+)\(CPUState& s\)\n(\{\n.*?\n\})$",
                              text, re.S | re.M))
    function = with_shared_slow_paths_in_place(function)
    function = re.sub(r"(write_back_\w+)\{[^}]*\}", lambda use: f"write_back{{{stores[use.group(1)]}}}", function)
    return re.sub(r"(replay_\w+)\(s\);", lambda call: f"replay{replays[call.group(1)]}", function)


def output_of(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


class ChunkGen(unittest.TestCase):
    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def translate(self, dol):
        (self.folder / "in.dol").write_bytes(dol)
        command = [CHUNKGEN, self.folder / "in.dol", "GTST01", "1", self.folder / "out"]
        return subprocess.run(command, capture_output=True, text=True)

    def test_a_malformed_dol_is_refused(self):
        good = make_dol([(0x80003100, BLR * 4)])
        cases = [
            (good[:0xFF], "shorter than a DOL header"),
            (good[:-1], "section 0 lies outside the file"),
            (make_dol([]), "no text section"),
            (make_dol([(0x80003102, BLR)]), "text section 0 is not aligned"),
            (make_dol([(0xFFFFFFFC, BLR * 2)]), "outside cached RAM"),
            (make_dol([(0x80003104, BLR), (0x80003100, BLR * 2)]), "overlap at 0x80003104"),
            (make_dol([(0x80003100, BLR)], entry=0x80003104), "entry point 0x80003104"),
        ]
        for dol, message in cases:
            with self.subTest(message):
                result = self.translate(dol)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse((self.folder / "out").exists())

    def test_any_bytes_in_any_sections_become_valid_code(self):
        generator = random.Random(1)

        def word():
            near_branch = 0x40000000 | generator.getrandbits(10) << 16 | generator.getrandbits(1)
            near_branch |= generator.randrange(-24, 24) * 4 & 0xFFFC
            return struct.pack(">I", generator.choice([near_branch] + [generator.getrandbits(32)] * 7))

        sizes = {0x80010000: 0x4400, 0x80003100: 0x800, 0x80003900: 0x402}
        texts = [(at, b"".join(word() for _ in range(size))[:size]) for at, size in sizes.items()]
        self.assertEqual(self.translate(make_dol(texts)).returncode, 0)

        tables = (self.folder / "out" / "tables.cpp").read_text()
        self.assertIn(".code_range_count = 3,", tables)
        self.assertIn(".chunk_range_count = 4,", tables)
        # A range of one chunk is dispatched to it by name, a longer one through its table.
        dispatcher = tables[tables.index("bool module_dispatch"):]
        self.assertIn("EnterChunk(*s, pc, chunk_80003100)", dispatcher)
        self.assertIn("EnterChunk(*s, pc, chunk_80003900)", dispatcher)
        self.assertIn("EnterChunk(*s, pc, CHUNK_TABLES[2][slot / SLOTS_PER_CHUNK])", dispatcher)
        output_of("g++", "-std=gnu++23", "-fsyntax-only", f"-I{SOURCE}/module",
                  f"-I{SOURCE}/Source/Core", *(self.folder / "out").iterdir())

    def kernel_text(self, words):
        """The C++ of the one loop kernel in code at 0x80003100."""
        self.assertEqual(self.translate(make_dol([(0x80003100, b"".join(words) + BLR)])).returncode, 0)
        text = "".join(path.read_text() for path in (self.folder / "out").glob("chunks*.cpp"))
        kernel = re.search(r"static void kernel_80003100\(CPUState& s\)\n\{.*?\n\}\n", text, re.S)
        self.assertIsNotNone(kernel)
        return with_cold_paths(kernel.group(0), text)

    def test_a_kernel_hands_a_field_that_each_round_compares_first_to_the_next(self):
        lwz = struct.pack(">I", 32 << 26 | 5 << 21 | 4 << 16)
        add_dot = struct.pack(">I", 31 << 26 | 3 << 21 | 3 << 16 | 5 << 11 | 266 << 1 | 1)
        bdnz_back = lambda words: struct.pack(">I", 16 << 26 | 16 << 21 | (-4 * words) & 0xFFFC)
        kernel = self.kernel_text([lwz] + [add_dot] * 12 + [bdnz_back(13)])
        # The branch back leaves cr0 to the next round, and the load's way to the host leaves it to
        # the routine to build, where heldN says that the operands hold it.
        self.assertRegex(kernel, r"held0 = true;\s+goto loop_80003100;")
        self.assertIn("LeaveFieldUnbuilt<s32>(0, left0, right0, held0);", kernel)

    def test_a_kernel_hands_a_field_that_its_head_tests_first_to_the_branch_there(self):
        bne_over = struct.pack(">I", 16 << 26 | 4 << 21 | 2 << 16 | 8)
        addi = struct.pack(">I", 14 << 26 | 3 << 21 | 3 << 16 | 1)
        add = struct.pack(">I", 31 << 26 | 5 << 21 | 5 << 16 | 3 << 11 | 266 << 1)
        cmpwi = struct.pack(">I", 11 << 26 | 5 << 16)
        bdnz_back = struct.pack(">I", 16 << 26 | 16 << 21 | (-4 * 14) & 0xFFFC)
        kernel = self.kernel_text([bne_over, addi] + [add] * 11 + [cmpwi, bdnz_back])
        # The branch compares the last round's operands, and reads the field only where the way in
        # came from outside; only the ways out build it.
        self.assertRegex(kernel, r"held0 = true;\s+goto loop_80003100;")
        self.assertIn("if (!((held0 && s32(left0) == s32(right0)) || (!held0 && GetCRBit(cr, 2))))", kernel)
        self.assertEqual(kernel.count("Compare<s32>(cr, s.xer, 0, left0, right0);"), 2)
        self.assertRegex(kernel, r"Compare<s32>\(cr, s.xer, 0, left0, right0\);\s+goto leave;")

    def chunk_text(self, words):
        """The C++ of the chunk of code at 0x80003100, without its kernels."""
        self.assertEqual(self.translate(make_dol([(0x80003100, b"".join(words) + BLR)])).returncode, 0)
        text = "".join(path.read_text() for path in (self.folder / "out").glob("chunks*.cpp"))
        chunk = re.search(r"void chunk_80003100\(CPUState& s\)\n\{.*?\n\}\n", text, re.S)
        self.assertIsNotNone(chunk)
        return with_cold_paths(chunk.group(0), text)

    def test_a_label_takes_unbuilt_the_field_that_each_way_in_brings_unbuilt(self):
        cmpw = lambda opcode: struct.pack(">I", 31 << 26 | 3 << 16 | 4 << 11 | opcode << 1)
        beq_over = struct.pack(">I", 16 << 26 | 12 << 21 | 2 << 16 | 8)
        bne_over = struct.pack(">I", 16 << 26 | 4 << 21 | 2 << 16 | 8)
        lwz = struct.pack(">I", 32 << 26 | 5 << 21 | 4 << 16)
        stw = struct.pack(">I", 36 << 26 | 5 << 21 | 4 << 16 | 4)
        # cmpw; beq over the load; lwz; join: stw; bne over; stw; blr. Both ways into the join bring
        # cr0 unbuilt, and the join's branch reads it from the comparison, of the registers that
        # both ways compared. Only the slow paths, the way to the stepper where the two stores'
        # run leaves the window, and the way out build it.
        chunk = self.chunk_text([cmpw(0), beq_over, lwz, stw, bne_over, stw])
        before_return = chunk.split("// 80003118")[0]
        steps = r"\n\s+if \(!IsRunInWindow<[^\n]*\n\s+\{\n(?:[^\n]*\n)*?\s+goto step;\n\s+\}"
        self.assertRegex(before_return, steps)
        self.assertNotRegex(re.sub(steps, "", before_return), r"\n\s+Compare<")
        self.assertIn("if (!(s32(r3) == s32(r4)))", before_return.split("at_8000310c:")[1])
        # When the ways in compare as different types, the one of the other type flips the sign bits
        # of its operands, which orders them as the label's type does.
        cmplw_at_load = self.chunk_text([cmpw(0), beq_over, cmpw(32), stw, bne_over, stw])
        self.assertRegex(cmplw_at_load, r"left0 = r3, right0 = r4;\s+left0 \^= 0x80000000u, right0 \^= 0x80000000u;"
                         r"\s+budget -= 1;\s+goto at_8000310c;")
        self.assertIn("if (!(s32(left0) == s32(right0)))", cmplw_at_load.split("at_8000310c:")[1])
        self.assertNotIn("GetCRBit", cmplw_at_load)
        # A way that brings the field built sets heldN, which the label's branch tests.
        crset = struct.pack(">I", 19 << 26 | 2 << 21 | 2 << 16 | 2 << 11 | 289 << 1)
        built_at_load = self.chunk_text([cmpw(0), beq_over, crset, stw, bne_over, stw])
        # The join goes on counting the branch's cycles, the fewer, and the way that falls in takes
        # only the one that it brings beyond them.
        self.assertRegex(built_at_load, r"held0 = true;\s+goto at_8000310c;")
        self.assertRegex(built_at_load, r"held0 = false;\s+budget -= 1;\s+goto at_8000310c;")
        self.assertIn("if (!((held0 && s32(left0) == s32(right0)) || (!held0 && GetCRBit(s.cr, 2))))", built_at_load)

    def test_a_label_of_a_kernel_takes_unbuilt_the_field_that_each_way_in_brings_unbuilt(self):
        cmpw = struct.pack(">I", 31 << 26 | 3 << 16 | 4 << 11)
        beq_over = struct.pack(">I", 16 << 26 | 12 << 21 | 2 << 16 | 8)
        bne_over = struct.pack(">I", 16 << 26 | 4 << 21 | 2 << 16 | 8)
        lwz = struct.pack(">I", 32 << 26 | 5 << 21 | 4 << 16)
        stw = struct.pack(">I", 36 << 26 | 5 << 21 | 4 << 16 | 4)
        add = struct.pack(">I", 31 << 26 | 6 << 21 | 6 << 16 | 5 << 11 | 266 << 1)
        bdnz_back = struct.pack(">I", 16 << 26 | 16 << 21 | (-4 * 14) & 0xFFFC)
        # The same join as in a chunk's, inside a kernel's round.
        kernel = self.kernel_text([cmpw, beq_over, lwz, stw, bne_over, stw] + [add] * 8 + [bdnz_back])
        self.assertIn("if (!(s32(r3) == s32(r4)))", kernel.split("at_8000310c:")[1])
        self.assertNotRegex(kernel.split("at_8000310c:")[0].split("// 80003104")[1], r"\n\s+Compare<")
        # A way in that compares as the other type turns its operands into the label's.
        cmplw = struct.pack(">I", 31 << 26 | 3 << 16 | 4 << 11 | 32 << 1)
        kernel = self.kernel_text([cmpw, beq_over, cmplw, stw, bne_over, stw] + [add] * 8 + [bdnz_back])
        self.assertIn("left0 ^= 0x80000000u, right0 ^= 0x80000000u;", kernel.split("at_8000310c:")[0])
        self.assertIn("if (!(s32(left0) == s32(right0)))", kernel.split("at_8000310c:")[1])

    def test_a_nest_inside_a_kernel_tests_the_window_of_its_inner_loop_at_its_head(self):
        word = lambda value: struct.pack(">I", value & 0xFFFFFFFF)
        mr_r5 = word(31 << 26 | 11 << 21 | 5 << 16 | 11 << 11 | 444 << 1)
        subf_r4 = word(31 << 26 | 4 << 21 | 12 << 16 | 5 << 11 | 40 << 1)
        li_r9 = word(14 << 26 | 9 << 21 | 4)
        mtctr = word(31 << 26 | 9 << 21 | 9 << 16 | 467 << 1)
        lwz = word(32 << 26 | 7 << 21 | 4 << 16)
        stw = word(36 << 26 | 7 << 21 | 6 << 16)
        addi_r4 = word(14 << 26 | 4 << 21 | 4 << 16 | 4)
        bdnz_back = word(16 << 26 | 16 << 21 | (-12) & 0xFFFC)
        addi_r5 = word(14 << 26 | 5 << 21 | 5 << 16 | 16)
        cmplw = word(31 << 26 | 5 << 16 | 8 << 11 | 32 << 1)
        blt_back = word(16 << 26 | 12 << 21 | (-36) & 0xFFFC)
        add = word(31 << 26 | 3 << 21 | 3 << 16 | 7 << 11 | 266 << 1)
        cmpwi = word(11 << 26 | 10 << 16)
        bne_back = lambda words: word(16 << 26 | 4 << 21 | 2 << 16 | (-4 * words) & 0xFFFC)
        # In the kernel's round, a loop at 80003104 closed by cmplw r5, r8 holds a copy loop at
        # 80003110 that CTR counts, off r4 = r5 - r12 and r6.
        kernel = self.kernel_text([mr_r5, subf_r4, li_r9, mtctr, lwz, stw, addi_r4, bdnz_back, addi_r5, cmplw,
                                   blt_back] + [add] * 8 + [cmpwi, bne_back(20)])
        first, hoisted = kernel.split("hoisted_loop_80003104:")
        # Both bases share the inner loop's count, which the test counts once.
        self.assertRegex(first, r"loop_80003104:\n\s+\{\n\s+const u64 inner0 = RoundsOfCTR\(u32\(0x4u\)\);\n"
                         r"\s+if \(const u64 rounds = RoundsOfLoop<LoopGoesOn::Less, false, 16>"
                         r"\(r5 \+ 0x10u, r8\); rounds != 0 && "
                         r"IsNestInWindow<0, 0, 16, 4>\(ram_window.loads, u32\(0x0u \+ r5 - r12\), u32\(rounds\), "
                         r"inner0\) && "
                         r"IsNestInWindow<0, 0, 0, 0>\(ram_window.stores, u32\(0x0u \+ r6\), u32\(rounds\), "
                         r"inner0\)\)\n\s+goto hoisted_loop_80003104;\n\s+\}")
        self.assertNotIn("IsLoopInWindow", first)
        # The tested copy of the nest passes both accesses untested, off their base registers, goes
        # round in itself and on.
        hoisted = hoisted.split("at_8000312c:")[0]
        self.assertIn("PlaceInRun{r4, 0}", hoisted)
        self.assertIn("PlaceInRun{r6, 0}", hoisted)
        self.assertNotIn("write_back", hoisted)
        self.assertIn("goto hoisted_loop_80003110;", hoisted)
        self.assertIn("goto hoisted_loop_80003104;", hoisted)
        self.assertIn("goto at_8000312c;", hoisted)
        # An inner count that moves with the outer round leaves the nest to test each access, and the
        # inner loop, which CTR counts, tests its own at its head. Its copy, which starts anew in each
        # of the kernel's rounds, tests the budget round by round.
        mr_r9 = word(31 << 26 | 5 << 21 | 9 << 16 | 5 << 11 | 444 << 1)
        kernel = self.kernel_text([mr_r5, subf_r4, mr_r9, mtctr, lwz, stw, addi_r4, bdnz_back, addi_r5, cmplw,
                                   blt_back] + [add] * 8 + [cmpwi, bne_back(20)])
        self.assertNotIn("IsNestInWindow", kernel)
        self.assertNotIn("hoisted_loop_80003104:", kernel)
        self.assertRegex(kernel, r"loop_80003110:\n\s+if \(IsLoopInWindow<0, 0, 4>\(ram_window.loads, r4, ctr\) && "
                         r"IsLoopInWindow<0, 0, 0>\(ram_window.stores, r6, ctr\)\)\n\s+goto hoisted_loop_80003110;")
        inner = kernel.split("hoisted_loop_80003110:")[1].split("at_80003120:")[0]
        self.assertNotIn("rounds_aside", kernel)
        self.assertIn("IsBudgetSpent(budget)", inner)
        self.assertIn("PlaceInRun{r4, 0}", inner)
        self.assertIn("PlaceInRun{r6, 0}", inner)
        self.assertNotIn("write_back", inner)
        # A run of accesses off a loaded base that the inner loop's test leaves out keeps its own test
        # in that copy, which goes on in the copy that tests each access where it fails, having stored
        # what the rounds have left in locals.
        lwz_r8 = word(32 << 26 | 8 << 21 | 7 << 16)
        lwz_r10 = word(32 << 26 | 10 << 21 | 7 << 16 | 4)
        stw_r8 = word(36 << 26 | 8 << 21 | 6 << 16)
        bdnz_over_run = word(16 << 26 | 16 << 21 | (-20) & 0xFFFC)
        blt_over_run = word(16 << 26 | 12 << 21 | (-44) & 0xFFFC)
        kernel = self.kernel_text([mr_r5, subf_r4, mr_r9, mtctr, lwz, lwz_r8, lwz_r10, stw_r8, addi_r4, bdnz_over_run,
                                   addi_r5, cmplw, blt_over_run] + [add] * 8 + [cmpwi, bne_back(22)])
        inner = kernel.split("hoisted_loop_80003110:")[1].split("at_80003128:")[0]
        self.assertRegex(inner, r"if \(!IsRunInWindow<4>\(ram_window.loads, run\d\)\)\n\s+\{\n"
                         r"(\s+s\.gpr\[\d+\] = r\d+;\n)*\s+goto checked_80003114;")
        self.assertIn("PlaceInRun{r4, 0}", inner)

    def test_a_carry_is_stored_only_where_something_may_look_before_the_next(self):
        addic = lambda register: struct.pack(">I", 12 << 26 | register << 21 | register << 16 | 0xFFFF)
        lwz = struct.pack(">I", 32 << 26 | 5 << 21 | 4 << 16)
        # The first carry is made again before anybody looks, the second is seen on the way out.
        chunk = self.chunk_text([addic(3), addic(4)])
        self.assertEqual(chunk.count("SetCarry(s, ca)"), 1)
        self.assertRegex(chunk, r"r4 = AddCarrying\(ca, r4, 0xffffffffu, 0\);\s+SetCarry\(s, ca\);")
        # A load before the carry is read may reach the host, and so its slow path stores it.
        adde = struct.pack(">I", 31 << 26 | 6 << 21 | 6 << 16 | 6 << 11 | 138 << 1)
        loaded = self.chunk_text([addic(3), lwz, adde])
        self.assertRegex(loaded, r"Load<u32>\([^\n]*SetCarry\(s, ca\);")
        self.assertEqual(loaded.count("SetCarry(s, ca)"), 2)

    def test_a_loop_of_a_chunk_hands_on_a_field_that_each_round_compares_first(self):
        lwz = struct.pack(">I", 32 << 26 | 5 << 21 | 4 << 16)
        add_dot = struct.pack(">I", 31 << 26 | 3 << 21 | 3 << 16 | 5 << 11 | 266 << 1 | 1)
        clear_eq = struct.pack(">I", 19 << 26 | 2 << 21 | 30 << 16 | 30 << 11 | 193 << 1)
        bne_over = struct.pack(">I", 16 << 26 | 4 << 21 | 2 << 16 | 8)
        bdnz_back = lambda words: struct.pack(">I", 16 << 26 | 16 << 21 | (-4 * words) & 0xFFFC)
        handed = r"held0 = true;\s+goto loop_80003100;"
        # The load's way to the host leaves the field of the last round's comparison to the routine.
        chunk = self.chunk_text([lwz, add_dot, bdnz_back(2)])
        self.assertRegex(chunk, handed)
        self.assertIn("LeaveFieldUnbuilt<s32>(0, left0, right0, held0);", chunk)
        # A round that reads the field before it compares it again takes it held as well: a branch
        # compares the operands where heldN is set, and anything else builds the field there first.
        cases = [
            ("the head's branch tests the field", [bne_over, lwz, add_dot, bdnz_back(3)],
             "if (!((held0 && s32(left0) == s32(right0)) || (!held0 && GetCRBit(s.cr, 2))))"),
            ("the round changes one bit of it first", [lwz, clear_eq, add_dot, bdnz_back(3)],
             "if (held0) Compare<s32>(s.cr, s.xer, 0, left0, right0);\n  SetCRBit("),
        ]
        for name, words, reading in cases:
            with self.subTest(name):
                chunk = self.chunk_text(words)
                self.assertRegex(chunk, handed)
                self.assertIn(reading, chunk)
                self.assertNotRegex(chunk, r"Compare<s32>\(s.cr, s.xer, 0, left0, right0\);\s+goto loop_80003100;")

    def test_a_loop_hands_on_a_field_that_it_compares_first_past_an_inner_head(self):
        addi = struct.pack(">I", 14 << 26 | 3 << 21 | 3 << 16 | 1)
        lwz = struct.pack(">I", 32 << 26 | 5 << 21 | 4 << 16)
        cmpwi = struct.pack(">I", 11 << 26 | 3 << 16)
        beq_back = lambda words: struct.pack(">I", 16 << 26 | 12 << 21 | 2 << 16 | (-4 * words) & 0xFFFC)
        bne_back = lambda words: struct.pack(">I", 16 << 26 | 4 << 21 | 2 << 16 | (-4 * words) & 0xFFFC)
        # Past what the way reads for the head.
        outer = r"held0 = true;(\s+r\d+ = s.gpr\[\d+\];)*\s+goto loop_80003100;"
        inner = r"held0 = true;(\s+r\d+ = s.gpr\[\d+\];)*\s+goto loop_80003104;"
        built = r"Compare<s32>\(s.cr, s.xer, 0, left0, right0\);(\s+r\d+ = s.gpr\[\d+\];)*\s+goto loop_8000310[04];"
        # The load at the outer head may reach the host, and the inner head reads nothing of cr0
        # before the comparison.
        chunk = self.chunk_text([lwz, addi, cmpwi, beq_back(2), bne_back(4)])
        self.assertRegex(chunk, outer)
        self.assertRegex(chunk, inner)
        self.assertNotRegex(chunk, built)
        # A load at the inner head too: both heads take cr0, and the load's slow path leaves it to
        # the routine to build where heldN says that the operands hold it.
        chunk = self.chunk_text([lwz, lwz, cmpwi, beq_back(2), bne_back(4)])
        self.assertRegex(chunk, outer)
        self.assertRegex(chunk, inner)
        self.assertNotRegex(chunk, built)
        self.assertIn("LeaveFieldUnbuilt<s32>(0, left0, right0, held0);", chunk)

    def test_a_write_that_a_branch_may_take_away_is_stored_on_the_way_that_leaves(self):
        addi = lambda d, a: struct.pack(">I", 14 << 26 | d << 21 | a << 16 | 1)
        add = lambda d, a: struct.pack(">I", 31 << 26 | d << 21 | a << 16 | a << 11 | 266 << 1)
        cmpwi = struct.pack(">I", 11 << 26 | 5 << 16)
        beq_over_two = struct.pack(">I", 16 << 26 | 12 << 21 | 2 << 16 | 12)
        # r3 is written again past the branch, which reads it on the way: only the way that leaves
        # stores it.
        chunk = self.chunk_text([addi(3, 3), cmpwi, beq_over_two, add(4, 3), addi(3, 3)])
        self.assertRegex(chunk, r"\n  r3 = r3 \+ 1u;")
        self.assertRegex(chunk, r"if \(\(s32\(r5\) == s32\(0x0u\)\)\)\s+\{\s+s.gpr\[3\] = r3;")
        # Where nothing reads it past the branch, holding it far would only take a host register.
        far = [addi(3, 3), add(4, 5), add(4, 5), cmpwi, beq_over_two, add(4, 5), addi(3, 6)]
        chunk = self.chunk_text(far)
        self.assertIn("s.gpr[3] = r3 = r3 + 1u;", self.between(chunk, 0x80003100, 0x80003104))
        # A branch just past the write holds it hardly longer: only the way that leaves stores it.
        chunk = self.chunk_text([addi(3, 3), cmpwi, beq_over_two, add(4, 5), addi(3, 6)])
        self.assertIn("\n  r3 = r3 + 1u;", self.between(chunk, 0x80003100, 0x80003104))
        self.assertRegex(chunk, r"if \(\(s32\(r5\) == s32\(0x0u\)\)\)\s+\{\s+s.gpr\[3\] = r3;")

    def test_a_move_to_a_special_register_does_not_make_a_write_go_through(self):
        addi = lambda d: struct.pack(">I", 14 << 26 | d << 21 | d << 16 | 1)
        addic = struct.pack(">I", 12 << 26 | 3 << 21 | 3 << 16 | 1)
        mtctr = struct.pack(">I", 31 << 26 | 4 << 21 | 9 << 16 | 467 << 1)
        mfxer = struct.pack(">I", 31 << 26 | 5 << 21 | 1 << 16 | 339 << 1)
        stmw = struct.pack(">I", 47 << 26 | 30 << 21 | 1 << 16 | 8)
        # r3 is written again past the move, which looks at no GPR in the block.
        chunk = self.chunk_text([addi(3), mtctr, addi(3)])
        self.assertIn("\n  r3 = r3 + 1u;", self.between(chunk, 0x80003100, 0x80003104))
        # A routine that stores registers from the block finds the first write there.
        chunk = self.chunk_text([addi(31), stmw, addi(31)])
        self.assertIn("s.gpr[31] = r31 = r31 + 1u;", self.between(chunk, 0x80003100, 0x80003104))
        # A move from XER reads the carry there.
        chunk = self.chunk_text([addic, mfxer, addic])
        self.assertRegex(self.between(chunk, 0x80003100, 0x80003104), r"SetCarry\(s, ca\);")

    def test_a_loop_keeps_the_carry_that_it_makes_in_its_local(self):
        addic_dot = struct.pack(">I", 13 << 26 | 3 << 21 | 3 << 16 | 0xFFFF)
        beq_over = struct.pack(">I", 16 << 26 | 12 << 21 | 2 << 16 | 8)
        addi = struct.pack(">I", 14 << 26 | 4 << 21 | 4 << 16 | 1)
        bne_back = lambda words: struct.pack(">I", 16 << 26 | 4 << 21 | 2 << 16 | (-4 * words) & 0xFFFC)
        mfxer = struct.pack(">I", 31 << 26 | 5 << 21 | 1 << 16 | 339 << 1)
        # A count kept with addic., and a place inside the loop where two ways meet.
        chunk = self.chunk_text([addic_dot, beq_over, addi, bne_back(3)])
        loop, after = chunk.split("loop_80003100:")[1].rsplit("goto loop_80003100;", 1)
        main_path = re.sub(r"write_back\{[^}]*\}", "", loop)
        main_path = re.sub(r"if \(IsBudgetSpent\(budget\)\)\s+\{[^}]*\}", "", main_path)
        self.assertNotIn("SetCarry", main_path)
        self.assertIn("SetCarry(s, ca);", after)
        # The jump table's way in reads it.
        self.assertRegex(chunk, r"at_80003100:[^:]*ca = Carry\(s\);")
        # A move from XER inside the loop finds it in the block, the last round's too.
        chunk = self.chunk_text([addic_dot, mfxer, bne_back(2)])
        self.assertIn("SetCarry(s, ca);", self.between(chunk, 0x80003100, 0x80003104))
        chunk = self.chunk_text([mfxer, addic_dot, bne_back(2)])
        self.assertRegex(self.between(chunk, 0x80003100, 0x80003104), r"SetCarry\(s, ca\);\s+r5 = ")

    def test_a_return_to_a_listed_place_leaves_the_address_to_the_way_on(self):
        bl_to_return = struct.pack(">I", 18 << 26 | 8 | 1)
        nop = struct.pack(">I", 0x60000000)
        # 0: bl 2; 1: nop (where the call returns); 2: blr (the callee's), which lists 1.
        chunk = self.chunk_text([bl_to_return, nop, BLR])
        ret = self.between(chunk, 0x80003108, 0x8000310c)
        self.assertIn("case 0x80003104:", ret)
        self.assertEqual(ret.count("s.pc"), 1)
        self.assertRegex(ret, r"s.pc = target;\s+goto jump_indirect;")

    def test_fields_built_together_take_the_condition_register_once(self):
        cmpwi = lambda field, a: struct.pack(">I", 11 << 26 | field << 23 | a << 16)
        chunk = self.chunk_text([cmpwi(0, 3), cmpwi(7, 4)])
        self.assertIn("SetCRFields(s.cr, 0xf000000fu, OrderOf<s32>(left0, right0) << 28 | "
                      "OrderOf<s32>(left7, right7) << 0, s.xer);", chunk)
        self.assertNotIn("Compare<", chunk.split("leave:")[0])
        # One alone is set as it is.
        chunk = self.chunk_text([cmpwi(3, 3)])
        self.assertIn("Compare<s32>(s.cr, s.xer, 3, left3, right3);", chunk)
        self.assertNotIn("SetCRFields", chunk)

    def test_a_short_loop_of_a_chunk_hands_its_registers_to_the_next_round_in_locals(self):
        lwz = struct.pack(">I", 32 << 26 | 5 << 21 | 4 << 16)
        add = lambda d, a, b: struct.pack(">I", 31 << 26 | d << 21 | a << 16 | b << 11 | 266 << 1)
        addi = struct.pack(">I", 14 << 26 | 4 << 21 | 4 << 16 | 4)
        bdnz_back = lambda words: struct.pack(">I", 16 << 26 | 16 << 21 | (-4 * words) & 0xFFFC)
        chunk = self.chunk_text([lwz, add(3, 3, 5), addi, bdnz_back(3)])
        round_ = self.between(chunk, 0x80003100, 0x8000310c)
        main_path = re.sub(r"write_back\{[^}]*\}", "", round_)
        self.assertNotIn("s.gpr[", main_path)
        # The load's slow path, the spent budget and the way on past the loop store them.
        self.assertRegex(round_, r"Load<u32>\([^\n]*s.gpr\[3\] = r3; s.gpr\[4\] = r4; s.gpr\[5\] = r5;")
        spent, after = chunk.split("// 8000310c bcx")[1].split("goto loop_80003100;")
        after = after.split("// 80003110")[0]
        for register in (3, 4, 5):
            self.assertIn(f"s.gpr[{register}] = r{register};", spent)
            self.assertIn(f"s.gpr[{register}] = r{register};", after)
        # The jump table's way in reads what the round hands on, so that storing it is harmless.
        self.assertRegex(chunk, r"at_80003100:\s+r3 = s.gpr\[3\];\s+r4 = s.gpr\[4\];\s+r5 = s.gpr\[5\];")
        # A place inside the round where two ways meet takes them unstored as the round's head does.
        addic_dot = struct.pack(">I", 13 << 26 | 3 << 21 | 3 << 16 | 0xFFFF)
        beq_over = struct.pack(">I", 16 << 26 | 12 << 21 | 2 << 16 | 8)
        addi_r6 = struct.pack(">I", 14 << 26 | 6 << 21 | 6 << 16 | 1)
        bne_back = struct.pack(">I", 16 << 26 | 4 << 21 | 2 << 16 | (-4 * 3) & 0xFFFC)
        chunk = self.chunk_text([addic_dot, beq_over, addi_r6, bne_back])
        ways_in = chunk.split("loop_80003100:")[1].split("at_8000310c:")[0]
        self.assertIn("goto at_8000310c;", ways_in)
        self.assertNotIn("s.gpr[", ways_in)
        # A loop of more registers than the host can hold writes them through.
        many = [add(d, d + 1, d + 2) for d in (3, 6, 9, 12, 15)]
        chunk = self.chunk_text(many + [bdnz_back(5)])
        self.assertIn("s.gpr[3] = r3 = ", chunk)

    def test_a_short_loop_keeps_its_count_and_the_base_that_it_moves_in_locals(self):
        lwzu = struct.pack(">I", 33 << 26 | 5 << 21 | 4 << 16 | 4)
        add = struct.pack(">I", 31 << 26 | 3 << 21 | 3 << 16 | 5 << 11 | 266 << 1)
        mfctr = struct.pack(">I", 31 << 26 | 6 << 21 | 9 << 16 | 339 << 1)
        bdnz_back = lambda words: struct.pack(">I", 16 << 26 | 16 << 21 | (-4 * words) & 0xFFFC)
        chunk = self.chunk_text([lwzu, add, bdnz_back(2)])
        round_ = chunk.split("loop_80003100:")[1].split("goto loop_80003100;")[0]
        main_path = re.sub(r"write_back\{[^}]*\}", "", round_)
        main_path = main_path.split("IsBudgetSpent")[0]
        self.assertNotIn("s.gpr[4]", main_path)
        self.assertNotIn("s.ctr", main_path)
        self.assertRegex(main_path, r"\n\s+--ctr;")
        # The load's way to the host, the spent budget and the way on past the loop store both.
        self.assertRegex(round_, r"Load<u32>\([^\n]*s.gpr\[4\] = r4; [^\n]*s.ctr = ctr;")
        spent = round_.split("IsBudgetSpent")[1]
        after = chunk.split("goto loop_80003100;")[-1].split("// 8000310c")[0]
        for stored in ("s.gpr[4] = r4;", "s.ctr = ctr;"):
            self.assertIn(stored, spent)
            self.assertIn(stored, after)
        # A round that reads CTR itself finds the count in the state block.
        chunk = self.chunk_text([lwzu, mfctr, add, bdnz_back(3)])
        self.assertIn("s.ctr = --ctr;", chunk)
        # A value that the round is done with before a later load is held to the end all the same.
        addi = struct.pack(">I", 14 << 26 | 6 << 21 | 5 << 16 | 1)
        add_r6 = struct.pack(">I", 31 << 26 | 3 << 21 | 3 << 16 | 6 << 11 | 266 << 1)
        lwz = struct.pack(">I", 32 << 26 | 7 << 21 | 4 << 16)
        chunk = self.chunk_text([lwzu, addi, add_r6, lwz, bdnz_back(4)])
        self.assertIn("\n  r6 = r5 + 1u;", chunk)
        self.assertRegex(chunk, r"// 8000310c lwz\n[^\n]*\n[^\n]*Load<u32>\([^\n]*s.gpr\[6\] = r6;")

    def between(self, text, first, last):
        """The C++ from the instruction at `first` up to the one at `last`."""
        part = re.search(rf"// {first:08x} .*?(?=// {last:08x} )", text, re.S)
        self.assertIsNotNone(part)
        return part.group(0)

    def test_a_chunk_keeps_a_floating_point_result_in_locals_until_something_looks(self):
        lfs = struct.pack(">I", 48 << 26 | 1 << 21 | 4 << 16)
        lwz = struct.pack(">I", 32 << 26 | 5 << 21 | 6 << 16)
        fmuls = struct.pack(">I", 59 << 26 | 2 << 21 | 1 << 16 | 1 << 6 | 25 << 1)
        fadds = struct.pack(">I", 59 << 26 | 2 << 21 | 2 << 16 | 1 << 11 | 21 << 1)
        psq_stx = struct.pack(">I", 4 << 26 | 2 << 21 | 4 << 16 | 5 << 11 | 7 << 1)
        stfs = struct.pack(">I", 52 << 26 | 2 << 21 | 4 << 16 | 4)
        put = "PutInBlock(s, f2);"
        # The product is written again before anything looks, and the sum goes to the block.
        chunk = self.chunk_text([lfs, fmuls, fadds, stfs])
        self.assertIn("FastMultiplySingle(s, fpscr, f2, f1, ", chunk)
        self.assertNotIn(put, self.between(chunk, 0x80003104, 0x80003108))
        self.assertIn(put, self.between(chunk, 0x80003108, 0x80003110))
        # A load's way to the host stores the product, which the sum reads after it.
        chunk = self.chunk_text([lfs, fmuls, lwz, fadds, stfs])
        load = self.between(chunk, 0x80003108, 0x8000310c)
        self.assertIn(put, load)
        self.assertEqual(load.count(put), 1)
        self.assertNotIn(put, self.between(chunk, 0x80003104, 0x80003108))
        # A quantizing store takes the product in locals; its way out of the window, which its
        # routine takes as well, stores it, and the sum after it reads it in any case.
        chunk = self.chunk_text([lfs, fmuls, psq_stx, fadds, stfs])
        self.assertNotIn(put, self.between(chunk, 0x80003104, 0x80003108))
        store = self.between(chunk, 0x80003108, 0x8000310C)
        self.assertIn("StoreQuantized(s, ram, ea, f2, ", store)
        self.assertIn(put, store)

    def test_a_run_takes_the_word_that_lfs_has_loaded_and_a_store_the_single_as_it_is(self):
        def lfs(d, displacement):
            return struct.pack(">I", 48 << 26 | d << 21 | 4 << 16 | displacement)

        def single(d, a, b, c, op):
            return struct.pack(">I", 59 << 26 | d << 21 | a << 16 | b << 11 | c << 6 | op << 1)

        stfs = struct.pack(">I", 52 << 26 | 4 << 21 | 4 << 16 | 8)
        loads = [lfs(1, 0), lfs(2, 4)]
        # f3 = f1 * f2; f4 = f3 + f1
        chunk = self.chunk_text(loads + [single(3, 1, 0, 2, 25), single(4, 3, 1, 0, 21), stfs])
        self.assertIn("PlainMultiplySingle(f3, LoadedSingle{word1}, LoadedSingle{word2})", chunk)
        # The product is the run's own, which no word holds.
        self.assertIn("PlainAddSingle(f4, SingleOperand{f3}, LoadedSingle{word1})", chunk)
        # The sum went into a register that held no single, and may have left it as it was.
        self.assertIn("ppc_double_to_single(f4.ps0)", chunk)
        # A register that holds a single is stored as its own bits.
        stored = struct.pack(">I", 52 << 26 | 1 << 21 | 4 << 16 | 8)
        self.assertIn("SingleBitsOf(f1.ps0)", self.chunk_text([lfs(1, 0), stored]))
        # f1 = f1 + f2; f4 = f1 * f2: written again, f1 is no longer the word that was loaded.
        chunk = self.chunk_text(loads + [single(1, 1, 2, 0, 21), single(4, 1, 0, 2, 25), stfs])
        self.assertIn("PlainMultiplySingle(f4, SingleOperand{f1}, LoadedSingle{word2})", chunk)

    def test_a_product_by_a_register_known_to_hold_singles_takes_it_as_it_is(self):
        lfs = struct.pack(">I", 48 << 26 | 1 << 21 | 4 << 16)
        lfd = struct.pack(">I", 50 << 26 | 1 << 21 | 4 << 16)
        fadds = struct.pack(">I", 59 << 26 | 1 << 21 | 3 << 16 | 4 << 11 | 21 << 1)
        fmuls = struct.pack(">I", 59 << 26 | 2 << 21 | 3 << 16 | 1 << 6 | 25 << 1)
        ps_merge01 = struct.pack(">I", 4 << 26 | 1 << 21 | 5 << 16 | 1 << 11 | 592 << 1)
        ps_mul = struct.pack(">I", 4 << 26 | 2 << 21 | 3 << 16 | 1 << 6 | 25 << 1)
        cases = [
            ("loaded as a single", [lfs, fmuls], "SingleMultiplier{f1}"),
            ("a single sum of singles", [lfs, fadds, fmuls], "SingleMultiplier{f1}"),
            ("loaded as a double", [lfd, fmuls], "RoundedMultiplier{f1}"),
            ("a single sum into a double", [lfd, fadds, fmuls], "RoundedMultiplier{f1}"),
            ("a pair with a half of a double", [lfs, ps_merge01, ps_mul], "RoundedMultiplier{f1}"),
        ]
        for name, words, multiplier in cases:
            with self.subTest(name):
                self.assertIn(multiplier, self.chunk_text(words))

    def test_a_kernel_holds_back_its_floating_point_registers_until_it_returns(self):
        lfsu = struct.pack(">I", 49 << 26 | 1 << 21 | 4 << 16 | 4)
        fmuls = struct.pack(">I", 59 << 26 | 2 << 21 | 1 << 16 | 1 << 6 | 25 << 1)
        fadds = struct.pack(">I", 59 << 26 | 3 << 21 | 3 << 16 | 2 << 11 | 21 << 1)
        bdnz_back = struct.pack(">I", 16 << 26 | 16 << 21 | (-4 * 12) & 0xFFFC)
        kernel = self.kernel_text([lfsu, fmuls, fadds] * 4 + [bdnz_back])
        # The slow paths, and the exact ways of its runs of arithmetic, work on the state block.
        main_path = re.sub(r"write_back\{[^}]*\}", "", kernel)
        main_path = re.sub(r"if \(exact\) \[\[unlikely\]\]\n( *)\{\n.*?\n\1\}", "", main_path, flags=re.S)
        self.assertNotIn("PutInBlock", main_path.split("leave:")[0])
        leave = kernel.split("leave:")[1]
        for register in ("f1", "f2", "f3"):
            self.assertIn(f"PutInBlock(s, {register});", leave)

    def test_a_kernel_of_double_arithmetic_asks_for_range_propagation(self):
        def declaration(words):
            self.kernel_text(words)
            text = "".join(path.read_text() for path in (self.folder / "out").glob("chunks*.cpp"))
            return re.search(r"^.*static void kernel_80003100\(", text, re.M).group(0)

        def arithmetic(primary, d, a, b, c, extended):
            return struct.pack(">I", primary << 26 | d << 21 | a << 16 | b << 11 | c << 6 | extended << 1)

        bdnz_back = struct.pack(">I", 16 << 26 | 16 << 21 | (-4 * 12) & 0xFFFC)
        default = "[[gnu::noinline]] static void kernel_80003100("
        lfdu = struct.pack(">I", 51 << 26 | 1 << 21 | 4 << 16 | 8)
        doubles = [lfdu, arithmetic(63, 2, 1, 0, 1, 25), arithmetic(63, 3, 3, 2, 0, 21)]
        self.assertIn('gnu::optimize("tree-vrp")',
                      declaration(doubles * 4 + [bdnz_back]))
        lfsu = struct.pack(">I", 49 << 26 | 1 << 21 | 4 << 16 | 4)
        singles = [lfsu, arithmetic(59, 2, 1, 0, 1, 25), arithmetic(59, 3, 3, 2, 0, 21)]
        self.assertEqual(default, declaration(singles * 4 + [bdnz_back]))
        lwzu = struct.pack(">I", 33 << 26 | 5 << 21 | 4 << 16 | 4)
        add = struct.pack(">I", 31 << 26 | 3 << 21 | 3 << 16 | 5 << 11 | 266 << 1)
        self.assertEqual(default, declaration([lwzu] + [add] * 11 + [bdnz_back]))

    def test_the_module_has_two_exports_and_needs_only_the_system(self):
        if programs.WINDOWS:
            text = output_of("x86_64-w64-mingw32-objdump", "-p", programs.BUILD / "bin/gGQZE4K_recomp.dll")
            exports = re.findall(r"^\t\[ *\d+\] (\w+)$", text, re.M)
            imports = re.findall(r"DLL Name: (\w+)", text)
        else:
            module = programs.BUILD / "bin/gGQZE4K_recomp.so"
            exports = output_of("nm", "--dynamic", "--defined-only", "--just-symbols", module).split()
            imports = re.findall(r"NEEDED +lib(\w+)", output_of("objdump", "-p", module))
        self.assertCountEqual(exports, ["staticrecomp_get_module", "ppc_set_mem_write_journal"])
        sanitizers = {"asan", "ubsan", "tsan"}
        self.assertLessEqual(set(imports) - sanitizers, {"KERNEL32", "msvcrt", "c", "m"})


if __name__ == "__main__":
    unittest.main()
