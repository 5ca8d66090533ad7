// The passes of chunkgen, each on small programs written here, showing where it acts and where it
// must not.

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "ChunkFlow.h"
#include "Core/PowerPC/Registers.h"
#include "DiscIO/DOLHeader.h"
#include "FunctionWriter.h"
#include "ModuleWriter.h"
#include "Passes/AccessRuns.h"
#include "Passes/BoundedIndexes.h"
#include "Passes/CountedRounds.h"
#include "Passes/EntryPoints.h"
#include "Passes/FieldHandOver.h"
#include "Passes/FieldLiveness.h"
#include "Passes/FieldOperands.h"
#include "Passes/FloatRegisters.h"
#include "Passes/FloatRuns.h"
#include "Passes/FloatRunsOfCopies.h"
#include "Passes/FloatSingles.h"
#include "Passes/HeldFlags.h"
#include "Passes/HeldRegisters.h"
#include "Passes/KernelCalls.h"
#include "Passes/Kernels.h"
#include "Passes/LoadedWords.h"
#include "Passes/LoopWindow.h"
#include "Passes/NestInvariantLoads.h"
#include "Passes/Paths.h"
#include "Passes/Places.h"
#include "Passes/Residency.h"
#include "Passes/Rounds.h"
#include "Passes/RunOfRounds.h"
#include "Passes/TargetLists.h"
#include "Passes/UnbuiltFields.h"
#include "Passes/Unstored.h"
#include "Registers.h"
#include "Replays.h"
#include "WriteBacks.h"

namespace ChunkGen
{
namespace
{
constexpr u32 CODE = 0x8000'3100;

// Instruction words, with branch offsets in instructions.
constexpr u32 Form(u32 primary, u32 d, u32 a, u32 rest)
{
  return primary << 26 | d << 21 | a << 16 | rest;
}
constexpr u32 Addi(u32 d, u32 a, s16 value)
{
  return Form(14, d, a, u16(value));
}
constexpr u32 AddicRecord(u32 d, u32 a, s16 value)
{
  return Form(13, d, a, u16(value));
}
constexpr u32 Add(u32 d, u32 a, u32 b, bool record = false)
{
  return Form(31, d, a, b << 11 | 266 << 1 | record);
}
constexpr u32 Lwz(u32 d, u32 a, s16 displacement)
{
  return Form(32, d, a, u16(displacement));
}
constexpr u32 Stw(u32 s, u32 a, s16 displacement)
{
  return Form(36, s, a, u16(displacement));
}
constexpr u32 Lwzu(u32 d, u32 a, s16 displacement)
{
  return Form(33, d, a, u16(displacement));
}
constexpr u32 Stwu(u32 s, u32 a, s16 displacement)
{
  return Form(37, s, a, u16(displacement));
}
constexpr u32 Lwzux(u32 d, u32 a, u32 b)
{
  return Form(31, d, a, b << 11 | 55 << 1);
}
constexpr u32 Lwzx(u32 d, u32 a, u32 b)
{
  return Form(31, d, a, b << 11 | 23 << 1);
}
constexpr u32 Mr(u32 a, u32 s)
{
  return Form(31, s, a, s << 11 | 444 << 1);
}
constexpr u32 Subf(u32 d, u32 a, u32 b)
{
  return Form(31, d, a, b << 11 | 40 << 1);
}

constexpr u32 Mfcr(u32 d)
{
  return Form(31, d, 0, 19 << 1);
}
constexpr u32 Mtctr(u32 s)
{
  return Form(31, s, SPR_CTR, 467 << 1);
}
constexpr u32 Stwx(u32 s, u32 a, u32 b)
{
  return Form(31, s, a, b << 11 | 151 << 1);
}
constexpr u32 Cmpwi(u32 field, u32 a, s16 value)
{
  return Form(11, field << 2, a, u16(value));
}
constexpr u32 Cmplwi(u32 field, u32 a, u16 value)
{
  return Form(10, field << 2, a, value);
}
constexpr u32 Cmpw(u32 field, u32 a, u32 b)
{
  return Form(31, field << 2, a, b << 11);
}
constexpr u32 Cmplw(u32 field, u32 a, u32 b)
{
  return Form(31, field << 2, a, b << 11 | 32 << 1);
}
constexpr u32 BranchConditional(u32 options, u32 bit, int offset)
{
  return Form(16, options, bit, u32(offset * 4) & 0xFFFC);
}
constexpr u32 Bne(int offset)
{
  return BranchConditional(4, 2, offset);
}
constexpr u32 Beq(int offset)
{
  return BranchConditional(12, 2, offset);
}
// Of field 0, or of the bit given.
constexpr u32 Blt(int offset, u32 bit = 0)
{
  return BranchConditional(12, bit, offset);
}
constexpr u32 Bge(int offset)
{
  return BranchConditional(4, 0, offset);
}
constexpr u32 Bgt(int offset)
{
  return BranchConditional(12, 1, offset);
}
constexpr u32 Bdnz(int offset)
{
  return BranchConditional(16, 0, offset);
}
constexpr u32 Bdz(int offset)
{
  return BranchConditional(18, 0, offset);
}
constexpr u32 B(int offset, bool link = false)
{
  return 18u << 26 | (u32(offset * 4) & 0x03FF'FFFC) | link;
}
constexpr u32 Bl(int offset)
{
  return B(offset, true);
}
constexpr u32 Lfs(u32 d, u32 a, s16 displacement)
{
  return Form(48, d, a, u16(displacement));
}
constexpr u32 Lfd(u32 d, u32 a, s16 displacement)
{
  return Form(50, d, a, u16(displacement));
}
constexpr u32 Fadds(u32 d, u32 a, u32 b)
{
  return Form(59, d, a, b << 11 | 21 << 1);
}
constexpr u32 Fmuls(u32 d, u32 a, u32 c)
{
  return Form(59, d, a, c << 6 | 25 << 1);
}
constexpr u32 Fres(u32 d, u32 b)
{
  return Form(59, d, 0, b << 11 | 24 << 1);
}
constexpr u32 Fadd(u32 d, u32 a, u32 b)
{
  return Form(63, d, a, b << 11 | 21 << 1);
}
constexpr u32 Fsub(u32 d, u32 a, u32 b)
{
  return Form(63, d, a, b << 11 | 20 << 1);
}
constexpr u32 Fmul(u32 d, u32 a, u32 c)
{
  return Form(63, d, a, c << 6 | 25 << 1);
}
constexpr u32 Fdiv(u32 d, u32 a, u32 b)
{
  return Form(63, d, a, b << 11 | 18 << 1);
}
constexpr u32 Fmadd(u32 d, u32 a, u32 c, u32 b)
{
  return Form(63, d, a, b << 11 | c << 6 | 29 << 1);
}
constexpr u32 Fmadds(u32 d, u32 a, u32 c, u32 b)
{
  return Form(59, d, a, b << 11 | c << 6 | 29 << 1);
}
constexpr u32 Fmr(u32 d, u32 b)
{
  return Form(63, d, 0, b << 11 | 72 << 1);
}
constexpr u32 Fsel(u32 d, u32 a, u32 c, u32 b)
{
  return Form(63, d, a, b << 11 | c << 6 | 23 << 1);
}
constexpr u32 PsMul(u32 d, u32 a, u32 c)
{
  return Form(4, d, a, c << 6 | 25 << 1);
}
constexpr u32 PsMerge10(u32 d, u32 a, u32 b)
{
  return Form(4, d, a, b << 11 | 592 << 1);
}
constexpr u32 PsSum(bool high, u32 d, u32 a, u32 c, u32 b)
{
  return Form(4, d, a, b << 11 | c << 6 | (high ? 11 : 10) << 1);
}
constexpr u32 Mffs(u32 d)
{
  return Form(63, d, 0, 583 << 1);
}
constexpr u32 Fctiwz(u32 d, u32 b)
{
  return Form(63, d, 0, b << 11 | 15 << 1);
}
constexpr u32 Mtfsb1(u32 bit)
{
  return Form(63, bit, 0, 38 << 1);
}
constexpr u32 Frsp(u32 d, u32 b)
{
  return Form(63, d, 0, b << 11 | 12 << 1);
}
constexpr u32 PsqStx(u32 s, u32 a, u32 b)
{
  return Form(4, s, a, b << 11 | 7 << 1);
}
constexpr u32 Lfsu(u32 d, u32 a, s16 displacement)
{
  return Form(49, d, a, u16(displacement));
}
constexpr u32 Stfsu(u32 s, u32 a, s16 displacement)
{
  return Form(53, s, a, u16(displacement));
}
constexpr u32 Stfs(u32 s, u32 a, s16 displacement)
{
  return Form(52, s, a, u16(displacement));
}
constexpr u32 Stfd(u32 s, u32 a, s16 displacement)
{
  return Form(54, s, a, u16(displacement));
}
constexpr u32 Stfdu(u32 s, u32 a, s16 displacement)
{
  return Form(55, s, a, u16(displacement));
}
constexpr u32 Lfdu(u32 d, u32 a, s16 displacement)
{
  return Form(51, d, a, u16(displacement));
}
constexpr u32 Lbzu(u32 d, u32 a, s16 displacement)
{
  return Form(35, d, a, u16(displacement));
}
constexpr u32 Lbzx(u32 d, u32 a, u32 b)
{
  return Form(31, d, a, b << 11 | 87 << 1);
}
constexpr u32 Rlwinm(u32 a, u32 s, u32 shift, u32 begin, u32 end)
{
  return Form(21, s, a, shift << 11 | begin << 6 | end << 1);
}
constexpr u32 Mulli(u32 d, u32 a, s16 value)
{
  return Form(7, d, a, u16(value));
}
constexpr u32 Dcbz(u32 a, u32 b)
{
  return Form(31, 0, a, b << 11 | 1014 << 1);
}
constexpr u32 Dcbst(u32 a, u32 b)
{
  return Form(31, 0, a, b << 11 | 54 << 1);
}
constexpr u32 Lis(u32 d, u16 value)
{
  return Form(15, d, 0, value);
}
constexpr u32 Addis(u32 d, u32 a, u16 value)
{
  return Form(15, d, a, value);
}
constexpr u32 Ori(u32 a, u32 s, u16 value)
{
  return Form(24, s, a, value);
}
constexpr u32 Oris(u32 a, u32 s, u16 value)
{
  return Form(25, s, a, value);
}
// A branch offset that leads out of any chunk of a test's code, to another function.
constexpr int ELSEWHERE = 0x400;
constexpr u32 BLR = 0x4E80'0020;
constexpr u32 BCTR = 0x4E80'0420;
constexpr u32 BCTRL = 0x4E80'0421;
constexpr u32 NOP = 0x6000'0000;

std::vector<u32> Repeat(u32 word, size_t count)
{
  return std::vector<u32>(count, word);
}

std::vector<u32> Join(std::initializer_list<std::vector<u32>> parts)
{
  std::vector<u32> words;
  for (const std::vector<u32>& part : parts)
    words.insert(words.end(), part.begin(), part.end());
  return words;
}

// The written code from the first `from` up to the first `to` after it.
std::string Between(const std::string& text, std::string_view from, std::string_view to)
{
  const size_t start = text.find(from);
  EXPECT_NE(start, std::string::npos) << from;
  const size_t end = start == std::string::npos ? start : text.find(to, start);
  EXPECT_NE(end, std::string::npos) << to;
  return start == std::string::npos ? std::string{} : text.substr(start, end - start);
}

// A DOL of one text section at CODE, which it enters at its start.
std::vector<u8> DOLOf(const std::vector<u32>& words)
{
  DiscIO::DOLHeader header{};
  header.offsets[0] = sizeof(header);
  header.addresses[0] = CODE;
  header.sizes[0] = u32(words.size() * sizeof(u32));
  header.entry_point = CODE;
  std::vector<u8> dol(sizeof(header) + words.size() * sizeof(u32));
  std::memcpy(dol.data(), &header, sizeof(header));
  for (size_t i = 0; i < words.size(); ++i)
  {
    const Common::BigEndian<u32> word = words[i];
    std::memcpy(dol.data() + sizeof(header) + i * sizeof(u32), &word, sizeof(u32));
  }
  return dol;
}

Program ProgramOf(std::span<const u8> dol)
{
  auto program = Program::Read(dol);
  EXPECT_TRUE(program.has_value()) << program.error();
  return std::move(*program);
}

// The chunk of a program, lowered, and analysed by every pass. The program reads its code from the
// DOL's bytes, which it keeps.
struct Analysed
{
  explicit Analysed(const std::vector<u32>& words)
      : dol(DOLOf(words)), program(ProgramOf(dol)),
        flow(ChunkFlow::Analyse(program, program.GetChunks()[0]))
  {
  }
  const Slot& At(size_t index) const { return flow.At(CODE + u32(index * sizeof(u32))); }

  std::vector<u8> dol;
  Program program;
  ChunkFlow flow;
};

// Where a run of floating-point arithmetic looks for the accesses that it may take in: each lies
// in one run of accesses, at its displacement, and none may take a way out of the window.
auto EveryAccessInOneRun()
{
  return [places = std::map<u32, PlaceOfAccess>{}](const Slot& slot) mutable {
    return &places.insert_or_assign(slot.op.address, PlaceOfAccess{0, slot.op.inst.SIMM()})
                .first->second;
  };
}

// The runs of arithmetic of `code` and a return after it, which a function may enter only at its
// start, whose accesses all lie in one run and test no window, in a function that holds its
// floating-point registers in locals or in one that does not.
std::vector<FloatRun> RunsOfStraightCode(std::vector<u32> code, bool holds_registers)
{
  code.push_back(BLR);
  const Analysed chunk(code);
  return FindFloatRuns(
      chunk.flow.GetSlots(), [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; },
      EveryAccessInOneRun(), [](const Slot&) { return -1; }, holds_registers);
}

TEST(ChunkGenPasses, EntryPointsAreWhereTheDispatcherMayBringControl)
{
  // 0: bl 4; 1: beq 3; 2: b 1; 3: nop; 4: blr (the callee); 5: nop
  const Analysed chunk({Bl(4), Beq(2), B(-1), NOP, BLR, NOP});
  // The start, a return address, the head of a loop, and what follows an unconditional branch.
  EXPECT_TRUE(chunk.At(0).is_entry);
  EXPECT_TRUE(chunk.At(1).is_entry);
  EXPECT_EQ(chunk.At(0).loop_end, 0u) << "a call back is no loop";
  EXPECT_EQ(chunk.At(1).loop_end, CODE + 3 * 4);
  EXPECT_TRUE(chunk.At(4).is_entry) << "the callee";
  // A forward branch's target is reached only from inside the chunk.
  EXPECT_TRUE(chunk.At(3).is_target);
  EXPECT_FALSE(chunk.At(3).is_entry);
  EXPECT_FALSE(chunk.At(2).is_entry);
}

TEST(ChunkGenPasses, AnInstructionCostsWhatTheTableSaysUnlessTheInterpreterRunsIt)
{
  const Analysed chunk({Add(3, 3, 4), Fdiv(1, 2, 3), Dcbz(3, 4), BLR});
  for (const size_t index : {0, 1, 3})
  {
    EXPECT_NE(chunk.At(index).cycles, 0u) << index;
    EXPECT_EQ(chunk.At(index).cycles, chunk.At(index).op.info->num_cycles) << index;
  }
  // The interpreter counts what it runs for the chunk.
  ASSERT_EQ(chunk.At(2).operation.kind, Operation::Kind::Untranslated);
  EXPECT_NE(chunk.At(2).op.info->num_cycles, 0u);
  EXPECT_EQ(chunk.At(2).cycles, 0u);
}

TEST(ChunkGenPasses, AKernelIsALongLoopWithAtMostTwoWaysOut)
{
  const std::vector<u32> body = Join({{Lwz(5, 4, 0)}, Repeat(Add(3, 3, 5), 11)});
  // Body at 0 to 11, a comparison at 12, its way out at 13 and the branch back at 14.
  const auto searching = [&](std::vector<u32> after) {
    return Join({body, {Cmpwi(0, 5, 0), Beq(3), Bdnz(-14)}, after});
  };
  const struct
  {
    const char* name;
    std::vector<u32> words;
    size_t end;
    std::vector<size_t> exits;
  } cases[] = {
      {"a counted loop", Join({body, {Bdnz(-12), BLR}}), 13, {13}},
      {"a loop too short to repay the call", Join({Repeat(Add(3, 3, 5), 3), {Bdnz(-3), BLR}}), 0},
      {"a search, with a second way out past its end", searching({NOP, BLR}), 15, {15, 16}},
      {"a search whose every way out branches past its end",
       Join({body, {Cmpwi(0, 5, 0), Beq(3), B(-14), NOP, BLR}}),
       15,
       {16}},
      {"a loop that calls", Join({body, {Bl(3), Bdnz(-13), BLR, BLR}}), 0},
      {"a search whose way out leads into a loop after it",
       searching({NOP, Addi(3, 3, 1), Bdnz(-1), BLR}), 0},
      {"a search that three branches leave, two of them to one place",
       Join({body, {Cmpwi(0, 5, 0), Beq(4), Bgt(3), Bdnz(-15), NOP, NOP, BLR}}), 0},
  };
  for (const auto& [name, words, end, exits] : cases)
  {
    const Analysed chunk(words);
    EXPECT_EQ(chunk.At(0).kernel_end, end == 0 ? 0 : CODE + u32(end * 4)) << name;
    EXPECT_EQ(chunk.At(1).in_kernel, end != 0) << name;
    if (end == 0)
      continue;
    EXPECT_FALSE(chunk.At(end).in_kernel) << name;
    EXPECT_EQ(KernelEntries(chunk.flow, chunk.At(0)), std::vector<u32>{CODE}) << name;
    std::vector<u32> addresses;
    for (const size_t exit : exits)
      addresses.push_back(CODE + u32(exit * 4));
    EXPECT_EQ(KernelExits(chunk.flow, chunk.At(0)), addresses) << name;
  }
}

TEST(ChunkGenPasses, AFunctionHasLabelsWhereWaysMeetAndOwnsTheLoopsOfItsKind)
{
  // 0: bl 4; 1: beq 3; 2: b 1; 3: nop; 4: blr (the callee); 5: nop
  const Analysed calls({Bl(4), Beq(2), B(-1), NOP, BLR, NOP});
  const Places chunk = FindPlaces(calls.flow, calls.flow.GetRange(), false);
  EXPECT_THAT(chunk.listed, testing::ElementsAre(CODE + 4)) << "where the return leads";
  for (const size_t index : {0, 1, 3, 4, 5})
    EXPECT_TRUE(chunk.IsLabel(calls.At(index))) << index;
  EXPECT_FALSE(chunk.IsLabel(calls.At(2)));
  EXPECT_TRUE(chunk.IsLoopHead(calls.At(1)));

  // A kernel comes in only where the chunk may come into its loop, and its loop is no chunk's.
  const Analysed counted(Join({{Lwz(5, 4, 0)}, Repeat(Add(3, 3, 5), 11), {Bdnz(-12), BLR}}));
  const StaticRecompRange scope{CODE, counted.At(0).kernel_end};
  const Places kernel = FindPlaces(counted.flow, scope, true);
  EXPECT_THAT(kernel.kernel_entries, testing::ElementsAre(CODE));
  EXPECT_TRUE(kernel.listed.empty());
  EXPECT_TRUE(kernel.IsEntry(counted.At(0)));
  EXPECT_FALSE(kernel.IsEntry(counted.At(1)));
  EXPECT_TRUE(kernel.IsLoopHead(counted.At(0)));
  EXPECT_FALSE(FindPlaces(counted.flow, counted.flow.GetRange(), false).IsLoopHead(counted.At(0)));
}

struct ResidencyOf
{
  ResidencyOf(const ChunkFlow& flow, StaticRecompRange scope, bool is_kernel)
      : places(FindPlaces(flow, scope, is_kernel)),
        runs(is_kernel ? FindAccessRuns(flow, scope) : AccessRuns{}),
        window(is_kernel ? FindLoopWindow(flow, scope) : LoopWindow{}),
        residency(flow, places, runs, window)
  {
  }
  const Places places;
  const AccessRuns runs;
  const LoopWindow window;
  const RegisterResidency residency;
};

// The paths of a chunk or a kernel, found with the residency that they take from.
Paths PathsOf(const ChunkFlow& flow, StaticRecompRange scope, bool is_kernel,
              const std::map<u32, LoopWindow>& chunk_windows = {})
{
  const ResidencyOf residency(flow, scope, is_kernel);
  return FindPaths(flow, residency.places, residency.residency, chunk_windows);
}

TEST(ChunkGenPasses, APathBeginsWhereTheCodeComesInOrAForwardBranchLeads)
{
  // 0: cmpwi; 1: beq 3; 2: add; 3: add (its target); 4: addic.; 5: bne 4 (a loop); 6: add; 7: blr
  const Analysed chunk({Cmpwi(0, 3, 0), Beq(2), Add(3, 3, 4), Add(3, 3, 4), AddicRecord(5, 5, -1),
                        Bne(-1), Add(3, 3, 5), BLR});
  const Paths paths = PathsOf(chunk.flow, chunk.flow.GetRange(), false);
  const auto cycles = [&](size_t from, size_t to) {
    u32 sum = 0;
    for (size_t index = from; index <= to; ++index)
      sum += chunk.At(index).cycles;
    return sum;
  };
  for (const size_t index : {0, 3, 4})
    EXPECT_TRUE(paths.BeginsAt(chunk.At(index))) << index;
  // Neither what follows a conditional branch nor the end of a loop, which the code falls into.
  EXPECT_FALSE(paths.BeginsAt(chunk.At(2)));
  EXPECT_FALSE(paths.BeginsAt(chunk.At(6)));
  for (size_t index = 0; index < 8; ++index)
    EXPECT_TRUE(paths.Reaches(chunk.At(index))) << index;
  EXPECT_EQ(paths.CyclesThrough(chunk.At(2)), cycles(0, 2));
  EXPECT_EQ(paths.CyclesBroughtTo(chunk.At(3)), cycles(0, 1)) << "the branch's, the fewer";
  EXPECT_EQ(paths.CyclesThrough(chunk.At(3)), cycles(0, 1) + cycles(3, 3))
      << "the path began anew from there";
  EXPECT_EQ(paths.CyclesThrough(chunk.At(7)), cycles(4, 7)) << "past the loop's end";
}

// Where ways from inside the function meet, the place counts on the fewest cycles that any of them
// brings: that way takes nothing from the budget, and each other way only what it brings beyond.
// A way out of a round whose cycles its head has taken brings less, and gives the rest back.
TEST(ChunkGenPasses, APlaceWhereWaysMeetGoesOnCountingTheFewestCyclesThatTheyBring)
{
  // 0: cmpwi; 1: beq 4; 2, 3: add; 4: add (the place); 5: blr
  const Analysed diamond({Cmpwi(0, 3, 0), Beq(3), Add(3, 3, 4), Add(3, 3, 4), Add(5, 5, 3), BLR});
  const u32 branch = diamond.At(0).cycles + diamond.At(1).cycles;
  const u32 more = diamond.At(2).cycles + diamond.At(3).cycles;
  ASSERT_GT(more, 0u);
  const Paths paths = PathsOf(diamond.flow, diamond.flow.GetRange(), false);
  EXPECT_EQ(paths.CyclesBroughtTo(diamond.At(4)), branch);
  const std::string written = FunctionWriter::WriteChunk(diamond.program, diamond.flow);
  const size_t taken = written.find("// 80003104 bcx");
  const size_t place = written.find("at_80003110:", taken);
  ASSERT_NE(place, std::string::npos) << written;
  const std::string ways = written.substr(taken, place - taken);
  EXPECT_EQ(ways.find("budget -="), ways.rfind("budget -=")) << "one way takes nothing: " << ways;
  EXPECT_THAT(ways, testing::HasSubstr(fmt::format("budget -= {};", more))) << "the other its own";

  // 0: cmpwi; 1: beq 7; 2 to 5: a loop that copies words, whose rounds cost the same; 6: bdnz 2;
  // 7: add (the place past the loop); 8: blr
  const Analysed looped(Join({{Cmpwi(0, 3, 0), Beq(6)},
                              {Lwz(7, 4, 0), Addi(4, 4, 4), Stw(7, 6, 0), Addi(6, 6, 4)},
                              {Bdnz(-4), Add(5, 5, 3), BLR}}));
  const u32 before = looped.At(0).cycles + looped.At(1).cycles;
  EXPECT_EQ(PathsOf(looped.flow, looped.flow.GetRange(), false).CyclesBroughtTo(looped.At(7)),
            before);
  const std::string copied = FunctionWriter::WriteChunk(looped.program, looped.flow);
  const size_t round = copied.find("hoisted_round_80003108:");
  const size_t after = copied.find("at_8000311c:", round);
  ASSERT_NE(after, std::string::npos) << copied;
  EXPECT_THAT(copied.substr(round, after - round),
              testing::HasSubstr(fmt::format("budget += {};", before)))
      << "the copy past the test has taken its rounds' cycles";
}

// The copy of a counted loop that has passed its window test takes the cycles of the rounds that
// the budget allows at its head, and goes round with no budget test; its slow paths work the budget
// and CTR out from the count.
TEST(ChunkGenPasses, ACountedLoopWhoseRoundsCostTheSameTakesTheirCyclesAtItsHead)
{
  // 0: nop; 1 to 4: a loop that copies words; 5: bdnz 1; 6: blr
  const std::vector<u32> copy = {Lwz(7, 4, 0), Addi(4, 4, 4), Stw(7, 6, 0), Addi(6, 6, 4)};
  const Analysed folded(Join({{NOP}, copy, {Bdnz(-4), BLR}}));
  u32 cost = 0;
  for (size_t index = 1; index <= 5; ++index)
    cost += folded.At(index).cycles;
  EXPECT_EQ(FoldedRoundCost(folded.flow, folded.At(1)), cost);
  // Entered past its head from before, as a compiler turns a loop round, it costs the same.
  const Analysed turned(Join({{B(3)}, copy, {Bdnz(-4), BLR}}));
  EXPECT_EQ(FoldedRoundCost(turned.flow, turned.At(1)), cost);

  const std::string written = FunctionWriter::WriteChunk(folded.program, folded.flow);
  const size_t head = written.find(fmt::format("PutAsideRoundsPastBudget(budget, ctr, {});", cost));
  ASSERT_NE(head, std::string::npos) << written;
  const size_t round = written.find("hoisted_round_80003104:", head);
  const size_t stop = written.find("ctr = rounds_aside;", round);
  ASSERT_NE(stop, std::string::npos) << written;
  EXPECT_THAT(written.substr(round, stop - round), testing::Not(testing::HasSubstr("budget")));
  EXPECT_THAT(written.substr(round, stop - round),
              testing::HasSubstr("goto hoisted_round_80003104;"));
  EXPECT_THAT(written.substr(stop), testing::HasSubstr("s.pc = 0x80003104;"))
      << "a count that stops before CTR runs out leaves at the head";

  // A load off a base that the round loads is tested in each round, and its slow path is handed
  // the budget and CTR that the rounds before it leave.
  // 0: nop; 1: lwz r7, 0(r4); 2: lwz r8, 0(r7); 3: addi r4; 4: bdnz 1; 5: blr
  const Analysed chased({NOP, Lwz(7, 4, 0), Lwz(8, 7, 0), Addi(4, 4, 4), Bdnz(-3), BLR});
  const std::string chasing = FunctionWriter::WriteChunk(chased.program, chased.flow);
  const size_t chased_round = chasing.find("hoisted_round_80003104:");
  ASSERT_NE(chased_round, std::string::npos) << chasing;
  EXPECT_THAT(chasing.substr(chased_round), testing::HasSubstr("BudgetOfRounds(budget, ctr, "));
  EXPECT_THAT(chasing.substr(chased_round), testing::HasSubstr("ctr + rounds_aside"));

  // A kernel's tested copy does the same, but for a round that tests a run of accesses off a base
  // that it loads, whose way into the copy that tests each access would keep the count live.
  // 0: nop; 1: lwz r7, 0(r4); 2: lwz r8 off r7 (and 3: lwz r9 off r7); then arithmetic; bdnz 1; blr
  const auto kernel_of = [](bool pair) {
    std::vector<u32> round = {Lwz(7, 4, 0), Lwz(8, 7, 0), Add(3, 3, 8), Addi(4, 4, 4)};
    if (pair)
      round.insert(round.begin() + 2, Lwz(9, 7, 4));
    round.resize(13, Addi(10, 10, 1));
    return Join({{NOP}, round, {Bdnz(-13), BLR}});
  };
  const Analysed word_kernel(kernel_of(false));
  ASSERT_NE(word_kernel.At(1).kernel_end, 0u);
  const std::string words = FunctionWriter::WriteChunk(word_kernel.program, word_kernel.flow);
  const size_t word_round = words.find("hoisted_round_80003104:");
  ASSERT_NE(word_round, std::string::npos) << words;
  EXPECT_THAT(words.substr(word_round), testing::HasSubstr("BudgetOfRounds(budget, ctr, "));
  const Analysed pair_kernel(kernel_of(true));
  ASSERT_NE(pair_kernel.At(1).kernel_end, 0u);
  EXPECT_THAT(FunctionWriter::WriteChunk(pair_kernel.program, pair_kernel.flow),
              testing::Not(testing::HasSubstr("PutAsideRoundsPastBudget")));

  const struct
  {
    const char* name;
    std::vector<u32> words;
  } cases[] = {
      {"CTR moved in the round", {NOP, Lwz(7, 4, 0), Mtctr(7), Stw(7, 6, 0), Bdnz(-3), BLR}},
      {"CTR read in the round",
       {NOP, Lwz(7, 4, 0), Form(31, 8, SPR_CTR, 339 << 1), Stw(8, 6, 0), Bdnz(-3), BLR}},
      {"a branch inside the round, whose ways cost apart",
       {NOP, Lwz(7, 4, 0), Cmpwi(0, 7, 0), Beq(2), Stw(7, 6, 0), Bdnz(-4), BLR}},
      {"a branch back that tests a condition too",
       Join({{NOP}, copy, {BranchConditional(0, 2, -4), BLR}})},
      {"a branch back that goes on at zero", Join({{NOP}, copy, {Bdz(-4), BLR}})},
      {"a place inside the round that a branch from past it reaches",
       Join({{NOP}, copy, {Bdnz(-4), Beq(-3), BLR}})},
      {"another branch to the head", Join({{B(1)}, copy, {Bdnz(-4), BLR}})},
      {"arithmetic that a routine may take", {NOP, Fadd(1, 1, 2), Stw(7, 6, 0), Bdnz(-2), BLR}},
      {"a load that tests the floating-point unit",
       {NOP, Lfs(1, 4, 0), Stw(7, 6, 0), Bdnz(-2), BLR}},
  };
  for (const auto& [name, words] : cases)
  {
    const Analysed chunk(words);
    EXPECT_EQ(FoldedRoundCost(chunk.flow, chunk.At(1)), std::nullopt) << name;
  }
}

TEST(ChunkGenPasses, TheTestedCopyOfAChunksLoopComesAfterItAndBothGoOnAtItsEnd)
{
  // 0: nop; 1 to 4: a counted loop that copies words; 5: bdnz 1; 6: blr
  const Analysed chunk(
      {NOP, Lwz(7, 4, 0), Addi(4, 4, 4), Stw(7, 6, 0), Addi(6, 6, 4), Bdnz(-4), BLR});
  const std::map<u32, LoopWindow> windows = FindChunkLoopWindows(chunk.flow);
  ASSERT_EQ(windows.size(), 1u);
  const Paths hoisting = PathsOf(chunk.flow, chunk.flow.GetRange(), false, windows);
  EXPECT_EQ(hoisting.HoistedLoopBefore(CODE + 6 * 4), CODE + 4);
  EXPECT_EQ(hoisting.HoistedLoopBefore(CODE + 5 * 4), std::nullopt);
  EXPECT_TRUE(hoisting.BeginsAt(chunk.At(6)));

  // Without the copy the code falls into the loop's end.
  const Paths plain = PathsOf(chunk.flow, chunk.flow.GetRange(), false);
  EXPECT_EQ(plain.HoistedLoopBefore(CODE + 6 * 4), std::nullopt);
  EXPECT_FALSE(plain.BeginsAt(chunk.At(6)));

  // The first copy's head reads what its window test compares; the tested copy's does not.
  const Registers compared = WindowTestReads(windows.at(CODE + 4));
  EXPECT_TRUE(compared[4] && compared[6] && compared[CTR]);
  EXPECT_EQ(hoisting.RegistersBefore(chunk.At(1)), plain.RegistersBefore(chunk.At(1)) | compared);
  EXPECT_EQ(hoisting.RegistersBefore(chunk.At(1), true), plain.RegistersBefore(chunk.At(1)));
}

// In the copy of a chunk's loop past its window test, the covered accesses have no slow paths: a
// register that the round writes and no longer reads is seen only where the copy leaves, so the
// round leaves it to the next in its local, where the first copy stores it each round. An access
// that the test does not cover keeps its own slow path in the copy, which sees it as before.
TEST(ChunkGenPasses, ATestedCopyLeavesToTheNextRoundWhatOnlyItsWaysOutLookAt)
{
  // 0: nop; 1: lwz r7, 0(r4) (the head); 2: lwz r9, 4(r4); then what `more` adds; add r8, r7,
  // r9; addi r4; bdnz 1; blr. In the first copy the next round's two loads may look at r8 before
  // it is written again.
  const auto chunk = [](std::vector<u32> more) {
    return Join({{NOP, Lwz(7, 4, 0), Lwz(9, 4, 4)},
                 more,
                 {Add(8, 7, 9), Addi(4, 4, 8), Bdnz(-4 - int(more.size())), BLR}});
  };
  const struct
  {
    const char* name;
    std::vector<u32> words;
    bool is_left;
  } cases[] = {
      {"only the ways out look", chunk({}), true},
      {"accesses off loaded bases keep their slow paths", chunk({Lwz(10, 9, 0), Lwz(11, 10, 0)}),
       false},
  };
  for (const auto& [name, words, is_left] : cases)
  {
    const Analysed analysed(words);
    const std::map<u32, LoopWindow> windows = FindChunkLoopWindows(analysed.flow);
    ASSERT_EQ(windows.size(), 1u) << name;
    const ResidencyOf first(analysed.flow, analysed.flow.GetRange(), false);
    const RegisterResidency tested(analysed.flow, first.places, first.runs, windows.at(CODE + 4),
                                   CODE + 4);
    const Slot& head = analysed.At(1);
    EXPECT_FALSE(first.residency.LeftAt(head)[8]) << name << ": the first copy";
    EXPECT_EQ(tested.LeftAt(head)[8], is_left) << name;
    EXPECT_EQ(tested.KeptAt(head)[8], is_left) << name;
    const std::string written = FunctionWriter::WriteChunk(analysed.program, analysed.flow);
    const size_t hoisted = written.find("hoisted_loop_80003104:");
    ASSERT_NE(hoisted, std::string::npos) << name << written;
    const size_t back = written.find("goto hoisted_round_80003104;", hoisted);
    ASSERT_NE(back, std::string::npos) << name << written;
    const std::string round = written.substr(hoisted, back - hoisted);
    EXPECT_EQ(round.find("s.gpr[8] = r8") == std::string::npos, is_left) << name << round;
  }
}

// The same inside a kernel, for the copy of a loop inside its round that has passed the test at
// the loop's head: the round leaves in locals what only the copy's ways out look at, and the way
// out past the loop stores it once.
TEST(ChunkGenPasses, AnInnerLoopOfAKernelPastItsTestLeavesToTheNextRoundWhatOnlyItsWaysOutLookAt)
{
  // 0: mr r4, r3; 1: mtctr r5; 2: lwz r7, 0(r4) (the inner head); then what `more` adds; add r8,
  // r7, r7; stw r8, 0(r6); addi r4; addi r6; bdnz 2; eight adds of r7; cmpwi r8, 0; bne 0; blr.
  const auto kernel = [](std::vector<u32> more) {
    const int inner = int(more.size()) + 6;
    return Join({{Mr(4, 3), Mtctr(5), Lwz(7, 4, 0)},
                 more,
                 {Add(8, 7, 7), Stw(8, 6, 0), Addi(4, 4, 4), Addi(6, 6, 4), Bdnz(-(inner - 1))},
                 Repeat(Add(3, 3, 7), 8),
                 {Cmpwi(0, 8, 0), Bne(-(inner + 11)), BLR}});
  };
  const struct
  {
    const char* name;
    std::vector<u32> words;
    bool is_left;
  } cases[] = {
      {"only the ways out look", kernel({}), true},
      {"accesses off loaded bases keep their slow paths in the next round",
       kernel({Lwz(10, 7, 0), Lwz(11, 10, 0)}), false},
  };
  constexpr u32 INNER = CODE + 8;
  for (const auto& [name, words, is_left] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed analysed(words);
    ASSERT_NE(analysed.At(0).kernel_end, 0u);
    const StaticRecompRange scope{CODE, analysed.At(0).kernel_end};
    const std::map<u32, LoopWindow> windows =
        FindKernelLoopWindows(analysed.flow, scope, FindAccessRuns(analysed.flow, scope), {});
    ASSERT_TRUE(windows.contains(INNER));
    const ResidencyOf first(analysed.flow, scope, true);
    const RegisterResidency tested(analysed.flow, first.places, first.runs, windows.at(INNER),
                                   INNER);
    const Slot& head = analysed.At(2);
    EXPECT_FALSE(first.residency.LeftAt(head)[8]) << "the first copy";
    EXPECT_EQ(tested.LeftAt(head)[8], is_left);
    EXPECT_EQ(tested.KeptAt(head)[8], is_left);
    const std::string written = FunctionWriter::WriteChunk(analysed.program, analysed.flow);
    const size_t hoisted = written.find("hoisted_loop_80003108:");
    ASSERT_NE(hoisted, std::string::npos) << written;
    const size_t back = written.find("goto hoisted_loop_80003108;", hoisted);
    ASSERT_NE(back, std::string::npos) << written;
    const std::string round = written.substr(hoisted, back - hoisted);
    EXPECT_EQ(round.find("s.gpr[8] = r8 =") == std::string::npos, is_left) << round;
    if (is_left)
    {
      const std::string past = written.substr(back, written.find(":\n", back) - back);
      EXPECT_THAT(past, testing::HasSubstr("s.gpr[8] = r8;")) << "the way out stores it";
    }
  }
}

TEST(ChunkGenPasses, APlaceHasInLocalsTheRegistersThatEveryWayThereHas)
{
  // 0: add r3, r3, r4; 1: cmpwi; 2: beq 4; 3: add r5, r3, r3; 4: add r6, r3, r5 (the target);
  // 5: blr
  const Analysed chunk({Add(3, 3, 4), Cmpwi(0, 3, 0), Beq(2), Add(5, 3, 3), Add(6, 3, 5), BLR});
  const Paths paths = PathsOf(chunk.flow, chunk.flow.GetRange(), false);
  EXPECT_TRUE(paths.RegistersAtLabel(chunk.At(0)).Empty()) << "the jump table's way in";
  const Registers before_add = paths.RegistersBefore(chunk.At(3));
  EXPECT_TRUE(before_add[3] && before_add[4]);
  ASSERT_TRUE(paths.BeginsAt(chunk.At(4)));
  const Registers at_target = paths.RegistersAtLabel(chunk.At(4));
  EXPECT_TRUE(at_target[3] && at_target[4]);
  EXPECT_FALSE(at_target[5]) << "only the way that falls in has r5";
  EXPECT_TRUE(paths.RegistersBefore(chunk.At(5))[6]);
  EXPECT_EQ(paths.RegistersAfter(chunk.At(3)), before_add | Registers{5});

  // A move to CTR sets its local as well as the block, so that the count down that follows reads
  // no block; a move to XER leaves the carry in the block alone.
  // 0: addic. r3 (the carry); 1: bdnz 3; 2: mtctr r5 / mtxer r5; 3: blr
  for (const auto& [spr, after] :
       {std::pair{SPR_CTR, Registers({3, 5, CTR, CA})}, std::pair{SPR_XER, Registers({3, 5, CTR})}})
  {
    const Analysed moved({AddicRecord(3, 3, 1), Bdnz(2), Form(31, 5, spr, 467 << 1), BLR});
    const Paths moving = PathsOf(moved.flow, moved.flow.GetRange(), false);
    EXPECT_EQ(moving.RegistersAfter(moved.At(1)), Registers({3, CTR, CA}));
    EXPECT_EQ(moving.RegistersAfter(moved.At(2)), after) << spr;
  }
  // 0: mtctr r5; 1: add r3; 2: bdnz 1; 3: blr
  const Analysed loop({Mtctr(5), Add(3, 3, 4), Bdnz(-1), BLR});
  const std::string counted = FunctionWriter::WriteChunk(loop.program, loop.flow);
  const size_t moved_at = counted.find("s.ctr = ctr = r5;");
  ASSERT_NE(moved_at, std::string::npos) << counted;
  const size_t into_loop = counted.find("goto loop_80003104;", moved_at);
  ASSERT_NE(into_loop, std::string::npos) << counted;
  EXPECT_THAT(counted.substr(moved_at, into_loop - moved_at),
              testing::Not(testing::HasSubstr("= s.ctr")))
      << "the way into the loop takes the count from its local";
}

constexpr u32 Mtmsr(u32 s)
{
  return Form(31, s, 0, 146 << 1);
}

TEST(ChunkGenPasses, APathTestsTheFloatingPointUnitOnceUntilTheMachineStateChanges)
{
  // 0: lfs; 1: fadd; 2: cmpwi; 3: beq 6; 4: (varies); 5: add; 6: fadd (the branch's target); 7: blr
  const struct
  {
    const char* name;
    u32 fifth;
    bool tested_at_label;
  } cases[] = {
      {"both ways have tested it", NOP, true},
      {"one way has changed MSR since", Mtmsr(3), false},
  };
  for (const auto& [name, fifth, tested_at_label] : cases)
  {
    const Analysed chunk({Lfs(1, 3, 0), Fadd(2, 1, 1), Cmpwi(0, 3, 0), Beq(3), fifth, Add(3, 3, 4),
                          Fadd(2, 2, 1), BLR});
    const Paths paths = PathsOf(chunk.flow, chunk.flow.GetRange(), false);
    EXPECT_FALSE(paths.IsFPUTested(chunk.At(0))) << name;
    EXPECT_TRUE(paths.IsFPUTested(chunk.At(1))) << name;
    EXPECT_TRUE(paths.IsFPUTested(chunk.At(4))) << name;
    EXPECT_NE(paths.IsFPUTested(chunk.At(5)), fifth == Mtmsr(3)) << name;
    ASSERT_TRUE(paths.BeginsAt(chunk.At(6))) << name;
    EXPECT_EQ(paths.IsFPUTested(chunk.At(6)), tested_at_label) << name;
  }

  // A kernel is called only where the unit is on; the chunk tests it on the way in.
  const Analysed kernel(Join({{Lfs(1, 4, 0)}, Repeat(Fadd(2, 2, 1), 11), {Bdnz(-12), BLR}}));
  const StaticRecompRange scope{CODE, kernel.At(0).kernel_end};
  ASSERT_NE(scope.end, 0u);
  const Paths inside = PathsOf(kernel.flow, scope, true);
  const Paths outside = PathsOf(kernel.flow, kernel.flow.GetRange(), false);
  EXPECT_TRUE(inside.IsFPUTested(kernel.At(0)));
  EXPECT_FALSE(outside.IsFPUTested(kernel.At(0)));
  // The chunk goes on after the call with a path of its own, which has spent nothing.
  EXPECT_TRUE(outside.Reaches(kernel.At(13)));
  EXPECT_EQ(outside.CyclesThrough(kernel.At(13)), kernel.At(13).cycles);
}

TEST(ChunkGenPasses, AFieldIsLiveOnlyWhereSomethingMayReadIt)
{
  // 0: add. r3; 1: cmpwi cr0; 2: bne +2; 3: add. r3; 4: blr
  const Analysed compared({Add(3, 3, 4, true), Cmpwi(0, 3, 7), Bne(2), Add(3, 3, 4, true), BLR});
  // The first record's cr0 is compared over before the branch reads it: it is never built.
  EXPECT_FALSE(compared.At(1).live_fields[0]);
  EXPECT_TRUE(compared.At(2).live_fields[0]);
  // A return leaves every field to whoever comes next.
  EXPECT_EQ(compared.At(4).live_fields, ~Common::BitSet8{});

  // A load may reach the host, which sees them all, but its slow path builds what the code holds
  // back: straight code need not build the record's field before it.
  const Analysed loaded({Add(3, 3, 4, true), Lwz(5, 4, 0), Cmpwi(0, 3, 7), Bne(1), BLR});
  EXPECT_TRUE(loaded.At(1).live_fields[0]);
  EXPECT_FALSE(loaded.At(1).read_fields[0]);
  // An entry holds nothing back, so the way into it builds all that the load may see.
  // 0: add.; 1: bl 6; 2: lwz (where the call returns); 3: cmpwi; 4: bne 6; 5: blr; 6: blr
  const Analysed entered(
      {Add(3, 3, 4, true), Bl(5), Lwz(5, 4, 0), Cmpwi(0, 3, 7), Bne(2), BLR, BLR});
  EXPECT_TRUE(entered.At(2).is_entry);
  EXPECT_TRUE(entered.At(2).read_fields[0]);
}

HeldFields Held(std::initializer_list<std::pair<int, std::string_view>> fields)
{
  HeldFields held;
  for (const auto& [field, type] : fields)
  {
    held.fields.Set(field);
    held.types[field] = type;
  }
  return held;
}

// The straight code from a loop head goes on past a label where nothing reads a field, such as an
// inner loop's head, and compares it first there; not past one whose load may reach the host, on
// the way to which the field is built.
TEST(ChunkGenPasses, ARoundComparesAFieldFirstPastALabelThatDoesNotReadIt)
{
  // 0: lwz (the outer head); 1: addi or lwz (the inner head); 2: cmpwi cr0; 3: beq 1; 4: bne 0;
  // 5: blr
  const Analysed quiet({Lwz(5, 4, 0), Addi(3, 3, 1), Cmpwi(0, 3, 0), Beq(-2), Bne(-4), BLR});
  const Places quiet_places = FindPlaces(quiet.flow, quiet.flow.GetRange(), false);
  ASSERT_TRUE(quiet_places.IsLabel(quiet.At(1)));
  EXPECT_EQ(FieldHandOver(quiet.flow, quiet_places).ComparedFirst(quiet.At(0)), Common::BitSet8{0});

  const Analysed loading({Lwz(5, 4, 0), Lwz(6, 4, 4), Cmpwi(0, 3, 0), Beq(-2), Bne(-4), BLR});
  const Places loading_places = FindPlaces(loading.flow, loading.flow.GetRange(), false);
  const FieldHandOver probe(loading.flow, loading_places);
  EXPECT_EQ(probe.ComparedFirst(loading.At(0)), Common::BitSet8{}) << "past the inner head's load";
  EXPECT_EQ(probe.ComparedFirst(loading.At(1)), Common::BitSet8{0}) << "from the inner head";
}

HeldFields Built(std::initializer_list<int> fields)
{
  HeldFields built;
  for (const int field : fields)
  {
    built.fields.Set(field);
    built.maybe.Set(field);
  }
  return built;
}

// A loop head takes unbuilt the fields that the branches back to it leave so and that somebody may
// read there, as the type that most of them leave; a label that is no entry takes unbuilt what all
// its ways bring unbuilt, of what somebody may read there, and held maybe what only some do.
TEST(ChunkGenPasses, FieldsGoUnbuiltToPlacesWhoseWaysInAllBringThem)
{
  // 0: addi; 1: lwz (the loop's head, whose slow path sees every field); 2: cmpwi cr0; 3: beq 5;
  // 4: cmplwi cr1; 5: cmpwi cr1; 6: bdnz 1; 7: blr
  const Analysed chunk({Addi(3, 3, 1), Lwz(5, 4, 0), Cmpwi(0, 3, 10), Beq(2), Cmplwi(1, 3, 3),
                        Cmpwi(1, 3, 7), Bdnz(-5), BLR});
  const Slot& head = chunk.At(1);
  const Slot& label = chunk.At(5);
  ASSERT_TRUE(head.is_entry);
  ASSERT_TRUE(label.is_target && !label.is_entry);
  const Places places = FindPlaces(chunk.flow, chunk.flow.GetRange(), false);
  const auto settled = [&](auto&& notes) {
    auto hand_over = std::make_unique<FieldHandOver>(chunk.flow, places);
    hand_over->Settle([&] { notes(*hand_over); });
    return hand_over;
  };

  const FieldHandOver probe(chunk.flow, places);
  // Both ways on from the branch compare cr1 before anything reads it.
  EXPECT_EQ(probe.ComparedFirst(head), (Common::BitSet8{0, 1}));
  EXPECT_EQ(probe.ComparedFirst(chunk.At(3)), Common::BitSet8{1}) << "the branch reads cr0 first";
  EXPECT_EQ(probe.TakenFirst(chunk.At(3), 0), (Common::BitSet8{0, 1})) << "which it can test held";
  EXPECT_EQ(probe.ComparedFirst(label), Common::BitSet8{1});
  EXPECT_TRUE(probe.TakesUnbuilt(label));
  EXPECT_FALSE(probe.TakesUnbuilt(head)) << "the jump table comes in there";

  const auto agreeing = settled([&](FieldHandOver& hand_over) {
    hand_over.NoteLeftAt(head, Held({{0, "s32"}, {1, "s32"}}));
    hand_over.NoteLeftAt(head, Held({{0, "s32"}}));
    hand_over.NoteLeftAt(head, Held({{0, "u32"}}));
    hand_over.NoteLeftAt(label, Held({{1, "s32"}}));
    // Nothing reads cr1 before the label compares it again.
    hand_over.NoteBroughtTo(label, Held({{0, "s32"}, {1, "s32"}}));
    hand_over.NoteBroughtTo(label, Held({{0, "s32"}}));
    hand_over.NoteBroughtTo(head, Held({{0, "s32"}}));
  });
  ASSERT_NE(agreeing->HandedTo(head), nullptr);
  EXPECT_EQ(*agreeing->HandedTo(head), Held({{0, "s32"}, {1, "s32"}}));
  EXPECT_EQ(agreeing->HandedTo(label), nullptr) << "no loop starts there";
  EXPECT_EQ(agreeing->HandedFields(), (Common::BitSet8{0, 1}));
  ASSERT_NE(agreeing->AgreedAt(label), nullptr);
  EXPECT_EQ(*agreeing->AgreedAt(label), Held({{0, "s32"}}));
  EXPECT_EQ(agreeing->AgreedAt(head), nullptr);
  // A jump forward builds on its way what a place may read but takes neither handed nor agreed;
  // before anything is settled, all that it may read.
  // The label compares cr1 again before anything reads it; the head's load sees every field.
  EXPECT_EQ(agreeing->BuiltOnWayTo(label), (Common::BitSet8{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(agreeing->BuiltOnWayTo(head), (Common::BitSet8{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(probe.BuiltOnWayTo(label), (Common::BitSet8{0, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(probe.BuiltOnWayTo(head), (Common::BitSet8{0, 1, 2, 3, 4, 5, 6, 7}));

  // Ways that compare the field as different types agree on the type of most, which the others
  // turn their operands into; a way that brings it built, or held maybe, makes it held maybe.
  HeldFields held_s32 = Held({{0, "s32"}});
  held_s32.maybe.Set(0);
  const struct
  {
    const char* name;
    std::vector<HeldFields> ways;
    HeldFields taken;
  } cases[] = {
      {"most compare as s32",
       {Held({{0, "s32"}}), Held({{0, "u32"}}), Held({{0, "s32"}})},
       Held({{0, "s32"}})},
      {"most compare as u32",
       {Held({{0, "u32"}}), Held({{0, "s32"}}), Held({{0, "u32"}})},
       Held({{0, "u32"}})},
      {"one brings it built", {Held({{0, "s32"}}), Built({0})}, held_s32},
      {"one brings it held", {held_s32, Held({{0, "s32"}})}, held_s32},
      {"all bring it built", {Built({0}), Built({0})}, HeldFields{}},
  };
  for (const auto& [name, ways, taken] : cases)
  {
    const auto agreed = settled([&](FieldHandOver& hand_over) {
      for (const HeldFields& way : ways)
        hand_over.NoteBroughtTo(label, way);
    });
    const HeldFields* const at_label = agreed->AgreedAt(label);
    ASSERT_NE(at_label, nullptr) << name;
    EXPECT_EQ(*at_label, taken) << name;
    EXPECT_EQ(agreed->HandedFields(), taken.maybe) << name << ": heldN for what is held maybe";
  }
}

// The fields that a chunk holds unbuilt along its paths, walked until the hand-over has settled.
struct FieldsOf
{
  explicit FieldsOf(const ChunkFlow& flow)
      : of(flow, flow.GetRange(), false), paths(FindPaths(flow, of.places, of.residency)),
        hand_over(flow, of.places)
  {
    hand_over.Settle([&] {
      along = FindFieldsAlongPaths(flow, of.places, of.residency, paths, hand_over, {}, {});
    });
  }
  const ResidencyOf of;
  const Paths paths;
  FieldHandOver hand_over;
  FieldsAlongPaths along;
};

// A comparison's field stays unbuilt past the accesses, whose slow paths build it themselves, and
// past the branch that tests it, and is built only for an instruction that reads it.
// A path hands a place a field that it holds unbuilt as its operands, setting heldN where it has
// compared them itself and leaving heldN as it is where a place before found the field held maybe;
// a field that the block has it builds, clearing heldN.
TEST(ChunkGenPasses, APathHandsAPlaceItsUnbuiltFieldsHeldAndBuildsTheRest)
{
  UnbuiltFields fields;
  fields.Compare(0, "s32");
  fields.unwritten.Set(1);
  fields.found.Set(1);
  fields.compared_types[1] = "s32";
  fields.found_types[1] = "u32";
  const std::vector<UnbuiltFields::Handing> handings = fields.HandingOf({0, 1, 2});
  ASSERT_EQ(handings.size(), 3u);
  EXPECT_EQ(handings[0].field, 0);
  EXPECT_FALSE(handings[0].is_built);
  EXPECT_TRUE(handings[0].sets_held);
  EXPECT_EQ(handings[0].type, "s32");
  EXPECT_FALSE(handings[1].is_built);
  EXPECT_FALSE(handings[1].sets_held) << "heldN says already";
  EXPECT_EQ(handings[1].type, "u32") << "as the place found it";
  EXPECT_EQ(handings[2].field, 2);
  EXPECT_TRUE(handings[2].is_built);
  EXPECT_FALSE(handings[2].sets_held);
  EXPECT_TRUE(fields.HandingOf({}).empty());
}

TEST(ChunkGenPasses, AFieldIsBuiltOnlyForAnInstructionThatReadsIt)
{
  // 0: cmpwi cr0; 1: lwz; 2: beq 4; 3: addi; 4: blr
  const Analysed tested({Cmpwi(0, 3, 0), Lwz(5, 4, 0), Beq(2), Addi(3, 3, 1), BLR});
  const FieldsOf branching(tested.flow);
  for (const size_t index : {1, 2, 3})
  {
    const UnbuiltFields& before = branching.along.Before(tested.At(index));
    EXPECT_EQ(before.unwritten, Common::BitSet8{0}) << index;
    EXPECT_EQ(before.compared_types[0], "s32") << index;
  }

  // 0: cmpwi cr0; 1: mfcr; 2: blr
  const Analysed moved({Cmpwi(0, 3, 0), Mfcr(6), BLR});
  const FieldsOf moving(moved.flow);
  EXPECT_EQ(moving.along.Before(moved.At(1)).unwritten, Common::BitSet8{0});
  EXPECT_TRUE(moving.along.Before(moved.At(2)).unwritten.Empty()) << "the move has read it built";
}

// The walk finds that the branch back of a round that compares a field again first leaves it
// unbuilt, and the loop's head then takes it so; a round whose branch tests the field first takes
// it too, and the branch compares the operands where heldN says that they hold it; a head that no
// branch back brings the field to unbuilt takes nothing.
TEST(ChunkGenPasses, ALoopHeadTakesUnbuiltTheFieldThatItsRoundComparesAgainFirst)
{
  // 0: cmpwi cr0; 1: addi (the loop's head); 2: cmpwi cr0; 3: bne 1; 4: blr
  const Analysed comparing({Cmpwi(0, 3, 0), Addi(3, 3, -1), Cmpwi(0, 3, 0), Bne(-2), BLR});
  const FieldsOf again(comparing.flow);
  const HeldFields* const handed = again.hand_over.HandedTo(comparing.At(1));
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(*handed, Held({{0, "s32"}}));
  const UnbuiltFields& at_head = again.along.Before(comparing.At(1));
  EXPECT_EQ(at_head.found, Common::BitSet8{0});
  EXPECT_EQ(at_head.found_types[0], "s32");

  // 0: cmpwi cr0; 1: beq 5 (the loop's head); 2: addi; 3: cmpwi cr0; 4: b 1; 5: blr
  const Analysed reading({Cmpwi(0, 3, 0), Beq(4), Addi(3, 3, -1), Cmpwi(0, 3, 0), B(-3), BLR});
  const FieldsOf first(reading.flow);
  const HeldFields* const tested = first.hand_over.HandedTo(reading.At(1));
  ASSERT_NE(tested, nullptr);
  EXPECT_EQ(*tested, Held({{0, "s32"}}));
  const UnbuiltFields& at_branch = first.along.Before(reading.At(1));
  EXPECT_TRUE(at_branch.HoldsOutcomeWhereHeld(2));
  EXPECT_FALSE(at_branch.HoldsOutcome(2));

  // A round that does not compare the field again takes it built from the way in.
  // 0: cmpwi cr0; 1: addi (the loop's head); 2: bne 1; 3: blr
  const Analysed passing({Cmpwi(0, 3, 0), Addi(3, 3, -1), Bne(-1), BLR});
  const FieldsOf through(passing.flow);
  const HeldFields* const kept = through.hand_over.HandedTo(passing.At(1));
  EXPECT_TRUE(!kept || kept->fields.Empty());

  // The move of the condition register before the loop has its fields built.
  // 0: cmpwi cr1; 1: mfcr; 2: addi (the loop's head); 3: bdnz 2; 4: blr
  const Analysed counting({Cmpwi(1, 3, 0), Mfcr(5), Addi(3, 3, -1), Bdnz(-1), BLR});
  const FieldsOf counted(counting.flow);
  const HeldFields* const nothing = counted.hand_over.HandedTo(counting.At(2));
  EXPECT_TRUE(!nothing || nothing->fields.Empty());
  EXPECT_TRUE(counted.along.Before(counting.At(2)).found.Empty());
}

// A computed jump hands a field unbuilt to a place on its list that compares it again before
// anything reads it, there or past a jump that it must take, or that tests it in a branch first,
// and builds it for one that reads it otherwise.
TEST(ChunkGenPasses, AComputedJumpHandsAFieldToTheCasesThatCompareItFirst)
{
  constexpr u32 COMPARING = CODE + 7 * 4;
  constexpr u32 TESTING = CODE + 8 * 4;
  constexpr u32 READING = CODE + 9 * 4;
  // 0: lis r12; 1: addi r11, the case at 7; 2: addi r10, the case at 8; 3: addi r12, the case at
  // 9; 4: mtctr r12; 5: cmpwi; 6: bctr; 7: b 10; 8: beq 11; 9: mfcr; 10: cmpwi; 11: blr
  const Analysed chunk({Lis(12, 0x8000), Addi(11, 12, s16(COMPARING & 0xFFFF)),
                        Addi(10, 12, s16(TESTING & 0xFFFF)), Addi(12, 12, s16(READING & 0xFFFF)),
                        Mtctr(12), Cmpwi(0, 3, 0), BCTR, B(3), Beq(3), Mfcr(5), Cmpwi(0, 4, 1),
                        BLR});
  ASSERT_EQ(chunk.At(6).target_list, (std::set<u32>{COMPARING, TESTING, READING}));
  const Places places = FindPlaces(chunk.flow, chunk.flow.GetRange(), false);
  FieldHandOver hand_over(chunk.flow, places);
  hand_over.Settle([&] {
    for (const size_t place : {7, 8, 9})
      hand_over.NoteLeftAt(chunk.At(place), Held({{0, "s32"}}));
  });
  for (const size_t place : {7, 8})
  {
    ASSERT_NE(hand_over.HandedTo(chunk.At(place)), nullptr) << place;
    EXPECT_EQ(*hand_over.HandedTo(chunk.At(place)), Held({{0, "s32"}})) << place;
  }
  const HeldFields* const reading = hand_over.HandedTo(chunk.At(9));
  EXPECT_TRUE(!reading || reading->fields.Empty());
}

// A case that jumps to a loop head which compares the field first, past a store whose slow path
// builds it, takes the field, and the head then takes it from the case's way back.
TEST(ChunkGenPasses, ACaseHandsAFieldOnToTheLoopHeadThatItJumpsTo)
{
  constexpr u32 CASE = CODE + 5 * 4;
  // 0: lis r12; 1: addi r12, the case at 5; 2: mtctr r12; 3: cmpwi; 4: bctr; 5: b 7; 6: blr;
  // 7: stw (the loop's head); 8: cmpwi; 9: bne 7; 10: blr
  const Analysed chunk({Lis(12, 0x8000), Addi(12, 12, s16(CASE & 0xFFFF)), Mtctr(12),
                        Cmpwi(0, 3, 0), BCTR, B(2), BLR, Stw(5, 4, 0), Cmpwi(0, 4, 0), Bne(-2),
                        BLR});
  ASSERT_EQ(chunk.At(4).target_list, (std::set<u32>{CASE}));
  const Slot& head = chunk.At(7);
  ASSERT_NE(head.loop_end, 0u);
  const Places places = FindPlaces(chunk.flow, chunk.flow.GetRange(), false);
  FieldHandOver hand_over(chunk.flow, places);
  hand_over.Settle([&] {
    hand_over.NoteLeftAt(chunk.At(5), Held({{0, "s32"}}));
    // The case's way back leaves the field unbuilt once the case takes it.
    if (hand_over.HandedTo(chunk.At(5)))
      hand_over.NoteLeftAt(head, Held({{0, "s32"}}));
  });
  ASSERT_NE(hand_over.HandedTo(chunk.At(5)), nullptr);
  EXPECT_EQ(*hand_over.HandedTo(chunk.At(5)), Held({{0, "s32"}}));
  ASSERT_NE(hand_over.HandedTo(head), nullptr);
  EXPECT_EQ(*hand_over.HandedTo(head), Held({{0, "s32"}}));
}

// A round that may leave before its comparison, as a loop with two tests does, compares the field
// first if the way out goes where nobody reads it, and not where the code there reads it.
TEST(ChunkGenPasses, ARoundComparesAFieldFirstPastAWayOutThatDoesNotReadIt)
{
  // 0: add (the loop's head); 1: bdz 5; 2: lwz; 3: cmpwi cr0; 4: bne 0; 5: cmpwi cr0 or beq 7;
  // 6: blr; 7: blr
  for (const auto& [way_out, compares] : {std::pair(Cmpwi(0, 10, 0), true), {Beq(2), false}})
  {
    const Analysed chunk(
        {Add(10, 9, 5), Bdz(4), Lwz(9, 8, 0), Cmpwi(0, 9, 127), Bne(-4), way_out, BLR, BLR});
    ASSERT_NE(chunk.At(0).loop_end, 0u);
    const Places places = FindPlaces(chunk.flow, chunk.flow.GetRange(), false);
    EXPECT_EQ(FieldHandOver(chunk.flow, places).ComparedFirst(chunk.At(0))[0], compares)
        << (compares ? "the way out compares cr0 again" : "the way out reads cr0");
  }
}

// A loop whose branch back a forward branch reaches, as compilers lay a loop's end out of line,
// leaves the field unbuilt once the label takes it so, or held where another way into the label
// brings it built, and the head takes it from there; where the only way in brings it built, it
// does not.
TEST(ChunkGenPasses, ABranchBackPastALabelHandsOnWhatTheLabelTakes)
{
  // 0: lwz (the loop's head); 1: cmpwi cr0; 2: bne 4; 3: blr; 4: addi; 5: b 0
  const Analysed chunk({Lwz(5, 4, 0), Cmpwi(0, 5, 0), Bne(2), BLR, Addi(4, 4, 1), B(-5)});
  const Slot& head = chunk.At(0);
  const Slot& label = chunk.At(4);
  ASSERT_NE(head.loop_end, 0u);
  ASSERT_TRUE(label.is_target && !label.is_entry);
  const Places places = FindPlaces(chunk.flow, chunk.flow.GetRange(), false);
  const auto settled = [&](std::vector<HeldFields> ways) {
    auto hand_over = std::make_unique<FieldHandOver>(chunk.flow, places);
    hand_over->Settle([&] {
      for (const HeldFields& way : ways)
        hand_over->NoteBroughtTo(label, way);
      const HeldFields* const agreed = hand_over->AgreedAt(label);
      if (agreed && agreed->fields[0])
        hand_over->NoteLeftAt(head, Held({{0, "s32"}}));
    });
    return hand_over;
  };
  HeldFields built;
  built.fields.Set(0);
  built.maybe.Set(0);

  for (const auto& ways : {std::vector{Held({{0, "s32"}})}, std::vector{Held({{0, "s32"}}), built}})
  {
    const auto handing = settled(ways);
    ASSERT_NE(handing->HandedTo(head), nullptr) << ways.size() << " ways";
    EXPECT_EQ(*handing->HandedTo(head), Held({{0, "s32"}})) << ways.size() << " ways";
    ASSERT_NE(handing->AgreedAt(label), nullptr);
    EXPECT_EQ(handing->AgreedAt(label)->maybe[0], ways.size() > 1) << "held where one way builds";
  }
  const auto building = settled({built});
  const HeldFields* const handed = building->HandedTo(head);
  EXPECT_TRUE(!handed || handed->fields.Empty());
}

// A field says how two registers compare wherever every way there brings the same comparison of
// them, and neither has been written since: not past a write of one of them, a comparison of
// others, a call, or where the code comes back from outside.
TEST(ChunkGenPasses, AFieldStandsForTheRegistersThatEveryWayComparedLast)
{
  // 0: cmpw cr7,r3,r4; 1: beq 3; 2: addi r5; 3: bgt cr7 5 (both ways meet); 4: addi r3; 5: add. r6
  // (ways meet again); 6: cmplwi cr7,r6,9; 7: bl 10; 8: add r7; 9: blr; 10: blr
  const Analysed chunk({Cmpw(7, 3, 4), Beq(2), Addi(5, 5, 1), Blt(2, 29), Addi(3, 3, 1),
                        Add(6, 6, 5, true), Cmplwi(7, 6, 9), Bl(3), Add(7, 7, 7), BLR, BLR});
  const Places places = FindPlaces(chunk.flow, chunk.flow.GetRange(), false);
  const FieldOperands operands = FindFieldOperands(chunk.flow, places);
  const auto before = [&](size_t index, int field) {
    return operands.Before(CODE + u32(index * sizeof(u32)))[field];
  };
  const ComparedRegisters r3_with_r4{3, 4, 0, true};
  EXPECT_EQ(before(1, 7), r3_with_r4);
  EXPECT_EQ(before(3, 7), r3_with_r4) << "both ways of the branch bring it";
  EXPECT_FALSE(before(4, 0).IsKnown()) << "nothing has compared field 0";
  EXPECT_FALSE(before(5, 7).IsKnown()) << "one way has written r3";
  EXPECT_EQ(before(6, 0), (ComparedRegisters{6, -1, 0, true})) << "the record form";
  EXPECT_EQ(before(7, 7), (ComparedRegisters{6, -1, 9, false}));
  EXPECT_FALSE(before(8, 7).IsKnown()) << "after a call";
  EXPECT_FALSE(before(8, 0).IsKnown());
  EXPECT_FALSE(before(0, 7).IsKnown()) << "where the code comes in";
}

// Where the ways bring comparisons of one register as one type with different operands, the field
// stands for that register, with the right operand held; not where they compare another register,
// or the same as the other type.
TEST(ChunkGenPasses, AFieldStandsForTheLeftRegisterThatEveryWayCompared)
{
  // 0: cmpwi cr0,r4,0; 1: beq 4; 2: cmpwi cr7,r3,5; 3: b 5; 4: the other comparison; 5: add
  // (ways meet); 6: blr
  const auto met_after = [](u32 other) {
    const Analysed chunk({Cmpwi(0, 4, 0), Beq(3), Cmpwi(7, 3, 5), B(2), other, Add(6, 6, 5), BLR});
    const Places places = FindPlaces(chunk.flow, chunk.flow.GetRange(), false);
    return FindFieldOperands(chunk.flow, places).Before(CODE + 5 * 4)[7];
  };
  EXPECT_EQ(met_after(Cmpwi(7, 3, 9)),
            (ComparedRegisters{3, ComparedRegisters::HELD_RIGHT, 0, true}));
  EXPECT_EQ(met_after(Cmpw(7, 3, 8)),
            (ComparedRegisters{3, ComparedRegisters::HELD_RIGHT, 0, true}));
  EXPECT_FALSE(met_after(Cmpwi(7, 5, 5)).IsKnown()) << "another register";
  EXPECT_FALSE(met_after(Cmplwi(7, 3, 5)).IsKnown()) << "the other type";
}

// A loop whose way in and branch back compare the same registers has its branch compare them, with
// no copies of the operands in the round, and the jump table's way into its head tests that the
// condition register gives the field; a round that writes a register after comparing it keeps the
// copies, made at the comparison.
TEST(ChunkGenPasses, ABranchComparesTheRegistersThatItsFieldStandsFor)
{
  // 0: cmpw cr7,r3,r4; 1: addi r5 (the head); 2: bgt cr7 8; 3: add r6,r6,r3; 4: add r6,r6,r4;
  // 5: cmpw cr7,r3,r4; 6: nop, or addi r3; 7: b 1; 8: blr
  const auto written_with = [](u32 last) {
    const Analysed chunk({Cmpw(7, 3, 4), Addi(5, 5, 1), Blt(6, 29), Add(6, 6, 3), Add(6, 6, 4),
                          Cmpw(7, 3, 4), last, B(-6), BLR});
    EXPECT_NE(chunk.At(1).loop_end, 0u);
    return FunctionWriter::WriteChunk(chunk.program, chunk.flow);
  };
  const std::string compared = written_with(NOP);
  EXPECT_THAT(Between(compared, "at_80003104:", "loop_80003104:"),
              testing::HasSubstr("!HasFieldOf<s32>(s.cr, s.xer, 7, r3, r4)"));
  EXPECT_THAT(Between(compared, "// 80003108 bcx", "// 8000310c"),
              testing::HasSubstr("s32(r3) > s32(r4)"));
  EXPECT_THAT(Between(compared, "// 80003114 cmp", "goto loop_80003104;"),
              testing::Not(testing::HasSubstr("left7 =")));

  const std::string written = written_with(Addi(3, 3, 1));
  EXPECT_THAT(Between(written, "at_80003104:", "loop_80003104:"),
              testing::HasSubstr("!TakeField(s.cr, s.xer, 7, left7, right7)"));
  EXPECT_THAT(Between(written, "// 80003108 bcx", "// 8000310c"), testing::HasSubstr("left7"));
  EXPECT_THAT(Between(written, "// 80003114 cmp", "// 80003118 addi"),
              testing::HasSubstr("left7 = r3, right7 = r4;"))
      << "no place takes the field in the registers, so the comparison copies them at once";
}

// A counted loop whose rounds leave a field alone and are plain computation takes it unbuilt from
// the way in, held where the jump table brings it built, so that the way in need not build it, and
// the test after the loop compares the operands where they are held. A round that calls, or whose
// access has a slow path that would carry the operands, has its way in build the field, as before.
TEST(ChunkGenPasses, ALoopThatLeavesAFieldAloneTakesItUnbuiltFromTheWayIn)
{
  // 0: cmplw cr0; 1: mtctr; 2: the loop's head; 3: bdnz 2; 4: beq 6; 5: addi; 6: blr; 7: blr
  const auto written_with = [](u32 round) {
    const Analysed chunk(
        {Cmplw(0, 3, 4), Mtctr(6), round, Bdnz(-1), Beq(2), Addi(5, 5, 2), BLR, BLR});
    EXPECT_NE(chunk.At(2).loop_end, 0u);
    const std::string written = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    const size_t head = written.find("loop_80003108:");
    const size_t way_in = written.rfind("// 80003104 mtspr", head);
    EXPECT_NE(head, std::string::npos);
    EXPECT_NE(way_in, std::string::npos);
    return std::pair(written.substr(way_in, head - way_in), written.substr(head));
  };
  const auto [held_way_in, held_rounds] = written_with(Addi(5, 5, 1));
  EXPECT_THAT(held_way_in, testing::HasSubstr("held0 = true;"));
  EXPECT_THAT(held_way_in, testing::Not(testing::HasSubstr("Compare<u32>(")));
  EXPECT_THAT(held_rounds, testing::HasSubstr("held0 && u32(left0) == u32(right0)"));

  const struct
  {
    const char* name;
    u32 round;
  } refusing[] = {{"a call to 7", Bl(5)}, {"a load", Lwz(5, 4, 0)}};
  for (const auto& [name, round] : refusing)
  {
    const auto [way_in, rounds] = written_with(round);
    EXPECT_THAT(way_in, testing::HasSubstr("Compare<u32>(")) << name;
    EXPECT_THAT(rounds, testing::Not(testing::HasSubstr("held0 && u32(left0) == u32(right0)")))
        << name;
  }
}

// Inside a kernel's round, a loop with no loop inside whose accesses the test at its head covers
// takes a field that its round leaves alone unbuilt from the way in too: the copy past the test
// has no slow path, and the way in need not build it each time the kernel's round comes to the
// loop. An access that the test leaves out keeps its slow path there, and the way in builds it.
TEST(ChunkGenPasses, AKernelsInnerLoopThatTheTestCoversTakesAFieldUnbuiltFromTheWayIn)
{
  // 0: mr r4, r3; 1: cmpwi r9, 0; 2: mtctr r5; 3: lwz r7, 0(r4) (the inner head); then what
  // `more` adds; stw r7, 0(r6); addi r4; addi r6; bdnz 3; eight adds of r7; cmpwi r8, 0; bne 0;
  // blr.
  const auto written_with = [](std::vector<u32> more) {
    const int inner = int(more.size()) + 5;
    const Analysed chunk(Join({{Mr(4, 3), Cmpwi(0, 9, 0), Mtctr(5), Lwz(7, 4, 0)},
                               more,
                               {Stw(7, 6, 0), Addi(4, 4, 4), Addi(6, 6, 4), Bdnz(-(inner - 1))},
                               Repeat(Add(3, 3, 7), 8),
                               {Cmpwi(0, 8, 0), Bne(-(inner + 12)), BLR}}));
    EXPECT_NE(chunk.At(0).kernel_end, 0u);
    const std::string written = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    return Between(written, "// 80003108 mtspr", "loop_8000310c:");
  };
  const std::string covered = written_with({});
  EXPECT_THAT(covered, testing::HasSubstr("held0 = true;"));
  EXPECT_THAT(covered, testing::Not(testing::HasSubstr("Compare<s32>(")));
  const std::string left_out = written_with({Lwz(10, 7, 0)});
  EXPECT_THAT(left_out, testing::HasSubstr("Compare<s32>("));
}

// heldN stays set at a place where every way in sets it, or passes it on from a place where it
// stays set, the place itself included; a way that clears it, or passes it on from a place where a
// way clears it or that does not take the field, leaves it unknown there.
TEST(ChunkGenPasses, HeldNStaysSetOnlyWhereNoWayInMayClearIt)
{
  constexpr u32 HEAD = CODE, LABEL = CODE + 4, OTHER = CODE + 8;
  const struct
  {
    const char* name;
    std::function<void(HeldFlags&)> note;
    bool is_held;
  } cases[] = {
      {"every way sets it", [](HeldFlags&) {}, true},
      {"a round passes it back to its own head",
       [](HeldFlags& flags) { flags.NotePassed(HEAD, 0, HEAD); }, true},
      {"a way passes it on from a place where it stays set",
       [](HeldFlags& flags) { flags.NotePassed(HEAD, 0, LABEL); }, true},
      {"a way clears it", [](HeldFlags& flags) { flags.NoteCleared(HEAD, 0); }, false},
      {"a way passes it on from a place that a way clears it at",
       [](HeldFlags& flags) {
         flags.NotePassed(HEAD, 0, LABEL);
         flags.NoteCleared(LABEL, 0);
       },
       false},
      {"the clearing comes round through the head",
       [](HeldFlags& flags) {
         flags.NotePassed(LABEL, 0, HEAD);
         flags.NotePassed(HEAD, 0, LABEL);
         flags.NoteCleared(LABEL, 0);
       },
       false},
      {"a way passes on what a place that does not take it found",
       [](HeldFlags& flags) { flags.NotePassed(HEAD, 0, OTHER); }, false},
  };
  for (const auto& [name, note, is_held] : cases)
  {
    HeldFlags flags;
    flags.NoteTaking(HEAD, {0, 1});
    flags.NoteTaking(LABEL, {0});
    flags.NoteTaking(OTHER, {1});
    note(flags);
    flags.Settle();
    const Common::BitSet8 held = is_held ? Common::BitSet8{0, 1} : Common::BitSet8{1};
    EXPECT_EQ(flags.AlwaysHeld(HEAD, {0, 1}), held) << name;
  }
}

// The jump table's way into a loop's head that takes a field held makes operands that give the
// field where every other way in sets heldN, so that the host can drop its test of the condition
// register; where the way from before the loop brings the field built, and so clears heldN, the
// way in only clears it too.
TEST(ChunkGenPasses, TheJumpTableMakesOperandsOfAFieldOnlyWhereNoOtherWayClearsHeldN)
{
  // 0: cmpwi cr0 or mfcr; 1: addi; 2: lwz (the loop's head); 3: cmpwi cr0; 4: bne 2; 5: blr
  const auto way_in_with = [](u32 before) {
    const Analysed chunk({Cmpwi(0, 3, 0), before, Lwz(5, 4, 0), Cmpwi(0, 5, 0), Bne(-2), BLR});
    EXPECT_NE(chunk.At(2).loop_end, 0u);
    return Between(FunctionWriter::WriteChunk(chunk.program, chunk.flow),
                   "at_80003108:", "loop_80003108:");
  };
  const std::string setting = way_in_with(Addi(6, 6, 1));
  EXPECT_THAT(setting, testing::HasSubstr("!TakeField(s.cr, s.xer, 0, left0, right0)"));
  EXPECT_THAT(setting, testing::HasSubstr("held0 = true;"));

  const std::string clearing = way_in_with(Mfcr(6));
  EXPECT_THAT(clearing, testing::Not(testing::HasSubstr("TakeField")));
  EXPECT_THAT(clearing, testing::HasSubstr("held0 = false;"));
}

// Where the chunk resumes a kernel's rounds at a head that takes a field held from them, the way in
// tests that the condition register has the field that the registers of every way back give, or
// makes operands that give it where a way back has written one, so that heldN stays set through
// the rounds; with a field that no comparison gives, it steps to the branch. Where a way back
// brings the field built, or the chunk's own code comes to the head, the way in only clears heldN.
TEST(ChunkGenPasses, AKernelTakesAFieldWhereTheChunkResumesItsRounds)
{
  // 0: addi r6; 1: b 13, or a nop; 2: lwz (the head); 3-12: add r3; 13: cmpwi cr0,r3,0; 14: blt 17;
  // 15: aside; 16: b 2; 17: bne 2; 18: blr
  const auto kernel_with = [](u32 into, u32 aside) {
    return Join({{Addi(6, 6, 1), into, Lwz(5, 4, 0)},
                 Repeat(Add(3, 3, 5), 10),
                 {Cmpwi(0, 3, 0), Blt(3), aside, B(-14), Bne(-15), BLR}});
  };
  const auto way_in_with = [&](u32 into, u32 aside) {
    const Analysed chunk(kernel_with(into, aside));
    EXPECT_NE(chunk.At(2).kernel_end, 0u);
    return Between(FunctionWriter::WriteChunk(chunk.program, chunk.flow),
                   "at_80003108:", "loop_80003108:");
  };
  const u32 over_the_head = B(12);
  const struct
  {
    const char* name;
    u32 aside;
    const char* test;
  } setting[] = {
      {"the registers stand for the field", Addi(7, 7, 1),
       "!HasFieldOf<s32>(s.cr, s.xer, 0, r3, 0x0u)"},
      {"a way back has written r3", Addi(3, 3, 1), "!TakeField(s.cr, s.xer, 0, left0, right0)"},
      {"the ways back compare r3 with others", Cmpwi(0, 3, 5),
       "!TakeFieldAgainst<s32>(s.cr, s.xer, 0, r3, right0)"},
  };
  for (const auto& [name, aside, test] : setting)
  {
    const std::string way_in = way_in_with(over_the_head, aside);
    EXPECT_THAT(way_in, testing::HasSubstr(test)) << name;
    EXPECT_THAT(way_in, testing::HasSubstr("goto step;")) << name;
    EXPECT_THAT(way_in, testing::HasSubstr("held0 = true;")) << name;
  }

  // The way in leaves every way back to say what the head knows, and a field that nothing compares
  // says nothing.
  const Analysed resumed(kernel_with(over_the_head, NOP));
  const Places places = FindPlaces(resumed.flow, {CODE + 8, resumed.At(2).kernel_end}, true);
  EXPECT_THAT(places.resumed, testing::ElementsAre(CODE + 8));
  const FieldOperands operands = FindFieldOperands(resumed.flow, places);
  EXPECT_EQ(operands.Before(CODE + 8)[0], (ComparedRegisters{3, -1, 0, true}));
  EXPECT_FALSE(operands.Before(CODE + 8)[1].IsKnown());

  const struct
  {
    const char* name;
    u32 into;
    u32 aside;
  } clearing[] = {
      {"a way back builds the field", over_the_head, Mfcr(7)},
      {"the chunk falls into the head", NOP, Addi(7, 7, 1)},
  };
  for (const auto& [name, into, aside] : clearing)
  {
    const std::string way_in = way_in_with(into, aside);
    EXPECT_THAT(way_in, testing::Not(testing::HasSubstr("TakeField"))) << name;
    EXPECT_THAT(way_in, testing::Not(testing::HasSubstr("HasFieldOf"))) << name;
    EXPECT_THAT(way_in, testing::HasSubstr("held0 = false;")) << name;
  }
}

TEST(ChunkGenPasses, AShortLoopOfFewRegistersHandsThemFromRoundToRoundInLocals)
{
  const std::vector<u32> adds = {Add(3, 4, 5), Add(6, 7, 8), Add(9, 10, 11), Add(12, 13, 14),
                                 Add(15, 16, 17)};
  const struct
  {
    const char* name;
    std::vector<u32> words;
    // Of each slot up to the return, the head of its round, as an instruction's index, or -1.
    std::vector<int> rounds;
  } cases[] = {
      {"a counted loop",
       {Lwz(5, 4, 0), Add(3, 3, 5), Addi(4, 4, 4), Bdnz(-3), BLR},
       {0, 0, 0, 0, -1}},
      {"the inner loop of two",
       {Addi(3, 3, 1), Add(4, 4, 3), Bne(-1), Bdnz(-3), BLR},
       {-1, 1, 1, -1, -1}},
      {"a loop that calls", {Add(3, 3, 5), Bl(2), Bdnz(-2), BLR}, {-1, -1, -1, -1}},
      {"a loop of fifteen registers", Join({adds, {Bdnz(-5), BLR}}), {-1, -1, -1, -1, -1, -1, -1}},
      {"a kernel's loop", Join({{Lwz(5, 4, 0)}, Repeat(Add(3, 3, 5), 11), {Bdnz(-12), BLR}}),
       std::vector<int>(14, -1)},
  };
  for (const auto& [name, words, rounds] : cases)
  {
    const Analysed chunk(words);
    for (size_t index = 0; index < rounds.size(); ++index)
    {
      const u32 head = rounds[index] < 0 ? 0 : CODE + u32(rounds[index]) * 4;
      EXPECT_EQ(chunk.At(index).round_head, head) << name << ", instruction " << index;
    }
  }
  const Analysed counted({Lwz(5, 4, 0), Add(3, 3, 5), Addi(4, 4, 4), Bdnz(-3), BLR});
  EXPECT_EQ(ClosingBranchOfRound(counted.flow, counted.At(1)), &counted.At(3));
  EXPECT_EQ(ClosingBranchOfRound(counted.flow, counted.At(4)), nullptr);
}

// The residency of a function, with the passes' findings that it keeps.
// A kernel holds back what one round hands to the next, and keeps its count in CTR's local only
// where nothing else in the round touches CTR.
TEST(ChunkGenPasses, AKernelHoldsBackWhatItsRoundsHandOn)
{
  const Analysed counted(Join({{Lwz(5, 4, 0)}, Repeat(Add(3, 3, 5), 11), {Bdnz(-12), BLR}}));
  const ResidencyOf of_kernel(counted.flow, {CODE, counted.At(0).kernel_end}, true);
  const RegisterResidency& kernel = of_kernel.residency;
  EXPECT_EQ(kernel.KernelRegisters(), (Registers{3, 4, 5, CTR}));
  EXPECT_EQ(kernel.HeldBack(), (Registers{3, CTR})) << "each round loads r5 anew";
  EXPECT_EQ(kernel.LoopInputs(counted.At(0)), (Registers{3, 4, CTR}));
  const Slot* const closing = kernel.ClosingBranch();
  ASSERT_EQ(closing, &counted.At(12));
  EXPECT_EQ(kernel.ClosingBranchOf(counted.At(3)), closing);
  EXPECT_TRUE(kernel.CountsRoundsInCTR(*closing));
  EXPECT_TRUE(kernel.HoldsFields());
  EXPECT_FALSE(kernel.HoldsFPSCR());
  EXPECT_EQ(kernel.FloatsHeldBack(), FloatHalves{});

  // The move of the condition register looks at it in the block; the sum takes the FPSCR inline.
  const Analysed floating(Join({{Lfs(4, 5, 0), Fadds(6, 6, 4), Mfcr(7), Stw(7, 5, 4)},
                                Repeat(Add(3, 3, 7), 8),
                                {Bdnz(-12), BLR}}));
  const ResidencyOf of_floating(floating.flow, {CODE, floating.At(0).kernel_end}, true);
  EXPECT_FALSE(of_floating.residency.HoldsFields());
  EXPECT_TRUE(of_floating.residency.HoldsFPSCR());
  EXPECT_EQ(of_floating.residency.FloatsHeldBack(), (FloatHalves{{4, 6}, {4, 6}}));

  // What a kernel that holds the FPSCR puts in the block around an instruction: for its routines
  // and moves, but not for inline arithmetic, loads and stores, or moves of registers alone.
  const Analysed around(
      {Fadds(6, 6, 4), Lfs(4, 5, 0), Stfs(4, 5, 4), Fmr(1, 2), Mffs(3), Mtfsb1(25), BLR});
  std::vector<bool> reached;
  for (size_t index = 0; index < 6; ++index)
    reached.push_back(ReachesFPSCRInBlock(around.At(index)));
  EXPECT_THAT(reached, testing::ElementsAre(false, false, false, false, true, true));

  const ResidencyOf of_chunk(counted.flow, counted.flow.GetRange(), false);
  const RegisterResidency& chunk = of_chunk.residency;
  EXPECT_TRUE(chunk.KernelRegisters().Empty());
  EXPECT_TRUE(chunk.HeldBack().Empty());
  EXPECT_EQ(chunk.ClosingBranch(), nullptr);
  // The straight code after the loop reads only what the return does.
  EXPECT_EQ(chunk.FirstReads(counted.At(13)), Registers{});
  EXPECT_EQ(chunk.FirstReads(counted.At(0)), (Registers{3, 4})) << "up to the branch, but CTR";

  const Analysed moved(
      Join({{Lwz(5, 4, 0), Mtctr(5)}, Repeat(Add(3, 3, 5), 10), {Bdnz(-12), BLR}}));
  const ResidencyOf moving(moved.flow, moved.flow.GetRange(), false);
  EXPECT_FALSE(moving.residency.CountsRoundsInCTR(moved.At(12)));
}

// A loop that GCC has turned round, which the chunk enters past its head: 0: b 2; 1: mr r28, r7
// (the head); 2: lwz r7, 4(r8) (where the chunk comes in); 3 to 12: add r3, r3, r7; 13: mr r6,
// r28; 14: bdnz 1; 15: blr.
std::vector<u32> TurnedLoop()
{
  return Join(
      {{B(2), Mr(28, 7), Lwz(7, 8, 4)}, Repeat(Add(3, 3, 7), 10), {Mr(6, 28), Bdnz(-13), BLR}});
}

// What a round writes and reads past a place where the chunk may come in is in use there, and the
// kernel holds it back as it holds what a round hands to the next; what no place finds live it
// writes through.
TEST(ChunkGenPasses, AKernelHoldsBackWhatIsLiveWhereTheChunkMayComeIntoItsRound)
{
  const Analysed turned(TurnedLoop());
  ASSERT_EQ(turned.At(1).kernel_end, CODE + 15 * 4);
  ASSERT_EQ(KernelEntries(turned.flow, turned.At(1)), (std::vector<u32>{CODE + 4, CODE + 8}));
  const ResidencyOf of_kernel(turned.flow, {CODE + 4, turned.At(1).kernel_end}, true);
  EXPECT_EQ(of_kernel.residency.HeldBack(), (Registers{3, 7, 28, CTR}))
      << "r28 is live where the chunk comes in; r6 nowhere";
}

// The path that falls into a place where the chunk may come in goes on counting its cycles, which
// the jump table's way in gives back to the budget; a place that a branch reaches takes nothing.
TEST(ChunkGenPasses, APathGoesOnCountingIntoAPlaceThatOnlyItFallsInto)
{
  const Analysed turned(TurnedLoop());
  const StaticRecompRange scope{CODE + 4, turned.At(1).kernel_end};
  const Paths kernel = PathsOf(turned.flow, scope, true);
  const u32 head = turned.At(1).cycles;
  EXPECT_EQ(kernel.CyclesBroughtTo(turned.At(2)), head);
  EXPECT_EQ(kernel.CyclesThrough(turned.At(2)), head + turned.At(2).cycles);
  EXPECT_EQ(kernel.CyclesBroughtTo(turned.At(1)), 0u) << "the head, where the round comes back";

  // The chunk calls the kernel at both places, with nothing uncounted.
  const Paths chunk = PathsOf(turned.flow, turned.flow.GetRange(), false);
  EXPECT_EQ(chunk.CyclesBroughtTo(turned.At(2)), 0u);

  // Where the round also branches to that place (2: beq 3), its path begins there anew.
  const Analysed branched(Join({{B(3), Mr(28, 7), Beq(1), Lwz(7, 8, 4)},
                                Repeat(Add(3, 3, 7), 10),
                                {Mr(6, 28), Bdnz(-14), BLR}}));
  ASSERT_EQ(branched.At(1).kernel_end, CODE + 16 * 4);
  const Paths looping = PathsOf(branched.flow, {CODE + 4, branched.At(1).kernel_end}, true);
  EXPECT_EQ(looping.CyclesBroughtTo(branched.At(3)), 0u);
  EXPECT_EQ(looping.CyclesThrough(branched.At(3)), branched.At(3).cycles);

  // A call comes back to the place after it, having counted what it spent: 0: cmpwi; 1: bgtl to
  // another chunk; 2: add (where it comes back); 3: blr
  const Analysed calling({Cmpwi(0, 3, 0), BranchConditional(12, 1, 0x1000) | 1, Add(3, 3, 4), BLR});
  ASSERT_TRUE(calling.At(2).is_entry);
  const Paths called = PathsOf(calling.flow, calling.flow.GetRange(), false);
  EXPECT_EQ(called.CyclesBroughtTo(calling.At(2)), 0u);
}

// A write goes to the state block only where somebody may look before the register is written
// again; the slow path of an access on the way stores it itself.
TEST(ChunkGenPasses, AWriteGoesToTheBlockOnlyWhereSomethingLooksBeforeTheNextOne)
{
  const struct
  {
    const char* name;
    std::vector<u32> words;
    Sight sight;
  } cases[] = {
      {"written again at once", {Add(3, 3, 4), Add(3, 3, 5), BLR}, Sight::None},
      {"a load on the way", {Add(3, 3, 4), Lwz(5, 6, 0), Add(3, 3, 5), BLR}, Sight::SlowPaths},
      {"a return on the way", {Add(3, 3, 4), BLR}, Sight::StateBlock},
      {"a routine on the way", {Add(3, 3, 4), Dcbz(6, 7), Add(3, 3, 5), BLR}, Sight::StateBlock},
      // Where the code no longer reads it, only slow paths close to its last use hold it.
      {"a load into it next", {Add(3, 3, 4), Lwz(3, 6, 0), BLR}, Sight::SlowPaths},
      {"a load into it two past its last read",
       {Add(3, 3, 4), Add(5, 3, 3), Add(7, 7, 7), Lwz(3, 6, 0), BLR},
       Sight::SlowPaths},
      {"a load into it far past its last use",
       {Add(3, 3, 4), Lwz(5, 6, 0), Add(7, 7, 7), Add(8, 8, 8), Lwz(3, 6, 4), BLR},
       Sight::StateBlock},
      // A constant costs the host no register to hold for them.
      {"a constant, far past",
       {Addi(3, 0, 9), Lwz(5, 6, 0), Add(7, 7, 7), Add(8, 8, 8), Lwz(3, 6, 4), BLR},
       Sight::SlowPaths},
      {"the sum of a register and a constant, far past",
       {Addi(3, 4, 9), Lwz(5, 6, 0), Add(7, 7, 7), Add(8, 8, 8), Lwz(3, 6, 4), BLR},
       Sight::StateBlock},
  };
  for (const auto& [name, words, sight] : cases)
  {
    const Analysed chunk(words);
    const ResidencyOf of(chunk.flow, chunk.flow.GetRange(), false);
    EXPECT_EQ(of.residency.SightOfWrite(chunk.At(0), 3, {}), sight) << name;
  }

  // In a kernel's copy that tests each run of accesses once, only the run's first access may leave
  // the window; in the copy that tests each access, any may; past a counted loop's test, none.
  const std::vector<u32> round = {Lfs(4, 5, 0), Lfs(7, 5, 4), Fadds(6, 4, 7), Stfs(6, 5, 8),
                                  Addi(5, 5, 12)};
  const Analysed kernel(Join({round, Repeat(Add(3, 3, 3), 7), {Bdnz(-12), BLR}}));
  ASSERT_NE(kernel.At(0).kernel_end, 0u);
  const ResidencyOf of(kernel.flow, {CODE, kernel.At(0).kernel_end}, true);
  ASSERT_TRUE(of.window.Covers(CODE + 4));
  const struct
  {
    const char* name;
    CopyTests copy;
    Sight later;
    WindowPassage passage;
  } copies[] = {
      {"the first copy", {true, false}, Sight::None, WindowPassage::ThroughRunTest},
      {"the copy that tests each access", {false, false}, Sight::SlowPaths, WindowPassage::OwnTest},
      {"the hoisted copy", {true, true}, Sight::None, WindowPassage::PastLoopTest},
  };
  for (const auto& [name, copy, later, passage] : copies)
  {
    EXPECT_EQ(of.residency.SightAt(kernel.At(0), copy), Sight::StateBlock) << "the loop's head";
    EXPECT_EQ(of.residency.SightAt(kernel.At(1), copy), later) << name;
    EXPECT_EQ(of.residency.SightAt(kernel.At(3), copy), later) << name;
    EXPECT_EQ(PassageOf(kernel.At(1), copy, of.runs, of.window), passage) << name;
  }
}

// What the first copy of a chunk or a kernel leaves to the slow paths, found from the passes
// before it.
struct UnstoredOf
{
  explicit UnstoredOf(const ChunkFlow& flow) : UnstoredOf(flow, flow.GetRange(), false) {}
  UnstoredOf(const ChunkFlow& flow, StaticRecompRange scope, bool is_kernel)
      : of(flow, scope, is_kernel), paths(FindPaths(flow, of.places, of.residency)),
        float_runs(FindFloatRunsOfCopies(
                       flow.GetSlots(scope),
                       [this](const Slot& slot) { return of.places.IsLabel(slot); }, of.runs,
                       of.window)
                       .first),
        unstored(FindUnstored(flow, of.places, of.residency, paths, {},
                              {!of.runs.places.empty(), false}, float_runs, {}))
  {
  }
  const ResidencyOf of;
  const Paths paths;
  const std::map<u32, FloatRun> float_runs;
  const Unstored unstored;
};

// A write that only the slow paths of the accesses ahead may see is left to them, which store it
// themselves, until the register is written again or something else looks.
TEST(ChunkGenPasses, AWriteThatOnlySlowPathsSeeIsLeftToThemUntilSomethingElseLooks)
{
  // 0: add r3; 1: lwz r5; 2: add r3; 3: blr
  const Analysed loads({Add(3, 3, 4), Lwz(5, 6, 0), Add(3, 3, 5), BLR});
  const Unstored& past_load = UnstoredOf(loads.flow).unstored;
  EXPECT_FALSE(past_load.StoredAtOnce(loads.At(0))[3]);
  EXPECT_EQ(past_load.Before(loads.At(1)), Registers{3}) << "the load's slow path stores it";
  // The way out looks at the last sum, which goes to the block at once.
  EXPECT_TRUE(past_load.StoredAtOnce(loads.At(2))[3]);
  EXPECT_EQ(past_load.After(loads.At(2)), Registers{});

  // A load that writes the register over just after stores the old value on its slow path.
  const Analysed over({Add(3, 3, 4), Lwz(3, 6, 0), BLR});
  const Unstored& past_overwrite = UnstoredOf(over.flow).unstored;
  EXPECT_FALSE(past_overwrite.StoredAtOnce(over.At(0))[3]);
  EXPECT_EQ(past_overwrite.Before(over.At(1)), Registers{3});

  // A routine on the way finds its registers in the block.
  const Analysed routine({Add(3, 3, 4), Dcbz(6, 7), Add(3, 3, 5), BLR});
  const Unstored& past_routine = UnstoredOf(routine.flow).unstored;
  EXPECT_TRUE(past_routine.StoredAtOnce(routine.At(0))[3]);
  EXPECT_EQ(past_routine.After(routine.At(0)), Registers{});

  // A kernel holds back the sum that its rounds hand on, and leaves none of it to the slow paths;
  // the word that each round loads anew is left to the next round's load.
  const Analysed counted(Join({{Lwz(5, 4, 0)}, Repeat(Add(3, 3, 5), 11), {Bdnz(-12), BLR}}));
  const UnstoredOf kernel(counted.flow, {CODE, counted.At(0).kernel_end}, true);
  ASSERT_EQ(kernel.of.residency.HeldBack(), (Registers{3, CTR}));
  for (size_t index = 1; index < 12; ++index)
  {
    EXPECT_FALSE(kernel.unstored.StoredAtOnce(counted.At(index))[3]) << index;
    EXPECT_EQ(kernel.unstored.After(counted.At(index)), Registers{5}) << index;
  }
  EXPECT_FALSE(kernel.unstored.StoredAtOnce(counted.At(12))[CTR]);
}

// A kernel's round that writes a register last and no longer reads it, where only a slow path
// after its last use looks before the next round writes it again, holds it to the end of the
// round for that slow path and the ways out, while it carries few registers across its branch
// back; where anything else looks, or the round carries many, the write goes to the block at once.
TEST(ChunkGenPasses, AKernelsRoundHoldsWhatItWritesLastForItsSlowPathsAndWaysOut)
{
  // 0: add r6, r3, r3; 1: add r3, r3, r6 (r6's last use); 2: something; 3: lwz r5, 0(r4) (a slow
  // path after it); 4: add r3, r3, r5; 5: addi r4; then adds of the registers that the round
  // carries; bdnz 0; blr.
  const auto kernel = [](u32 between, std::vector<u32> carried) {
    return Join({{Add(6, 3, 3), Add(3, 3, 6), between, Lwz(5, 4, 0), Add(3, 3, 5), Addi(4, 4, 4)},
                 carried,
                 {Bdnz(-6 - int(carried.size())), BLR}});
  };
  std::vector<u32> few(6, Add(3, 3, 3));
  std::vector<u32> ten;
  for (int index = 20; index < 30; ++index)
    ten.push_back(Add(3, 3, index));
  const struct
  {
    const char* name;
    std::vector<u32> words;
    bool is_left;
  } cases[] = {
      {"a slow path alone looks", kernel(Add(7, 7, 7), few), true},
      {"a routine looks", kernel(Dcbst(8, 9), few), false},
      {"the round carries ten registers", kernel(Add(7, 7, 7), ten), false},
  };
  for (const auto& [name, words, is_left] : cases)
  {
    const Analysed analysed(words);
    ASSERT_NE(analysed.At(0).kernel_end, 0u) << name;
    const UnstoredOf of(analysed.flow, {CODE, analysed.At(0).kernel_end}, true);
    const RegisterResidency& residency = of.of.residency;
    EXPECT_FALSE(residency.HeldBack()[6]) << name;
    EXPECT_EQ(residency.SightOfWrite(analysed.At(0), 6, {true, false}),
              is_left ? Sight::SlowPaths : Sight::StateBlock)
        << name;
    EXPECT_EQ(of.unstored.StoredAtOnce(analysed.At(0))[6], !is_left) << name;
    EXPECT_EQ(residency.LeftAt(analysed.At(0))[6], is_left) << name;
    EXPECT_EQ(of.unstored.Before(analysed.At(3))[6], is_left) << name << ": the load's slow path";
    const Slot& closing = *residency.ClosingBranch();
    EXPECT_EQ(of.unstored.AtJump(closing)[6], is_left) << name << ": the ways out";
  }

  // What is live at the head of an inner loop, where the jump table may come in, counts too.
  // 0: add r6; 1: add r3, r3, r6; 2 to 13: an inner loop that reads the ten; 14: add r6; 15: add
  // r3, r3, r6; 16: lwz r5; 17: add r3, r3, r5; 18: addi r4; 19: bdnz 0; 20: blr.
  const Analysed nested(Join({{Add(6, 3, 3), Add(3, 3, 6)},
                              ten,
                              {Cmpwi(0, 3, 0), Bne(-11), Add(6, 3, 3), Add(3, 3, 6), Lwz(5, 4, 0),
                               Add(3, 3, 5), Addi(4, 4, 4), Bdnz(-19), BLR}}));
  ASSERT_TRUE(nested.At(2).is_entry);
  const ResidencyOf of_nested(nested.flow, {CODE, nested.At(0).kernel_end}, true);
  EXPECT_EQ(of_nested.residency.LoopInputs(nested.At(0)), Registers{3}) << "up to the inner head";
  EXPECT_EQ(of_nested.residency.SightOfWrite(nested.At(14), 6, {true, false}), Sight::StateBlock);

  // With room for one more, the round holds the register that is in use the longest anyway: r7,
  // written first and read last, rather than r5 or r6, each read just after its write.
  // 0: add r7; 1: add r6; 2: add r3, r3, r6; 3: lwz r5, 0(r4); 4: add r3, r3, r5; 5: addi r4; the
  // adds of r20 to r25; 12: add r3, r3, r7; 13: lwz r8, 0(r9); 14: bdnz 0; 15: blr.
  const Analysed two(
      Join({{Add(7, 3, 3), Add(6, 3, 3), Add(3, 3, 6), Lwz(5, 4, 0), Add(3, 3, 5), Addi(4, 4, 4)},
            std::vector<u32>(ten.begin(), ten.begin() + 6),
            {Add(3, 3, 7), Lwz(8, 9, 0), Bdnz(-14), BLR}}));
  ASSERT_NE(two.At(0).kernel_end, 0u);
  const ResidencyOf of(two.flow, {CODE, two.At(0).kernel_end}, true);
  const Slot& head = two.At(0);
  ASSERT_EQ(of.residency.LoopInputs(head), (Registers{3, 4, 9, 20, 21, 22, 23, 24, 25, CTR}));
  EXPECT_EQ(of.residency.LeftAt(head) & (Registers{5, 6, 7}), Registers{7});
}

// A loop that GCC has turned round, which the chunk enters at a place inside its round: the copy
// that the head makes is left unstored past that place, which takes it in its local, and the way
// out stores it. A loop of too many registers for a round writes it through.
TEST(ChunkGenPasses, APlaceInsideARoundTakesWhatTheRoundLeavesToTheNext)
{
  // 0: cmpwi; 1: bne 5; 2: blr; 3: mr r7, r9 (the head); 4: lwz r9, 0(r9); 5: lwz r10, 4(r9) (the
  // place); then the adds; a cmpwi; blt 3; stw r5, 0(r7); blr.
  const std::vector<u32> few = {};
  const std::vector<u32> many = {Add(11, 12, 13), Add(14, 15, 16), Add(17, 18, 19),
                                 Add(20, 21, 22)};
  for (const bool is_round : {true, false})
  {
    const std::vector<u32>& adds = is_round ? few : many;
    const Analysed chunk(
        Join({{Cmpwi(0, 4, 0), Bne(4), BLR, Mr(7, 9), Lwz(9, 9, 0), Lwz(10, 9, 4)},
              adds,
              {Cmpwi(0, 10, 100), Blt(-4 - int(adds.size())), Stw(5, 7, 0), BLR}}));
    const std::string_view name = is_round ? "a round" : "a loop of too many registers";
    ASSERT_EQ(chunk.At(5).round_head, is_round ? CODE + 12 : 0u) << name;
    const UnstoredOf of(chunk.flow);
    EXPECT_EQ(of.unstored.StoredAtOnce(chunk.At(3))[7], !is_round) << name;
    EXPECT_EQ(of.of.residency.KeptAt(chunk.At(5))[7], is_round) << name;
    const Slot& closing = chunk.At(7 + adds.size());
    EXPECT_EQ(of.unstored.AtJump(closing)[7], is_round) << name << ": the branch back leaves it";
  }
}

// The branch that closes a round of a chunk's short loop leaves the count in CTR's local to the
// next round, and stores on the way on all that the place past the loop does not keep.
TEST(ChunkGenPasses, AShortLoopLeavesItsCountToTheNextRoundWhereNothingElseTouchesCTR)
{
  // 0: lwz r5; 1: add r3; 2: addi r4; 3: bdnz 0; 4: blr
  const Analysed counted({Lwz(5, 4, 0), Add(3, 3, 5), Addi(4, 4, 4), Bdnz(-3), BLR});
  const Unstored& closing = UnstoredOf(counted.flow).unstored;
  EXPECT_FALSE(closing.StoredAtOnce(counted.At(3))[CTR]);
  EXPECT_TRUE(closing.AtJump(counted.At(3))[CTR]);
  EXPECT_EQ(closing.After(counted.At(3)), Registers{}) << "the return looks at them all";

  // A round that moves CTR itself finds its count in the block.
  const Analysed moved({Lwz(5, 4, 0), Mtctr(5), Add(3, 3, 5), Bdnz(-3), BLR});
  const Unstored& moving = UnstoredOf(moved.flow).unstored;
  EXPECT_TRUE(moving.StoredAtOnce(moved.At(3))[CTR]);
  EXPECT_FALSE(moving.AtJump(moved.At(3))[CTR]);

  // A search bounded by a count, which GCC turns round and enters past its head: 0: mtctr r9;
  // 1: cmpwi; 2: blt 6; 3: blr; 4: add r10 (the head); 5: bdz 9; 6: lbzu r9; 7: cmpwi; 8: bne 4;
  // 9: blr. The way out of its middle counts the rounds down, and the count stays in its local
  // from one round to the next; where the round also moves CTR, it goes to the block at once.
  for (const bool moves : {false, true})
  {
    const Analysed search({Mtctr(9), Cmpwi(0, 4, 0), Blt(4), BLR, Add(10, 9, 5), Bdz(4),
                           Lbzu(9, 8, 1), moves ? Mtctr(9) : Cmpwi(0, 9, 127), Bne(-4), BLR});
    const UnstoredOf of(search.flow);
    const Slot& closing = search.At(8);
    ASSERT_EQ(of.of.residency.ClosingBranchOf(search.At(5)), &closing);
    const std::string_view name = moves ? "a round that moves CTR" : "a search";
    EXPECT_EQ(of.of.residency.CountsRoundsInCTR(closing), !moves) << name;
    EXPECT_EQ(of.unstored.StoredAtOnce(search.At(5))[CTR], moves) << name;
    EXPECT_EQ(of.unstored.AtJump(search.At(5))[CTR], !moves) << name << ": the way out stores it";
    EXPECT_EQ(of.of.residency.KeptAt(search.At(6))[CTR], !moves)
        << name << ": the place inside the round takes it in its local";
    EXPECT_EQ(of.unstored.AtJump(closing)[CTR], !moves) << name;
    EXPECT_FALSE(of.unstored.After(closing)[CTR]) << name << ": the return looks at it";
  }
}

// The integer instruction inside a run of arithmetic is written before the run's arithmetic, and so
// owes the block only what the run has found owed where it starts; outside the run the code owes
// what the address order has left, here the product of f1 that only the load's slow path sees
// before the sum reads it and the last product writes it again.
TEST(ChunkGenPasses, AMemberOfARunOwesTheBlockWhatTheRunsWritesBeforeItInTheWritersOrderLeave)
{
  // 0: fmuls f1; 1: add (in the run); 2: fmuls f4; 3: lwz; 4: fadds f5, f1; 5: fmuls f1; 6: blr
  const Analysed chunk({Fmuls(1, 2, 3), Add(5, 5, 5), Fmuls(4, 1, 1), Lwz(6, 7, 0), Fadds(5, 1, 1),
                        Fmuls(1, 4, 4), BLR});
  const UnstoredOf of(chunk.flow);
  ASSERT_TRUE(of.float_runs.contains(CODE));
  ASSERT_EQ(of.float_runs.at(CODE).end, CODE + 3 * 4);
  const FloatHalves product{{1}, {1}};
  ASSERT_EQ(of.paths.FloatsOwedBefore(chunk.At(1)), product);
  EXPECT_EQ(of.unstored.FloatsOwedBefore(chunk.At(1)), FloatHalves{});
  EXPECT_EQ(of.unstored.FloatsOwedBefore(chunk.At(3)), product);
}

// A place whose code writes a register before it reads it or anything may look at the block makes
// the value that the ways bring there dead: no way in stores it or reads it, and the place holds it
// not.
TEST(ChunkGenPasses, NoWayIntoAPlaceStoresWhatThePlaceWritesFirst)
{
  // 0: addi r4, r3, 1; 1: cmpwi r3, 0; 2: beq 4; 3: addi r6, r6, 1; 4: the place;
  // 5: lwz r7, 0(r4); 6: blr
  const auto with_place = [](u32 place) {
    return std::vector<u32>{Addi(4, 3, 1), Cmpwi(0, 3, 0), Beq(2), Addi(6, 6, 1),
                            place,         Lwz(7, 4, 0),   BLR};
  };
  const struct
  {
    const char* name;
    u32 place;
    Registers written_first;
  } cases[] = {
      {"written first", Addi(4, 6, 2), Registers{4}},
      {"read first", Addi(4, 4, 2), Registers{}},
      {"the old value seen by a load's slow path", Lwz(4, 6, 0), Registers{}},
  };
  for (const auto& [name, place, written_first] : cases)
  {
    const Analysed chunk(with_place(place));
    const UnstoredOf of(chunk.flow);
    const RegisterResidency& residency = of.of.residency;
    EXPECT_EQ(residency.WrittenFirstAt(chunk.At(4)), written_first) << name;
    const bool is_dead = written_first[4];
    // Then neither the branch's way nor the way on past it stores the first sum.
    EXPECT_EQ(residency.SightOfWrite(chunk.At(0), 4, {}) == Sight::None, is_dead) << name;
    EXPECT_EQ(of.unstored.AtJump(chunk.At(2))[4] || of.unstored.StoredAtOnce(chunk.At(0))[4],
              !is_dead)
        << name;
  }

  // In a nest, the inner head writes r4 first and holds it not; the outer head reads it first.
  // 0: add r5, r5, r4; 1: addi r4, r5, 1; 2: addic. r3, r3, -1; 3: bne 1; 4: bdnz 0; 5: blr
  const Analysed nested(
      {Add(5, 5, 4), Addi(4, 5, 1), AddicRecord(3, 3, -1), Bne(-2), Bdnz(-4), BLR});
  ASSERT_TRUE(nested.At(1).held_registers[4]);
  const ResidencyOf nest(nested.flow, nested.flow.GetRange(), false);
  EXPECT_FALSE(nest.residency.KeptAt(nested.At(1))[4]) << "the inner head";
  EXPECT_FALSE(nest.residency.HeldAt(nested.At(1))[4]) << "the inner head";
  EXPECT_TRUE(nest.residency.HeldAt(nested.At(1))[5]) << "the inner head";
  EXPECT_TRUE(nest.residency.KeptAt(nested.At(0))[4]) << "the outer head";
}

// Past a kernel's window test the accesses that the test covers look at nothing, so that a place
// there writes first a register that the first copy's place lets a slow path see: neither the way
// that falls into the place nor the round's way back stores the register, and the copy's ways out
// do. Where an access that the test does not cover looks first, the write goes to the block.
TEST(ChunkGenPasses, AKernelsTestedCopyStoresWhatItsPlacesWriteFirstOnlyOnItsWaysOut)
{
  // 0: b 2; 1: addi r8, r8, 4 (the head); 2: the place where the chunk comes in, then what `ahead`
  // adds; lwz r9, 0(r8); add r3, r3, r9 and r11; bdnz 1; blr.
  const auto turned = [](std::vector<u32> ahead) {
    const int round = int(ahead.size()) + 12;
    return Join({{B(2), Addi(8, 8, 4)},
                 ahead,
                 {Lwz(9, 8, 0)},
                 Repeat(Add(3, 3, 9), 9),
                 {Add(3, 3, 11), Bdnz(-round), BLR}});
  };
  const struct
  {
    const char* name;
    std::vector<u32> words;
    bool is_written_first;
  } cases[] = {
      {"only covered accesses before the write", turned({}), true},
      {"an access off a loaded base before it", turned({Lwz(10, 8, 8), Lwz(11, 10, 0)}), false},
  };
  for (const auto& [name, words, is_written_first] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed analysed(words);
    const StaticRecompRange scope{CODE + 4, analysed.At(1).kernel_end};
    ASSERT_NE(scope.end, 0u);
    const ResidencyOf of(analysed.flow, scope, true);
    ASSERT_FALSE(of.window.bases.empty());
    ASSERT_FALSE(of.residency.HeldBack()[9]);
    const bool tests_runs = !of.runs.places.empty();
    for (const size_t place : {1, 2})
    {
      EXPECT_FALSE(of.residency.WrittenFirstAt(analysed.At(place), {tests_runs, false})[9])
          << "the first copy, at " << place;
      EXPECT_EQ(of.residency.WrittenFirstAt(analysed.At(place), {tests_runs, true})[9],
                is_written_first)
          << "past the test, at " << place;
    }
    const std::string written = FunctionWriter::WriteChunk(analysed.program, analysed.flow);
    const std::string round = Between(written, "hoisted_round_80003104:", "goto hoisted_round_");
    const std::string ways_out = Between(written, "ctr = rounds_aside;", "leave:");
    EXPECT_EQ(round.find("s.gpr[9] = r9") == std::string::npos, is_written_first) << round;
    EXPECT_EQ(ways_out.find("s.gpr[9] = r9;") != std::string::npos, is_written_first) << ways_out;
  }
}

TEST(ChunkGenPasses, ANestOfLoopsHoldsAtItsPlacesWhatItsRoundsHandOn)
{
  const Registers carried{3, 4, CA};
  // 0: addic. r3, r3, -1; 1: beq 3; 2: addi r4, r4, 1; 3: bne 0; 4: blr
  const Analysed counted({AddicRecord(3, 3, -1), Beq(2), Addi(4, 4, 1), Bne(-3), BLR});
  EXPECT_EQ(counted.At(0).held_registers, carried) << "the head";
  EXPECT_EQ(counted.At(3).held_registers, carried) << "a place inside";
  EXPECT_TRUE(counted.At(4).held_registers.Empty()) << "past the loop";
  // An outer loop around it is of the same nest.
  // 0: addi r4, r4, 1; 1: addic. r3, r3, -1; 2: bne 1; 3: bdnz 0; 4: blr
  const Analysed nested({Addi(4, 4, 1), AddicRecord(3, 3, -1), Bne(-1), Bdnz(-3), BLR});
  EXPECT_EQ(nested.At(0).held_registers, carried);
  EXPECT_EQ(nested.At(1).held_registers, carried);

  // A value that each round makes before it reads it is the round's own, and one that the rounds
  // only read stays as the block has it.
  // 0: lwz r5, 0(r6); 1: add r4, r4, r5; 2: addi r3, r3, -1; 3: cmpwi r3, 0; 4: bne 0; 5: blr
  const Analysed summing(
      {Lwz(5, 6, 0), Add(4, 4, 5), Addi(3, 3, -1), Cmpwi(0, 3, 0), Bne(-4), BLR});
  EXPECT_EQ(summing.At(0).held_registers, Registers({3, 4}));
  EXPECT_EQ(summing.At(0).held_inputs, Registers{6});

  // Of twelve that the rounds hand on, the ten that the code names most: r3 and r4 among them.
  // A way out to another function keeps the loop the chunk's.
  // 0-11: addi rN, rN, 1 for r3 to r14; 12: cmpwi r3, 0; 13: add r4, r4, r4; 14: beq elsewhere;
  // 15: bdnz 0; 16: blr
  std::vector<u32> counting;
  for (u32 index = 3; index <= 14; ++index)
    counting.push_back(Addi(index, index, 1));
  const Analysed wide(
      Join({counting, {Cmpwi(0, 3, 0), Add(4, 4, 4), Beq(ELSEWHERE), Bdnz(-15), BLR}}));
  const Registers held = wide.At(0).held_registers;
  EXPECT_EQ(held.Count(), 10u);
  EXPECT_TRUE(held[3] && held[4]);
  EXPECT_FALSE(held[14]);

  const struct
  {
    const char* name;
    std::vector<u32> words;
  } cases[] = {
      {"straight code", {Addi(3, 3, -1), Cmpwi(0, 3, 0), Beq(1), Addi(4, 4, 1), BLR}},
      {"a kernel's loop",
       Join({{AddicRecord(3, 3, -1)}, Repeat(Add(4, 4, 5), 11), {Lwz(5, 4, 0), Bdnz(-13), BLR}})},
  };
  for (const auto& [name, words] : cases)
  {
    const Analysed chunk(words);
    for (const Slot& slot : chunk.flow.GetSlots())
    {
      EXPECT_TRUE(slot.held_registers.Empty()) << name << ", at " << slot.op.address;
      EXPECT_TRUE(slot.held_inputs.Empty()) << name << ", at " << slot.op.address;
    }
  }
}

// A register that a loop reads and never writes is the block's own for every round: the loop's
// head and its inner places read it at their ways in and keep it, beyond the ten that the nest
// holds, and the round takes it from its local where it once read it again.
TEST(ChunkGenPasses, ALoopKeepsInLocalsWhatItReadsAndNeverWrites)
{
  // 0-19: addi rN, rN, 1 twice for r3 to r12 (the outer head); 20: addic. r3, r3, -1 (the inner
  // head); 21: add r4, r4, r4; 22: bne 20; 23: add r5, r5, r20; 24: the case; 25: beq to another
  // function, which keeps the loop the chunk's; 26: bdnz 0; 27: blr
  const auto with_case = [](u32 word) {
    std::vector<u32> counting;
    for (u32 index = 3; index <= 12; ++index)
      counting.push_back(Addi(index, index, 1));
    return Join({counting,
                 counting,
                 {AddicRecord(3, 3, -1), Add(4, 4, 4), Bne(-2), Add(5, 5, 20), word, Beq(ELSEWHERE),
                  Bdnz(-26), BLR}});
  };
  const struct
  {
    const char* name;
    u32 word;
    bool keeps;
  } cases[] = {
      {"read and never written", Cmpwi(0, 6, 0), true},
      {"written in the loop", Addi(20, 6, 0), false},
      {"a loop that calls", Bl(3), false},
  };
  for (const auto& [name, word, keeps] : cases)
  {
    const Analysed chunk(with_case(word));
    ASSERT_FALSE(chunk.At(0).held_registers[20] || chunk.At(0).held_inputs[20]) << name;
    const ResidencyOf of(chunk.flow, chunk.flow.GetRange(), false);
    EXPECT_EQ(of.residency.UnwrittenInputsAround(chunk.At(20))[20], keeps) << name;
    EXPECT_EQ(of.residency.HeldAt(chunk.At(0))[20], keeps) << name << ", the outer head";
    EXPECT_EQ(of.residency.HeldAt(chunk.At(20))[20], keeps) << name << ", the inner head";
    EXPECT_FALSE(of.residency.HeldAt(chunk.At(27))[20]) << name << ", past the loop";
    if (!keeps)
      continue;
    const std::string written = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    const size_t sum = written.find("// 8000315c add");
    ASSERT_NE(sum, std::string::npos) << written;
    const size_t way_back = written.find("goto loop_80003100;", sum);
    ASSERT_NE(way_back, std::string::npos) << written;
    EXPECT_THAT(written.substr(sum, way_back - sum), testing::Not(testing::HasSubstr("s.gpr[20]")))
        << "the round reads r20 from its local, and its way back reads it not";
  }
}

// A callee that neither loops nor runs a kernel hands back what it leaves alone as the call brought
// it, so the call stores and reads again nothing that the nest holds. A callee that loops keeps its
// own registers through its loop, where those of its callers would crowd its slow paths, and a
// kernel finds all in the block: a call to either stores what the nest holds and reads it again.
TEST(ChunkGenPasses, ACallInsideTheChunkKeepsWhatTheNestHoldsThroughACalleeThatDoesNotLoop)
{
  // 0: addi r4; 1, 2: add r4, r4, r3; 3: bl 8; 4: addi r3; 5: cmpwi r3, 0; 6: bne 0; 7: blr
  const std::vector<u32> round = {Addi(4, 4, 1),  Add(4, 4, 3),   Add(4, 4, 3), Bl(5),
                                  Addi(3, 3, -1), Cmpwi(0, 3, 0), Bne(-6),      BLR};
  // 8: addi r5; 9: blr
  const Analysed straight(Join({round, {Addi(5, 5, 1), BLR}}));
  for (const u32 index : {0, 4, 6, 8, 9})
    EXPECT_EQ(straight.At(index).held_registers, Registers({3, 4})) << "at " << index;
  EXPECT_TRUE(straight.At(7).held_registers.Empty()) << "past the nest";

  // A nest that counts with addic. keeps its carry through the callee too.
  // 0: addi r4; 1, 2: add r4, r4, r3; 3: bl 8; 4: addic. r3; 5: addi r6; 6: bne 0; 7: blr;
  // 8: addi r5; 9: blr
  const Analysed counting({Addi(4, 4, 1), Add(4, 4, 3), Add(4, 4, 3), Bl(5), AddicRecord(3, 3, -1),
                           Addi(6, 6, 1), Bne(-6), BLR, Addi(5, 5, 1), BLR});
  for (const u32 index : {0, 4, 8, 9})
    EXPECT_EQ(counting.At(index).held_registers, Registers({3, 4, CA})) << "at " << index;

  const struct
  {
    const char* name;
    std::vector<u32> callee;
  } cases[] = {
      // 8: addi r5; 9: cmpwi r5, 0; 10: bne 8; 11: blr
      {"a callee that loops", {Addi(5, 5, -1), Cmpwi(0, 5, 0), Bne(-2), BLR}},
      // 8: addic. r8; 9-19: add r9, r9, r10; 20: lwz r10, 0(r9); 21: bdnz 8; 22: blr
      {"a callee that runs a kernel",
       Join({{AddicRecord(8, 8, -1)}, Repeat(Add(9, 9, 10), 11), {Lwz(10, 9, 0), Bdnz(-13), BLR}})},
  };
  for (const auto& [name, callee] : cases)
  {
    const Analysed chunk(Join({round, callee}));
    EXPECT_EQ(chunk.At(0).held_registers, Registers({3, 4})) << name << ": the nest holds them";
    for (size_t index = round.size(); index < round.size() + callee.size(); ++index)
    {
      EXPECT_FALSE(chunk.At(index).held_registers[3]) << name << ", at " << index;
      EXPECT_FALSE(chunk.At(index).held_registers[4]) << name << ", at " << index;
    }
  }
}

TEST(ChunkGenPasses, AReturnListsThePlacesAfterTheCallsOfItsFunction)
{
  // 0: bl 4; 1: bl 3; 2: blr; 3: blr (of nothing); 4: addi; 5: blr (the callee's)
  const Analysed chunk({Bl(4), Bl(3), BLR, BLR, Addi(3, 3, 1), BLR});
  EXPECT_EQ(chunk.At(5).target_list, (std::set<u32>{CODE + 4, CODE + 8}));
  // A function that nobody in the chunk calls returns to the dispatcher.
  EXPECT_TRUE(chunk.At(2).target_list.empty());
  EXPECT_TRUE(chunk.At(3).target_list.empty());
}

// A function that the program points to may be the one that a call through a register reaches.
TEST(ChunkGenPasses, AFunctionThatThePointersNameReturnsToThePlacesAfterCallsThroughARegister)
{
  // 0: lis r12, 0x8000; 1: addi r12, r12, the function at 5 or 21; 2: mtctr r12; then bctrl, once
  // or 17 times; then blr; addi (the function); blr
  const auto calling = [](size_t calls) {
    const u32 function = u32(CODE + (4 + calls) * sizeof(u32));
    return Join({{Lis(12, u16(function >> 16)), Addi(12, 12, s16(function & 0xFFFF)), Mtctr(12)},
                 Repeat(BCTRL, calls),
                 {BLR, Addi(4, 4, 1), BLR}});
  };
  const Analysed once(calling(1));
  ASSERT_TRUE(once.program.GetPointedAddresses().contains(CODE + 5 * 4));
  EXPECT_EQ(once.At(6).target_list, (std::set<u32>{CODE + 4 * 4}));
  EXPECT_TRUE(once.At(4).target_list.empty()) << "the caller's own return, which nothing points to";

  // So many calls would make every such return long; they go through the jump table.
  const Analysed often(calling(17));
  ASSERT_TRUE(often.program.GetPointedAddresses().contains(CODE + 21 * 4));
  EXPECT_TRUE(often.At(22).target_list.empty());
}

// A call through a register may reach any function of its chunk that the program points to, and
// none of another chunk.
TEST(ChunkGenPasses, ACallThroughARegisterListsThePointedFunctionsOfItsChunk)
{
  // 0: lis r12; 1: addi r12, r12, the function at 7 or past the chunk; 2: mtctr r12; 3: bctrl;
  // 4: lis r11; 5: addi r11, r11, the function at 9; 6: blr; 7: addi (the function); 8: blr;
  // 9: addi (another); 10: blr
  const auto calling = [](u32 function, size_t gap) {
    constexpr u32 OTHER = CODE + 9 * sizeof(u32);
    return Join({{Lis(12, u16(function >> 16)), Addi(12, 12, s16(function & 0xFFFF)), Mtctr(12),
                  BCTRL, Lis(11, u16(OTHER >> 16)), Addi(11, 11, s16(OTHER & 0xFFFF)), BLR},
                 {Addi(4, 4, 1), BLR, Addi(4, 4, 2), BLR},
                 Repeat(NOP, gap),
                 {Addi(4, 4, 3), BLR}});
  };
  const Analysed near(calling(CODE + 7 * sizeof(u32), 0));
  EXPECT_EQ(near.At(3).target_list, (std::set<u32>{CODE + 7 * 4, CODE + 9 * 4}));

  // A chunk is 16 KiB of code.
  const u32 far = CODE + 0x4000;
  const Analysed apart(calling(far, (far - CODE) / sizeof(u32) - 11));
  ASSERT_TRUE(apart.program.GetPointedAddresses().contains(far));
  ASSERT_FALSE(apart.flow.Contains(far));
  EXPECT_EQ(apart.At(3).target_list, (std::set<u32>{CODE + 9 * 4}));
}

TEST(ChunkGenPasses, AccessesOffOneBaseMakeARunThatOneTestCovers)
{
  const std::vector<u32> kernel = Join({
      {Lwz(5, 4, 8), Lwz(6, 4, -4), Add(7, 4, 8), Stw(5, 4, 12), Lwzx(9, 4, 8), Lwz(10, 7, 4)},
      Repeat(Add(3, 3, 5), 6),
      {Bdnz(-12), BLR},
  });
  const Analysed chunk(kernel);
  const AccessRuns found = FindAccessRuns(chunk.flow, {CODE, chunk.At(0).kernel_end});
  ASSERT_NE(found.At(CODE), nullptr);
  const AccessRun& run = *found.At(CODE);
  EXPECT_EQ(run.base, 4);
  EXPECT_EQ(run.lowest, -4);
  EXPECT_EQ(run.highest, 12);
  EXPECT_TRUE(run.stores);
  EXPECT_EQ(found.At(CODE + 12), &run);
  // The indexed load lies at r7, which holds r4 + r8, with the access off r7.
  ASSERT_NE(found.At(CODE + 16), nullptr);
  EXPECT_EQ(found.At(CODE + 16)->base, 7);
  EXPECT_EQ(found.At(CODE + 20), found.At(CODE + 16));
  EXPECT_EQ(found.places.at(CODE + 20).displacement, 4);

  // An addition of a constant to the base, or an integer update form, moves it by a known amount,
  // which the run follows. Any other write of the base ends the run; an access alone in its run
  // needs no test of its own.
  const struct
  {
    const char* name;
    u32 between;
    std::optional<s32> second_displacement;
  } moves[] = {
      {"an addition of a constant", Addi(4, 4, 16), 16},
      {"an integer update form", Lwzu(7, 4, -8), -8},
      {"an update store", Stwu(7, 4, 24), 24},
      {"a sum of another register and a constant", Addi(4, 5, 16), std::nullopt},
      {"a load into the base", Lwz(4, 4, 0), std::nullopt},
      {"an update form that loads into its base", Lwzu(4, 4, 4), std::nullopt},
      {"an indexed update form", Lwzux(7, 4, 8), std::nullopt},
  };
  for (const auto& [name, between, second_displacement] : moves)
  {
    SCOPED_TRACE(name);
    const Analysed moved(Join({
        {Lwz(5, 4, 0), between, Lwz(6, 4, 0)},
        Repeat(Add(3, 3, 5), 9),
        {Bdnz(-12), BLR},
    }));
    const AccessRuns runs = FindAccessRuns(moved.flow, {CODE, moved.At(0).kernel_end});
    if (!second_displacement)
    {
      EXPECT_EQ(runs.At(CODE + 8), nullptr);
      continue;
    }
    ASSERT_NE(runs.At(CODE), nullptr);
    EXPECT_EQ(runs.At(CODE + 8), runs.At(CODE));
    EXPECT_EQ(runs.places.at(CODE + 8).displacement, *second_displacement);
  }

  // A floating-point update form moves the base by its displacement, and the run follows it, as it
  // does an integer one.
  const Analysed updated(Join({
      {Lfsu(1, 4, 8), Lfs(2, 4, 4), Stfsu(2, 4, 16), Lfs(3, 4, -8), Lwzu(5, 4, 4), Lwz(6, 4, 0)},
      Repeat(Add(3, 3, 5), 6),
      {Bdnz(-12), BLR},
  }));
  const AccessRuns moving = FindAccessRuns(updated.flow, {CODE, updated.At(0).kernel_end});
  ASSERT_NE(moving.At(CODE), nullptr);
  EXPECT_EQ(moving.At(CODE)->base, 4);
  EXPECT_EQ(moving.At(CODE)->lowest, 8);
  EXPECT_EQ(moving.At(CODE)->highest, 28);
  for (const auto& [address, displacement] : {std::pair{CODE, 8},
                                              {CODE + 4, 12},
                                              {CODE + 8, 24},
                                              {CODE + 12, 16},
                                              {CODE + 16, 28},
                                              {CODE + 20, 28}})
  {
    EXPECT_EQ(moving.At(address), moving.At(CODE)) << address;
    EXPECT_EQ(moving.places.at(address).displacement, displacement) << address;
  }
}

TEST(ChunkGenPasses, AChunkTestsARunOffTheStackPointerAtItsFirstAccess)
{
  // 0: stwu r1,-32(r1); 1: stw r31,28(r1); 2: lwz r3,0(r4); 3: lwzx r6,r1,r7; 4: lwz r5,8(r1);
  // 5: blr. The run follows the update of r1, and neither the access off r4 nor the indexed one,
  // which keep their own tests, joins it or ends it.
  const std::vector<u32> frame{Stwu(1, 1, -32), Stw(31, 1, 28), Lwz(3, 4, 0),
                               Lwzx(6, 1, 7),   Lwz(5, 1, 8),   BLR};
  const Analysed chunk(frame);
  const AccessRuns found = FindRunsTestedOnce(chunk.flow, chunk.flow.GetRange(), {});
  ASSERT_EQ(found.runs.size(), 1u);
  const AccessRun& run = found.runs[0];
  EXPECT_EQ(run.base, 1);
  EXPECT_EQ(run.first, CODE);
  EXPECT_EQ(run.lowest, -32);
  EXPECT_EQ(run.highest, -4);
  EXPECT_TRUE(run.stores);
  for (const auto& [index, displacement] : {std::pair{0, -32}, {1, -4}, {4, -24}})
    EXPECT_EQ(found.places.at(CODE + u32(index * 4)).displacement, displacement) << index;
  EXPECT_EQ(found.At(CODE + 8), nullptr);
  EXPECT_EQ(found.At(CODE + 12), nullptr);

  // No run where a loop's test covers one of its accesses, where r1 has a single access, or where
  // something that may end the dispatch divides it.
  const struct
  {
    const char* name;
    std::vector<u32> words;
    std::set<u32> covered;
  } left_alone[] = {
      {"an access that a loop's test covers", frame, {CODE + 16}},
      {"an instruction that the interpreter runs",
       {Lwz(3, 1, 8), Dcbz(3, 4), Lwz(7, 1, 12), BLR},
       {}},
      {"a single access", {Lwz(3, 1, 8), Lwz(5, 4, 0), Lwz(6, 7, 4), BLR}, {}},
  };
  for (const auto& [name, words, covered] : left_alone)
  {
    SCOPED_TRACE(name);
    const Analysed other(words);
    EXPECT_TRUE(FindRunsTestedOnce(other.flow, other.flow.GetRange(), covered).runs.empty());
  }
}

TEST(ChunkGenPasses, AChunkTestsARunOffAnyBaseOnceUnlessTheBaseMayLieOutsideCachedRAM)
{
  const struct
  {
    const char* name;
    std::vector<u32> words;
    // The base of the one run found, or none.
    std::optional<int> base;
  } cases[] = {
      {"a frame pointer", {Stw(3, 31, 8), Lwz(4, 31, 12), BLR}, 31},
      {"a global's high half in the cached segment",
       {Lis(9, 0x8044), Lwz(3, 9, 16), Lwz(4, 9, 20), BLR},
       9},
      {"a device's address that RAM's has replaced",
       {Lis(9, 0xCC00), Lis(9, 0x8044), Lwz(3, 9, 16), Lwz(4, 9, 20), BLR},
       9},
      {"the write-gather pipe", {Lis(9, 0xCC01), Stw(3, 9, -0x8000), Stw(4, 9, -0x8000), BLR}, {}},
      // 0: lis r9,0xCC00; 1: ori r9,r9,0x8000; 2: mr r8,r9; 3: stfs f1,0(r8) (the loop's head);
      // 4: stfs f2,0(r8); 5: bdnz 3. The label ends what the chunk knows in straight code, but not
      // what may reach it.
      {"a device's address through a copy and into a loop",
       {Lis(9, 0xCC00), Ori(9, 9, 0x8000), Mr(8, 9), Stfs(1, 8, 0), Stfs(2, 8, 0), Bdnz(-2), BLR},
       {}},
      // 1: b 3 passes over a write of RAM's address, which the way on from 2 brings to 3.
      {"a device's address along a branch, and RAM's along the way on",
       {Lis(9, 0xCC01), B(2), Lis(9, 0x8044), Stw(3, 9, -0x8000), Stw(4, 9, -0x8000), BLR},
       {}},
      {"a device's base added to an offset",
       {Mulli(3, 3, 20), Addis(3, 3, 0xCC00), Lwz(10, 3, 0x6800), Stw(9, 3, 0x6800), BLR},
       {}},
      {"a global's address made by lis and ori",
       {Lis(9, 0x8044), Ori(9, 9, 0x10), Lwz(3, 9, 0), Lwz(4, 9, 4), BLR},
       9},
      {"a device's high half or-ed into an offset",
       {Oris(9, 3, 0xCC00), Stw(4, 9, 0), Stw(5, 9, 4), BLR},
       {}},
      // 2: b 3 only begins a new run; the update has moved the base within the device's segment.
      {"a device's base that an update form has moved",
       {Lis(9, 0xCC01), Stwu(3, 9, -0x8000), B(1), Stw(4, 9, 0), Stw(5, 9, 4), BLR},
       {}},
      {"an uncached mirror passed on by a sum",
       {Lis(9, 0xC000), Add(8, 9, 3), Lwz(4, 8, 0), Lwz(5, 8, 4), BLR},
       {}},
      {"a base written inside the run", {Lwz(3, 4, 0), Lwz(4, 5, 0), Lwz(6, 4, 4), BLR}, {}},
      // 2: beq 4 leads between the accesses.
      {"a place between the accesses",
       {Lwz(3, 4, 0), Cmpwi(0, 3, 0), Beq(2), Addi(5, 5, 1), Lwz(6, 4, 4), BLR},
       {}},
  };
  for (const auto& [name, words, base] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(words);
    const AccessRuns found = FindRunsTestedOnce(chunk.flow, chunk.flow.GetRange(), {});
    ASSERT_EQ(found.runs.size(), base ? 1u : 0u);
    if (base)
    {
      EXPECT_EQ(found.runs[0].base, *base);
    }
  }
}

// The chunk goes on where a kernel ends, and tests a run that begins there; a run that reaches
// there from inside the kernel is the kernel's, and the chunk's accesses of it keep their own
// tests.
TEST(ChunkGenPasses, AChunkTestsARunThatBeginsWhereAKernelEnds)
{
  // 0: nop; 1-12: the round; 13: bdnz 1; 14: lwz r3,8(r1); 15: lwz r4,12(r1); 16: blr
  const auto after_kernel = [](u32 last_of_round) {
    const Analysed chunk(Join({{NOP},
                               Repeat(Add(6, 6, 5), 11),
                               {last_of_round, Bdnz(-12), Lwz(3, 1, 8), Lwz(4, 1, 12), BLR}}));
    EXPECT_EQ(chunk.At(1).kernel_end, CODE + 14 * sizeof(u32));
    return Between(FunctionWriter::WriteChunk(chunk.program, chunk.flow),
                   "after_80003104:", "// 8000313c");
  };
  EXPECT_THAT(after_kernel(Add(6, 6, 5)),
              testing::HasSubstr("IsRunInWindow<4>(ram_window.loads, r1 + 0x8u)"));
  EXPECT_THAT(after_kernel(Lwz(5, 1, 4)), testing::Not(testing::HasSubstr("IsRunInWindow")));
}

// A loop that the code comes into past its head, as a heap's sift does, reads a word off r8 plus
// four times r9, which the loop's comparison, or the constant before it and the test of r23 against
// zero, puts below r23 on every way there. One test on the way in covers all the rounds, and the
// jump table's way into the head tests what the ways from inside bring there.
//
// 0: cmplwi r23,0; 1: beq 12; 2: li r9,0; 3: b 7; 4: addi r9,r9,1 (the head); 5: cmplw r9,r23;
// 6: bge 12; 7: the filler; 8: slwi r10,r9,2; 9: add r10,r8,r10; 10: lwz r4,16(r10); 11: b 4;
// 12: blr.
std::vector<u32> BoundedWalk(u32 index_before, u32 comparison, u32 branch_out, u32 filler)
{
  return {Cmplwi(0, 23, 0),
          Beq(11),
          index_before,
          B(4),
          Addi(9, 9, 1),
          comparison,
          branch_out,
          filler,
          Rlwinm(10, 9, 2, 0, 29),
          Add(10, 8, 10),
          Lwz(4, 10, 16),
          B(-7),
          BLR};
}

// 0: li r9,0; 1: slwi r10,r9,2 (the head); 2: add r10,r8,r10; 3: the filler; 4: cmplw r9,r23;
// 5: bge 9; 6: lwz r4,16(r10); 7: addi r9,r9,1; 8: b 1; 9: blr. The comparison bounds the address
// made before it from the index, for as long as the index stays in its register.
std::vector<u32> AddressBeforeComparison(u32 filler)
{
  return {Addi(9, 0, 0), Rlwinm(10, 9, 2, 0, 29), Add(10, 8, 10), filler, Cmplw(0, 9, 23),
          Bge(4),        Lwz(4, 10, 16),          Addi(9, 9, 1),  B(-7),  BLR};
}

// The walk of BoundedWalk with its comparison, whose address and access at 8 to 10 are `address`.
std::vector<u32> BoundedWalkThrough(std::array<u32, 3> address)
{
  std::vector<u32> words = BoundedWalk(Addi(9, 0, 0), Cmplw(0, 9, 23), Bge(6), NOP);
  std::ranges::copy(address, words.begin() + 8);
  return words;
}

// 0: cmplwi r23,0; 1: beq 14; 2: li r9,0; 3: b 7; 4: addi r9,r9,1 (the head); 5: cmplw r9,r23;
// 6: bge 14; 7: cmpwi cr1,r4,0; 8: beq cr1,10; 9: addi r9,r9,1; 10: slwi r10,r9,2;
// 11: add r10,r8,r10; 12: lwz r4,16(r10); 13: b 4; 14: blr. The index moves on one way alone
// between the comparison and the access.
std::vector<u32> IndexMovedOnOneWay()
{
  return {Cmplwi(0, 23, 0),
          Beq(13),
          Addi(9, 0, 0),
          B(4),
          Addi(9, 9, 1),
          Cmplw(0, 9, 23),
          Bge(8),
          Cmpwi(1, 4, 0),
          BranchConditional(12, 6, 2),
          Addi(9, 9, 1),
          Rlwinm(10, 9, 2, 0, 29),
          Add(10, 8, 10),
          Lwz(4, 10, 16),
          B(-9),
          BLR};
}

TEST(ChunkGenPasses, ALoopTestsOnceTheSpanOfAnIndexThatItsBranchesBound)
{
  const u32 access = CODE + 10 * sizeof(u32);
  const u32 way_in = CODE + 3 * sizeof(u32);
  const u32 head = CODE + 4 * sizeof(u32);
  {
    const Analysed chunk(BoundedWalk(Addi(9, 0, 0), Cmplw(0, 9, 23), Bge(6), NOP));
    const BoundedIndexes found = FindBoundedIndexes(chunk.flow, chunk.flow.GetRange(), {});
    ASSERT_EQ(found.spans.size(), 1u);
    EXPECT_EQ(found.spans[0], (BoundedSpan{8, 23, 4, 16, 16, false}));
    EXPECT_EQ(found.accesses, (std::map<u32, size_t>{{access, 0}}));
    EXPECT_EQ(found.tests, (std::map<u32, std::vector<size_t>>{{way_in, {0}}}));
    ASSERT_TRUE(found.ways_in.contains(head));
    const FactsAtWayIn& at_head = found.ways_in.at(head);
    EXPECT_EQ(at_head.spans, std::vector<size_t>{0});
    EXPECT_TRUE(std::ranges::any_of(at_head.below, [](const FactsAtWayIn::Below& below) {
      return below.index == 9 && below.bound == 23;
    }));
    // Nothing is known of the loop's accesses where the code comes in elsewhere.
    EXPECT_FALSE(found.ways_in.contains(CODE));

    const std::string text = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    EXPECT_THAT(Between(text, "// 8000310c bx", "// 80003110"),
                testing::HasSubstr("IsBoundedSpanInWindow<16, 0, 4>(ram_window.loads, r8, r23)"));
    EXPECT_THAT(Between(text, "// 80003128 lwz", "// 8000312c"),
                testing::HasSubstr("PlaceInRun{r10, 16}"));
    EXPECT_THAT(Between(text, "case 4:", "\n"), testing::HasSubstr("s.gpr[9] >= s.gpr[23]"));
    EXPECT_THAT(Between(text, "case 4:", "\n"),
                testing::HasSubstr("s.pc = 0x80003110; goto step;"));
  }
  const struct
  {
    const char* name;
    std::vector<u32> words;
  } untouched[] = {
      {"a signed comparison", BoundedWalk(Addi(9, 0, 0), Cmpw(0, 9, 23), Bge(6), NOP)},
      {"the index written past the comparison",
       BoundedWalk(Addi(9, 0, 0), Cmplw(0, 9, 23), Bge(6), Addi(9, 9, 1))},
      {"the bound written in the loop",
       BoundedWalk(Addi(9, 0, 0), Cmplw(0, 9, 23), Bge(6), Addi(23, 23, -1))},
      {"the base written in the loop",
       BoundedWalk(Addi(9, 0, 0), Cmplw(0, 9, 23), Bge(6), Addi(8, 8, 4))},
      {"a way round the comparison", BoundedWalk(Addi(9, 0, 0), Cmplw(0, 9, 23), Bge(1), NOP)},
      {"an index from elsewhere on the way in",
       BoundedWalk(Lwz(9, 3, 0), Cmplw(0, 9, 23), Bge(6), NOP)},
      {"a call in the loop", BoundedWalk(Addi(9, 0, 0), Cmplw(0, 9, 23), Bge(6), Bl(ELSEWHERE))},
      {"the index written after the address", AddressBeforeComparison(Addi(9, 9, 1))},
      {"the index moved on one way to the access", IndexMovedOnOneWay()},
      {"an update form off the base",
       BoundedWalk(Addi(9, 0, 0), Cmplw(0, 9, 23), Bge(6), Lwzu(5, 8, 4))},
  };
  {
    const Analysed chunk(AddressBeforeComparison(NOP));
    const BoundedIndexes found = FindBoundedIndexes(chunk.flow, chunk.flow.GetRange(), {});
    EXPECT_EQ(found.accesses, (std::map<u32, size_t>{{CODE + 6 * sizeof(u32), 0}}));
    EXPECT_EQ(found.tests, (std::map<u32, std::vector<size_t>>{{CODE, {0}}}));
  }
  // The index times four at 8 or times twelve, the access at 9 or 10.
  const u32 scaled = Rlwinm(10, 9, 2, 0, 29);
  const struct
  {
    const char* name;
    std::array<u32, 3> address;
    u32 access;
    BoundedSpan span;
  } covered[] = {
      {"an indexed load with the index second",
       {scaled, Lwzx(4, 8, 10), NOP},
       9,
       {8, 23, 4, 0, 0, false}},
      {"an indexed load with the index first",
       {scaled, Lwzx(4, 10, 8), NOP},
       9,
       {8, 23, 4, 0, 0, false}},
      {"a product with a constant",
       {Mulli(10, 9, 12), Add(10, 8, 10), Lwz(4, 10, 16)},
       10,
       {8, 23, 12, 16, 16, false}},
      {"a store below the base",
       {scaled, Add(10, 8, 10), Stw(4, 10, -8)},
       10,
       {8, 23, 4, -8, -8, true}},
  };
  for (const auto& [name, address, access, span] : covered)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(BoundedWalkThrough(address));
    const BoundedIndexes found = FindBoundedIndexes(chunk.flow, chunk.flow.GetRange(), {});
    EXPECT_EQ(found.spans, std::vector<BoundedSpan>{span});
    EXPECT_EQ(found.accesses, (std::map<u32, size_t>{{CODE + access * sizeof(u32), 0}}));
  }
  for (const auto& [name, words] : untouched)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(words);
    const BoundedIndexes found = FindBoundedIndexes(chunk.flow, chunk.flow.GetRange(), {});
    EXPECT_TRUE(found.accesses.empty());
    EXPECT_TRUE(found.tests.empty());
    EXPECT_TRUE(found.ways_in.empty());
  }
}

// 0: addi r27,r1,8; 1: li r9,0; 2: lwzx r5,r4,r9 (the head); 3: the mask into r7; 4: cmpw r9,r8;
// 5: bne 8; 6: lwz r27,16(r1); 7: blr; 8: lwzx r6,r27,r7; 9: stwx r9,r27,r7; 10: the step;
// 11: b 2; 12: the end. A table's slot that a mask picks, with the function's way out, which
// restores the table's register, laid out inside the loop.
std::vector<u32> MaskedLookup(u32 mask, u32 step, std::vector<u32> end = {BLR})
{
  return Join({{Addi(27, 1, 8), Addi(9, 0, 0), Lwzx(5, 4, 9), mask, Cmpw(0, 9, 8), Bne(3),
                Lwz(27, 1, 16), BLR, Lwzx(6, 27, 7), Stwx(9, 27, 7), step, B(-9)},
               end});
}

TEST(ChunkGenPasses, ALoopTestsOnceTheSpanOfATableSlotThatAMaskPicks)
{
  const u32 head = CODE + 2 * sizeof(u32);
  {
    const Analysed chunk(MaskedLookup(Rlwinm(7, 5, 2, 20, 29), Addi(9, 9, 4)));
    const BoundedIndexes found = FindBoundedIndexes(chunk.flow, chunk.flow.GetRange(), {});
    ASSERT_EQ(found.spans.size(), 1u);
    EXPECT_EQ(found.spans[0], (BoundedSpan{27, BoundedSpan::NO_BOUND, 1, 0, 0, true, 0xFFD}));
    EXPECT_EQ(found.accesses,
              (std::map<u32, size_t>{{CODE + 8 * sizeof(u32), 0}, {CODE + 9 * sizeof(u32), 0}}));
    EXPECT_EQ(found.tests, (std::map<u32, std::vector<size_t>>{{CODE + sizeof(u32), {0}}}));
    ASSERT_TRUE(found.ways_in.contains(head));
    EXPECT_EQ(found.ways_in.at(head).spans, std::vector<size_t>{0});
    // The mask's bound is not taken from the state block.
    EXPECT_TRUE(found.ways_in.at(head).scaled.empty());

    const std::string text = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    EXPECT_THAT(
        Between(text, "// 80003104 addi", "// 80003108"),
        testing::HasSubstr("IsBoundedSpanInWindow<0, 0, 1>(ram_window.stores, r27, 0xffdu)"));
    EXPECT_THAT(Between(text, "// 80003120 lwzx", "// 80003124"),
                testing::HasSubstr("PlaceInRun{ea, 0}"));
    EXPECT_THAT(Between(text, "// 80003124 stwx", "// 80003128"),
                testing::HasSubstr("PlaceInRun{ea, 0}"));
    EXPECT_THAT(Between(text, "case 2:", "\n"),
                testing::HasSubstr("IsBoundedSpanInWindow<0, 0, 1>(ram_window.stores, s.gpr[27], "
                                   "0xffdu)) { s.pc = 0x80003108; goto step; }"));
  }
  const struct
  {
    const char* name;
    std::vector<u32> words;
  } untouched[] = {
      {"the table's register written in a round",
       MaskedLookup(Rlwinm(7, 5, 2, 20, 29), Addi(27, 27, 4))},
      {"a mask too wide to bound a span", MaskedLookup(Rlwinm(7, 5, 2, 4, 29), Addi(9, 9, 4))},
      {"a shift that no mask bounds", MaskedLookup(Rlwinm(7, 5, 2, 0, 29), Addi(9, 9, 4))},
      {"a call in the loop", MaskedLookup(Rlwinm(7, 5, 2, 20, 29), Bl(ELSEWHERE))},
      // As an interpreter's loop over its instructions would test the span at each of them.
      {"a loop around it that calls",
       MaskedLookup(Rlwinm(7, 5, 2, 20, 29), Addi(9, 9, 4), {Bl(ELSEWHERE), B(-12), BLR})},
  };
  for (const auto& [name, words] : untouched)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(words);
    const BoundedIndexes found = FindBoundedIndexes(chunk.flow, chunk.flow.GetRange(), {});
    EXPECT_TRUE(found.accesses.empty());
    EXPECT_TRUE(found.tests.empty());
  }
}

// A heap's push, which the code comes into past its head: the slot at r5 takes its parent's word,
// at r4 plus four times (r5 - 1) / 2, while the parent is greater than r6. Nothing compares the
// index with the bound: r9 is one more than r5, the index is above zero on every way into the
// loop, and a subtraction of one and a shift right keep it below r9.
//
// 0: the increment; 1: the test of r5; 2: bne 5; 3: b 15; 4: stwx r10,r4,r11 (the head);
// 5: addi r7,r5,-1; 6: the parent's offset; 7: slwi r11,r5,2; 8: lwzx r10,r4,r8; 9: cmplw r6,r10;
// 10: bge 15; 11: the filler; 12: the halving; 13: cmpwi r5,0; 14: bne 4; 15: blr.
struct HeapPush
{
  u32 increment = Addi(9, 5, 1);
  u32 test = Cmpwi(0, 5, 0);
  u32 parent = Rlwinm(8, 7, 1, 0, 29);
  u32 halving = Rlwinm(5, 7, 31, 1, 31);
  u32 filler = NOP;

  std::vector<u32> Words() const
  {
    return {increment,       test,
            Bne(3),          B(12),
            Stwx(10, 4, 11), Addi(7, 5, -1),
            parent,          Rlwinm(11, 5, 2, 0, 29),
            Lwzx(10, 4, 8),  Cmplw(0, 6, 10),
            Bge(5),          filler,
            halving,         Cmpwi(0, 5, 0),
            Bne(-10),        BLR};
  }
};

TEST(ChunkGenPasses, AnIndexThatFallsFromBelowAnIncrementStaysBelowIt)
{
  const u32 store = CODE + 4 * sizeof(u32);
  const u32 load = CODE + 8 * sizeof(u32);
  {
    const Analysed chunk(HeapPush{}.Words());
    const BoundedIndexes found = FindBoundedIndexes(chunk.flow, chunk.flow.GetRange(), {});
    // The load's index is below r5 too, which the loop writes: the span takes r9.
    ASSERT_EQ(found.spans.size(), 1u);
    EXPECT_EQ(found.spans[0], (BoundedSpan{4, 9, 4, 0, 0, true}));
    EXPECT_EQ(found.accesses, (std::map<u32, size_t>{{store, 0}, {load, 0}}));
    EXPECT_EQ(found.tests, (std::map<u32, std::vector<size_t>>{{CODE + 2 * sizeof(u32), {0}}}));

    const std::string text = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    EXPECT_THAT(Between(text, "// 80003108 bcx", "// 8000310c"),
                testing::HasSubstr("IsBoundedSpanInWindow<0, 0, 4>(ram_window.stores, r4, r9)"));
    EXPECT_THAT(Between(text, "// 80003110 stwx", "// 80003114"),
                testing::HasSubstr("PlaceInRun{ea, 0}"));
    EXPECT_THAT(Between(text, "// 80003120 lwzx", "// 80003124"),
                testing::HasSubstr("PlaceInRun{ea, 0}"));
  }
  const struct
  {
    const char* name;
    HeapPush push;
    std::map<u32, size_t> accesses;
  } cases[] = {
      {"an increment by two, which may wrap past the index", {.increment = Addi(9, 5, 2)}, {}},
      {"no test of the index against zero, from which the subtraction may wrap",
       {.test = Cmpwi(0, 6, 0)},
       {}},
      {"a subtraction of two from an index above zero", {.filler = Addi(7, 5, -2)}, {}},
      {"a rotation that brings the low bit round to the top",
       {.halving = Rlwinm(5, 7, 31, 0, 31)},
       {}},
      {"the bound written in the loop", {.filler = Addi(9, 9, -1)}, {}},
      {"a parent's offset shifted by more places than its scale clears",
       {.parent = Rlwinm(8, 7, 3, 0, 29)},
       {{store, 0}}},
  };
  for (const auto& [name, push, accesses] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(push.Words());
    const BoundedIndexes found = FindBoundedIndexes(chunk.flow, chunk.flow.GetRange(), {});
    EXPECT_EQ(found.accesses, accesses);
  }
}

TEST(ChunkGenPasses, ACountedLoopTestsTheAccessesOffItsMovingBasesOnceForAllItsRounds)
{
  using Bases = std::vector<std::tuple<int, int, s32, s32, s32, bool>>;
  constexpr int NONE = LoopBase::NO_INDEX;
  // Off r4, which the update moves; r6, which an addi moves back; r9, which stays; and an indexed
  // load off r4 and r8, which a load writes.
  const std::vector<u32> round = Join({
      {Lwz(5, 4, 8), Stw(5, 6, -4), Lwzu(7, 4, 16), Addi(6, 6, -8), Lwz(8, 9, 0), Lwzx(10, 4, 8)},
      Repeat(Add(3, 3, 5), 6),
  });
  const struct
  {
    const char* name;
    std::vector<u32> words;
    Bases bases;
    std::vector<u32> covered;
  } cases[] = {
      {"a counted loop",
       Join({round, {Bdnz(-12), BLR}}),
       {{4, NONE, 8, 16, 16, false}, {6, NONE, -4, -4, -8, true}, {9, NONE, 0, 0, 0, false}},
       {CODE, CODE + 4, CODE + 8, CODE + 16}},
      {"a base that an add moves",
       Join({round, {Add(9, 9, 3), Bdnz(-13), BLR}}),
       {{4, NONE, 8, 16, 16, false}, {6, NONE, -4, -4, -8, true}},
       {CODE, CODE + 4, CODE + 8}},
      {"a loop that a comparison closes", Join({round, {Cmpwi(0, 3, 0), Bne(-13), BLR}}), {}, {}},
      {"a round that may leave early",
       Join({round, {Cmpwi(0, 3, 0), Beq(3), Bdnz(-14), NOP, BLR}}),
       {{4, NONE, 8, 16, 16, false}, {6, NONE, -4, -4, -8, true}, {9, NONE, 0, 0, 0, false}},
       {CODE, CODE + 4, CODE + 8, CODE + 16}},
      {"a round that may leave early as it counts CTR down",
       Join({round, {Bdz(3), Bdnz(-13), NOP, BLR}}),
       {},
       {}},
      {"a round that may skip an access",
       Join({{Beq(2)}, round, {Bdnz(-13), BLR}}),
       {{4, NONE, 8, 16, 16, false}, {6, NONE, -4, -4, -8, true}, {9, NONE, 0, 0, 0, false}},
       {CODE + 4, CODE + 8, CODE + 12, CODE + 20}},
      {"a round that may skip a move",
       Join({{Lwz(5, 4, 8), Stw(5, 6, -4), Lwzu(7, 4, 16), Beq(2), Addi(6, 6, -8), Lwz(8, 9, 0),
              Lwzx(10, 4, 8)},
             Repeat(Add(3, 3, 5), 6),
             {Bdnz(-13), BLR}}),
       {{4, NONE, 8, 16, 16, false}, {9, NONE, 0, 0, 0, false}},
       {CODE, CODE + 8, CODE + 20}},
      {"an indexed access off a moving index and a base that stays",
       Join({{Lwzx(5, 9, 11), Stwx(5, 12, 11), Addi(11, 11, 4)},
             Repeat(Add(3, 3, 5), 9),
             {Bdnz(-12), BLR}}),
       {{9, 11, 0, 0, 4, false}, {11, 12, 0, 0, 4, true}},
       {CODE, CODE + 4}},
      {"a base that copies carry round, with a load into it between",
       Join({{Lwz(9, 8, 4), Addi(7, 8, 4), Lwz(8, 8, 8), Add(3, 3, 8), Addi(10, 7, 4), Mr(8, 10)},
             Repeat(Add(3, 3, 9), 6),
             {Bdnz(-12), BLR}}),
       {{8, NONE, 4, 8, 8, false}},
       {CODE, CODE + 8}},
      {"a round with a loop inside", Join({round, {Bne(-3), Bdnz(-13), BLR}}), {}, {}},
  };
  for (const auto& [name, words, bases, covered] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(words);
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const LoopWindow found = FindLoopWindow(chunk.flow, {CODE, chunk.At(0).kernel_end});
    Bases found_bases;
    for (const LoopBase& base : found.bases)
      found_bases.emplace_back(base.base, base.index, base.lowest, base.highest, base.step,
                               base.stores);
    EXPECT_EQ(found_bases, bases);
    EXPECT_EQ(std::vector(found.accesses.begin(), found.accesses.end()), covered);
  }

  // A round that sets CTR anew counts its own rounds, which CTR at the head does not bound.
  const Analysed reset(Join({{Mtctr(5)}, round, {Bdnz(-13), BLR}}));
  ASSERT_NE(reset.At(0).kernel_end, 0u);
  EXPECT_TRUE(FindLoopWindow(reset.flow, {CODE, reset.At(0).kernel_end}).accesses.empty());

  // Come in halfway through the round, the test finds each base's head by what the round has
  // added to it before.
  const Analysed chunk(Join({round, {Bdnz(-12), BLR}}));
  const LoopWindow found = FindLoopWindow(chunk.flow, {CODE, chunk.At(0).kernel_end});
  ASSERT_EQ(found.bases.size(), 3u);
  EXPECT_EQ(found.bases[0].MovedBefore(CODE + 8), 0);
  EXPECT_EQ(found.bases[0].MovedBefore(CODE + 12), 16);
  EXPECT_EQ(found.bases[1].MovedBefore(CODE + 12), 0);
  EXPECT_EQ(found.bases[1].MovedBefore(CODE + 16), -8);

  // Where the base's register holds a load, nothing says where the base stood at the head.
  const Analysed carried(
      Join({{Lwz(9, 8, 4), Addi(7, 8, 4), Lwz(8, 8, 8), Add(3, 3, 8), Addi(10, 7, 4), Mr(8, 10)},
            Repeat(Add(3, 3, 9), 6),
            {Bdnz(-12), BLR}}));
  const LoopWindow rotated = FindLoopWindow(carried.flow, {CODE, carried.At(0).kernel_end});
  ASSERT_EQ(rotated.bases.size(), 1u);
  EXPECT_EQ(rotated.bases[0].MovedBefore(CODE + 8), 0);
  EXPECT_EQ(rotated.bases[0].MovedBefore(CODE + 12), std::nullopt);
  EXPECT_EQ(rotated.bases[0].MovedBefore(CODE + 24), 8);
}

TEST(ChunkGenPasses, ATestedCopyReachesAnAccessByItsBaseRegisterAndDisplacement)
{
  // Every access of the round is covered by the loop's test: off r4, which the update moves; r6,
  // which an addi moves back; and r9 and r11, which stay.
  const Analysed chunk(Join({
      {Lwz(5, 4, 8), Stw(5, 6, -4), Lwzu(7, 4, 16), Addi(6, 6, -8), Lwzx(10, 9, 11), Lwz(8, 9, 0)},
      Repeat(Add(3, 3, 5), 6),
      {Bdnz(-12), BLR},
  }));
  ASSERT_NE(chunk.At(0).kernel_end, 0u);
  const std::string written = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
  const size_t hoisted = written.find("hoisted_loop_80003100:");
  ASSERT_NE(hoisted, std::string::npos);
  const std::string copy = written.substr(hoisted, written.find("--ctr;", hoisted) - hoisted);
  const struct
  {
    const char* name;
    const char* place;
  } cases[] = {
      {"a displacement", "0x80003100u, PlaceInRun{r4, 8}"},
      {"a negative displacement", "0x80003104u, PlaceInRun{r6, u32(-4)}"},
      {"no displacement", "0x80003114u, PlaceInRun{r9, 0}"},
      {"an update form, whose address becomes the base", "0x80003108u, PlaceInRun{ea, 0}"},
      {"an indexed sum, which may wrap round", "0x80003110u, PlaceInRun{ea, 0}"},
  };
  for (const auto& [name, place] : cases)
    EXPECT_THAT(copy, testing::HasSubstr(place)) << name;
}

TEST(ChunkGenPasses, ACountedLoopTestsTheTablesThatItLooksUpByIndicesThatItBounds)
{
  using Bases = std::vector<std::tuple<int, int, s32, s32, s32, bool>>;
  using Lookups = std::map<size_t, std::pair<int, int>>;
  constexpr int NONE = LoopBase::NO_INDEX;
  // Each round reads on from r4; a table off r8 stays where it is. An indexed lookup past the test
  // finds its entry from the table's register and the index's, unless the round adds the two.
  const struct
  {
    const char* name;
    std::vector<u32> round;
    Bases bases;
    std::vector<size_t> covered;
    Lookups lookups;
  } cases[] = {
      {"a word by a masked index",
       {Lwzu(5, 4, 4), Rlwinm(6, 5, 2, 22, 29), Lwzx(7, 8, 6)},
       {{4, NONE, 4, 4, 4, false}, {8, NONE, 0, 0x3FC, 0, false}},
       {0, 2},
       {{2, {8, 6}}}},
      {"a byte by a byte, the table first or second",
       {Lbzu(5, 4, 1), Lbzx(7, 5, 8), Stwx(7, 8, 5)},
       {{4, NONE, 1, 1, 1, false}, {8, NONE, 0, 0xFF, 0, true}},
       {0, 1, 2},
       {{1, {8, 5}}, {2, {8, 5}}}},
      {"a record by a byte times its size",
       {Lbzu(5, 4, 1), Mulli(6, 5, 48), Add(6, 8, 6), Addi(6, 6, 8), Lwz(7, 6, 4)},
       {{4, NONE, 1, 1, 1, false}, {8, NONE, 12, 12 + 255 * 48, 0, false}},
       {0, 4},
       {}},
      {"a shift of a byte",
       {Lbzu(5, 4, 1), Rlwinm(6, 5, 2, 0, 29), Lwzx(7, 8, 6)},
       {{4, NONE, 1, 1, 1, false}, {8, NONE, 0, 0x3FC, 0, false}},
       {0, 2},
       {{2, {8, 6}}}},
      {"a lookup whose entry's address the round also adds",
       {Lwzu(5, 4, 4), Rlwinm(6, 5, 2, 22, 29), Lwzx(7, 8, 6), Add(9, 8, 6), Stw(7, 9, 4)},
       {{4, NONE, 4, 4, 4, false}, {8, NONE, 0, 0x400, 0, true}},
       {0, 2, 4},
       {}},
      {"an index that the round does not bound",
       {Lwzu(5, 4, 4), Lwzx(7, 8, 5)},
       {{4, NONE, 4, 4, 4, false}},
       {0},
       {}},
      {"a mask wider than any table",
       {Lwzu(5, 4, 4), Rlwinm(6, 5, 2, 0, 29), Lwzx(7, 8, 6)},
       {{4, NONE, 4, 4, 4, false}},
       {0},
       {}},
      {"an index that a round may write past its mask",
       {Lwzu(5, 4, 4), Rlwinm(6, 5, 2, 22, 29), Beq(2), Lwz(6, 9, 0), Lwzx(7, 8, 6)},
       {{4, NONE, 4, 4, 4, false}, {9, NONE, 0, 0, 0, false}},
       {0, 3},
       {}},
      {"an index bounded in the round before",
       {Lwzx(7, 8, 6), Lwzu(5, 4, 4), Rlwinm(6, 5, 2, 22, 29)},
       {{4, NONE, 4, 4, 4, false}},
       {1},
       {}},
  };
  for (const auto& [name, round, bases, covered, lookups] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(Join({round, Repeat(Add(3, 3, 7), 12 - round.size()), {Bdnz(-12), BLR}}));
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const LoopWindow found = FindLoopWindow(chunk.flow, {CODE, chunk.At(0).kernel_end});
    Bases found_bases;
    for (const LoopBase& base : found.bases)
      found_bases.emplace_back(base.base, base.index, base.lowest, base.highest, base.step,
                               base.stores);
    EXPECT_EQ(found_bases, bases);
    std::vector<u32> expected;
    for (const size_t index : covered)
      expected.push_back(CODE + u32(index * sizeof(u32)));
    EXPECT_EQ(std::vector(found.accesses.begin(), found.accesses.end()), expected);
    std::map<u32, std::pair<int, int>> expected_lookups;
    for (const auto& [index, operands] : lookups)
      expected_lookups.emplace(CODE + u32(index * sizeof(u32)), operands);
    EXPECT_EQ(found.lookups, expected_lookups);
  }

  // The copy past the test takes the lookup's entry from the table's register and the index's.
  const Analysed masked(Join({{Lwzu(5, 4, 4), Rlwinm(6, 5, 2, 22, 29), Lwzx(7, 8, 6)},
                              Repeat(Add(3, 3, 7), 9),
                              {Bdnz(-12), BLR}}));
  EXPECT_THAT(FunctionWriter::WriteChunk(masked.program, masked.flow),
              testing::HasSubstr("PlaceInTable{table8, r6}"));
}

TEST(ChunkGenPasses, ATestedLoopWorksOutTheHostAddressOfATableThatNoRoundWritesOnce)
{
  const std::vector<u32> lookup = {Lwzu(5, 4, 4), Rlwinm(6, 5, 2, 22, 29), Lwzx(7, 8, 6)};
  const Analysed fixed(Join({lookup, Repeat(Add(3, 3, 7), 9), {Bdnz(-12), BLR}}));
  EXPECT_EQ(FindLoopWindow(fixed.flow, {CODE, fixed.At(0).kernel_end}).fixed_tables,
            std::set<int>{8});
  const std::string written = FunctionWriter::WriteChunk(fixed.program, fixed.flow);
  EXPECT_THAT(written, testing::HasSubstr("table8 = TableInWindow(ram, r8);"));
  EXPECT_THAT(written, testing::HasSubstr("PlaceInTable{table8, r6}"));

  // A table that the round moves on finds its entry from the register in each round.
  const Analysed moving(Join({lookup, Repeat(Add(3, 3, 7), 8), {Addi(8, 8, 4), Bdnz(-12), BLR}}));
  const LoopWindow window = FindLoopWindow(moving.flow, {CODE, moving.At(0).kernel_end});
  EXPECT_EQ(window.lookups.size(), 1u);
  EXPECT_TRUE(window.fixed_tables.empty());
  const std::string each_round = FunctionWriter::WriteChunk(moving.program, moving.flow);
  EXPECT_THAT(each_round, testing::HasSubstr("PlaceInRun{r8, r6}"));
  EXPECT_THAT(each_round, testing::Not(testing::HasSubstr("TableInWindow")));
}

// A kernel's bases that its window test finds, each by its register, its index and its step.
using BasesByStep = std::vector<std::tuple<int, int, s32>>;
BasesByStep BasesOf(const LoopWindow& window)
{
  BasesByStep bases;
  for (const LoopBase& base : window.bases)
    bases.emplace_back(base.base, base.index, base.step);
  return bases;
}

TEST(ChunkGenPasses, ALoopWithMoreThanOneWayBackIsTestedForTheRoundsThatTheBudgetAllows)
{
  // Base, index, step; and the fewest cycles that a way back takes.
  using Bases = BasesByStep;
  const std::vector<u32> padding = Repeat(Add(3, 3, 5), 8);
  const struct
  {
    const char* name;
    std::vector<u32> words;
    Bases bases;
    u32 least_round_cycles;
  } cases[] = {
      {"both ways back after the move",
       Join({{Lwzx(5, 9, 11), Addi(11, 11, 4)},
             padding,
             {Cmpwi(0, 3, 0), Bne(-11), Cmpw(0, 11, 12), Bne(-13), BLR}}),
       {{9, 11, 4}},
       12},
      {"an instruction on the way back that a round may skip",
       Join({{Lwzx(5, 9, 11), Addi(11, 11, 4), Beq(2), Add(3, 3, 5)},
             padding,
             {Cmpwi(0, 3, 0), Bne(-13), Cmpw(0, 11, 12), Bne(-15), BLR}}),
       {{9, 11, 4}},
       13},
      {"a way back before the move",
       Join({{Lwzx(5, 9, 11), Cmpwi(0, 5, 0), Bne(-2), Addi(11, 11, 4)},
             padding,
             {Cmpw(0, 11, 12), Bne(-13), BLR}}),
       {},
       3},
      {"a way back that counts CTR down",
       Join({{Lwzx(5, 9, 11), Addi(11, 11, 4)},
             padding,
             {Bdnz(-10), Cmpw(0, 11, 12), Bne(-12), BLR}}),
       {},
       0},
  };
  for (const auto& [name, words, bases, least_round_cycles] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(words);
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const LoopWindow found = FindLoopWindow(chunk.flow, {CODE, chunk.At(0).kernel_end});
    EXPECT_EQ(BasesOf(found), bases);
    EXPECT_EQ(found.least_round_cycles, least_round_cycles);
    EXPECT_FALSE(found.count);
  }

  // The kernel counts the rounds from the budget, not from CTR.
  const Analysed chunk(Join({{Lwzx(5, 9, 11), Addi(11, 11, 4)},
                             padding,
                             {Cmpwi(0, 3, 0), Bne(-11), Cmpw(0, 11, 12), Bne(-13), BLR}}));
  const std::string written = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
  EXPECT_THAT(written, testing::HasSubstr("RoundsWithinBudget(budget, 12)"));
  EXPECT_THAT(written, testing::HasSubstr("PlaceInRun{ea, 0}"));
}

TEST(ChunkGenPasses, AKernelGoingBackToPlacesPastItsHeadIsTestedForTheRoundsThatTheBudgetAllows)
{
  constexpr int NONE = LoopBase::NO_INDEX;
  // Base, index, step; the fewest cycles from a place that a way back goes to on to a way back;
  // and the accesses that the test covers, by their places.
  using Bases = BasesByStep;
  const std::vector<u32> padding = Repeat(Add(3, 3, 5), 8);
  const struct
  {
    const char* name;
    std::vector<u32> words;
    Bases bases;
    u32 least_round_cycles;
    std::vector<size_t> covered;
  } cases[] = {
      {"a way back to the access, which finds the base where the head does",
       Join({{Addi(3, 3, 1), Lwzu(5, 11, 4)},
             padding,
             {Cmpwi(0, 3, 0), Bne(-10), Cmpw(0, 11, 12), Bne(-13), BLR}}),
       {{11, NONE, 4}},
       11,
       {1}},
      {"a way back past the access, which does not move the base",
       Join({{Lwzu(5, 11, 4), Addi(3, 3, 1)},
             padding,
             {Cmpwi(0, 3, 0), Bne(-10), Cmpw(0, 11, 12), Bne(-13), BLR}}),
       {},
       11,
       {}},
      {"a register set before the place, which a way back brings moved otherwise than the base",
       Join({{Addi(9, 11, 8), Lwz(5, 9, 0), Addi(9, 9, 100), Addi(11, 11, 4), Lwz(6, 11, 0)},
             Repeat(Add(3, 3, 5), 5),
             {Cmpwi(0, 3, 0), Bne(-10), Cmpw(0, 11, 12), Bne(-13), BLR}}),
       {{11, NONE, 4}},
       11,
       {4}},
  };
  for (const auto& [name, words, bases, least_round_cycles, covered] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(words);
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const LoopWindow found = FindLoopWindow(chunk.flow, {CODE, chunk.At(0).kernel_end});
    EXPECT_EQ(BasesOf(found), bases);
    EXPECT_EQ(found.least_round_cycles, least_round_cycles);
    std::vector<u32> expected;
    for (const size_t index : covered)
      expected.push_back(CODE + u32(index * sizeof(u32)));
    EXPECT_EQ(std::vector(found.accesses.begin(), found.accesses.end()), expected);
  }

  // The chunk that comes in at the place tests from where the base stands there, and the copy past
  // the test goes back to the place in its own copy.
  const Analysed chunk(cases[0].words);
  const std::string written = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
  EXPECT_THAT(written, testing::HasSubstr("RoundsWithinBudget(budget, 11)"));
  EXPECT_THAT(written, testing::HasSubstr("goto hoisted_loop_80003104;"));
}

TEST(ChunkGenPasses, ACountedLoopTestsABaseThatARegisterMovesOnceForAllItsRounds)
{
  // Base, lowest, highest, step, stride, and the register that the accesses leave out.
  using Bases = std::vector<std::tuple<int, s32, s32, s32, int, int>>;
  const struct
  {
    const char* name;
    std::vector<u32> round;
    Bases bases;
    std::vector<size_t> covered;
  } cases[] = {
      {"a base moved by a register",
       {Lwz(5, 4, 0), Lwz(6, 4, 4), Add(4, 4, 9)},
       {{4, 0, 4, 0, 9, -1}},
       {0, 1}},
      {"by a register and a constant",
       {Lwz(5, 4, 0), Add(4, 4, 9), Addi(4, 4, 8)},
       {{4, 0, 0, 8, 9, -1}},
       {0}},
      {"an index moved by a register", {Lwzx(5, 8, 4), Add(4, 9, 4)}, {{4, 0, 0, 0, 9, -1}}, {0}},
      {"an access after the move, off a base that has moved by the register",
       {Lwz(5, 4, 0), Add(4, 4, 9), Lwz(6, 4, 4)},
       {{4, 0, 0, 0, 9, -1}},
       {0}},
      {"a register that the round writes", {Lwz(5, 4, 0), Add(4, 4, 9), Addi(9, 9, 1)}, {}, {}},
      {"an index less a register that the round leaves alone",
       {Subf(6, 9, 4), Lbzx(5, 6, 8), Addi(4, 4, 1)},
       {{4, 0, 0, 1, -1, 9}},
       {1}},
      {"a base less a register that the round writes",
       {Subf(6, 9, 4), Lwz(5, 6, 0), Addi(4, 4, 4), Addi(9, 9, 1)},
       {},
       {}},
      {"a register that the round loads", {Lwz(9, 4, 0), Add(4, 4, 9)}, {}, {}},
  };
  for (const auto& [name, round, bases, covered] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(Join({round, Repeat(Add(3, 3, 5), 12 - round.size()), {Bdnz(-12), BLR}}));
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const LoopWindow found = FindLoopWindow(chunk.flow, {CODE, chunk.At(0).kernel_end});
    Bases found_bases;
    for (const LoopBase& base : found.bases)
      found_bases.emplace_back(base.base, base.lowest, base.highest, base.step, base.stride,
                               base.less);
    EXPECT_EQ(found_bases, bases);
    std::vector<u32> expected;
    for (const size_t index : covered)
      expected.push_back(CODE + u32(index * sizeof(u32)));
    EXPECT_EQ(std::vector(found.accesses.begin(), found.accesses.end()), expected);
  }
}

TEST(ChunkGenPasses, ALoopThatAComparisonClosesCountsItsRoundsFromTheIndexAndTheBound)
{
  using Relation = LoopCount::Relation;
  // Index, bound, constant, signed, relation, what the index has moved by at the comparison, step,
  // the register that moves it too, and whether the comparison sees that added.
  using Count = std::tuple<int, int, u32, bool, Relation, s32, s32, int, bool>;
  constexpr int CONSTANT = LoopCount::CONSTANT_BOUND;
  constexpr int NONE = LoopBase::NO_STRIDE;
  // A load off r4, which its update moves by 4 a round, then the index and the closing branch.
  const std::vector<u32> body = Join({{Lwzu(5, 4, 4)}, Repeat(Add(3, 3, 5), 9)});
  const struct
  {
    const char* name;
    std::vector<u32> closing;
    std::optional<Count> count;
  } cases[] = {
      {"an index that counts up to a register",
       {Addi(6, 6, 1), Cmpw(0, 6, 7), Blt(-12)},
       Count{6, 7, 0, true, Relation::Less, 1, 1, NONE, false}},
      {"a pointer that walks to the end",
       {Cmplw(0, 4, 8), Bne(-11)},
       Count{4, 8, 0, false, Relation::NotEqual, 4, 4, NONE, false}},
      {"an index that counts down to zero",
       {Addi(6, 6, -1), Cmpwi(0, 6, 0), Bge(-12)},
       Count{6, CONSTANT, 0, true, Relation::GreaterOrEqual, -1, -1, NONE, false}},
      {"the bound compared first",
       {Addi(6, 6, 2), Cmplw(0, 7, 6), Bgt(-12)},
       Count{6, 7, 0, false, Relation::Less, 2, 2, NONE, false}},
      {"a constant bound in another field",
       {Cmplwi(1, 6, 100), Addi(6, 6, 1), Blt(-12, 4)},
       Count{6, CONSTANT, 100, false, Relation::Less, 0, 1, NONE, false}},
      {"a count that the record form of its addition keeps down to zero",
       {AddicRecord(6, 6, -1), Bne(-11)},
       Count{6, CONSTANT, 0, true, Relation::NotEqual, -1, -1, NONE, false}},
      {"the record form of a sum of another register", {AddicRecord(6, 7, -1), Bne(-11)}, {}},
      {"a bound that the round loads", {Lwz(7, 9, 0), Addi(6, 6, 1), Cmpw(0, 6, 7), Blt(-13)}, {}},
      {"a step in a register",
       {Add(6, 6, 10), Cmpw(0, 6, 7), Blt(-12)},
       Count{6, 7, 0, true, Relation::Less, 0, 0, 10, true}},
      {"a step in a register, compared before the move",
       {Cmpw(0, 6, 7), Add(6, 6, 10), Blt(-12)},
       Count{6, 7, 0, true, Relation::Less, 0, 0, 10, false}},
      {"a step in a register that the round writes",
       {Add(6, 6, 10), Addi(10, 10, 1), Cmpw(0, 6, 7), Blt(-13)},
       {}},
      {"an index that stays", {Cmpw(0, 6, 7), Blt(-11)}, {}},
      {"an index that moves away from the bound", {Addi(6, 6, -1), Cmpw(0, 6, 7), Blt(-12)}, {}},
      {"a walk by a step that is no power of two",
       {Addi(6, 6, 12), Cmpw(0, 6, 7), Bne(-12)},
       Count{6, 7, 0, true, Relation::NotEqual, 12, 12, NONE, false}},
      {"a walk that never moves", {Addi(6, 6, 0), Cmpw(0, 6, 7), Bne(-12)}, {}},
      {"a test of equality", {Addi(6, 6, 1), Cmpw(0, 6, 7), BranchConditional(12, 2, -12)}, {}},
      {"a comparison that a round may skip", {Addi(6, 6, 1), Beq(2), Cmpw(0, 6, 7), Blt(-13)}, {}},
      {"a field written after the comparison",
       {Addi(6, 6, 1), Cmpw(0, 6, 7), Add(3, 3, 5, true), Blt(-13)},
       {}},
  };
  for (const auto& [name, closing, count] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(Join({body, closing, {BLR}}));
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const LoopWindow found = FindLoopWindow(chunk.flow, {CODE, chunk.At(0).kernel_end});
    std::optional<Count> found_count;
    if (found.count)
      found_count =
          Count{found.count->index,     found.count->bound,   found.count->constant,
                found.count->is_signed, found.count->goes_on, found.count->compared,
                found.count->step,      found.count->stride,  found.count->compared_with_stride};
    EXPECT_EQ(found_count, count);
    // Without a count, nothing is covered; with one, the load off r4.
    EXPECT_EQ(found.Covers(CODE), count.has_value());
  }

  // Come in halfway, the index's head is known up to the comparison; past it the field that the
  // closing branch tests may have come from anywhere.
  const Analysed chunk(Join({body, {Addi(6, 6, 1), Cmpw(0, 6, 7), Blt(-12), BLR}}));
  const LoopWindow found = FindLoopWindow(chunk.flow, {CODE, chunk.At(0).kernel_end});
  ASSERT_TRUE(found.count);
  EXPECT_EQ(found.count->MovedBefore(CODE + 40), 0);
  EXPECT_EQ(found.count->MovedBefore(CODE + 44), 1);
  EXPECT_EQ(found.count->MovedBefore(CODE + 48), std::nullopt);
  // So the test counts the rounds from the index one step ahead at the head, from where it stands
  // at the comparison, and is not made past it.
  const std::optional<WindowTestAt> at_head = found.TestAt(CODE);
  ASSERT_TRUE(at_head.has_value());
  EXPECT_EQ(at_head->index_ahead, 1);
  EXPECT_EQ(at_head->bases_moved, std::vector<s32>{0});
  ASSERT_TRUE(found.TestAt(CODE + 44).has_value());
  EXPECT_EQ(found.TestAt(CODE + 44)->index_ahead, 0);
  EXPECT_FALSE(found.TestAt(CODE + 48).has_value());

  // A base that stays is in the window in every round if in the first: no rounds are counted.
  const Analysed staying(Join(
      {{Lwz(5, 4, 0)}, Repeat(Add(3, 3, 5), 9), {Addi(6, 6, 1), Cmpw(0, 6, 7), Blt(-12), BLR}}));
  const LoopWindow stays = FindLoopWindow(staying.flow, {CODE, staying.At(0).kernel_end});
  ASSERT_TRUE(stays.count && stays.Covers(CODE));
  ASSERT_TRUE(stays.TestAt(CODE).has_value());
  EXPECT_EQ(stays.TestAt(CODE)->index_ahead, std::nullopt);
}

TEST(ChunkGenPasses, AShortLoopOfAChunkTestsItsAccessesOnceForAllItsRounds)
{
  // Each round copies a word from r4 to r6 and moves both on; the loop's head follows a nop.
  const std::vector<u32> copy = {Lwz(7, 4, 0), Addi(4, 4, 4), Stw(7, 6, 0), Addi(6, 6, 4)};
  const struct
  {
    const char* name;
    std::vector<u32> words;
    std::vector<size_t> covered;
  } cases[] = {
      {"a counted loop", Join({{NOP}, copy, {Bdnz(-4), BLR}}), {1, 3}},
      {"a loop that a comparison closes",
       Join({{NOP}, copy, {Cmplw(0, 4, 8), Blt(-5), BLR}}),
       {1, 3}},
      {"an unknown count", Join({{NOP}, copy, {Cmpwi(0, 7, 0), Bne(-5), BLR}}), {}},
      {"a base written by a load",
       Join({{NOP, Lwz(7, 4, 0), Lwz(4, 4, 4), Stw(7, 6, 0), Addi(6, 6, 4), Bdnz(-4), BLR}}),
       {3}},
      {"a way out past the loop", Join({{NOP}, copy, {Beq(3), Bdnz(-5), BLR, BLR}}), {1, 3}},
      {"a way out back before the loop", Join({{NOP}, copy, {Beq(-5), Bdnz(-5), BLR}}), {1, 3}},
      {"a search that compares with bytes at a distance r9 behind, leaving at a difference",
       Join({{NOP, Lbzx(7, 4, 5), Subf(8, 9, 4), Lbzx(8, 8, 5), Cmpw(0, 7, 8), Bne(3),
              Addi(4, 4, 1), Bdnz(-6), BLR, BLR}}),
       {1, 3}},
      {"at a distance that the round moves",
       Join({{NOP, Lbzx(7, 4, 5), Subf(8, 9, 4), Lbzx(8, 8, 5), Cmpw(0, 7, 8), Bne(4),
              Addi(4, 4, 1), Addi(9, 9, 1), Bdnz(-7), BLR, BLR}}),
       {1}},
      {"a way out that counts CTR down", Join({{NOP}, copy, {Bdz(3), Bdnz(-5), BLR, BLR}}), {}},
      {"a way in halfway through the round", Join({{Beq(3)}, copy, {Bdnz(-4), BLR}}), {}},
      {"an instruction that the host runs, which may shut the window",
       Join({{NOP}, copy, {Dcbz(3, 5), Bdnz(-5), BLR}}),
       {}},
      {"a loop long enough for a kernel of its own",
       Join({{NOP}, copy, Repeat(Add(3, 3, 7), 8), {Bdnz(-12), BLR}}),
       {}},
  };
  for (const auto& [name, words, covered] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(words);
    const std::map<u32, LoopWindow> found = FindChunkLoopWindows(chunk.flow);
    std::vector<u32> found_covered;
    if (const auto window = found.find(CODE + 4); window != found.end())
      found_covered.assign(window->second.accesses.begin(), window->second.accesses.end());
    std::vector<u32> expected;
    for (const size_t index : covered)
      expected.push_back(CODE + u32(index * sizeof(u32)));
    EXPECT_EQ(found_covered, expected);
    EXPECT_EQ(found.size(), expected.empty() ? 0u : 1u);
  }
}

TEST(ChunkGenPasses, ANestInsideAKernelTestsTheWindowOfItsInnerLoopsAtItsHead)
{
  // Inside a kernel's round, which begins with mr r5, r11, a loop closed by cmplw r5, r8 holds a
  // counted loop that copies words off r4, which the outer round sets up first (`start`, from 1):
  // lwz r7, 0(r4); stw r7, 0(r6); addi r4, 4; bdnz; then addi r5, 16; cmplw r5, r8; blt.
  const auto nest = [](std::vector<u32> start) {
    const int length = int(start.size());
    return Join({{Mr(5, 11)},
                 start,
                 {Lwz(7, 4, 0), Stw(7, 6, 0), Addi(4, 4, 4), Bdnz(-3), Addi(5, 5, 16),
                  Cmplw(0, 5, 8), Blt(-(length + 6))},
                 Repeat(Add(3, 3, 7), 8),
                 {Cmpwi(0, 10, 0), Bne(-(length + 17)), BLR}});
  };
  const struct
  {
    const char* name;
    std::vector<u32> start;
    std::set<size_t> covered;
    // Where the nest has no test: the inner loop, which CTR counts, has one of its own.
    bool inner_tested = false;
  } cases[] = {
      {"a base that the outer round moves, less an invariant register",
       {Subf(4, 12, 5), Addi(9, 0, 4), Mtctr(9)},
       {4, 5}},
      {"an inner base that the round loads, beside one that stays",
       {Lwz(4, 5, 0), Addi(9, 0, 4), Mtctr(9)},
       {1, 5}},
      {"an outer access off a constant, which the outer round alone tests",
       {Subf(4, 12, 5), Addi(9, 0, 4), Mtctr(9), Lis(27, 0x8000), Lwz(28, 27, 0x10)},
       {5, 6, 7}},
      {"an inner count that moves with the outer round",
       {Subf(4, 12, 5), Mr(9, 5), Mtctr(9)},
       {},
       true},
      {"an inner count that the round loads", {Subf(4, 12, 5), Lwz(9, 11, 0), Mtctr(9)}, {}, true},
      {"an outer bound that the round loads, where a store may have put it",
       {Subf(4, 12, 5), Lwz(8, 11, 0), Addi(9, 0, 4), Mtctr(9)},
       {},
       true},
      {"a branch from the outer round into the inner one",
       {Subf(4, 12, 5), Addi(9, 0, 4), Mtctr(9), Beq(3)},
       {}},
  };
  for (const auto& [name, start, covered, inner_tested] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(nest(start));
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    const size_t inner = start.size() + 1;
    ASSERT_EQ(chunk.At(1).loop_end, CODE + u32((inner + 7) * sizeof(u32)));
    ASSERT_NE(chunk.At(inner).loop_end, 0u);
    // The kernel as a whole is no counted loop.
    EXPECT_TRUE(FindLoopWindow(chunk.flow, kernel).bases.empty());
    const std::map<u32, LoopWindow> found =
        FindKernelLoopWindows(chunk.flow, kernel, FindAccessRuns(chunk.flow, kernel), {});
    std::set<u32> expected;
    for (const size_t index : covered)
      expected.insert(CODE + u32(index * sizeof(u32)));
    const auto window = found.find(CODE + 4);
    EXPECT_EQ(window == found.end() ? std::set<u32>{} : window->second.accesses, expected);
    const u32 inner_head = CODE + u32(inner * sizeof(u32));
    EXPECT_EQ(found.contains(inner_head), inner_tested);
    EXPECT_EQ(found.size(), expected.empty() && !inner_tested ? 0u : 1u);
  }

  // A run of accesses that goes on past the nest is still tested by its first access, which the
  // access after the nest relies on: stw r0, 8(r6) follows the blt.
  {
    std::vector<u32> words = nest(cases[0].start);
    words.insert(words.begin() + 11, Stw(0, 6, 8));
    words[words.size() - 2] = Bne(-21);
    const Analysed chunk(words);
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    const AccessRuns runs = FindAccessRuns(chunk.flow, kernel);
    ASSERT_NE(runs.At(CODE + 20), nullptr);
    ASSERT_EQ(runs.At(CODE + 20), runs.At(CODE + 44));
    const std::map<u32, LoopWindow> found = FindKernelLoopWindows(chunk.flow, kernel, runs, {});
    ASSERT_TRUE(found.contains(CODE + 4));
    EXPECT_EQ(found.at(CODE + 4).accesses, std::set<u32>{CODE + 16});
    EXPECT_EQ(FindKernelLoopWindows(chunk.flow, kernel, AccessRuns{}, {}).at(CODE + 4).accesses,
              (std::set<u32>{CODE + 16, CODE + 20}));
  }

  // What the test compares for the first nest.
  {
    const Analysed chunk(nest(cases[0].start));
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    const std::map<u32, LoopWindow> found =
        FindKernelLoopWindows(chunk.flow, kernel, FindAccessRuns(chunk.flow, kernel), {});
    ASSERT_EQ(found.size(), 1u);
    const LoopWindow& window = found.at(CODE + 4);
    ASSERT_EQ(window.nested.size(), 2u);
    const NestedBase& source = window.nested[0];
    EXPECT_EQ(source.head, (Affine{{{5, 1u}, {12, u32(-1)}}, 0}));
    EXPECT_EQ(std::tuple(source.step, source.inner_step, source.stores), std::tuple(16, 4, false));
    EXPECT_FALSE(source.count);
    EXPECT_EQ(source.counted, (Affine{{}, 4}));
    const NestedBase& target = window.nested[1];
    EXPECT_EQ(target.head, (Affine{{{6, 1u}}, 0}));
    EXPECT_EQ(std::tuple(target.step, target.inner_step, target.stores), std::tuple(0, 0, true));
    ASSERT_TRUE(window.count);
    EXPECT_EQ(std::tuple(window.count->index, window.count->bound, window.count->compared),
              std::tuple(5, 8, 16));
  }

  // Where a run of arithmetic tests the run of an access that the nest's test leaves out before it
  // starts, the nest keeps testing its accesses; one that the test covers changes nothing.
  {
    const Analysed chunk(nest(cases[1].start));
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    const AccessRuns runs = FindAccessRuns(chunk.flow, kernel);
    const std::map<u32, LoopWindow> untested =
        FindKernelLoopWindows(chunk.flow, kernel, runs, {CODE + 16});
    EXPECT_FALSE(untested.contains(CODE + 4));
    // The inner loop's own test covers that access.
    ASSERT_TRUE(untested.contains(CODE + 16));
    EXPECT_TRUE(untested.at(CODE + 16).Covers(CODE + 16));
    EXPECT_EQ(FindKernelLoopWindows(chunk.flow, kernel, runs, {CODE + 20}).size(), 1u);
  }

  // An inner loop closed by a comparison counts from where its index and bound stand at its head,
  // which the outer round sets from registers that it leaves alone: li r10, 0; then
  // lwzx r7, r4, r10; addi r10, 4; cmplw r10, r13; blt.
  const Analysed compared(
      Join({{Mr(5, 11), Subf(4, 12, 5), Addi(10, 0, 0), Lwzx(7, 4, 10), Addi(10, 10, 4),
             Cmplw(0, 10, 13), Blt(-3), Addi(5, 5, 16), Cmplw(0, 5, 8), Blt(-8)},
            Repeat(Add(3, 3, 7), 8),
            {Cmpwi(0, 10, 0), Bne(-19), BLR}}));
  ASSERT_NE(compared.At(0).kernel_end, 0u);
  const StaticRecompRange compared_kernel{CODE, compared.At(0).kernel_end};
  const std::map<u32, LoopWindow> by_comparison =
      FindKernelLoopWindows(compared.flow, compared_kernel, AccessRuns{}, {});
  ASSERT_TRUE(by_comparison.contains(CODE + 4));
  const std::vector<NestedBase>& nested = by_comparison.at(CODE + 4).nested;
  ASSERT_EQ(nested.size(), 1u);
  ASSERT_TRUE(nested[0].count);
  EXPECT_EQ(nested[0].counted, (Affine{{}, 4}));
  EXPECT_EQ(nested[0].bound, (Affine{{{13, 1u}}, 0}));
  EXPECT_EQ(nested[0].head, (Affine{{{5, 1u}, {12, u32(-1)}}, 0}));

  // A kernel that is a nest itself tests at its own head.
  const Analysed whole(Join({{Subf(4, 12, 5), Addi(9, 0, 4), Mtctr(9), Lwz(7, 4, 0), Stw(7, 6, 0),
                              Addi(4, 4, 4), Bdnz(-3), Addi(5, 5, 16)},
                             Repeat(Add(3, 3, 7), 8),
                             {Cmplw(0, 5, 8), Blt(-17), BLR}}));
  ASSERT_NE(whole.At(0).kernel_end, 0u);
  const StaticRecompRange whole_kernel{CODE, whole.At(0).kernel_end};
  EXPECT_TRUE(FindLoopWindow(whole.flow, whole_kernel).bases.empty());
  const std::map<u32, LoopWindow> of_whole =
      FindKernelLoopWindows(whole.flow, whole_kernel, FindAccessRuns(whole.flow, whole_kernel), {});
  ASSERT_TRUE(of_whole.contains(CODE));
  EXPECT_EQ(of_whole.at(CODE).accesses, (std::set<u32>{CODE + 12, CODE + 16}));

  // A loop with no loop inside that CTR counts, as where a copy's length is worked out before it,
  // tests its own accesses once at its head; one closed by a comparison, or that may leave before
  // its end, may make few rounds, and leaves its accesses to test themselves, as does a round of
  // floating-point arithmetic, which waits on that, and any round with a floating-point
  // instruction, such as a copy through a floating-point register.
  const auto flat = [](std::vector<u32> inner) {
    const int length = int(inner.size());
    return Join({{Mr(4, 3), Mtctr(5)},
                 inner,
                 Repeat(Add(3, 3, 7), 8),
                 {Cmpwi(0, 8, 0), Bne(-(length + 11)), BLR}});
  };
  const struct
  {
    const char* name;
    std::vector<u32> inner;
    std::set<u32> covered;
  } flat_cases[] = {
      {"counted by CTR",
       {Lwz(7, 4, 0), Stw(7, 6, 0), Addi(4, 4, 4), Addi(6, 6, 4), Bdnz(-4)},
       {CODE + 8, CODE + 12}},
      {"closed by a comparison",
       {Lwz(7, 4, 0), Stw(7, 6, 0), Addi(4, 4, 4), Addi(6, 6, 4), Cmplw(0, 4, 9), Blt(-5)},
       {}},
      {"of floating-point arithmetic",
       {Lfs(1, 4, 0), Fmuls(1, 1, 2), Stfs(1, 6, 0), Addi(4, 4, 4), Addi(6, 6, 4), Bdnz(-5)},
       {}},
      {"a copy through a floating-point register",
       {Lfd(0, 4, 0), Stfd(0, 6, 0), Addi(4, 4, 8), Addi(6, 6, 8), Bdnz(-4)},
       {}},
      {"that may leave early",
       {Lwz(7, 4, 0), Cmpwi(0, 7, 0), Beq(5), Stw(7, 6, 0), Addi(4, 4, 4), Addi(6, 6, 4), Bdnz(-6)},
       {}},
  };
  for (const auto& flat_case : flat_cases)
  {
    const Analysed chunk(flat(flat_case.inner));
    ASSERT_NE(chunk.At(0).kernel_end, 0u) << flat_case.name;
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    const std::map<u32, LoopWindow> windows =
        FindKernelLoopWindows(chunk.flow, kernel, FindAccessRuns(chunk.flow, kernel), {});
    const auto window = windows.find(CODE + 8);
    EXPECT_EQ(window == windows.end() ? std::set<u32>{} : window->second.accesses,
              flat_case.covered)
        << flat_case.name;
    EXPECT_EQ(windows.size(), flat_case.covered.empty() ? 0u : 1u) << flat_case.name;
  }
}

// The outer round of a nest loads lfs f1, 16(r27), a constant that its inner loop multiplies into
// what it copies off r4 to r6: lfd f2, 0(r4); fmul f2, f2, f1; stfd f2, 0(r6); addi r4, 8; bdnz.
// `extra` goes after the lfs; `inner_store` is the inner loop's store.
std::vector<u32> NestOfAConstant(std::vector<u32> extra, u32 inner_store)
{
  const int length = int(extra.size()) + 4;
  return Join({{Mr(5, 11), Subf(4, 12, 5), Addi(9, 0, 4), Mtctr(9), Lfs(1, 27, 16)},
               extra,
               {Lfd(2, 4, 0), Fmul(2, 2, 1), inner_store, Addi(4, 4, 8), Bdnz(-4), Addi(5, 5, 16),
                Cmplw(0, 5, 8), Blt(-(length + 7))},
               Repeat(Add(3, 3, 7), 8),
               {Cmpwi(0, 10, 0), Bne(-(length + 18)), BLR}});
}

TEST(ChunkGenPasses, ANestTakesItsInvariantSingleLoadsOnceWhereNothingElseWritesRAM)
{
  const auto find = [](const Analysed& chunk) {
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    const std::map<u32, LoopWindow> windows =
        FindKernelLoopWindows(chunk.flow, kernel, FindAccessRuns(chunk.flow, kernel), {});
    const auto window = windows.find(CODE + 4);
    if (window == windows.end())
      return std::pair{false, NestInvariantLoads{}};
    return std::pair{
        true, FindNestInvariantLoads(chunk.flow, {CODE + 4, chunk.At(1).loop_end}, window->second)};
  };
  const u32 lfs = CODE + 16;
  const struct
  {
    const char* name;
    std::vector<u32> extra;
    u32 inner_store;
    bool hoists;
    size_t nested_stores_tested;
    size_t stores_tested;
  } cases[] = {
      {"a store off another base, which the test shows apart", {}, Stfd(2, 6, 0), true, 1, 0},
      {"no store at all", {}, Lfd(3, 6, 0), true, 0, 0},
      {"a store off the same base, clear of the word", {Stfd(1, 27, 20)}, Lfd(3, 6, 0), true, 0, 0},
      {"a store off the same base that covers the word",
       {Stfd(1, 27, 12)},
       Lfd(3, 6, 0),
       true,
       0,
       1},
      {"a base that the nest writes", {Addi(27, 27, 0)}, Stfd(2, 6, 0), false, 0, 0},
      {"an access with a slow path", {Lwz(28, 11, 0), Lwz(29, 28, 0)}, Stfd(2, 6, 0), false, 0, 0},
  };
  for (const auto& [name, extra, inner_store, hoists, nested_stores_tested, stores_tested] : cases)
  {
    SCOPED_TRACE(name);
    const Analysed chunk(NestOfAConstant(extra, inner_store));
    ASSERT_NE(chunk.At(0).kernel_end, 0u);
    const auto [has_window, found] = find(chunk);
    ASSERT_TRUE(has_window);
    EXPECT_EQ(found.Hoists(lfs), hoists);
    if (!hoists)
      continue;
    ASSERT_EQ(found.loads.size(), 1u);
    EXPECT_EQ(std::tuple(found.loads[0].target, found.loads[0].base, found.loads[0].displacement),
              std::tuple(1, 27, 16));
    EXPECT_EQ(found.nested_stores_to_test.size(), nested_stores_tested);
    EXPECT_EQ(found.stores_to_test.size(), stores_tested);
  }
}

// A single off a base that the nest writes is taken once only where the round sets the base to a
// constant before the load, as a compiler sets the high half of a global's address: the word then
// lies at that constant address in every round.
TEST(ChunkGenPasses, ANestTakesASingleOffABaseThatItsRoundSetsToAConstantOnce)
{
  const auto found_in = [](std::vector<u32> extra) {
    const Analysed chunk(NestOfAConstant(std::move(extra), Stfd(2, 6, 0)));
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    const std::map<u32, LoopWindow> windows =
        FindKernelLoopWindows(chunk.flow, kernel, FindAccessRuns(chunk.flow, kernel), {});
    EXPECT_TRUE(windows.contains(CODE + 4));
    return windows.contains(CODE + 4)
               ? FindNestInvariantLoads(chunk.flow, {CODE + 4, chunk.At(1).loop_end},
                                        windows.at(CODE + 4))
               : NestInvariantLoads{};
  };
  const NestInvariantLoads set_first = found_in({Lis(28, 0x8000), Lfs(5, 28, 0x100)});
  ASSERT_TRUE(set_first.Hoists(CODE + 24));
  const InvariantLoad& load = set_first.loads.back();
  EXPECT_EQ(std::tuple(load.target, load.base, u32(load.displacement)),
            std::tuple(5, InvariantLoad::NO_BASE, 0x8000'0100u));
  // Set after the load, the base holds in the first round what it held before the nest.
  EXPECT_FALSE(found_in({Lfs(5, 28, 0x100), Lis(28, 0x8000)}).Hoists(CODE + 20));
  // Nor does a base that the round moves give a constant, though the test covers its accesses.
  const NestInvariantLoads moved = found_in({Addi(28, 28, 4), Lfs(5, 28, 0x100)});
  EXPECT_TRUE(moved.Hoists(CODE + 16));
  EXPECT_FALSE(moved.Hoists(CODE + 24));
}

// The tested copy of a nest takes a register that holds a word loaded once as the double widened
// once at the head, where no NaN word sends the nest to the first copy; a register that the round
// has loaded anew is widened where it is, as in the first copy. The nest's inner count is counted
// once for all the bases that its inner loop moves.
TEST(ChunkGenPasses, ANestWidensTheSinglesThatItLoadsOnceAtItsHead)
{
  const auto written = [](std::vector<u32> extra, u32 inner_store) {
    const Analysed chunk(NestOfAConstant(std::move(extra), inner_store));
    return FunctionWriter::WriteChunk(chunk.program, chunk.flow);
  };
  const std::vector<u32> run = {Fadd(3, 3, 1), Fmul(3, 3, 1)};
  // Where the run's plain way and its exact way take the register, and what the copy has not.
  const struct
  {
    const char* name;
    std::vector<u32> extra;
    std::string_view plain;
    std::string_view exact;
    std::string_view absent;
  } cases[] = {
      {"a word loaded once", run, "SetBoth(f1, widened_80003110);\n  {",
       "SetBoth(f1, widened_80003110);\n      PutInBlock", "(word1)"},
      {"the later of two words loaded once", Join({{Lfs(1, 27, 20)}, run}),
       "SetBoth(f1, widened_80003114);\n  {", "SetBoth(f1, widened_80003114);\n      PutInBlock",
       "SetBoth(f1, widened_80003110)"},
      {"a word loaded anew off a base that the nest moves", Join({{Lfs(1, 4, 0)}, run}),
       "SetBoth(f1, WidenedPlainly(word1));\n  {",
       "SetBoth(f1, ppc_single_to_double(word1));\n      PutInBlock", "SetBoth(f1, widened_"},
  };
  for (const auto& [name, extra, plain, exact, absent] : cases)
  {
    SCOPED_TRACE(name);
    const std::string text = written(extra, Stfd(2, 6, 0));
    const std::string first = Between(text, "// 80003104 subfx", "\nat_");
    const std::string tested = Between(text, "hoisted_loop_80003104:", "\nhoisted_at_");
    EXPECT_THAT(first, testing::HasSubstr("SetBoth(f1, WidenedPlainly(word1));"));
    EXPECT_THAT(first, testing::Not(testing::HasSubstr("widened_")));
    EXPECT_THAT(tested, testing::HasSubstr(plain));
    EXPECT_THAT(tested, testing::HasSubstr(exact));
    EXPECT_THAT(tested, testing::Not(testing::HasSubstr(absent)));
  }

  const std::string head = Between(written(run, Stfd(2, 6, 0)), "loop_80003104:", "// 80003104");
  EXPECT_THAT(head, testing::HasSubstr("const u64 inner0 = RoundsOfCTR(u32(0x4u));"));
  EXPECT_THAT(head, testing::HasSubstr("IsNestInWindowApart<0, 0, 0, 0>(ram_window.stores, "
                                       "u32(0x0u + r6), u32(rounds), inner0, words)"));
  const std::string passing = Between(head, "if (!IsNaNSingle(invariant_80003110))", "goto");
  EXPECT_THAT(passing,
              testing::HasSubstr("widened_80003110 = WidenedPlainly(invariant_80003110);"));
  // An inner loop that moves one base counts its rounds where it tests it.
  EXPECT_THAT(Between(written(run, Fadd(3, 3, 2)), "loop_80003104:", "// 80003104"),
              testing::Not(testing::HasSubstr("inner0")));
}

// The outer round of a nest runs an inner loop of four rounds that adds f1 into each double from
// r5 on and stores the sum, then takes the sum from the double that `second_load` loads into f3 and
// stores that at r6, which starts at r5 plus r12: lfdu f2, 8(r4); fadd f2, f2, f1; stfd f2, 0(r4);
// `second_load`; fsub f3, f3, f2; stfd f3, 0(r6); bdnz. Each outer round moves r5 on by 32.
std::vector<u32> NestOfTwoBases(u32 second_load)
{
  return Join({{Mr(5, 11), Mr(4, 5), Add(6, 5, 12), Addi(9, 0, 4), Mtctr(9)},
               {Lfdu(2, 4, 8), Fadd(2, 2, 1), Stfd(2, 4, 0), second_load, Fsub(3, 3, 2),
                Stfd(3, 6, 0), Bdnz(-6), Addi(5, 5, 32), Cmplw(0, 5, 8), Blt(-13)},
               Repeat(Add(3, 3, 7), 8),
               {Cmpwi(0, 10, 0), Bne(-24), BLR}});
}

// The load after a store of f2 off r4 in the loops of two bases: one off r6, which a run may take
// before the store where a test shows the bases apart, and one of the stored double, which it may
// not.
struct SecondLoad
{
  const char* name;
  u32 second_load;
  bool joins;
};
std::array<SecondLoad, 2> SecondLoads()
{
  return {{{"a load off another base", Lfdu(3, 6, 8), true},
           {"a load of the stored double off the same base", Lfd(3, 4, 0), false}}};
}

// In a nest's tested copy, a run takes a load before a store off another of the nest's bases where
// the test at the head shows the two bases' reaches apart; a load off the base that the store is
// off, at the stored double, stays after the store, and the first copy, which has no such test,
// takes no load past a store of another base.
TEST(ChunkGenPasses, ANestsRunTakesALoadBeforeAStoreOffABaseThatItsHeadShowsApart)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  constexpr u32 NEST = CODE + 4, STORE = CODE + 28, SECOND_LOAD = CODE + 32;
  // Whether a run takes in both the load and the store before it.
  const auto joined = [&](const std::map<u32, FloatRun>& runs) {
    return std::ranges::any_of(runs, [&](const auto& run) {
      return run.second.first < STORE && run.second.end > SECOND_LOAD;
    });
  };
  for (const auto& [name, second_load, joins] : SecondLoads())
  {
    SCOPED_TRACE(name);
    const Analysed chunk(NestOfTwoBases(second_load));
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    ASSERT_NE(kernel.end, 0u);
    const AccessRuns runs = FindAccessRuns(chunk.flow, kernel);
    const std::map<u32, LoopWindow> windows = FindKernelLoopWindows(chunk.flow, kernel, runs, {});
    ASSERT_TRUE(windows.contains(NEST));
    const LoopWindow& window = windows.at(NEST);
    const std::map<u32, FloatRun> tested = FindFloatRunsOfTestedNest(
        chunk.flow.GetSlots(kernel), is_label, runs, window, {NEST, chunk.At(1).loop_end});
    EXPECT_EQ(joined(tested), joins);
    const BasesShownApart apart = FindBasesShownApart(tested, window);
    if (joins)
    {
      EXPECT_THAT(tested.at(CODE + 20).shown_apart,
                  testing::ElementsAre(std::pair{SECOND_LOAD, STORE}));
      EXPECT_THAT(apart, testing::ElementsAre(std::pair{WindowBase{true, 0}, WindowBase{true, 1}}));
      EXPECT_EQ(window.BaseOf(STORE), (WindowBase{true, 0}));
      EXPECT_EQ(window.BaseOf(SECOND_LOAD), (WindowBase{true, 1}));
    }
    else
    {
      EXPECT_THAT(apart, testing::IsEmpty());
    }
    EXPECT_FALSE(joined(
        FindFloatRunsOfCopies(chunk.flow.GetSlots(kernel), is_label, runs, window, true).first));

    const std::string text = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    const std::string head = Between(text, "loop_80003104:", "// 80003104");
    const std::string copy = Between(text, "hoisted_loop_80003114:", "checked_at_");
    if (joins)
    {
      EXPECT_THAT(head, testing::HasSubstr("WordSpan reach0, reach1;"));
      EXPECT_THAT(head, testing::HasSubstr("IsNestInWindowReaching<0, 0, 32, 8>(ram_window.stores, "
                                           "u32(0x8u + r5), u32(rounds), inner0, reach0)"));
      EXPECT_THAT(head, testing::HasSubstr("IsNestInWindowReaching<0, 0, 32, 8>(ram_window.stores, "
                                           "u32(0x8u + r5 + r12), u32(rounds), inner0, reach1)"));
      EXPECT_THAT(head, testing::HasSubstr("inner0, reach1) && AreApart(reach0, reach1))\n"));
      EXPECT_THAT(copy, testing::HasSubstr("PlainSubtract(f3, f3, f2);"));
    }
    else
    {
      EXPECT_THAT(head, testing::Not(testing::HasSubstr("AreApart")));
      EXPECT_THAT(copy, testing::Not(testing::HasSubstr("PlainSubtract")));
    }
  }
}

// So does the copy of a kernel's own loop past the test at its way in, where the loop's bases move
// by a constant: a round that adds f1 into the double after r4 and stores the sum there, then takes
// the sum from the double after r6 and stores the difference there, counted by CTR.
TEST(ChunkGenPasses, AKernelsRunTakesALoadBeforeAStoreOffABaseThatItsWayInShowsApart)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  constexpr u32 STORE = CODE + 8, SECOND_LOAD = CODE + 12;
  const auto round = [](u32 second_load) {
    return Join(
        {{Lfdu(2, 4, 8), Fadd(2, 2, 1), Stfd(2, 4, 0), second_load, Fsub(3, 3, 2), Stfd(3, 6, 0)},
         Repeat(Addi(7, 7, 1), 8),
         {Bdnz(-14), BLR}});
  };
  for (const auto& [name, second_load, joins] : SecondLoads())
  {
    SCOPED_TRACE(name);
    const Analysed chunk(round(second_load));
    const StaticRecompRange kernel{CODE, chunk.At(0).kernel_end};
    ASSERT_NE(kernel.end, 0u);
    const AccessRuns runs = FindAccessRuns(chunk.flow, kernel);
    const LoopWindow window = FindLoopWindow(chunk.flow, kernel);
    const FloatRunsOfCopies copies =
        FindFloatRunsOfCopies(chunk.flow.GetSlots(kernel), is_label, runs, window, true, true);
    const auto joined = [&](const std::map<u32, FloatRun>& found) {
      return std::ranges::any_of(found, [&](const auto& run) {
        return run.second.first < STORE && run.second.end > SECOND_LOAD;
      });
    };
    EXPECT_EQ(joined(copies.hoisted), joins);
    EXPECT_FALSE(joined(copies.first));
    EXPECT_FALSE(joined(copies.checked));
    const BasesShownApart apart = FindBasesShownApart(copies.hoisted, window);
    if (joins)
    {
      EXPECT_THAT(apart,
                  testing::ElementsAre(std::pair{WindowBase{false, 0}, WindowBase{false, 1}}));
      EXPECT_NE(window.BaseOf(STORE), window.BaseOf(SECOND_LOAD));
    }
    else
    {
      EXPECT_THAT(apart, testing::IsEmpty());
    }

    const std::string text = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    const std::string entry = Between(text, "static void kernel_80003100", "hoisted_at_80003100:");
    const std::string copy = Between(text, "hoisted_loop_80003100:", "\nleave:");
    if (joins)
    {
      EXPECT_THAT(entry, testing::HasSubstr("IsLoopInWindowReaching<8, 8, 8>(ram_window.stores, "
                                            "r4, ctr, loop_reach0) && "
                                            "IsLoopInWindowReaching<8, 8, 8>(ram_window.stores, "
                                            "r6, ctr, loop_reach1) && "
                                            "AreApart(loop_reach0, loop_reach1)"));
      EXPECT_THAT(copy, testing::HasSubstr("PlainSubtract(f3, f3, f2);"));
    }
    else
    {
      EXPECT_THAT(entry, testing::Not(testing::HasSubstr("AreApart")));
      EXPECT_THAT(copy, testing::Not(testing::HasSubstr("PlainSubtract")));
    }
  }
}

// A load's slow path looks at the block, as the writer says of it; the return and all after it too.
Look LooksOfProgram(const Slot& slot)
{
  if (slot.IsBranch())
    return Look::StateBlock;
  return slot.operation.HasSlowPath() ? Look::SlowPaths : Look::None;
}

TEST(ChunkGenPasses, AFloatingPointWriteGoesToTheBlockOnlyWhereSomethingLooks)
{
  // 0: lfs f1; 1: fmuls f2; 2: fadds f2; 3: lwz; 4: fadds f2; 5: psq_stx f2; 6: blr
  const Analysed chunk({Lfs(1, 4, 0), Fmuls(2, 1, 1), Fadds(2, 2, 1), Lwz(5, 6, 0), Fadds(2, 2, 1),
                        PsqStx(2, 4, 5), BLR});
  const auto after = [&](size_t index) {
    return chunk.flow.GetSlots({CODE + u32(index + 1) * 4, CODE + 7 * 4});
  };
  // Written again before anything looks.
  EXPECT_EQ(BlockSeesFloatWrite(after(1), 2, LooksOfProgram), Look::None);
  // The load's slow path may look, and the sum after it reads the register in any case.
  EXPECT_EQ(BlockSeesFloatWrite(after(2), 2, LooksOfProgram), Look::SlowPaths);
  // The quantizing store takes the register in locals, and the way out after it looks.
  EXPECT_EQ(BlockSeesFloatWrite(after(4), 2, LooksOfProgram), Look::StateBlock);
  EXPECT_EQ(BlockSeesFloatWrite(after(0), 1, LooksOfProgram), Look::StateBlock);
  EXPECT_TRUE(ReachesFloatsInLocals(chunk.At(1)));
  EXPECT_TRUE(ReachesFloatsInLocals(chunk.At(5)));

  // Held for a slow path that nothing after it needs the register for, it would only take a host
  // register: it goes to the block at once.
  const Analysed overwritten({Fmuls(2, 1, 1), Lwz(5, 6, 0), Lfs(2, 4, 0), BLR});
  EXPECT_EQ(
      BlockSeesFloatWrite(overwritten.flow.GetSlots({CODE + 4, CODE + 16}), 2, LooksOfProgram),
      Look::StateBlock);
}

TEST(ChunkGenPasses, TheCodeKnowsWhichHalvesHoldSingles)
{
  // 0: lfs f1; 1: fadds f2, f1, f1; 2: fmuls f3, f2, f1; 3: fadd f1, f1, f1; 4: fmuls f3, f2, f1;
  // 5: lfd f4; 6: fadds f4, f1, f1
  const Analysed chunk({Lfs(1, 4, 0), Fadds(2, 1, 1), Fmuls(3, 2, 1), Fadd(1, 1, 1), Fmuls(3, 2, 1),
                        Lfd(4, 4, 0), Fadds(4, 1, 1), BLR});
  std::vector<FloatHalves> before{{}};
  for (size_t index = 0; index < 7; ++index)
    before.push_back(SinglesAfter(chunk.At(index), before.back()));
  EXPECT_TRUE(before[1].first[1] && before[1].second[1]);
  // A single result of singles into a register that held none: where an enabled exception keeps
  // the operation from writing it, it keeps what it had.
  EXPECT_FALSE(before[2].first[2]);
  EXPECT_TRUE(MultipliesBySingles(chunk.At(2), before[2]));
  // A double result leaves ps1 as it was.
  EXPECT_FALSE(before[4].first[1]);
  EXPECT_TRUE(before[4].second[1]);
  EXPECT_FALSE(MultipliesBySingles(chunk.At(4), before[4]));
  EXPECT_FALSE(before[7].first[4]);
}

TEST(ChunkGenPasses, APathKnowsItsSinglesUntilAnotherWayComesIn)
{
  // 0: lfs f1; 1: cmpwi; 2: beq 4; 3: fmuls f2, f1, f1 or lfd f1; 4: fmuls f3, f1, f1 (the target);
  // 5: blr
  for (const bool doubles : {false, true})
  {
    const Analysed chunk({Lfs(1, 4, 0), Cmpwi(0, 3, 0), Beq(2),
                          doubles ? Lfd(1, 4, 8) : Fmuls(2, 1, 1), Fmuls(3, 1, 1), BLR});
    const Paths paths = PathsOf(chunk.flow, chunk.flow.GetRange(), false);
    EXPECT_TRUE(paths.SinglesBefore(chunk.At(0)).Empty());
    EXPECT_EQ(paths.SinglesBefore(chunk.At(3)), (FloatHalves{{1}, {1}}));
    // The branch's way brings what its path knew; the label takes what every way brings.
    ASSERT_TRUE(paths.BeginsAt(chunk.At(4)));
    EXPECT_EQ(MultipliesBySingles(chunk.At(4), paths.SinglesBefore(chunk.At(4))), !doubles);
  }
}

TEST(ChunkGenPasses, AHalfHoldsASingleAtAPlaceWhereEveryWayInLeavesOne)
{
  // 0: lfs f1; 1: beq 3; 2: lfd f1; 3: fmuls f3, f1, f1; 4: lfs f2; 5: beq 7; 6: lfs f2;
  // 7: fmuls f4, f2, f2; 8: blr
  const Analysed forward({Lfs(1, 4, 0), Beq(2), Lfd(1, 4, 8), Fmuls(3, 1, 1), Lfs(2, 4, 0), Beq(2),
                          Lfs(2, 4, 4), Fmuls(4, 2, 2), BLR});
  const FloatSingles chunk =
      FindFloatSingles(forward.flow, FindPlaces(forward.flow, forward.flow.GetRange(), false));
  EXPECT_EQ(chunk.At(CODE), FloatHalves{}) << "the jump table brings nothing known";
  // lfd leaves ps1 as it was, and fmuls a single where it writes its target, which it may not.
  EXPECT_EQ(chunk.At(CODE + 3 * 4), (FloatHalves{{}, {1}})) << "one way leaves a double in f1";
  EXPECT_EQ(chunk.At(CODE + 7 * 4), (FloatHalves{{2}, {1, 2}})) << "both ways leave singles";
  EXPECT_TRUE(chunk.assumed_at_entries.empty());

  // An outer loop at 0 loads f1 and f2; the inner one, at 2, keeps f1 and makes a double of f2's
  // ps0 before it comes back, and a single of f3.
  // 2: fmuls f3, f1, f2; 3: fadd f2, f2, f3; 4: fmuls f4, f1, f1; ...; 14: bne 2; 16: bdnz 0
  const Analysed nest(
      Join({{Lfs(1, 4, 0), Lfs(2, 4, 4), Fmuls(3, 1, 2), Fadd(2, 2, 3), Fmuls(4, 1, 1)},
            Repeat(Addi(5, 5, 1), 8),
            {Cmpwi(0, 5, 0), Bne(-12), Addi(4, 4, 8), Bdnz(-16), BLR}}));
  const StaticRecompRange scope{CODE, nest.At(0).kernel_end};
  ASSERT_EQ(scope.end, CODE + 17 * 4);
  const Places places = FindPlaces(nest.flow, scope, true);
  const FloatSingles kernel = FindFloatSingles(nest.flow, places);
  EXPECT_EQ(kernel.At(CODE), FloatHalves{}) << "the chunk comes in at the kernel's start";
  // The ps1 halves that fadd has kept are singles too, but no single operation reads them.
  const FloatHalves inner{{1}, {}};
  EXPECT_EQ(kernel.At(CODE + 2 * 4), inner);
  EXPECT_EQ(kernel.AssumedAt(CODE + 2 * 4), inner) << "the chunk tests these where it comes back";
  EXPECT_EQ(kernel.AssumedAt(CODE), FloatHalves{});
  EXPECT_TRUE(MultipliesBySingles(nest.At(4), kernel.At(CODE + 2 * 4)));
  EXPECT_FALSE(MultipliesBySingles(nest.At(2), kernel.At(CODE + 2 * 4)));
}

// A word that an lfs leaves beside its register holds at a place where every way in leaves it, and
// a kernel makes it where the chunk comes back in.
TEST(ChunkGenPasses, ALoadedWordHoldsAtAPlaceWhereEveryWayInLeavesIt)
{
  // 0: lfs f1; 1: beq 3; 2: lfd f1; 3: fmuls f3, f1, f1; 4: lfs f2; 5: beq 7; 6: lfs f2;
  // 7: fmuls f4, f2, f2; 8: blr
  const Analysed forward({Lfs(1, 4, 0), Beq(2), Lfd(1, 4, 8), Fmuls(3, 1, 1), Lfs(2, 4, 0), Beq(2),
                          Lfs(2, 4, 4), Fmuls(4, 2, 2), BLR});
  const Places chunk_places = FindPlaces(forward.flow, forward.flow.GetRange(), false);
  const FloatWords chunk =
      FindFloatWords(forward.flow, chunk_places, FindFloatSingles(forward.flow, chunk_places));
  EXPECT_EQ(chunk.Before(CODE), FloatRegisters{}) << "the jump table brings nothing known";
  EXPECT_EQ(chunk.Before(CODE + 2 * 4), FloatRegisters{1});
  EXPECT_EQ(chunk.Before(CODE + 3 * 4), FloatRegisters{}) << "one way has loaded a double";
  EXPECT_EQ(chunk.Before(CODE + 7 * 4), FloatRegisters{2}) << "both ways have loaded f2";
  EXPECT_TRUE(chunk.made_at_entries.empty());

  // The inner loop at 2 writes f2 and keeps f1, whose word the outer one has loaded.
  const Analysed nest(
      Join({{Lfs(1, 4, 0), Lfs(2, 4, 4), Fmuls(3, 1, 2), Fadd(2, 2, 3), Fmuls(4, 1, 1)},
            Repeat(Addi(5, 5, 1), 8),
            {Cmpwi(0, 5, 0), Bne(-12), Addi(4, 4, 8), Bdnz(-16), BLR}}));
  const Places places = FindPlaces(nest.flow, {CODE, nest.At(0).kernel_end}, true);
  const FloatWords kernel = FindFloatWords(nest.flow, places, FindFloatSingles(nest.flow, places));
  EXPECT_EQ(kernel.Before(CODE), FloatRegisters{}) << "the chunk comes in at the kernel's start";
  EXPECT_EQ(kernel.Before(CODE + 2 * 4), FloatRegisters{1});
  EXPECT_EQ(kernel.MadeAt(CODE + 2 * 4), FloatRegisters{1}) << "made where the chunk comes back";
  EXPECT_EQ(kernel.Before(CODE + 4 * 4), FloatRegisters{1});
}

// A kernel holds a register as its single alone at a place where every way brings the word, by
// its bit in `alone` where only some may, and whole where the code there looks at it as a double
// first.
TEST(ChunkGenPasses, AKernelHoldsAsTheWordAloneWhatTheWaysToAPlaceBring)
{
  // The outer loop loads f1 and f2; the inner one, at 2, multiplies singles into f3 and f4 and
  // writes f2 as a double.
  const auto nest_with = [](u32 inner_head) {
    return Join({{Lfs(1, 4, 0), Lfs(2, 4, 4), inner_head, Fadd(2, 2, 3), Fmuls(4, 1, 1)},
                 Repeat(Addi(5, 5, 1), 8),
                 {Cmpwi(0, 5, 0), Bne(-12), Addi(4, 4, 8), Bdnz(-16), BLR}});
  };
  const auto words_of = [](const Analysed& nest) {
    const Places places = FindPlaces(nest.flow, {CODE, nest.At(0).kernel_end}, true);
    return FindFloatWords(nest.flow, places, FindFloatSingles(nest.flow, places));
  };
  const Analysed singles(nest_with(Fmuls(3, 1, 2)));
  const FloatWords words = words_of(singles);
  EXPECT_EQ(words.HeldAloneBefore(CODE + 2 * 4), FloatRegisters{1}) << "every way brings f1";
  EXPECT_EQ(words.MixedBefore(CODE + 2 * 4), (FloatRegisters{3, 4}))
      << "the outer loop's way brings no word of f3 and f4, and the round reads f2 as a double";
  EXPECT_EQ(words.MixedBefore(CODE), (FloatRegisters{1, 3, 4})) << "the kernel's start brings none";

  const Analysed doubles(nest_with(Fadd(3, 1, 1)));
  EXPECT_EQ(words_of(doubles).HeldAloneBefore(CODE + 2 * 4), FloatRegisters{})
      << "a sum of doubles takes f1 whole first";
  EXPECT_EQ(words_of(doubles).MixedBefore(CODE + 2 * 4), FloatRegisters{4});
}

// A kernel's run leaves a single that the rest of its round takes only as its word as that word
// alone, which the way back keeps and only the ways out widen; one that a double operation reads is
// written whole, and a chunk writes every single whole.
TEST(ChunkGenPasses, ARunLeavesASingleAsItsWordAloneUnlessADoubleOperationReadsIt)
{
  const auto kernel_of = [](const std::string& written) {
    const size_t start = written.find("static void kernel_");
    const size_t end = written.find("\n}\n", start);
    return written.substr(start, end - start);
  };
  const auto round_with = [](u32 last) {
    return Join({{Lfs(1, 4, 0), Lfs(2, 4, 4), Fmuls(3, 1, 2), Fadds(3, 3, 1), last, Stfs(3, 4, 8)},
                 Repeat(Addi(5, 5, 1), 8),
                 {Addi(4, 4, 12), Bdnz(-15), BLR}});
  };
  const Analysed singles(round_with(Fmuls(6, 3, 1)));
  ASSERT_NE(singles.At(0).kernel_end, 0u);
  const std::string kernel = kernel_of(FunctionWriter::WriteChunk(singles.program, singles.flow));
  EXPECT_THAT(kernel, testing::HasSubstr("word3 = PlainMultiplySingle(unkept, LoadedSingle{word1}, "
                                         "LoadedSingle{word2});"));
  EXPECT_THAT(kernel, testing::HasSubstr("word3 = PlainAddSingle(unkept, LoadedSingle{word3}, "
                                         "LoadedSingle{word1});"));
  // f3 had no word before the loop, so its run's exact way may have kept it as it was.
  EXPECT_THAT(kernel, testing::HasSubstr("Store<u32>(s, ram, ea, (alone & 0x8u ? word3 : "
                                         "ppc_double_to_single(f3.ps0)),"));
  // Only the ways out widen f3: the way back, after the side path that leaves when the budget is
  // spent, takes it as it is.
  const size_t back = kernel.find("goto loop_80003100;", kernel.find("// 8000313c bcx"));
  ASSERT_NE(back, std::string::npos);
  const size_t after_leave = kernel.rfind("goto leave;", back);
  ASSERT_NE(after_leave, std::string::npos);
  EXPECT_THAT(kernel.substr(after_leave, back - after_leave),
              testing::Not(testing::HasSubstr("SetBoth(")));
  // The ways out come together where the bits of `alone` say what to widen.
  EXPECT_THAT(kernel.substr(kernel.find("leave:\n")),
              testing::HasSubstr("WidenIfAlone(f3, word3, alone & 0x8u);"));

  const Analysed doubles(round_with(Fadd(6, 3, 1)));
  const std::string widened = kernel_of(FunctionWriter::WriteChunk(doubles.program, doubles.flow));
  EXPECT_THAT(widened, testing::HasSubstr("word3 = PlainAddSingle(f3, "))
      << "the sum of doubles reads f3 whole";

  const Analysed chunk(
      {Lfs(1, 4, 0), Lfs(2, 4, 4), Fmuls(3, 1, 2), Fadds(3, 3, 1), Stfs(3, 4, 8), BLR});
  EXPECT_THAT(FunctionWriter::WriteChunk(chunk.program, chunk.flow),
              testing::Not(testing::HasSubstr("unkept")));
}

// Where the chunk comes into a kernel, it tests MSR[FP] for a kernel that uses the unit, and that
// the block holds the singles that the kernel takes as held there; for an integer kernel, neither.
TEST(ChunkGenPasses, AChunkTestsWhatTheKernelTakesAsHeldWhereItComesIn)
{
  const Analysed nest(
      Join({{Lfs(1, 4, 0), Lfs(2, 4, 4), Fmuls(3, 1, 2), Fadd(2, 2, 3), Fmuls(4, 1, 1)},
            Repeat(Addi(5, 5, 1), 8),
            {Cmpwi(0, 5, 0), Bne(-12), Addi(4, 4, 8), Bdnz(-16), BLR}}));
  ASSERT_NE(nest.At(0).kernel_end, 0u);
  const ResidencyOf floating(nest.flow, nest.flow.GetRange(), false);
  const std::map<u32, KernelCallTests> calls = FindKernelCallTests(
      nest.flow, floating.places, FindPaths(nest.flow, floating.places, floating.residency));
  EXPECT_EQ(calls, (std::map<u32, KernelCallTests>{{CODE, {true, {}}},
                                                   {CODE + 2 * 4, {true, {{1}, {}}, {1}}}}))
      << "the kernel holds f1 as its word alone there, so both halves must be that single";

  const Analysed counted(Join({{Lwz(5, 4, 0)}, Repeat(Add(3, 3, 5), 11), {Bdnz(-12), BLR}}));
  ASSERT_NE(counted.At(0).kernel_end, 0u);
  const ResidencyOf integer(counted.flow, counted.flow.GetRange(), false);
  EXPECT_EQ(FindKernelCallTests(counted.flow, integer.places,
                                FindPaths(counted.flow, integer.places, integer.residency)),
            (std::map<u32, KernelCallTests>{{CODE, {}}}));
}

TEST(ChunkGenPasses, APlaceHasInLocalsTheFloatingPointRegistersOfEveryWayThere)
{
  // 0: lfd f1; 1: cmpwi; 2: beq 4; 3: fadd f2, f1, f1; 4: fadd f3, f1, f2 (the target); 5: blr
  const Analysed chunk({Lfd(1, 4, 0), Cmpwi(0, 3, 0), Beq(2), Fadd(2, 1, 1), Fadd(3, 1, 2), BLR});
  const Paths paths = PathsOf(chunk.flow, chunk.flow.GetRange(), false);
  const auto in_locals = [&](size_t index) {
    return std::vector<int>(paths.FloatsInLocalsBefore(chunk.At(index)).begin(),
                            paths.FloatsInLocalsBefore(chunk.At(index)).end());
  };
  EXPECT_THAT(in_locals(0), testing::IsEmpty()) << "the jump table's way in";
  EXPECT_THAT(in_locals(3), testing::ElementsAre(1));
  // Only the way that falls in has read f2.
  EXPECT_THAT(in_locals(4), testing::ElementsAre(1));
  EXPECT_THAT(in_locals(5), testing::ElementsAre(1, 2, 3));

  // A kernel has them all from its start.
  const Analysed kernel(Join({{Lfs(1, 4, 0)}, Repeat(Fadd(2, 2, 1), 11), {Bdnz(-12), BLR}}));
  const StaticRecompRange scope{CODE, kernel.At(0).kernel_end};
  ASSERT_NE(scope.end, 0u);
  const Paths inside = PathsOf(kernel.flow, scope, true);
  const FloatRegisters at_start = inside.FloatsInLocalsBefore(kernel.At(0));
  EXPECT_TRUE(at_start[1] && at_start[2]);
}

TEST(ChunkGenPasses, AChunkOwesTheBlockAFloatingPointWriteUntilSomebodyMayLook)
{
  // 0: fadd f2, f1, f1; 1: fadd f2, f2, f1; 2: blr
  const Analysed chunk({Fadd(2, 1, 1), Fadd(2, 2, 1), BLR});
  const Paths paths = PathsOf(chunk.flow, chunk.flow.GetRange(), false);
  // The first sum is written over before anybody looks; the second is seen by the way out.
  EXPECT_FALSE(paths.FloatsSeenAfter(chunk.At(0))[2]);
  EXPECT_TRUE(paths.FloatsOwedBefore(chunk.At(1)).first[2]);
  EXPECT_FALSE(paths.FloatsOwedBefore(chunk.At(1)).second[2]) << "a double leaves ps1 alone";
  EXPECT_TRUE(paths.FloatsSeenAfter(chunk.At(1))[2]);
  EXPECT_TRUE(paths.FloatsOwedBefore(chunk.At(2)).Empty());
  // The second puts what both have left owed, ps0 alone.
  EXPECT_TRUE(paths.FloatsPutAfter(chunk.At(0)).Empty());
  EXPECT_EQ(paths.FloatsOwedAfter(chunk.At(0)), paths.FloatsOwedBefore(chunk.At(1)));
  EXPECT_EQ(paths.FloatsPutAfter(chunk.At(1)), paths.FloatsOwedBefore(chunk.At(1)));
  EXPECT_TRUE(paths.FloatsOwedAfter(chunk.At(1)).Empty());
}

TEST(ChunkGenPasses, ARunOfDoubleArithmeticEndsWhereSomethingCouldSeeItHalfDone)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  // 0: fmul f1, f2, f3; 1: addi; 2: fmr f4, f1; 3: fmadd f1, f4, f5, f2; 4: addi; 5: stfd f1;
  // 6: fadd f6, f6, f6; 7: lwz; 8: fadd f1, f1, f1; 9: fadd. f2, f1, f1; 10: fadd f3, f1, f1
  const Analysed chunk({Fmul(1, 2, 3), Addi(3, 3, 1), Fmr(4, 1), Fmadd(1, 4, 5, 2), Addi(4, 4, 1),
                        Stfd(1, 4, 0), Fadd(6, 6, 6), Lwz(5, 6, 0), Fadd(1, 1, 1),
                        Fadd(2, 1, 1) | 1, Fadd(3, 1, 1), BLR});
  const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label);
  ASSERT_EQ(runs.size(), 1u);
  const FloatRun& run = runs[0];
  // Up to the last arithmetic: the addi after it is written as it comes.
  EXPECT_EQ(run.first, CODE);
  EXPECT_EQ(run.end, CODE + 4 * 4);
  // f1 and f4 are the run's own before it reads them.
  EXPECT_EQ(run.operands, (FloatHalves{{2, 3, 5}, {}}));
  EXPECT_EQ(run.written, (FloatHalves{{1, 4}, {}}));
  EXPECT_EQ(run.last_target, 1);
  EXPECT_EQ(run.fi_fr, FloatRun::FIFR::Cleared);
  EXPECT_TRUE(run.fuses);
  EXPECT_FALSE(run.rounds_to_single);
  EXPECT_EQ(RoleInFloatRun(chunk.At(1)), RunRole::Bystander);
  EXPECT_EQ(PlainText(chunk.At(3)), "PlainMultiplyAdd(fr(fd), fr(fa), fr(fc), fr(fb), FUSED_ADD)");
  EXPECT_EQ(PlainText(chunk.At(2)), chunk.At(2).operation.text);
  // The store, the load and the record form, which shows the FPSCR in CR1, each leave a single
  // operation, which a test of its own serves as well.
  EXPECT_EQ(RoleInFloatRun(chunk.At(9)), RunRole::None);

  // A branch back into the middle, where the code comes in with a half-done run.
  const Analysed loop({Fmul(1, 2, 3), Fadd(4, 1, 1), Fadd(5, 4, 1), Bdnz(-2), BLR});
  const std::vector<FloatRun> looped = FindFloatRuns(loop.flow.GetSlots(), is_label);
  ASSERT_EQ(looped.size(), 1u);
  EXPECT_EQ(looped[0].first, CODE + 4);
  EXPECT_EQ(looped[0].end, CODE + 3 * 4);
}

// Singles and pairs read and write by halves: a pair's product reads both halves of its operands,
// a merge only those that it takes, and a single result fills both halves of its target.
TEST(ChunkGenPasses, ARunOfSinglesAndPairsTestsAndPutsBackTheHalvesThatItTouches)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  // 0: fadds f1, f2, f3; 1: ps_mul f4, f1, f5; 2: ps_merge10 f6, f7, f4; 3: ps_mul f8, f6, f6;
  // 4: fres f9, f8
  const Analysed chunk(
      {Fadds(1, 2, 3), PsMul(4, 1, 5), PsMerge10(6, 7, 4), PsMul(8, 6, 6), Fres(9, 8), BLR});
  const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label);
  ASSERT_EQ(runs.size(), 1u);
  const FloatRun& run = runs[0];
  // The estimate ends the run: it has an inline case of its own.
  EXPECT_EQ(run.end, CODE + 4 * 4);
  EXPECT_EQ(run.operands, (FloatHalves{{2, 3, 5}, {5, 7}}));
  EXPECT_EQ(run.written, (FloatHalves{{1, 4, 6, 8}, {1, 4, 6, 8}}));
  EXPECT_EQ(run.last_target, 8);
  EXPECT_TRUE(run.last_is_single);
  EXPECT_TRUE(run.rounds_to_single);
  // A pair's product leaves FI and FR, and the single one is not fused.
  EXPECT_EQ(run.fi_fr, FloatRun::FIFR::Kept);
  EXPECT_FALSE(run.fuses);
  EXPECT_EQ(PlainText(chunk.At(1)), "PlainPairedMultiply(fr(fd), fr(fa), multiplier(fc))");
  // On operands that hold singles, a single operation takes the host's single arithmetic, but
  // neither a double one nor a fused one, which rounds once.
  EXPECT_EQ(PlainText(chunk.At(0), true), "PlainAddSingle(fr(fd), single(fa), single(fb))");
  EXPECT_EQ(PlainText(chunk.At(1), true),
            "PlainPairedMultiply(fr(fd), single(fa), multiplier(fc))");
  const Analysed others({Fadd(1, 2, 3), Fmadds(4, 1, 2, 3), BLR});
  EXPECT_EQ(PlainText(others.At(0), true), PlainText(others.At(0)));
  EXPECT_EQ(PlainText(others.At(1), true), PlainText(others.At(1)));
  EXPECT_EQ(RoleInFloatRun(chunk.At(2)), RunRole::Move);
  // Nothing that it writes does it read first, so it puts nothing back.
  EXPECT_TRUE(run.restored.Empty());

  // A sum into one of its operands puts back the half that it reads, and the exact way writes the
  // other again.
  const Analysed accumulating({Fadds(1, 1, 2), Fmuls(1, 1, 3), BLR});
  const std::vector<FloatRun> accumulated = FindFloatRuns(accumulating.flow.GetSlots(), is_label);
  ASSERT_EQ(accumulated.size(), 1u);
  EXPECT_EQ(accumulated[0].restored, (FloatHalves{{1}, {}}));
}
// Where the function holds its floating-point registers in locals, a scalar single operation that
// nothing joins is a run of its own: it takes the words of the singles that it reads. A double one,
// a fused single, which rounds once, or any outside such a function is not.
TEST(ChunkGenPasses, ASingleOperationAloneIsARunWhereTheRegistersAreInLocals)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  // 0: fadds f3, f1, f2; 1: mffs f7; 2: fmuls f4, f3, f1; 3: mffs f8; 4: fadd f5, f3, f4;
  // 5: mffs f9; 6: fmadds f6, f3, f4, f5
  const Analysed chunk({Fadds(3, 1, 2), Mffs(7), Fmuls(4, 3, 1), Mffs(8), Fadd(5, 3, 4), Mffs(9),
                        Fmadds(6, 3, 4, 5), BLR});
  const auto no_place = [](const Slot&) -> const PlaceOfAccess* { return nullptr; };
  const auto no_base = [](const Slot&) { return -1; };
  const std::vector<FloatRun> runs =
      FindFloatRuns(chunk.flow.GetSlots(), is_label, no_place, no_base, true);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, CODE);
  EXPECT_EQ(runs[0].end, CODE + 4);
  EXPECT_EQ(runs[1].first, CODE + 2 * 4);
  EXPECT_EQ(runs[1].end, CODE + 3 * 4);
  EXPECT_TRUE(FindFloatRuns(chunk.flow.GetSlots(), is_label).empty());

  // In a kernel, the runs take the loaded words, the second its own result's, and their exact ways
  // are the operations' own, written in place.
  const Analysed kernel(Join({{Lfs(1, 4, 0), Lfs(2, 4, 4), Fadds(3, 1, 2), Mffs(7), Fmuls(2, 2, 1),
                               Stfs(3, 4, 8), Stfs(2, 4, 12), Stfd(7, 4, 16)},
                              Repeat(Addi(6, 6, 1), 8),
                              {Addi(4, 4, 24), Bdnz(-17), BLR}}));
  ASSERT_NE(kernel.At(0).kernel_end, 0u);
  const std::string written = FunctionWriter::WriteChunk(kernel.program, kernel.flow);
  const size_t start = written.find("static void kernel_");
  const std::string body = written.substr(start, written.find("\n}\n", start) - start);
  EXPECT_THAT(body, testing::HasSubstr("word3 = PlainAddSingle(unkept, LoadedSingle{word1}, "
                                       "LoadedSingle{word2});"));
  EXPECT_THAT(body, testing::HasSubstr("word2 = PlainMultiplySingle(unkept, LoadedSingle{word2}, "
                                       "LoadedSingle{word1});"));
  EXPECT_THAT(body, testing::HasSubstr("FastAddSingle(s, fpscr, f3, f1, f2);"));
  EXPECT_THAT(body, testing::Not(testing::HasSubstr("replay_")));
}

// A kernel converts a register that it holds as its word alone from the word, but one converted
// into itself whole, for the half that the conversion keeps, and a chunk from the register.
TEST(ChunkGenPasses, AKernelConvertsASingleHeldAsItsWordFromTheWord)
{
  const auto round =
      Join({{Lfs(1, 4, 0), Lfs(3, 4, 4), Fctiwz(2, 1), Fctiwz(3, 3), Stfd(2, 4, 8), Stfd(3, 4, 16)},
            Repeat(Addi(6, 6, 1), 8),
            {Addi(4, 4, 24), Bdnz(-15), BLR}});
  const Analysed kernel(round);
  ASSERT_NE(kernel.At(0).kernel_end, 0u);
  const std::string written = FunctionWriter::WriteChunk(kernel.program, kernel.flow);
  EXPECT_THAT(written,
              testing::HasSubstr("FastConvertTowardZero(s, fpscr, f2, f1, WordOperand{word1});"));
  EXPECT_THAT(written, testing::HasSubstr("SetBoth(f3, ppc_single_to_double(word3));\n"
                                          "  FastConvertTowardZero(s, fpscr, f3, f3);"));

  const Analysed chunk({Lfs(1, 4, 0), Fctiwz(2, 1), Stfd(2, 4, 8), BLR});
  EXPECT_THAT(FunctionWriter::WriteChunk(chunk.program, chunk.flow),
              testing::Not(testing::HasSubstr("WordOperand")));
}

// A run tests a result for a NaN or an infinity only where no later instruction passes it on into a
// result of its own: a divisor or a single product's multiplier does not, nor does anything that
// writes the register before reading it.
TEST(ChunkGenPasses, ARunWatchesTheResultsThatNoLaterInstructionPassesOn)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  const Analysed chunk({Fmul(1, 2, 3), Fadd(4, 1, 5), Fdiv(6, 2, 4), Fmul(9, 2, 2), Fadd(8, 2, 2),
                        Fadd(9, 6, 6), Fmuls(7, 9, 8), BLR});
  const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label);
  ASSERT_EQ(runs.size(), 1u);
  // The sum only a divisor reads, the first f9 nothing, f8 only a multiplier, and a single result,
  // the last, is in both halves, which one test serves.
  EXPECT_THAT(runs[0].watched,
              testing::ElementsAre(FloatHalves{}, FloatHalves{{4}, {}}, FloatHalves{},
                                   FloatHalves{{9}, {}}, FloatHalves{{8}, {}}, FloatHalves{},
                                   FloatHalves{{7}, {}}));

  // A selection joins the run as a move, and passes on none of what it reads, which it may drop.
  const Analysed selecting({Fmul(1, 2, 3), Fsel(4, 1, 5, 6), Fadd(7, 4, 4), BLR});
  const std::vector<FloatRun> selected = FindFloatRuns(selecting.flow.GetSlots(), is_label);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].end, CODE + 3 * 4);
  EXPECT_EQ(RoleInFloatRun(selecting.At(1)), RunRole::Move);
  EXPECT_THAT(selected[0].watched,
              testing::ElementsAre(FloatHalves{{1}, {}}, FloatHalves{}, FloatHalves{{7}, {}}));

  // A pair by halves: the merge passes on the high half of f1 but not its low one.
  const Analysed pairs({PsMul(1, 2, 3), PsMerge10(4, 1, 7), PsMul(5, 4, 6), BLR});
  const std::vector<FloatRun> paired = FindFloatRuns(pairs.flow.GetSlots(), is_label);
  ASSERT_EQ(paired.size(), 1u);
  EXPECT_THAT(paired[0].watched,
              testing::ElementsAre(FloatHalves{{1}, {}}, FloatHalves{}, FloatHalves{{5}, {5}}));
}

// A counted loop whose round is one run of double arithmetic, each round passing on what the test
// of the one before watches, runs the rounds that go back to its head as one run, tested at its
// end: where the test fails, it puts back what the run reads first, CTR and the budget, and goes
// round one round at a time, each with its own test, as the round that leaves does in any case.
TEST(ChunkGenPasses, ACountedLoopOfDoubleArithmeticRunsItsRoundsAsOneRunTestedAtItsEnd)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  const auto watched_over_rounds = [&](const Analysed& chunk) -> std::optional<FloatHalves> {
    for (const FloatRun& run : FindFloatRuns(chunk.flow.GetSlots(), is_label))
    {
      if (run.first == CODE + 4)
        return WatchedOverRounds(chunk.flow, chunk.At(1), run);
    }
    return std::nullopt;
  };
  // 0: fmr f12, f1; 1 to 4: a Newton step of the inverse root of f11 / 2 (f10 = 1.5); 5: bdnz 1
  const std::vector<u32> newton = {Fmul(0, 11, 12), Fmul(0, 0, 12), Fsub(0, 10, 0),
                                   Fmul(12, 12, 0)};
  const Analysed chunk(Join({{Fmr(12, 1)}, newton, {Bdnz(-4), BLR}}));
  EXPECT_EQ(watched_over_rounds(chunk), (FloatHalves{{12}, {}}));
  u32 cost = 0;
  for (size_t index = 1; index <= 5; ++index)
    cost += chunk.At(index).cycles;
  const std::string written = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
  const size_t rounds = written.find(fmt::format("RoundsGoingBack(budget, ctr, {});", cost));
  ASSERT_NE(rounds, std::string::npos) << written;
  const size_t each = written.find("each_round_80003104:", rounds);
  ASSERT_NE(each, std::string::npos) << written;
  const std::string fused = written.substr(rounds, each - rounds);
  for (const std::string& line :
       {std::string("PlainMultiply(f12, f12, f0);"), std::string("if (IsUnusualHalf(ps0_12))"),
        std::string("ps0_12 = head0_12;"), std::string("ctr += rounds;"),
        fmt::format("budget += s64(rounds) * {};", cost)})
  {
    EXPECT_THAT(fused, testing::HasSubstr(line)) << written;
  }
  EXPECT_THAT(fused, testing::Not(testing::HasSubstr("head0_0"))) << "f0 is written first";
  EXPECT_THAT(written.substr(each), testing::HasSubstr("goto each_round_80003104;"))
      << "the rounds one at a time go back past the run of rounds";
  EXPECT_THAT(written.substr(each), testing::HasSubstr("NoteRunResult(fpscr, ps0_12);"));

  const struct
  {
    const char* name;
    std::vector<u32> round;
  } cases[] = {
      {"a result that the next round writes before it reads it",
       {Fmul(1, 4, 3), Fadd(5, 1, 2), Fmul(4, 4, 2)}},
      {"a result that the next round takes only as a divisor", {Fmul(1, 2, 3), Fdiv(1, 2, 1)}},
      {"a result that the round writes again before its end", {Fmul(1, 1, 3), Fmul(1, 3, 3)}},
      {"single-precision arithmetic", {Fmuls(1, 1, 2), Fadds(1, 1, 3)}},
  };
  for (const auto& [name, round] : cases)
  {
    const Analysed loop(Join({{Fmr(12, 1)}, round, {Bdnz(-int(round.size())), BLR}}));
    EXPECT_EQ(watched_over_rounds(loop), std::nullopt) << name;
    EXPECT_THAT(FunctionWriter::WriteChunk(loop.program, loop.flow),
                testing::Not(testing::HasSubstr("RoundsGoingBack")))
        << name;
  }
  // Nor does a branch back that tests a condition as well.
  const Analysed conditional(Join({{Fmr(12, 1)}, newton, {BranchConditional(0, 2, -4), BLR}}));
  EXPECT_EQ(watched_over_rounds(conditional), std::nullopt);
}

// A run that watches one value tests its bits for the exponent of a NaN or an infinity, and one
// that watches more sums what `x - x` makes of each, a word or a half.
TEST(ChunkGenPasses, ARunThatWatchesOneValueTestsItsBits)
{
  const struct
  {
    const char* name;
    std::vector<u32> code;
    std::vector<const char*> written;
    std::vector<const char*> not_written;
  } cases[] = {
      {"a product passed on into a sum",
       {Fmul(1, 2, 3), Fadd(4, 1, 5), BLR},
       {"const bool unusual = IsUnusualHalf(ps0_4);", "exact = unusual;"},
       {"Unusual(ps0_", "IsUnusual(unusual)"}},
      {"two results that nothing passes on",
       {Fmul(1, 2, 3), Fadd(4, 2, 5), BLR},
       {"double unusual = Unusual(ps0_1);", "unusual = WithUnusual(unusual, ps0_4);",
        "exact = IsUnusual(unusual);"},
       {"IsUnusualHalf"}},
  };
  for (const auto& [name, code, written, not_written] : cases)
  {
    const Analysed chunk(code);
    const std::string text = FunctionWriter::WriteChunk(chunk.program, chunk.flow);
    for (const char* line : written)
      EXPECT_THAT(text, testing::HasSubstr(line)) << name;
    for (const char* line : not_written)
      EXPECT_THAT(text, testing::Not(testing::HasSubstr(line))) << name;
  }

  // A kernel's single result that it keeps as its word alone is tested as that word.
  const Analysed kernel(Join(
      {{Lfs(1, 4, 0), Lfs(2, 4, 4), Fadds(3, 1, 2), Fmuls(5, 2, 1), Fadds(5, 5, 3), Stfs(5, 4, 8)},
       Repeat(Addi(6, 6, 1), 8),
       {Addi(4, 4, 24), Bdnz(-15), BLR}}));
  ASSERT_NE(kernel.At(0).kernel_end, 0u);
  const std::string words = FunctionWriter::WriteChunk(kernel.program, kernel.flow);
  EXPECT_THAT(words, testing::HasSubstr("const bool unusual = IsUnusualWord(word5);"));
  EXPECT_THAT(words, testing::Not(testing::HasSubstr("double unusual")));
}

// A single load into a register that a run has read ends the run, and the next starts at the load:
// the first run's result's class is left to the second, whose plain way notes its own and whose
// exact way sets FPRF at its first arithmetic instruction. Not where the code may come in at the
// load, where the load tests the window for its run of accesses first, or where something between
// the two looks at the FPSCR.
TEST(ChunkGenPasses, ARunLeavesItsResultsClassToTheRunThatFollowsStraightOn)
{
  // 0: lfs f1, 0(r4); 1: lfs f2, 4(r4); 2: fadds f3, f1, f2; 3: fmuls f4, f3, f2; then, with an
  // mffs f7 or nothing first, lfs f2, 8(r4); fmuls f5, f4, f2; fadds f6, f5, f1
  const std::vector<u32> first = {Lfs(1, 4, 0), Lfs(2, 4, 4), Fadds(3, 1, 2), Fmuls(4, 3, 2)};
  const std::vector<u32> second = {Lfs(2, 4, 8), Fmuls(5, 4, 2), Fadds(6, 5, 1), BLR};
  const u32 load = CODE + 4 * 4;
  const struct
  {
    const char* name;
    bool looks_between;
    bool comes_in;
    bool tests_window;
    bool leaves;
  } cases[] = {
      {"the next run straight on", false, false, false, true},
      {"a look at the FPSCR between", true, false, false, false},
      {"a way in at the next run", false, true, false, false},
      {"a window test before the next run", false, false, true, false},
  };
  for (const auto& [name, looks_between, comes_in, tests_window, leaves] : cases)
  {
    const Analysed chunk(looks_between ? Join({first, {Mffs(7)}, second}) : Join({first, second}));
    const u32 next_load = looks_between ? load + 4 : load;
    const std::vector<FloatRun> runs = FindFloatRuns(
        chunk.flow.GetSlots(),
        [&](const Slot& slot) { return comes_in && slot.op.address == next_load; },
        EveryAccessInOneRun(),
        [&](const Slot& slot) { return tests_window && slot.op.address == next_load ? 4 : -1; },
        true);
    ASSERT_EQ(runs.size(), 2u) << name;
    EXPECT_EQ(runs[0].end, load) << name;
    EXPECT_EQ(runs[1].first, next_load) << name;
    EXPECT_EQ(runs[0].leaves_class_to_next, leaves) << name;
    EXPECT_FALSE(runs[1].leaves_class_to_next) << name;
  }

  // In a kernel, the first and the tested copy's first run note no class, and the second notes its
  // own; the copy that tests each access keeps the first's, since the load's slow path lies
  // between.
  const Analysed kernel(Join({{Lfs(1, 4, 0), Lfs(2, 4, 4), Fadds(3, 1, 2), Fmuls(4, 3, 2),
                               Lfs(2, 4, 8), Fmuls(5, 4, 2), Fadds(6, 5, 1), Stfs(6, 4, 12)},
                              Repeat(Addi(7, 7, 1), 8),
                              {Addi(4, 4, 16), Bdnz(-17), BLR}}));
  ASSERT_NE(kernel.At(0).kernel_end, 0u);
  const std::string text = FunctionWriter::WriteChunk(kernel.program, kernel.flow);
  const auto count = [&](std::string_view line) {
    size_t found = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(count("NoteSingleWordResult(fpscr, word6);"), 3u);
  EXPECT_EQ(count("NoteSingleWordResult(fpscr, word4);"), 1u);
  EXPECT_EQ(count("(fpscr, ps0_4);"), 0u);
}

// In a kernel's copy past its loop's test, which has found at its head the modes in which its runs
// take their plain way, a round of one run and integer instructions notes the run's class on its
// ways out alone: at the budget's way out of the branch back and past the loop. The first copy
// tests the modes at each run, whose plain way notes it. Not where something else of the round may
// look at the FPSCR, as an mffs.
TEST(ChunkGenPasses, ARoundOwesItsRunsClassToItsWaysOut)
{
  const auto written = [](bool looks) {
    const Analysed kernel(
        Join({{Lfdu(2, 4, 8), Lfdu(3, 5, 8), Fsub(4, 2, 3), Fmul(4, 4, 4), Fadd(1, 1, 4)},
              looks ? std::vector<u32>{Mffs(5)} : std::vector<u32>{},
              Repeat(Addi(7, 7, 1), 8),
              {Cmpw(0, 4, 6), Bne(looks ? -15 : -14), BLR}}));
    EXPECT_NE(kernel.At(0).kernel_end, 0u);
    return FunctionWriter::WriteChunk(kernel.program, kernel.flow);
  };
  const auto count = [](const std::string& text, std::string_view line) {
    size_t found = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
      ++found;
    return found;
  };
  const std::string_view note = "NoteRunResult(fpscr, ps0_1);";
  const std::string owing = written(false);
  const std::string tested = Between(owing, "hoisted_loop_80003100:", "leave:");
  EXPECT_EQ(count(tested, note), 2u);
  EXPECT_THAT(Between(tested, "if (IsBudgetSpent(budget))", "goto leave;"),
              testing::HasSubstr(note));
  EXPECT_EQ(count(Between(owing, "\nloop_80003100:", "hoisted_loop_80003100:"), note), 1u);

  const std::string looking = written(true);
  const std::string looked = Between(looking, "hoisted_loop_80003100:", "leave:");
  EXPECT_EQ(count(looked, note), 1u);
  EXPECT_THAT(Between(looked, "if (IsBudgetSpent(budget))", "goto leave;"),
              testing::Not(testing::HasSubstr(note)));
}

// frsp and the paired sums are arithmetic of a run: frsp rounds as a single result does, and leaves
// FI and FR as it has rounded, unless a product after it clears them, and a paired sum reads its
// addends and the half of frC that it takes over, and passes all three on.
TEST(ChunkGenPasses, ARunRoundsToSingleAndSumsPairsAmongItsArithmetic)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  // 0: fmul f1, f2, f3; 1: frsp f4, f1; 2: ps_sum1 f5, f4, f6, f7; 3: ps_sum0 f8, f5, f5, f9;
  // 4: frsp. f1, f8
  const Analysed chunk({Fmul(1, 2, 3), Frsp(4, 1), PsSum(true, 5, 4, 6, 7),
                        PsSum(false, 8, 5, 5, 9), Frsp(1, 8) | 1, BLR});
  const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label);
  ASSERT_EQ(runs.size(), 1u);
  const FloatRun& run = runs[0];
  // The record form shows the FPSCR in CR1, and ends the run.
  EXPECT_EQ(run.end, CODE + 4 * 4);
  EXPECT_EQ(RoleInFloatRun(chunk.At(4)), RunRole::None);
  EXPECT_EQ(HalvesReadInRun(chunk.At(2)), (FloatHalves{{4, 6}, {7}}));
  EXPECT_EQ(HalvesReadInRun(chunk.At(3)), (FloatHalves{{5}, {5, 9}}));
  EXPECT_EQ(HalvesPassedOn(chunk.At(3)), HalvesReadInRun(chunk.At(3)));
  EXPECT_EQ(run.operands, (FloatHalves{{2, 3, 6}, {7, 9}}));
  // frsp's result, in both halves alike, is passed on; what the sums make is watched.
  EXPECT_THAT(run.watched, testing::ElementsAre(FloatHalves{}, FloatHalves{}, FloatHalves{},
                                                FloatHalves{{8}, {8}}));
  EXPECT_EQ(run.fi_fr, FloatRun::FIFR::Rounded);
  EXPECT_TRUE(run.rounds_doubles);
  EXPECT_TRUE(run.rounds_to_single);
  EXPECT_TRUE(run.last_is_single);
  EXPECT_EQ(run.last_half, 0);
  EXPECT_EQ(PlainText(chunk.At(1)), "PlainRoundToSingle(rounding, fr(fd), fr(fb))");
  // Neither takes the host's single arithmetic, on singles or not.
  EXPECT_EQ(PlainText(chunk.At(1), true), PlainText(chunk.At(1)));
  EXPECT_EQ(PlainText(chunk.At(2), true), "PlainPairedSum<true>(fr(fd), fr(fa), fr(fc), fr(fb))");

  // A product after the last frsp clears FI and FR, and ps_sum1's sum, which FPRF takes, is in the
  // high half.
  const Analysed cleared({Frsp(4, 1), Fmuls(5, 4, 4), PsSum(true, 6, 5, 5, 5), BLR});
  const std::vector<FloatRun> later = FindFloatRuns(cleared.flow.GetSlots(), is_label);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].fi_fr, FloatRun::FIFR::Cleared);
  EXPECT_EQ(later[0].last_half, 1);
  const Analysed unrounded({Fmul(1, 2, 3), Fadd(4, 1, 1), BLR});
  EXPECT_FALSE(FindFloatRuns(unrounded.flow.GetSlots(), is_label)[0].rounds_doubles);
}

// fmadds, alone of the fused singles, sets FI by what its sum loses on the way to a single and
// clears FR, as frsp does but raising no XX.
TEST(ChunkGenPasses, AnFmaddsOfARunNotesWhatItsSumLoses)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  constexpr u32 fmsubs = Form(59, 4, 1, 3 << 11 | 2 << 6 | 28 << 1);
  const struct
  {
    std::vector<u32> code;
    FloatRun::FIFR fi_fr;
    bool notes_rounding;
  } cases[] = {
      // 0: fmul f1, f2, f3; 1: fmadds f4, f1, f2, f3
      {{Fmul(1, 2, 3), Fmadds(4, 1, 2, 3), BLR}, FloatRun::FIFR::Rounded, true},
      // A product after it clears them again, but the fmadds still notes what it loses.
      {{Fmadds(4, 1, 2, 3), Fmuls(5, 4, 4), BLR}, FloatRun::FIFR::Cleared, true},
      // fmsubs leaves them as the product did.
      {{Fmul(1, 2, 3), fmsubs, BLR}, FloatRun::FIFR::Cleared, false},
      {{Fadd(1, 2, 3), fmsubs, BLR}, FloatRun::FIFR::Kept, false},
  };
  for (const auto& [code, fi_fr, notes_rounding] : cases)
  {
    const Analysed chunk(code);
    const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].fi_fr, fi_fr);
    EXPECT_EQ(runs[0].notes_rounding, notes_rounding);
    EXPECT_FALSE(runs[0].rounds_doubles);
    EXPECT_TRUE(runs[0].ties);
  }
  const Analysed chunk({Fmadds(4, 1, 2, 3), fmsubs, BLR});
  EXPECT_EQ(PlainText(chunk.At(0)), "PlainMultiplyAddSingle(ties, rounding, fr(fd), fr(fa), "
                                    "multiplier(fc), fr(fb), FUSED_ADD)");
  EXPECT_EQ(PlainText(chunk.At(1)),
            "PlainMultiplyAddSingle(ties, fr(fd), fr(fa), multiplier(fc), fr(fb), FUSED_SUBTRACT)");
}

// Where a kernel has tested a run of accesses, its later loads go before the run's arithmetic and
// its stores after it, unless that would change what they read or write.
TEST(ChunkGenPasses, ARunTakesInTheAccessesThatItsTestHasLetThroughWhereTheirOrderHolds)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  // Every access off r5 is a later one of run 0 at its displacement; those off r6 are of run 1.
  const auto place_of = [places = std::map<u32, PlaceOfAccess>{}](const Slot& slot) mutable {
    const s32 displacement = slot.op.inst.SIMM();
    const size_t run = slot.op.inst.RA() == 5 ? 0 : 1;
    return &places.insert_or_assign(slot.op.address, PlaceOfAccess{run, displacement})
                .first->second;
  };
  const u32 FIRST = Fmuls(1, 2, 3);
  const struct
  {
    const char* name;
    std::vector<u32> code;
    size_t length;
  } cases[] = {
      {"loads before and after a store of other bytes",
       {FIRST, Lfs(4, 5, 4), Fadds(6, 1, 4), Stfs(6, 5, 8), Lfs(7, 5, 12), Fmuls(8, 7, 6)},
       6},
      {"a load of a register that the arithmetic before it reads",
       {FIRST, Lfs(2, 5, 4), Fadds(6, 1, 2)},
       1},
      {"a load of a register that the arithmetic before it writes",
       {FIRST, Lfs(1, 5, 4), Fadds(6, 1, 1)},
       1},
      {"a load of bytes that a store before it writes",
       {FIRST, Stfs(1, 5, 8), Lfd(7, 5, 4), Fadds(6, 7, 7)},
       1},
      {"a load of another run after a store",
       {FIRST, Stfs(1, 5, 8), Lfs(7, 6, 4), Fadds(6, 7, 7)},
       1},
      {"a load of a register that a store before it reads",
       {FIRST, Fadds(6, 1, 1), Stfs(9, 5, 8), Lfs(9, 5, 4), Fadds(6, 9, 9)},
       2},
      {"a write of a stored register after its store",
       {FIRST, Fadds(6, 1, 1), Stfs(6, 5, 8), Fadds(6, 1, 1)},
       2},
      {"a write of a store's base after it",
       {FIRST, Fadds(6, 1, 1), Stfs(6, 5, 8), Addi(5, 5, 4), Fadds(6, 1, 1)},
       2},
      {"update forms, which move their base in their place",
       {FIRST, Lfsu(4, 5, 4), Fadds(6, 1, 4), Stfsu(6, 5, 8), Fadds(7, 1, 1)},
       5},
      {"a read of the base that an update store before it moves",
       {FIRST, Fadds(6, 1, 1), Stfsu(6, 5, 8), Lfs(9, 5, 4), Fadds(10, 9, 9)},
       2},
  };
  for (const auto& [name, code, length] : cases)
  {
    std::vector<u32> words = code;
    words.push_back(BLR);
    const Analysed chunk(words);
    const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label, place_of);
    // The first instruction alone is no run.
    const bool starts = !runs.empty() && runs[0].first == CODE;
    EXPECT_EQ(starts ? (runs[0].end - CODE) / 4 : 1, length) << name;
  }

  // The first access of a run of accesses off r6, whose test the run may make before it starts,
  // from where additions of constants before it leave r6, unless something else of the run before
  // the access writes r6.
  const auto tested_base = [](const Slot& slot) { return slot.op.inst.RA() == 6 ? 6 : -1; };
  const Analysed testing_first({FIRST, Lfs(4, 6, 0), Fadds(5, 1, 4), BLR});
  const std::vector<FloatRun> tested_first =
      FindFloatRuns(testing_first.flow.GetSlots(), is_label, place_of, tested_base);
  ASSERT_EQ(tested_first.size(), 1u);
  EXPECT_EQ(tested_first[0].end, CODE + 3 * 4);
  EXPECT_THAT(tested_first[0].tests_before, testing::ElementsAre(CODE + 4));
  const Analysed moved_first(
      {FIRST, Addi(6, 6, 4), Addi(6, 6, -12), Lfs(4, 6, 0), Fadds(5, 1, 4), BLR});
  const std::vector<FloatRun> moved =
      FindFloatRuns(moved_first.flow.GetSlots(), is_label, place_of, tested_base);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_THAT(moved[0].tests_before, testing::ElementsAre(CODE + 3 * 4));
  EXPECT_EQ(moved[0].BaseMovedBefore(CODE + 3 * 4), -8);
  const Analysed added_first({FIRST, Add(6, 6, 7), Lfs(4, 6, 0), Fadds(5, 1, 4), BLR});
  EXPECT_TRUE(FindFloatRuns(added_first.flow.GetSlots(), is_label, place_of, tested_base).empty());

  // Where an access may leave the window or tests it, it ends the run as any other would.
  const Analysed untested({FIRST, Lfs(4, 5, 4), Fadds(6, 1, 4), BLR});
  EXPECT_TRUE(FindFloatRuns(untested.flow.GetSlots(), is_label).empty());
  // The loaded register is the run's operand, tested on its way in, and put back by nobody.
  const Analysed tested({FIRST, Lfs(4, 5, 4), Fadds(6, 1, 4), BLR});
  const std::vector<FloatRun> runs = FindFloatRuns(tested.flow.GetSlots(), is_label, place_of);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].operands, (FloatHalves{{2, 3, 4}, {}}));
  EXPECT_EQ(runs[0].written, (FloatHalves{{1, 6}, {1, 6}}));
}

// Where the function holds its registers in locals, a double load into a register that the run has
// used goes first all the same: what comes before it takes the register's earlier low half, which
// the run watches and puts back as its own.
TEST(ChunkGenPasses, ARunTakesInADoubleLoadOfARegisterThatItHasUsed)
{
  const u32 FIRST = Fmul(1, 2, 3);
  const struct
  {
    const char* name;
    std::vector<u32> code;
    size_t length;
  } refused[] = {
      {"a single load, whose bits lie beside the register",
       {FIRST, Fadd(4, 1, 1), Lfs(4, 5, 8), Fadds(6, 4, 4)},
       2},
      {"a second reload of the register",
       {FIRST, Fadd(4, 1, 1), Lfd(4, 5, 8), Fadd(6, 4, 4), Lfd(4, 5, 16), Fadd(7, 4, 4)},
       4},
      {"a register whose high half the run has written",
       {FIRST, PsMul(4, 1, 1), Lfd(4, 5, 8), Fadd(6, 4, 4)},
       2},
      {"a register that the run has stored as a single",
       {FIRST, Fadd(4, 1, 1), Stfs(4, 5, 0), Lfd(4, 5, 8), Fadd(6, 4, 4)},
       2},
      {"bytes that a store before it writes",
       {FIRST, Fadd(4, 1, 1), Stfd(4, 5, 8), Lfd(4, 5, 8), Fadd(6, 4, 4)},
       2},
  };
  for (const auto& [name, code, length] : refused)
  {
    const std::vector<FloatRun> runs = RunsOfStraightCode(code, true);
    ASSERT_FALSE(runs.empty()) << name;
    EXPECT_EQ((runs[0].end - runs[0].first) / 4, length) << name;
  }

  // The sum before the reload is stored, and watched, though the sum after it reads the register.
  const std::vector<u32> stored = {FIRST, Fadd(4, 1, 1), Stfd(4, 5, 0), Lfd(4, 5, 8),
                                   Fadd(6, 4, 1)};
  EXPECT_EQ(RunsOfStraightCode(stored, false)[0].end, CODE + 2 * 4)
      << "a function that lacks registers";
  const std::vector<FloatRun> runs = RunsOfStraightCode(stored, true);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].end, CODE + 5 * 4);
  ASSERT_EQ(runs[0].reloads.size(), 1u);
  EXPECT_EQ(runs[0].reloads[0].load, CODE + 3 * 4);
  EXPECT_EQ(runs[0].reloads[0].index, 4);
  EXPECT_FALSE(runs[0].reloads[0].restores_earlier);
  EXPECT_EQ(runs[0].EarlierAt(CODE + 2 * 4), FloatRegisters{4});
  EXPECT_EQ(runs[0].EarlierAt(CODE + 4 * 4), FloatRegisters{});
  EXPECT_THAT(runs[0].watched,
              testing::ElementsAre(FloatHalves{}, FloatHalves{{4}, {}}, FloatHalves{{6}, {}}));
  EXPECT_EQ(runs[0].restored, FloatHalves{});

  // A register that the run reads before it writes it, before the reload and after it.
  const std::vector<FloatRun> accumulated =
      RunsOfStraightCode({Fmul(7, 2, 3), Fadd(1, 1, 7), Lfd(1, 5, 8), Fadd(1, 1, 7)}, true);
  ASSERT_EQ(accumulated.size(), 1u);
  EXPECT_EQ(accumulated[0].end, CODE + 4 * 4);
  ASSERT_EQ(accumulated[0].reloads.size(), 1u);
  EXPECT_TRUE(accumulated[0].reloads[0].restores_earlier);
  EXPECT_EQ(accumulated[0].restored, (FloatHalves{{1}, {}}));
}

// A difference stored with an update form and then squared into its own register, before a
// comparison of the store's base, as a compiler lays out a sum of squares: the store takes the
// difference kept beside the register, and the comparison goes after the store.
TEST(ChunkGenPasses, ARunGoesOnPastAStoreOfARegisterThatItWritesAgain)
{
  const std::vector<u32> squares = {Fsub(0, 12, 0), Stfdu(0, 10, 8), Fmul(0, 0, 0), Cmplw(0, 6, 10),
                                    Fadd(11, 11, 0)};
  const std::vector<FloatRun> runs = RunsOfStraightCode(squares, true);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].end, CODE + 5 * 4);
  ASSERT_EQ(runs[0].kept_stores.size(), 1u);
  EXPECT_EQ(runs[0].kept_stores[0].store, CODE + 4);
  EXPECT_EQ(runs[0].kept_stores[0].index, 0);
  EXPECT_EQ(runs[0].kept_stores[0].kept_after, CODE);
  EXPECT_EQ(runs[0].compare_after_stores, CODE + 3 * 4);
  // The difference goes on into the square, and the square into the sum, which alone is watched.
  EXPECT_THAT(runs[0].watched,
              testing::ElementsAre(FloatHalves{}, FloatHalves{}, FloatHalves{{11}, {}}));

  // Where no run starts at the difference, it stays a lone instruction.
  const struct
  {
    const char* name;
    std::vector<u32> code;
    bool keeps;
    u32 end;
  } refused[] = {
      {"a function that lacks registers", squares, false, 0},
      {"a single store, whose bits lie beside the register",
       {Fsub(0, 12, 0), Stfs(0, 10, 8), Fmul(0, 0, 0), Fadd(11, 11, 0)},
       true,
       0},
      {"a store of what a move left",
       {Fsub(1, 12, 0), Fmr(0, 1), Stfd(0, 10, 8), Fmul(0, 1, 1)},
       true,
       0},
      {"a store of what the run did not write",
       {Fsub(1, 12, 1), Stfd(0, 10, 8), Fmul(0, 1, 1)},
       true,
       0},
      {"an addition to the store's base",
       {Fsub(0, 12, 0), Stfdu(0, 10, 8), Addi(6, 10, 8), Fmul(0, 0, 0)},
       true,
       0},
      {"a load after the comparison",
       {Fsub(0, 12, 0), Stfdu(0, 10, 8), Fmul(0, 0, 0), Cmplw(0, 6, 10), Lfd(1, 5, 0),
        Fadd(11, 11, 0)},
       true,
       CODE + 3 * 4},
  };
  for (const auto& [name, code, keeps, end] : refused)
  {
    const std::vector<FloatRun> found = RunsOfStraightCode(code, keeps);
    const auto at_start = std::ranges::find(found, CODE, &FloatRun::first);
    EXPECT_EQ(at_start == found.end() ? 0 : at_start->end, end) << name;
    for (const FloatRun& run : found)
      EXPECT_FALSE(run.compare_after_stores) << name;
  }
}

// A register held as its word alone may be widened with no test for a NaN only where the run passes
// what it reads of it on into a result: a NaN then comes out in one, and the run takes the exact
// way.
TEST(ChunkGenPasses, ARunWidensPlainlyOnlyWhatItPassesOn)
{
  const struct
  {
    const char* name;
    std::vector<u32> code;
    FloatRegisters plainly;
  } cases[] = {
      {"sums, a product and a dividend",
       {Fadd(0, 11, 0), Fmul(11, 11, 9), Fdiv(12, 12, 0)},
       {0, 9, 11, 12}},
      {"a divisor, which makes zero of an infinity", {Fdiv(1, 2, 3), Fadd(4, 1, 1)}, {2}},
      {"a selection, which may take the other operand", {Fsel(1, 2, 3, 4), Fadd(5, 1, 1)}, {}},
      {"a single product's multiplier, rounded first", {Fmuls(1, 2, 3), Fadd(4, 1, 1)}, {2}},
      {"a register read after the run has written it", {Fadd(5, 1, 2), Fsel(6, 5, 5, 5)}, {1, 2}},
      {"a register the run only writes", {Fadd(5, 1, 2)}, {1, 2}},
      {"a register that a single gives a word of its own", {Fmuls(1, 1, 2), Fadds(3, 1, 2)}, {}},
  };
  for (const auto& [name, code, plainly] : cases)
  {
    std::vector<u32> words = code;
    words.push_back(BLR);
    const Analysed chunk(words);
    const std::span<const Slot> slots = chunk.flow.GetSlots();
    EXPECT_EQ(WidenedPlainlyBy(slots.first(code.size())), plainly) << name;
  }
}

// The loads before a run's first arithmetic instruction start the run, unless they would end it
// sooner: here an update form that moves the base of an access that the run tests before it starts.
TEST(ChunkGenPasses, ARunStartsAtTheLoadsBeforeItsArithmeticWhereThatEndsItNoSooner)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  // lfd has no place in a run of accesses here.
  const auto place_of = [places = std::map<u32, PlaceOfAccess>{}](const Slot& slot) mutable {
    return slot.op.Id() == OpId::lfd
               ? nullptr
               : &places.insert_or_assign(slot.op.address, PlaceOfAccess{0, slot.op.inst.SIMM()})
                      .first->second;
  };
  const auto tested_base = [](const Slot& slot) { return slot.op.inst.RA() == 6 ? 6 : -1; };
  const struct
  {
    const char* name;
    std::vector<u32> code;
    u32 first;
    std::vector<u32> tests_before;
  } cases[] = {
      {"loads of the operands",
       {Lfs(4, 5, 4), Lfs(6, 6, 8), Fmuls(7, 4, 6), Fadds(8, 7, 1)},
       CODE,
       {CODE + 4}},
      {"an update form that moves the base of a later test",
       {Lfsu(4, 6, 4), Fmuls(7, 1, 2), Lfs(8, 6, 0), Fadds(9, 7, 8)},
       CODE + 4,
       {CODE + 8}},
      {"a load that may leave the window",
       {Lfd(4, 5, 4), Fmuls(7, 1, 2), Fadds(9, 7, 1)},
       CODE + 4,
       {}},
  };
  for (const auto& [name, code, first, tests_before] : cases)
  {
    std::vector<u32> words = code;
    words.push_back(BLR);
    const Analysed chunk(words);
    const std::vector<FloatRun> runs =
        FindFloatRuns(chunk.flow.GetSlots(), is_label, place_of, tested_base);
    ASSERT_EQ(runs.size(), 1u) << name;
    EXPECT_EQ(runs[0].first, first) << name;
    EXPECT_EQ(runs[0].end, CODE + 4 * u32(code.size())) << name;
    EXPECT_EQ(runs[0].tests_before, tests_before) << name;
  }
}

// An lfs of a run whose register the run writes again, with nothing on the way reading it but
// operations that take the word loaded, leaves its widening to the exact way.
TEST(ChunkGenPasses, ARunWidensALoadedSingleOnlyWhereItsExactWayNeedsIt)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  const auto place_of = EveryAccessInOneRun();
  // Every single operation but those that read f9 takes the words.
  const auto takes_words = [](const Slot& slot) {
    const PowerPC::Instruction inst = slot.op.inst;
    return slot.op.Id() != OpId::fmulsx || (inst.FA() != 9 && inst.FC() != 9);
  };
  const u32 FIRST = Fmuls(1, 2, 3);
  const struct
  {
    const char* name;
    std::vector<u32> code;
    bool widened_on_replay;
  } cases[] = {
      {"a product of the word into its own register", {FIRST, Lfs(4, 5, 4), Fmuls(4, 1, 4)}, true},
      {"a sum of the word, and a product that writes the register later",
       {FIRST, Lfs(4, 5, 4), Fadds(6, 1, 4), Fmuls(4, 1, 6)},
       true},
      {"a register that the run never writes again", {FIRST, Lfs(4, 5, 4), Fmuls(6, 1, 4)}, false},
      {"a double sum, which reads the widened register",
       {FIRST, Lfs(4, 5, 4), Fadd(4, 1, 4)},
       false},
      {"an operation that does not take the word",
       {FIRST, Lfs(4, 5, 4), Fmuls(6, 9, 4), Fmuls(4, 1, 6)},
       false},
      {"a move, which writes the low half alone",
       {FIRST, Lfs(4, 5, 4), Fmr(4, 1), Fadds(6, 1, 1)},
       false},
  };
  for (const auto& [name, code, widened_on_replay] : cases)
  {
    std::vector<u32> words = code;
    words.push_back(BLR);
    const Analysed chunk(words);
    const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label, place_of);
    ASSERT_EQ(runs.size(), 1u) << name;
    const std::vector<u32> found =
        FindLoadsWidenedOnReplay(chunk.flow.GetSlots({runs[0].first, runs[0].end}), takes_words);
    EXPECT_EQ(found, widened_on_replay ? std::vector<u32>{CODE + 4} : std::vector<u32>{}) << name;
  }

  // A second load of the register makes the first one's widening the plain way's, and leaves its
  // own to the exact way.
  const Analysed reloaded({FIRST, Lfs(4, 5, 4), Lfs(4, 5, 8), Fmuls(4, 1, 4), BLR});
  const std::vector<FloatRun> runs = FindFloatRuns(reloaded.flow.GetSlots(), is_label, place_of);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(
      FindLoadsWidenedOnReplay(reloaded.flow.GetSlots({runs[0].first, runs[0].end}), takes_words),
      testing::ElementsAre(CODE + 8));
}

// A load widened only on replay keeps its word alone where nothing before the plain way writes
// its register again may look at it: not where MSR[FP] is still to be tested, where something
// outside the run sees the write, or where a later load of the run tests a run of accesses, whose
// failure goes on with the registers as the loads left them.
TEST(ChunkGenPasses, ALoadKeepsItsWordAloneOnlyWhereNothingLooksAtItsRegister)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  const auto place_of = EveryAccessInOneRun();
  const Analysed chunk(
      {Fmuls(1, 2, 3), Lfs(4, 5, 4), Lfs(7, 5, 8), Fmuls(4, 1, 4), Fmuls(7, 1, 7), BLR});
  const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label, place_of);
  ASSERT_EQ(runs.size(), 1u);
  const std::span<const Slot> members = chunk.flow.GetSlots({runs[0].first, runs[0].end});
  const auto takes_words = [](const Slot& slot) { return slot.op.Id() == OpId::fmulsx; };
  const auto at = [](u32 address) {
    return [address](const Slot& slot) { return slot.op.address == address; };
  };
  const SlotTest none = [](const Slot&) { return false; };
  const SlotTest all = [](const Slot&) { return true; };
  const u32 first = CODE + 4;
  const u32 second = CODE + 8;
  const struct
  {
    const char* name;
    SlotTest is_fpu_tested;
    SlotTest is_seen;
    SlotTest tests_run;
    std::vector<u32> kept;
  } cases[] = {
      {"nothing looks", all, none, none, {first, second}},
      {"MSR[FP] untested at the first",
       [&](const Slot& slot) { return !at(first)(slot); },
       none,
       none,
       {second}},
      {"the second's write seen", all, at(second), none, {first}},
      {"the second load tests a run", all, none, at(second), {second}},
      {"the first load tests a run", all, none, at(first), {first, second}},
  };
  for (const auto& [name, is_fpu_tested, is_seen, tests_run, kept] : cases)
  {
    EXPECT_EQ(FindWordsKeptAlone(members, takes_words, is_fpu_tested, is_seen, tests_run), kept)
        << name;
  }
}

// The plain way of a run gives a single operation whose operands all hold singles the host's single
// arithmetic, and one that takes singles as they are the words that loads have left beside their
// registers; a double operation, an operand not known to hold a single and a loaded register that
// the run writes again take none.
TEST(ChunkGenPasses, APlainSingleOperationTakesTheWordsThatLoadsLeaveBesideItsOperands)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  const auto place_of = EveryAccessInOneRun();
  const u32 FIRST = Fmuls(1, 2, 3);
  const struct
  {
    const char* name;
    std::vector<u32> code;
    bool of_singles;
    std::optional<FloatRegisters> words;
  } cases[] = {
      {"a product of a result and a load",
       {FIRST, Lfs(4, 5, 4), Fmuls(6, 1, 4)},
       true,
       FloatRegisters{4}},
      {"a double product", {FIRST, Lfs(4, 5, 4), Fmul(6, 1, 4)}, true, std::nullopt},
      {"an operand not known to hold a single",
       {FIRST, Lfs(4, 5, 4), Fmuls(6, 9, 4)},
       false,
       std::nullopt},
      {"a load written again",
       {FIRST, Lfs(4, 5, 4), Fadds(4, 1, 1), Fmuls(6, 1, 4)},
       true,
       FloatRegisters{}},
  };
  for (const auto& [name, code, of_singles, words] : cases)
  {
    std::vector<u32> program = code;
    program.push_back(BLR);
    const Analysed chunk(program);
    const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label, place_of);
    ASSERT_EQ(runs.size(), 1u) << name;
    const std::map<u32, PlainOperands> found =
        FindPlainOperands(chunk.flow.GetSlots({runs[0].first, runs[0].end}), {}, {});
    const u32 last = CODE + u32(code.size() - 1) * 4;
    ASSERT_TRUE(found.contains(last)) << name;
    EXPECT_EQ(found.at(last).of_singles, of_singles) << name;
    EXPECT_EQ(found.at(last).words, words) << name;
    EXPECT_FALSE(found.contains(CODE + 4)) << name << ": the load is no arithmetic";
  }
  // Words that the code before the run has left count as loaded ones.
  const Analysed chunk({FIRST, Fmuls(6, 1, 7), BLR});
  const std::map<u32, PlainOperands> found =
      FindPlainOperands(chunk.flow.GetSlots({CODE, CODE + 8}),
                        FloatHalves{FloatRegisters{7}, FloatRegisters{7}}, FloatRegisters{7});
  ASSERT_TRUE(found.contains(CODE + 4));
  EXPECT_EQ(found.at(CODE + 4).words, FloatRegisters{7});
}

// A run leaves beside a register the bits of the single that its last write there made, where
// that write is a scalar single operation: not a double, a move or a pair.
TEST(ChunkGenPasses, ARunLeavesTheBitsOfItsLastScalarSinglesBesideTheirRegisters)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  const Analysed chunk({Fmuls(3, 1, 2), Fadd(4, 3, 3), Fadds(5, 4, 1), Fmr(5, 3), Frsp(6, 4),
                        PsMul(7, 1, 2), Fmuls(4, 5, 6), Fadds(8, 1, 2), Fadd(8, 8, 8), BLR});
  const std::vector<FloatRun> runs = FindFloatRuns(chunk.flow.GetSlots(), is_label);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(WordsLeftBy(chunk.flow.GetSlots({runs[0].first, runs[0].end})),
            (FloatRegisters{3, 4, 6}));
}

// The words that a copy of a chunk or a kernel holds beside its registers along its paths.
struct LoadedWordsOf
{
  LoadedWordsOf(const ChunkFlow& flow, StaticRecompRange scope, bool is_kernel)
      : flow(flow), of(flow, scope, is_kernel), paths(FindPaths(flow, of.places, of.residency)),
        words(FindFloatWords(flow, of.places, FindFloatSingles(flow, of.places))),
        copies(FindFloatRunsOfCopies(
            flow.GetSlots(scope), [this](const Slot& slot) { return of.places.IsLabel(slot); },
            of.runs, of.window))
  {
  }
  LoadedWords Of(CopyTests tests, const std::map<u32, FloatRun>& float_runs) const
  {
    return FindLoadedWords(flow, of.places, paths, words, of.runs, of.window, {}, copies, tests,
                           float_runs, {});
  }
  const ChunkFlow& flow;
  const ResidencyOf of;
  const Paths paths;
  const FloatWords words;
  const FloatRunsOfCopies copies;
};

// A run of arithmetic finds the words that loads have left, which its plain way takes, and may keep
// a word that it loads alone; an stfs after it finds those that the run has left of its last scalar
// singles, until something else writes the register or another way comes in. The copy of a kernel
// that tests each access keeps, where it comes in from the first copy's failed test, only what
// loads have left.
TEST(ChunkGenPasses, ACopyFollowsTheWordsThatLoadsAndRunsLeaveBesideTheirRegisters)
{
  // 0: lfs f4; 1: fmuls f6; 2: fadds f7 (a run); 3: stfs f7; 4: lfd f7; 5: stfs f6; 6: cmpwi;
  // 7: beq 9; 8: nop; 9: stfs f6; 10: blr
  const Analysed chunk({Lfs(4, 5, 0), Fmuls(6, 4, 4), Fadds(7, 6, 6), Stfs(7, 5, 8), Lfd(7, 5, 16),
                        Stfs(6, 5, 20), Cmpwi(0, 3, 0), Beq(2), NOP, Stfs(6, 5, 24), BLR});
  const LoadedWordsOf chunk_words(chunk.flow, chunk.flow.GetRange(), false);
  ASSERT_TRUE(chunk_words.copies.first.contains(CODE + 4));
  const LoadedWords along = chunk_words.Of({}, chunk_words.copies.first);
  EXPECT_EQ(along.LeftByRunsBefore(chunk.At(3)), (FloatRegisters{6, 7}));
  EXPECT_EQ(along.LeftByRunsBefore(chunk.At(5)), FloatRegisters{6}) << "the lfd has written f7";
  EXPECT_EQ(along.LeftByRunsBefore(chunk.At(9)), FloatRegisters{}) << "a label brings none";
  ASSERT_TRUE(along.PlainOperandsOfRun(CODE + 4).contains(CODE + 4));
  EXPECT_EQ(along.PlainOperandsOfRun(CODE + 4).at(CODE + 4).words, FloatRegisters{4});

  // The first copy tests the run of accesses before its run of arithmetic, which takes in the
  // store of f1; the copy that tests each access has the products in a run of their own, and comes
  // in at the load.
  const Analysed counted(Join({{Fmuls(1, 2, 3), Fmuls(9, 2, 3), Lfs(4, 5, 0), Stfs(1, 5, 8),
                                Lfs(7, 5, 4), Fadds(6, 7, 4), Addi(5, 5, 12)},
                               Repeat(Add(3, 3, 3), 5),
                               {Bdnz(-12), BLR}}));
  ASSERT_NE(counted.At(0).kernel_end, 0u);
  const LoadedWordsOf kernel(counted.flow, {CODE, counted.At(0).kernel_end}, true);
  ASSERT_TRUE(kernel.copies.checked.contains(CODE));
  ASSERT_EQ(RunTestAt(CODE + 8, {}, kernel.of.runs, kernel.of.window, kernel.copies),
            RunTest::ComeInAtAccess);
  const LoadedWords first = kernel.Of({true, false}, kernel.copies.first);
  const LoadedWords checked = kernel.Of({}, kernel.copies.checked);
  EXPECT_EQ(first.LeftByRunsBefore(counted.At(3)), (FloatRegisters{1, 6, 9}));
  EXPECT_EQ(checked.LeftByRunsBefore(counted.At(3)), FloatRegisters{});

  // The product that takes the loaded word into its own register lets the first copy's plain way
  // keep the word alone; the copy that tests each access has the load on its own.
  const Analysed alone(Join({{Fmuls(1, 2, 3), Lfs(4, 5, 0), Fmuls(4, 1, 4), Stfs(4, 5, 8),
                              Fmuls(8, 1, 1), Fadds(9, 8, 8), Addi(5, 5, 12)},
                             Repeat(Add(3, 3, 3), 5),
                             {Bdnz(-12), BLR}}));
  ASSERT_NE(alone.At(0).kernel_end, 0u);
  const LoadedWordsOf alone_words(alone.flow, {CODE, alone.At(0).kernel_end}, true);
  EXPECT_TRUE(alone_words.Of({true, false}, alone_words.copies.first).KeepsWordAlone(alone.At(1)));
  EXPECT_FALSE(alone_words.Of({}, alone_words.copies.checked).KeepsWordAlone(alone.At(1)));
}

// What each copy of a kernel lets through the window without a test of its own, its runs of
// arithmetic may take in: the first copy the run of accesses that it tests before them, the copy
// that tests each access none, and that of a counted loop whose test has passed all that it covers.
TEST(ChunkGenPasses, EachCopyOfAKernelTakesIntoItsRunsTheAccessesThatItLetsThrough)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  const std::vector<u32> round = {Fmuls(1, 2, 3), Lfs(4, 5, 0),   Fadds(6, 1, 4), Stfs(6, 5, 8),
                                  Lfs(7, 5, 4),   Fmuls(8, 7, 6), Addi(5, 5, 12)};
  const Analysed kernel(Join({round, Repeat(Add(3, 3, 3), 5), {Bdnz(-12), BLR}}));
  ASSERT_NE(kernel.At(0).kernel_end, 0u);
  const StaticRecompRange scope{CODE, kernel.At(0).kernel_end};
  const AccessRuns accesses = FindAccessRuns(kernel.flow, scope);
  const LoopWindow window = FindLoopWindow(kernel.flow, scope);
  const FloatRunsOfCopies copies =
      FindFloatRunsOfCopies(kernel.flow.GetSlots(scope), is_label, accesses, window);
  ASSERT_TRUE(copies.first.contains(CODE));
  EXPECT_EQ(copies.first.at(CODE).end, CODE + 6 * 4);
  EXPECT_THAT(copies.first.at(CODE).tests_before, testing::ElementsAre(CODE + 4));
  // Where that test fails, the copy that tests each access goes on at the run's start, and the
  // access tests nothing itself.
  EXPECT_THAT(copies.checked_entries, testing::ElementsAre(CODE));
  EXPECT_THAT(copies.tested_before, testing::ElementsAre(CODE + 4));
  EXPECT_FALSE(copies.checked.contains(CODE)) << "the first access ends the run";
  ASSERT_TRUE(copies.hoisted.contains(CODE));
  EXPECT_EQ(copies.hoisted.at(CODE).end, CODE + 6 * 4);
  EXPECT_TRUE(copies.hoisted.at(CODE).tests_before.empty());

  // Straight code in a chunk has one copy, whose accesses may each leave the window.
  const Analysed chunk(Join({round, {BLR}}));
  const FloatRunsOfCopies plain =
      FindFloatRunsOfCopies(chunk.flow.GetSlots(), is_label, AccessRuns{}, LoopWindow{});
  EXPECT_FALSE(plain.first.contains(CODE));
  EXPECT_TRUE(plain.checked_entries.empty());
  EXPECT_TRUE(plain.checked.empty());
  EXPECT_TRUE(plain.hoisted.empty());
}

// A kernel of one round of seven instructions and five more, with its runs of accesses, its
// counted loop's window and the runs of arithmetic of each of its copies.
struct KernelCopies
{
  explicit KernelCopies(const std::vector<u32>& round)
      : kernel(Join({round, Repeat(Add(3, 3, 3), 5), {Bdnz(-12), BLR}})),
        scope{CODE, kernel.At(0).kernel_end}, accesses(FindAccessRuns(kernel.flow, scope)),
        window(FindLoopWindow(kernel.flow, scope)),
        copies(FindFloatRunsOfCopies(
            kernel.flow.GetSlots(scope),
            [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; }, accesses,
            window))
  {
    EXPECT_NE(scope.end, 0u);
  }
  // What `decide` says for the first, checked and hoisted copies at each of the round's first
  // `count` instructions.
  template <typename Decision>
  std::vector<std::array<Decision, 3>>
  OfEachCopy(u32 count, Decision (*decide)(u32, CopyTests, const AccessRuns&, const LoopWindow&,
                                           const FloatRunsOfCopies&)) const
  {
    std::vector<std::array<Decision, 3>> found;
    for (u32 address = CODE; address < CODE + count * 4; address += 4)
    {
      found.push_back({decide(address, {true, false}, accesses, window, copies),
                       decide(address, {false, false}, accesses, window, copies),
                       decide(address, {true, true}, accesses, window, copies)});
    }
    return found;
  }

  const Analysed kernel;
  const StaticRecompRange scope;
  const AccessRuns accesses;
  const LoopWindow window;
  const FloatRunsOfCopies copies;
};

const std::vector<u32> INTEGER_ROUND = {Lwz(4, 5, 0),   Lwz(6, 5, 4), Add(7, 4, 6), Stw(7, 5, 8),
                                        Addi(5, 5, 12), Add(8, 8, 8), Add(9, 9, 9)};
const std::vector<u32> FLOAT_ROUND = {Fmuls(1, 2, 3), Lfs(4, 5, 0),   Fadds(6, 1, 4), Stfs(6, 5, 8),
                                      Lfs(7, 5, 4),   Fmuls(8, 7, 6), Addi(5, 5, 12)};

// The first copy of a kernel tests a run of accesses at its first access, unless a run of
// arithmetic has tested it before it starts; the copy that tests each access goes on there; past a
// counted loop's test, an access that the test covers has nothing to test.
TEST(ChunkGenPasses, ACopyTestsARunOfAccessesAtItsFirstUnlessSomethingHasTestedItBefore)
{
  constexpr std::array<bool, 3> NONE = {false, false, false};
  // Integer accesses: the first copy tests the run at its first load, the checked copy goes on
  // there, and the copy past the loop's test, which covers the load, tests nothing.
  EXPECT_THAT(KernelCopies(INTEGER_ROUND).OfEachCopy(7, &TestsRunAt),
              testing::ElementsAre(std::array<bool, 3>{true, true, false}, NONE, NONE, NONE, NONE,
                                   NONE, NONE));
  // The run of arithmetic before the first load tests its run of accesses there, which the first
  // copy then does not test again at the load.
  EXPECT_THAT(KernelCopies(FLOAT_ROUND).OfEachCopy(7, &TestsRunAt),
              testing::ElementsAre(NONE, std::array<bool, 3>{false, true, false}, NONE, NONE, NONE,
                                   NONE, NONE));
}

// Where the first copy's test of a run of accesses fails, the copy that tests each access comes in:
// at the run's first access, or before the run of arithmetic that made the test before it started.
// The first copy makes its tests there; past a counted loop's test nothing is made or come into.
TEST(ChunkGenPasses, ACopyThatTestsEachAccessComesInWhereTheFirstCopysTestFails)
{
  using enum RunTest;
  constexpr std::array<RunTest, 3> NONE = {None, None, None};
  EXPECT_THAT(KernelCopies(INTEGER_ROUND).OfEachCopy(2, &RunTestAt),
              testing::ElementsAre(std::array{Made, ComeInAtAccess, None}, NONE));
  EXPECT_THAT(KernelCopies(FLOAT_ROUND).OfEachCopy(2, &RunTestAt),
              testing::ElementsAre(std::array{None, ComeInBeforeRun, None},
                                   std::array{None, ComeInAtAccess, None}));
}

TEST(ChunkGenPasses, AccessesThatStoreTheSameShareOneWriteBack)
{
  WriteBacks write_backs(CODE);
  const std::vector<WriteBackValue> r3 = {{"u32", "r3"}};
  const std::string first = write_backs.Use("s.gpr[3] = r3; ", r3, {}, "budget", "2");
  const std::string second = write_backs.Use("s.gpr[3] = r3; ", r3, {}, "budget", "5");
  EXPECT_EQ(first, "write_back_80003100_0{s, budget, 2, r3}");
  EXPECT_EQ(second, "write_back_80003100_0{s, budget, 5, r3}");
  // A round whose count is put aside hands on the budget and the register as it works them out.
  EXPECT_EQ(write_backs.Use("s.ctr = ctr; ", {{"u32", "ctr", "ctr + rounds_aside"}}, {},
                            "BudgetOfRounds(budget, ctr, 7)", "1"),
            "write_back_80003100_1{s, BudgetOfRounds(budget, ctr, 7), 1, ctr + rounds_aside}");
  // Other stores are another write-back, and one of whole floating-point registers names them.
  const std::string other = write_backs.Use(
      "PutInBlock(s, f1); ", {{"u64", "ps0_1"}, {"u64", "ps1_1"}}, {1}, "budget", "0");
  EXPECT_EQ(other, "write_back_80003100_2{s, budget, 0, ps0_1, ps1_1}");

  // Only those that the text uses are written, each once.
  const std::string written = write_backs.Write(first + second);
  const size_t at = written.find("struct write_back_80003100_0");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(at, written.rfind("struct write_back_80003100_0"));
  EXPECT_THAT(written,
              testing::HasSubstr("s.cycles = budget - BUDGET_BIAS - uncounted; s.gpr[3] = r3;"));
  EXPECT_THAT(written, testing::Not(testing::HasSubstr("write_back_80003100_2")));
  EXPECT_THAT(write_backs.Write(other),
              testing::HasSubstr("const FloatRegister f1{ps0_1, ps1_1, 1};"));
}

// A slow path leaves a field that the code holds unbuilt to its routine, as the operands and the
// type of its comparison, and builds none itself; a field that the code has built before the
// access, as for mfcr, it leaves alone.
TEST(ChunkGenPasses, ASlowPathLeavesTheFieldsHeldUnbuiltToItsRoutine)
{
  const auto write_back_of = [](std::vector<u32> code) {
    code.push_back(BLR);
    const Analysed chunk(code);
    return Between(FunctionWriter::WriteChunk(chunk.program, chunk.flow), "struct write_back_",
                   "};");
  };
  const std::string held = write_back_of({Cmplw(1, 3, 5), Stw(6, 4, 0)});
  EXPECT_THAT(held, testing::HasSubstr("LeaveFieldUnbuilt<u32>(1, left1, right1);"));
  EXPECT_THAT(held, testing::Not(testing::HasSubstr("Compare<")));
  EXPECT_THAT(held, testing::Not(testing::HasSubstr("SetCRFields(")));

  const std::string built = write_back_of({Cmplw(1, 3, 5), Mfcr(8), Stw(6, 4, 0)});
  EXPECT_THAT(built, testing::Not(testing::HasSubstr("LeaveFieldUnbuilt")));
  EXPECT_THAT(built, testing::Not(testing::HasSubstr("Compare<")));
}

// Stores in a row whose slow paths would store the same reach one body, each by its number; a store
// after other code or whose slow path stores more, and a load, which writes its register, have
// bodies of their own.
TEST(ChunkGenPasses, StoresInARowThatLeaveTheSameShareOneSlowPath)
{
  const auto chunk_of = [](std::vector<u32> code) {
    code.push_back(BLR);
    const Analysed chunk(code);
    return FunctionWriter::WriteChunk(chunk.program, chunk.flow);
  };
  const std::string shared = chunk_of({Stw(6, 4, 0), Stw(4, 6, 0)});
  EXPECT_THAT(shared,
              testing::HasSubstr("stored32 = r6; SHARED_SLOW_PATH(stores, 0x80003100u, 1, "
                                 "0, 0) StoreIntoWindow<u32>(ram, slow_offset, stored32);"));
  EXPECT_THAT(shared,
              testing::HasSubstr("stored32 = r4; SHARED_SLOW_PATH(stores, 0x80003104u, 2, "
                                 "0, 1) StoreIntoWindow<u32>(ram, slow_offset, stored32);"));
  const std::string body = Between(shared, "slow_path_0:", "default:");
  EXPECT_THAT(body, testing::HasSubstr("{s, budget, slow_cycles}();"));
  EXPECT_THAT(body,
              testing::HasSubstr("StoreOutsideWindow<u32>(s, slow_offset, stored32, slow_pc);"));
  EXPECT_THAT(body, testing::HasSubstr("case 0: goto past_slow_path_0_0;"));
  EXPECT_THAT(body, testing::HasSubstr("case 1: goto past_slow_path_0_1;"));
  EXPECT_THAT(shared, testing::Not(testing::HasSubstr("slow_path_1:")));

  // An instruction between them may change what the second one's slow path stores: it has its
  // own body.
  const std::string apart = chunk_of({Stw(6, 4, 0), Addi(9, 9, 1), Stw(4, 6, 0)});
  EXPECT_THAT(apart, testing::HasSubstr("SHARED_SLOW_PATH(stores, 0x80003100u, 1, 0, 0)"));
  EXPECT_THAT(apart, testing::HasSubstr("SHARED_SLOW_PATH(stores, 0x80003108u, 3, 1, 0)"));
  EXPECT_THAT(Between(apart, "slow_path_0:", "slow_path_1:"),
              testing::HasSubstr("goto past_slow_path_0_0;"));
  EXPECT_THAT(apart, testing::HasSubstr("goto past_slow_path_1_0;"));
  EXPECT_THAT(apart, testing::Not(testing::HasSubstr("switch (HiddenAccessNumber")));

  // With nothing but an address between them, a store whose slow path would store more than the
  // one before it has a body of its own.
  const auto store_of = [](std::string_view text) {
    return *FindSharableAccess(text, text.find("write_back"), "write_back");
  };
  const SharableAccess first = store_of("Store<u32>(s, ram, ea, r6, 0x80003100u, write_back)");
  const SharableAccess second = store_of("Store<u32>(s, ram, ea, r4, 0x80003104u, write_back)");
  EXPECT_EQ(second.value, "r4");
  EXPECT_EQ(second.pc, "0x80003104u");
  const auto bodies_of = [&](std::string_view second_use) {
    SharedSlowPaths paths;
    std::string text = "  ea = r4 + 0u;\n";
    text +=
        paths.Take(text, first, "write_back_80003100_0{s, budget, slow_cycles, r3}", 1).statement;
    paths.Passed(text.size());
    text += "\n  // 80003104 stw\n  ea = r6 + 0u;\n";
    return paths.Take(text, second, std::string(second_use), 2).statement;
  };
  EXPECT_THAT(bodies_of("write_back_80003100_0{s, budget, slow_cycles, r3}"),
              testing::HasSubstr("SHARED_SLOW_PATH(stores, 0x80003104u, 2, 0, 1)"));
  EXPECT_THAT(bodies_of("write_back_80003100_1{s, budget, slow_cycles, r3, r9}"),
              testing::HasSubstr("SHARED_SLOW_PATH(stores, 0x80003104u, 2, 1, 0)"));

  // Loads in a row each have their own.
  const std::string loads = chunk_of({Lwz(6, 4, 0), Lwz(4, 6, 0)});
  EXPECT_THAT(loads, testing::HasSubstr("SHARED_SLOW_PATH(loads, 0x80003100u, 1, 0, 0) loaded32 = "
                                        "LoadFromWindow<u32>(ram, slow_offset);"));
  EXPECT_THAT(loads, testing::HasSubstr("SHARED_SLOW_PATH(loads, 0x80003104u, 2, 1, 0)"));
  EXPECT_THAT(Between(loads, "slow_path_1:", "}\n"),
              testing::HasSubstr("loaded32 = LoadOutsideWindow<u32>(s, slow_offset, slow_pc);"));
}

TEST(ChunkGenPasses, RunsThatReplayTheSameShareOneFunction)
{
  Replays replays(CODE);
  const std::vector<std::string> sum = {"FastAddSingle(s, fpscr, f3, f1, f2)"};
  const FloatRegisters named = {1, 2, 3};
  const std::string first = replays.Use(sum, named, FloatRegisters{3});
  EXPECT_EQ(first, "replay_80003100_0");
  EXPECT_EQ(replays.Use(sum, named, FloatRegisters{3}), first);
  // Another operation, or the same one writing other registers, is another function.
  const std::string product = replays.Use(
      {"FastMultiplySingle(s, fpscr, f3, f1, RoundedMultiplier{f2})"}, named, FloatRegisters{3});
  const std::string other = replays.Use(sum, named | FloatRegisters{4}, FloatRegisters{3});
  EXPECT_EQ(product, "replay_80003100_1");
  EXPECT_EQ(other, "replay_80003100_2");

  // Only those that the text calls are written, each once: each takes the registers that the run
  // names from the block and puts back those that it writes.
  const std::string written = replays.Write("  " + first + "(s);\n  " + first + "(s);\n");
  const std::string head = "[[gnu::noinline]] static void replay_80003100_0(CPUState& s)";
  ASSERT_NE(written.find(head), std::string::npos);
  EXPECT_EQ(written.find(head), written.rfind(head));
  EXPECT_THAT(written, testing::Not(testing::HasSubstr(product)));
  EXPECT_THAT(written, testing::Not(testing::HasSubstr(other)));
  for (const std::string_view line :
       {"TakeFromBlock(s, f1);", "TakeFromBlock(s, f2);", "TakeFromBlock(s, f3);",
        "FastAddSingle(s, fpscr, f3, f1, f2);", "PutInBlock(s, f3);"})
  {
    EXPECT_THAT(written, testing::HasSubstr(line));
  }
  EXPECT_THAT(written, testing::Not(testing::HasSubstr("PutInBlock(s, f1);")));
  EXPECT_LT(written.find("TakeFromBlock(s, f3);"), written.find("FastAddSingle"));
  EXPECT_LT(written.find("FastAddSingle"), written.find("PutInBlock(s, f3);"));
}
TEST(ChunkGenPasses, PartsTakeTheLongestChunksFirstEachWhereTheLeastTextIs)
{
  const struct
  {
    const char* name;
    std::vector<size_t> lengths;
    size_t part_count;
    std::vector<std::vector<size_t>> parts;
  } cases[] = {
      // Dealt in turn, the two long chunks would share the first part.
      {"long and short chunks by turns", {90, 10, 80, 20}, 2, {{0, 1}, {2, 3}}},
      {"chunks of one length are dealt in turn", {50, 50, 50, 50, 50}, 2, {{0, 2, 4}, {1, 3}}},
      {"fewer chunks than parts", {30, 70}, 3, {{1}, {0}, {}}},
      {"the part with the most text first", {50, 40, 30, 25}, 3, {{2, 3}, {0}, {1}}},
  };
  for (const auto& deal : cases)
    EXPECT_EQ(DealChunks(deal.lengths, deal.part_count), deal.parts) << deal.name;
}

// A DOL of text sections, each at its address, which it enters at the first one's start.
std::vector<u8> DOLOfSections(const std::vector<std::pair<u32, std::vector<u32>>>& sections)
{
  DiscIO::DOLHeader header{};
  std::vector<u8> dol(sizeof(header));
  for (size_t index = 0; index < sections.size(); ++index)
  {
    const auto& [address, words] = sections[index];
    header.offsets[index] = u32(dol.size());
    header.addresses[index] = address;
    header.sizes[index] = u32(words.size() * sizeof(u32));
    for (const u32 word : words)
    {
      const Common::BigEndian<u32> swapped = word;
      const u8* const bytes = reinterpret_cast<const u8*>(&swapped);
      dol.insert(dol.end(), bytes, bytes + sizeof(u32));
    }
  }
  header.entry_point = sections.front().first;
  std::memcpy(dol.data(), &header, sizeof(header));
  return dol;
}

TEST(ChunkGenPasses, EachPartHoldsOneOfTheLongChunks)
{
  // Two long chunks of code at the first and the third place, two short ones between and after.
  const std::vector<u32> long_code = Join({Repeat(Add(3, 3, 4), 2000), {BLR}});
  const std::vector<u8> dol = DOLOfSections({{CODE, long_code},
                                             {CODE + 0x1'0000, {BLR}},
                                             {CODE + 0x2'0000, long_code},
                                             {CODE + 0x3'0000, {BLR}}});
  const Program program = ProgramOf(dol);
  ASSERT_EQ(program.GetChunks().size(), 4u);
  const std::vector<std::string> parts = WriteParts(program, 2);
  ASSERT_EQ(parts.size(), 2u);
  for (size_t part = 0; part < parts.size(); ++part)
  {
    const auto holds = [&](u32 chunk) {
      return parts[part].find(fmt::format("void chunk_{:08x}(CPUState& s)\n{{", chunk)) !=
             std::string::npos;
    };
    EXPECT_NE(holds(CODE), holds(CODE + 0x2'0000)) << "part " << part;
    EXPECT_EQ(int(holds(CODE)) + holds(CODE + 0x1'0000) + holds(CODE + 0x2'0000) +
                  holds(CODE + 0x3'0000),
              2)
        << "part " << part;
  }
  EXPECT_THAT(WriteParts(program, 6)[5], testing::Not(testing::HasSubstr("chunk_")))
      << "a part with no chunk";
  // The chunks are translated side by side, each as it is alone.
  for (const StaticRecompRange& chunk : program.GetChunks())
  {
    const std::string alone =
        FunctionWriter::WriteChunk(program, ChunkFlow::Analyse(program, chunk));
    EXPECT_EQ(
        std::ranges::count_if(
            parts, [&](const std::string& part) { return part.find(alone) != std::string::npos; }),
        1)
        << fmt::format("{:#x}", chunk.start);
  }
}

// A loop's copy past its window test tests the FPSCR's modes for all its runs at its head, the
// non-IEEE mode too where a run has singles, but not where the loop may change the modes itself:
// by writing them, or through a call.
TEST(ChunkGenPasses, ALoopsTestedCopyTestsItsRunsModesAtItsHead)
{
  const auto is_label = [](const Slot& slot) { return slot.is_target || slot.loop_end != 0; };
  const auto round = [](std::vector<u32> arithmetic) {
    return Join({{Lfd(1, 4, 0), Lfd(2, 4, 8)},
                 arithmetic,
                 {Stfd(3, 4, 16)},
                 Repeat(Addi(6, 6, 1), 8),
                 {Addi(4, 4, 24), Bdnz(-int(arithmetic.size() + 12)), BLR}});
  };
  const struct
  {
    const char* name;
    std::vector<u32> arithmetic;
    ModeTest expected;
  } cases[] = {
      {"doubles", {Fmul(3, 1, 2), Fadd(3, 3, 1)}, ModeTest::AtHead},
      {"a single", {Fmul(3, 1, 2), Fadds(3, 3, 1)}, ModeTest::AtHeadWithNonIEEE},
      {"no run", {Fmr(3, 1)}, ModeTest::EachRun},
      {"a write of the modes", {Fmul(3, 1, 2), Fadd(3, 3, 1), Mtfsb1(24)}, ModeTest::EachRun},
      {"a call", {Fmul(3, 1, 2), Fadd(3, 3, 1), Bl(8), NOP}, ModeTest::EachRun},
  };
  for (const auto& [name, arithmetic, expected] : cases)
  {
    const Analysed loop(round(arithmetic));
    std::map<u32, FloatRun> runs;
    for (const FloatRun& run : FindFloatRuns(loop.flow.GetSlots(), is_label))
      runs.emplace(run.first, run);
    const u32 end = std::max(loop.At(0).kernel_end, loop.At(0).loop_end);
    ASSERT_NE(end, 0u) << name;
    EXPECT_EQ(FindModeTest(loop.flow.GetSlots({CODE, end}), runs), expected) << name;
  }

  // The kernel's test at its way in takes the modes, and the run of its copy past the test tests
  // none, while the run of its first copy, which any FPSCR may reach, tests them itself.
  const Analysed kernel(round({Fmul(3, 1, 2), Fadd(3, 3, 1)}));
  ASSERT_NE(kernel.At(0).kernel_end, 0u);
  const std::string written = FunctionWriter::WriteChunk(kernel.program, kernel.flow);
  const size_t hoisted = written.find("hoisted_at_80003100:");
  ASSERT_NE(hoisted, std::string::npos);
  const size_t test = written.rfind("\n", written.rfind("IsLoopInWindow", hoisted));
  EXPECT_THAT(written.substr(test, written.find("\n", test + 1) - test),
              testing::HasSubstr("if (RunsPlainly(fpscr) && IsLoopInWindow"));
  const std::string copy = written.substr(hoisted, written.find("\n}\n", hoisted) - hoisted);
  EXPECT_THAT(copy, testing::HasSubstr("PlainAdd(f3, f3, f1);"));
  EXPECT_THAT(copy, testing::Not(testing::HasSubstr("RunsPlainly")));
  EXPECT_THAT(written.substr(test, hoisted - test),
              testing::HasSubstr("const bool plain = RunsPlainly(fpscr);"));
}
}  // namespace
}  // namespace ChunkGen
