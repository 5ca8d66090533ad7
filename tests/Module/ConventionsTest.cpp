// The rules that generated code keeps, seen from the host's side of the module's interface.

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <random>
#include <xmmintrin.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/Host/Mxcsr.h"
#include "Common/Swap.h"
#include "Module.h"
#include "Support/BuildPaths.h"

extern "C" SetMemWriteJournalFunction ppc_set_mem_write_journal;

namespace
{
using testing::ElementsAre;

// In the order of the table in conventions.S.
enum Scrap
{
  LOAD,
  STORE,
  COUNT,
  SUM,
  RECURSE,
  FLOAT,
  SYSTEM_CALL,
  RETURN,
  UNTRANSLATED,
  ZERO_LINE,
  INVALIDATE,
  QUANTIZED,
  WATCHED,
  WATCHED_LOOP,
  ROTATED,
  ROTATED_FLOAT,
  COPY,
  REWRITTEN,
  REWRITTEN_LOOP,
  CHASE,
  WIDE,
  OVERLAP,
  TAIL,
  BELOW,
  FLOAT_SUMS,
  FLOAT_RUN,
  FLOAT_RUN_LOOP,
  SINGLE_RUN,
  SINGLE_RUN_LOOP,
  FLOAT_ACCESSES,
  ROUNDING,
  FUSED_TIE,
  HALFWAY,
  CLAMP,
  INDEXED,
  CARRIED,
  FLOAT_UPDATES,
  FLOAT_TWO_RUNS,
  KEPT_SINGLE,
  FLOAT_UPDATES_UNCOUNTED,
  WALK,
  STEPPED,
  SHORT_COPY,
  WALK_RECORDS,
  TRANSLATE,
  NESTED_SINGLES,
  COLUMN,
  COUNT_DOWN,
  QUANTIZED_LOOP,
  STRIDED_COUNT,
  SINGLE_STORES,
  SINGLE_PRODUCT_LOOP,
  FLOAT_TWO_RUNS_MOVED,
  POINTED_CALL,
  POINTED_FAR_CALL,
  FLOAT_RELOADS,
  FLOAT_RELOADS_UNCOUNTED,
  HELD_SINGLE,
  CALLED_IN_LOOP,
  KEPT_STORE,
  KEPT_STALE,
  FLOAT_KEPT,
  FLOAT_KEPT_UNCOUNTED,
  POINTED_SUM,
  POINTED_WORDS,
  ABOVE,
  TURNED_WORDS,
  FLOAT_WIDENED,
  TWO_WAYS_BACK,
  LONE_SINGLES,
  WORD_CONVERSIONS,
  FLOAT_NEST,
  NEST_CONSTANT,
  SEARCH,
  NEST_APART,
  WAYS_BACK,
  RECORD_FIELDS,
  WATCHED_UNSIGNED,
  FUSED_SINGLE_RUN,
  FUSED_SINGLE_RUN_LOOP,
  LOOP_APART,
  NEWTON,
  NEWTON_LOOP,
  NEWTON_NEST,
  RUNS_IN_TURN,
  BOUNDED_WALK,
  SUMMED_SQUARES,
  WATCHED_STORES,
  MASKED_LOOKUP,
  BOUNDED_CLIMB,
};

constexpr u32 CALLER = 0x8100'0000;
constexpr u32 RAM_SIZE = 0x1'0000;

u32 AddressOf(Scrap scrap)
{
  std::string dol;
  EXPECT_TRUE(File::ReadFileToString(Support::GuestPath("conventions.dol"), dol));
  const u32 text = Common::ReadBigEndian<u32>(dol.data());
  return Common::ReadBigEndian<u32>(&dol.at(text + scrap * sizeof(u32)));
}

class Conventions : public testing::Test
{
protected:
  using Access = std::pair<u64, u64>;

  Conventions()
  {
    s.mem1_base = mem1.data();
    s.exram_base = exram.data();
    s.mem1_size = s.exram_size = RAM_SIZE;
    s.host_context = &host_accesses;
    s.read_memory = [](CPUState* state, u32 address, u8 size) -> u64 {
      Record(address, size, state->host_context);
      return 0xAAAA'0000'0000 | state->pc;
    };
    s.write_memory = [](CPUState* state, u32 address, u64, u8 size) {
      Record(address, size, state->host_context);
    };
    UpdateRamWindow(s);
  }
  ~Conventions() override { ppc_set_mem_write_journal(nullptr, nullptr); }

  static void Record(u64 place, u64 size, void* list)
  {
    static_cast<std::vector<Access>*>(list)->emplace_back(place, size);
  }

  // As the host runs a burst: it writes the block, has the window made of it, and dispatches.
  void Run(Scrap scrap)
  {
    s.lr = CALLER;
    s.pending_exception = 0;
    UpdateRamWindow(s);
    EXPECT_TRUE(MODULE_RECORD.dispatch(&s, AddressOf(scrap)));
  }

  // What a loop of floating-point instructions must leave: the state and memory that their
  // routines leave, run once a round from the same start in the rounding mode of its FPSCR.
  struct Outcome
  {
    CPUState state;
    std::vector<u8> memory;
  };

  // A trial of a loop that loads off one base after it stores off another: the distance between
  // the bases for trial number `trial`, an FPSCR in any rounding mode with the exceptions enabled
  // in about a quarter of the trials, and RAM about `doubles_at` filled with doubles of every kind.
  struct ApartTrial
  {
    s32 distance;
    u32 mode;
    u32 fpscr;
  };
  ApartTrial StartApartTrial(int trial, u32 doubles_at, std::mt19937& random)
  {
    // From r4's accesses to r6's: 40 bytes and more keeps every round's apart from every other's.
    static constexpr s32 DISTANCES[] = {0x400, 40, -40, 0, 4, -4, 8, -8, 39, -39};
    const s32 distance = DISTANCES[size_t(trial) % std::size(DISTANCES)];
    const u32 mode = random() % 4;
    const u32 fpscr =
        (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE : 0u) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    for (u32 at = doubles_at - 0x80; at < doubles_at + 0x500; at += 8)
      Common::WriteBigEndian<u64>(&mem1[at], AnyDouble(random));
    return {distance, mode, fpscr};
  }
  // A round of such a loop as its routines run it: r4 moves on and f2 + f1 is stored where it
  // loads f2, then r6 moves on and f3 less that sum is stored where it loads f3.
  void TwoBasesRound(CPUState& e)
  {
    e.gpr[4] += 8;
    e.ps0[2] = Common::ReadBigEndian<u64>(&mem1[e.gpr[4] & 0xFFFF]);
    ppc_fadd(e, 2, 2, 1);
    Common::WriteBigEndian<u64>(&mem1[e.gpr[4] & 0xFFFF], e.ps0[2]);
    e.gpr[6] += 8;
    e.ps0[3] = Common::ReadBigEndian<u64>(&mem1[e.gpr[6] & 0xFFFF]);
    ppc_fsub(e, 3, 3, 2);
    Common::WriteBigEndian<u64>(&mem1[e.gpr[6] & 0xFFFF], e.ps0[3]);
  }
  // A NaN, an infinity, a denormal or an ordinary double.
  static u64 AnyDouble(std::mt19937& random)
  {
    static const u64 doubles[] = {
        0x7FF4'0000'0000'0000, 0xFFF0'0000'0000'0000, 0x0000'0000'0000'0001, BitsOf(1e300),
        BitsOf(-2.5),          BitsOf(0x1p-1000),     BitsOf(0.1),           BitsOf(3.0),
        BitsOf(-1e300),        BitsOf(0.75)};
    return doubles[random() % std::size(doubles)];
  }

  // A state with the FPU on, the given FPSCR and a budget that no trial's loop spends.
  CPUState FloatStart(u32 fpscr) const
  {
    CPUState start = s;
    start.fpscr = fpscr;
    start.msr = MSR_FP;
    start.cycles = 10000;
    return start;
  }

  // The routines change memory as they go; it is put back as it was for the run that follows.
  template <typename Routines>
  Outcome RoutinesOutcome(const CPUState& start, u32 rounds, const Routines& routines)
  {
    const std::vector<u8> start_memory = mem1;
    Outcome outcome{start, {}};
    SetMxcsrRoundingMode(start.fpscr & FPSCR_RN, start.fpscr & FPSCR_NI);
    for (u32 round = 0; round < rounds; ++round)
      routines(outcome.state);
    LoadDefaultMxcsr();
    outcome.memory = mem1;
    mem1 = start_memory;
    return outcome;
  }

  // Runs the loop from `start` and the present memory in the rounding mode of its FPSCR, and
  // expects it back at the caller with the FPSCR, the memory and f1 to f(fprs - 1) of `expected`.
  void ExpectLoopLeaves(Scrap scrap, const CPUState& start, const Outcome& expected, u32 fprs,
                        const std::string& what)
  {
    s = start;
    SetMxcsrRoundingMode(start.fpscr & FPSCR_RN, start.fpscr & FPSCR_NI);
    Run(scrap);
    LoadDefaultMxcsr();
    EXPECT_EQ(s.pc, CALLER) << what;
    EXPECT_EQ(s.fpscr, expected.state.fpscr) << what;
    EXPECT_EQ(mem1, expected.memory) << what;
    for (u32 index = 1; index < fprs; ++index)
    {
      EXPECT_EQ(s.ps0[index], expected.state.ps0[index]) << what << ", f" << index;
      EXPECT_EQ(s.ps1[index], expected.state.ps1[index]) << what << ", f" << index;
    }
  }

  // A trial of a loop that reads two singles from each 32-byte record off r5, one record a round:
  // the unusual pair in every round but the second, which takes the ordinary pair, from cleared
  // memory, with f3 and f4 holding pairs of doubles that the loop may keep or write.
  template <typename Routines>
  void TwoWordsARound(Scrap scrap, u32 records, u32 rounds, std::pair<u32, u32> unusual,
                      std::pair<u32, u32> ordinary, u32 fpscr, const Routines& routines, u32 fprs,
                      const std::string& what)
  {
    std::ranges::fill(mem1, 0);
    for (u32 round = 0; round < rounds; ++round)
    {
      const auto& [first, second] = round == 1 ? ordinary : unusual;
      Common::WriteBigEndian<u32>(&mem1[records + 32 * round], first);
      Common::WriteBigEndian<u32>(&mem1[records + 32 * round + 4], second);
    }
    CPUState start = FloatStart(fpscr);
    start.gpr[5] = CACHED_MEM1_BASE + records;
    SetPair(start, 3, BitsOf(0.1), BitsOf(-2.5));
    SetPair(start, 4, BitsOf(1e300), BitsOf(-1.0 / 3));
    const Outcome expected = RoutinesOutcome(start, rounds, routines);
    start.ctr = rounds;
    ExpectLoopLeaves(scrap, start, expected, fprs, what);
  }

  // What the host sees of the loop as it reads a word: CTR and the cycles in the block.
  using SeenAtRead = std::pair<u32, s64>;
  // The host answers each read with the address of the load, and notes what it sees in `seen`.
  void AnswerReadsWithTheirAddress(std::vector<SeenAtRead>& seen)
  {
    s.host_context = &seen;
    s.read_memory = [](CPUState* state, u32, u8) -> u64 {
      static_cast<std::vector<SeenAtRead>*>(state->host_context)
          ->emplace_back(state->ctr, state->cycles);
      return state->pc;
    };
  }

  CPUState s{};
  std::vector<u8> mem1 = std::vector<u8>(RAM_SIZE);
  std::vector<u8> exram = std::vector<u8>(RAM_SIZE);
  std::vector<Access> host_accesses;
  std::vector<Access> journal;
};

TEST_F(Conventions, TheDispatcherCoversAlignedCodeByEitherAddress)
{
  const u32 physical = AddressOf(LOAD) - CACHED_MEM1_BASE;
  s.lr = CALLER;
  EXPECT_TRUE(MODULE_RECORD.dispatch(&s, physical));
  EXPECT_EQ(s.pc, CALLER);

  s.cycles = 0;
  EXPECT_FALSE(MODULE_RECORD.dispatch(&s, physical + 2));
  EXPECT_EQ(s.pc, AddressOf(LOAD) + 2);
  CHUNK_TABLES[0][0](s);
  EXPECT_EQ(s.pc, AddressOf(LOAD) + 2);
  EXPECT_FALSE(MODULE_RECORD.dispatch(&s, MODULE_RECORD.code_ranges[0].end));

  s.dispatch_hook = [](CPUState*, u32 pc) { return pc >= CACHED_MEM1_BASE; };
  EXPECT_TRUE(MODULE_RECORD.dispatch(&s, physical));
  EXPECT_TRUE(MODULE_RECORD.dispatch(&s, CALLER));
  EXPECT_EQ(s.cycles, 0);
}

TEST_F(Conventions, OnlyWhatIsNotRAMGoesToTheHost)
{
  mem1[0x1003] = 1;
  mem1[RAM_SIZE - 1] = 2;
  exram[3] = 3;
  const u32 from_host = AddressOf(LOAD);
  const std::pair<u32, u32> cases[] = {
      {0x8000'1000, 1},         {0xC000'1000, 1},         {0x8000'FFFC, 2},
      {0x9000'0000, 3},         {0xD000'0000, 3},         {0x8000'FFFE, from_host},
      {0x7FFF'FFFE, from_host}, {0x8FFF'FFFE, from_host}, {0x0000'1000, from_host},
  };
  for (const auto& [address, value] : cases)
  {
    s.gpr[4] = address;
    Run(LOAD);
    EXPECT_EQ(s.gpr[3], value) << std::hex << address;
  }

  s.gpr[4] = 0x8000'1000;
  s.mem1_base = nullptr;
  Run(LOAD);
  EXPECT_EQ(host_accesses.back(), Access(0x8000'1000, 4));
  s.read_memory = nullptr;
  Run(LOAD);
  EXPECT_EQ(s.gpr[3], 0u);
}

TEST_F(Conventions, StoresToMEM1AreJournaledAndBreakTheReservation)
{
  ppc_set_mem_write_journal(Record, &journal);
  for (const u32 address : {0x8000'0800u, 0xC000'1000u, 0x9000'0000u, 0xCC00'8000u})
  {
    s.gpr[4] = address;
    Run(STORE);
  }
  EXPECT_THAT(journal, ElementsAre(Access(0x800, 4), Access(0x1000, 4)));
  EXPECT_THAT(host_accesses, ElementsAre(Access(0xCC00'8000, 4)));

  ppc_set_mem_write_journal(nullptr, nullptr);
  s.reserve_address = 0x8000'1004;
  for (const u32 address : {0x8000'1020u, 0x8000'101Cu, 0xC000'1000u})
  {
    s.reserve_valid = 1;
    s.gpr[4] = address;
    Run(STORE);
    EXPECT_EQ(s.reserve_valid, address == 0x8000'1020);
  }
}

// A chunk tests a run of accesses off a base that may lie anywhere once, at its first access; where
// the run leaves the window, in a mirror, in EXRAM, in hardware, across the end of RAM or with
// journaled stores, it steps, and leaves what the instructions leave, each access where its address
// takes it.
TEST_F(Conventions, AChunksRunOffAnyBaseThatLeavesTheWindowLeavesWhatTheInstructionsLeave)
{
  const struct
  {
    const char* name;
    u32 base;
    bool journaled;
  } cases[] = {
      {"in RAM", 0x8000'1000, false},
      {"in the uncached mirror", 0xC000'1000, false},
      {"in EXRAM", 0x9000'0100, false},
      {"in hardware", 0xCC00'6000, false},
      {"across the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 10, false},
      {"with journaled stores", 0x8000'1000, true},
  };
  // Where an access of `size` bytes lies in the fixture's memory, or nowhere for the host's.
  const auto locate = [&](u32 address, u32 size) -> u8* {
    const std::pair<u32, std::vector<u8>*> regions[] = {
        {CACHED_MEM1_BASE, &mem1}, {0xC000'0000, &mem1}, {0x9000'0000, &exram}};
    for (const auto& [start, memory] : regions)
    {
      if (address >= start && address - start <= RAM_SIZE - size)
        return &(*memory)[address - start];
    }
    return nullptr;
  };
  const u32 code = AddressOf(RECORD_FIELDS);
  for (const auto& [name, base, journaled] : cases)
  {
    SCOPED_TRACE(name);
    for (size_t index = 0; index < RAM_SIZE; ++index)
    {
      mem1[index] = u8(index * 7 + 1);
      exram[index] = u8(index * 5 + 3);
    }
    std::vector<Access> expected_host;
    std::vector<Access> expected_journal;
    const auto load = [&](u32 address, u32 size, u32 pc) -> u32 {
      if (const u8* const at = locate(address, size))
        return size == 4 ? Common::ReadBigEndian<u32>(at) : *at;
      // What the fixture's host returns: the address of the load, cut to its size.
      expected_host.emplace_back(address, size);
      return size == 4 ? pc : pc & 0xFF;
    };
    const u32 word = load(base, 4, code);
    const u32 byte = load(base + 5, 1, code + 4);
    std::vector<u8> expected_mem1 = mem1;
    std::vector<u8> expected_exram = exram;
    const auto store = [&](u32 address, u32 value, u32 size) {
      u8* const at = locate(address, size);
      if (!at)
      {
        expected_host.emplace_back(address, size);
        return;
      }
      const bool in_mem1 = at >= mem1.data() && at < mem1.data() + mem1.size();
      u8* const expected_at = in_mem1 ? &expected_mem1[size_t(at - mem1.data())]
                                      : &expected_exram[size_t(at - exram.data())];
      for (u32 at_byte = 0; at_byte < size; ++at_byte)
        expected_at[at_byte] = u8(value >> 8 * (size - 1 - at_byte));
      if (journaled && in_mem1)
        expected_journal.emplace_back(u64(at - mem1.data()), size);
    };
    store(base + 8, word + byte, 4);
    store(base + 12, byte, 2);

    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(journaled ? Record : nullptr, &journal);
    s.gpr[4] = base;
    s.cycles = 100;
    Run(RECORD_FIELDS);
    ppc_set_mem_write_journal(nullptr, nullptr);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], word + byte);
    EXPECT_EQ(s.gpr[5], byte);
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(journal, expected_journal);
    EXPECT_EQ(mem1, expected_mem1);
    EXPECT_EQ(exram, expected_exram);
  }
}

// What the loop of `bounded_walk` leaves, round by round: each adds the word at its base plus 16
// plus four times the index into r3 and stores it again one greater, where its address takes it.
struct BoundedWalkOutcome
{
  std::vector<u8> mem1;
  std::vector<std::pair<u64, u64>> host;
  std::vector<std::pair<u64, u64>> journal;
  u32 sum = 0;
};

void WalkBoundedRounds(BoundedWalkOutcome& outcome, u32 base, u32 first, u32 end, bool journaled)
{
  // The load's own address, which the fixture's host returns for it.
  const u32 load_pc = AddressOf(BOUNDED_WALK) + 10 * sizeof(u32);
  for (u32 round = first; round < end; ++round)
  {
    const u32 address = base + 16 + 4 * round;
    const u32 offset = address & 0x3FFF'FFFF;
    if (offset > RAM_SIZE - 4)
    {
      outcome.host.emplace_back(address, 4);
      outcome.host.emplace_back(address, 4);
      outcome.sum += load_pc;
      continue;
    }
    const u32 word = Common::ReadBigEndian<u32>(&outcome.mem1[offset]);
    outcome.sum += word;
    Common::WriteBigEndian<u32>(&outcome.mem1[offset], word + 1);
    if (journaled)
      outcome.journal.emplace_back(offset, 4);
  }
}

// A chunk's loop whose accesses lie off a base plus a multiple of an index that its comparison
// bounds tests the whole span once, on its way in; where the span leaves the window, in a mirror,
// across the end of RAM or with journaled stores, it steps, and each access goes where its
// address takes it.
TEST_F(Conventions, ALoopWhoseBoundedSpanLeavesTheWindowLeavesWhatTheInstructionsLeave)
{
  const struct
  {
    const char* name;
    u32 base;
    u32 count;
    bool journaled;
  } cases[] = {
      {"in RAM", 0x8000'1000, 6, false},
      {"in the uncached mirror", 0xC000'1000, 6, false},
      {"across the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 16 - 12, 6, false},
      {"off a base below RAM whose words are in it", CACHED_MEM1_BASE - 16, 6, false},
      {"across the start of RAM", CACHED_MEM1_BASE - 16 - 8, 6, false},
      {"with journaled stores", 0x8000'1000, 6, true},
      {"with no rounds", 0x8000'1000, 0, false},
  };
  for (const auto& [name, base, count, journaled] : cases)
  {
    SCOPED_TRACE(name);
    for (size_t index = 0; index < RAM_SIZE; ++index)
      mem1[index] = u8(index * 7 + 1);
    BoundedWalkOutcome expected{mem1};
    WalkBoundedRounds(expected, base, 0, count, journaled);

    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(journaled ? Record : nullptr, &journal);
    s.gpr[3] = s.gpr[6] = 0;
    s.gpr[4] = base;
    s.gpr[5] = count;
    s.cycles = 1000;
    Run(BOUNDED_WALK);
    for (int dispatch = 0; dispatch < 100 && s.pc != CALLER; ++dispatch)
    {
      s.cycles = 1000;
      EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
    }
    ppc_set_mem_write_journal(nullptr, nullptr);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], expected.sum);
    EXPECT_EQ(s.gpr[6], count);
    EXPECT_EQ(host_accesses, expected.host);
    EXPECT_EQ(journal, expected.journal);
    EXPECT_EQ(mem1, expected.mem1);
  }
}

// A bound so great that four times it reaches past 4 GiB, which counted in 32 bits would wrap round
// to a span in RAM: the span leaves the window, and the rounds that pass the end of RAM reach the
// host.
TEST_F(Conventions, ABoundedSpanIsCountedPastFourGiB)
{
  const u32 head = AddressOf(BOUNDED_WALK) + 5 * sizeof(u32);
  constexpr u32 BASE = 0x8000'1000;
  // The first rounds past the end of RAM.
  constexpr u32 ROUNDS = (RAM_SIZE - 0x1000 - 16) / 4 + 4;
  for (size_t index = 0; index < RAM_SIZE; ++index)
    mem1[index] = u8(index * 3 + 5);
  BoundedWalkOutcome expected{mem1};
  WalkBoundedRounds(expected, BASE, 0, ROUNDS, false);
  host_accesses.clear();
  s.gpr[3] = s.gpr[6] = 0;
  s.gpr[4] = BASE;
  s.gpr[5] = 0x4000'0001;
  // A budget that each round spends, so that the dispatches stop at the head, where the round of
  // the index in r6 has run.
  const s64 one_round = 4 - s64(CYCLE_BUDGET);
  s.cycles = one_round;
  Run(BOUNDED_WALK);
  for (int dispatch = 0; dispatch < 1'000'000 && !(s.pc == head && s.gpr[6] + 1 == ROUNDS);
       ++dispatch)
  {
    s.cycles = one_round;
    ASSERT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
    ASSERT_LT(s.gpr[6], ROUNDS);
  }
  EXPECT_EQ(s.pc, head);
  EXPECT_EQ(s.gpr[3], expected.sum);
  EXPECT_EQ(host_accesses, expected.host);
  EXPECT_EQ(mem1, expected.mem1);
}

// The same loop, left at its head where the budget is spent, comes back through the jump table,
// which tests the span anew: a host that has moved the base or raised the bound in the meantime
// finds each access where its address takes it.
TEST_F(Conventions, ALoopComeBackToThroughTheJumpTableTestsItsBoundedSpanAnew)
{
  const u32 head = AddressOf(BOUNDED_WALK) + 5 * sizeof(u32);
  const u32 near_end = CACHED_MEM1_BASE + RAM_SIZE - 16 - 12;
  const struct
  {
    const char* name;
    u32 base;
    u32 count;
    u32 base_after;
    u32 count_after;
  } cases[] = {
      {"as it was left", 0x8000'1000, 6, 0x8000'1000, 6},
      {"a base moved to the uncached mirror", 0x8000'1000, 6, 0xC000'1000, 6},
      {"a base moved to the end of RAM", 0x8000'1000, 6, near_end, 6},
      {"a bound raised past the end of RAM", near_end - 16, 4, near_end - 16, 10},
  };
  for (const auto& [name, base, count, base_after, count_after] : cases)
  {
    SCOPED_TRACE(name);
    for (size_t index = 0; index < RAM_SIZE; ++index)
      mem1[index] = u8(index * 5 + 3);
    host_accesses.clear();
    s.gpr[3] = s.gpr[6] = 0;
    s.gpr[4] = base;
    s.gpr[5] = count;
    // A budget that the first round spends.
    s.cycles = 4 - s64(CYCLE_BUDGET);
    Run(BOUNDED_WALK);
    ASSERT_EQ(s.pc, head);
    // At the head, the round of the index in r6 has run.
    const u32 walked = s.gpr[6] + 1;
    ASSERT_LT(walked, count);
    EXPECT_TRUE(host_accesses.empty());

    BoundedWalkOutcome expected{mem1};
    expected.sum = s.gpr[3];
    WalkBoundedRounds(expected, base_after, walked, count_after, false);
    s.gpr[4] = base_after;
    s.gpr[5] = count_after;
    for (int dispatch = 0; dispatch < 100 && s.pc != CALLER; ++dispatch)
    {
      s.cycles = 1000;
      EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
    }
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], expected.sum);
    EXPECT_EQ(s.gpr[6], count_after);
    EXPECT_EQ(host_accesses, expected.host);
    EXPECT_EQ(mem1, expected.mem1);
  }
}

// A loop that looks up a table in a slot that a mask picks tests the table's span once on its way
// in; where the table leaves the window, in a mirror, across the end of RAM or with journaled
// stores, it steps, and each access goes where its address takes it.
TEST_F(Conventions, ALoopWhoseMaskedTableLeavesTheWindowLeavesWhatTheInstructionsLeave)
{
  constexpr u32 SLOTS = 16;
  constexpr u32 KEYS = 0x2000;
  const struct
  {
    const char* name;
    u32 base;
    bool journaled;
  } cases[] = {
      {"in RAM", 0x8000'1000, false},
      {"in the uncached mirror", 0xC000'1000, false},
      {"across the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 8 * sizeof(u32), false},
      {"with journaled stores", 0x8000'1000, true},
  };
  // Keys from 1 round the table once and a half, so that the later rounds read what the first
  // ones wrote.
  constexpr u32 ROUNDS = SLOTS + SLOTS / 2;
  const u32 load_pc = AddressOf(MASKED_LOOKUP) + 5 * sizeof(u32);
  for (const auto& [name, base, journaled] : cases)
  {
    SCOPED_TRACE(name);
    for (size_t index = 0; index < RAM_SIZE; ++index)
      mem1[index] = u8(index * 5 + 3);
    for (u32 key = 1; key <= ROUNDS + 1; ++key)
      Common::WriteBigEndian<u32>(&mem1[KEYS + 4 * key], key % (ROUNDS + 1));
    std::vector<u8> expected_mem1 = mem1;
    std::vector<Access> expected_host;
    std::vector<Access> expected_journal;
    u32 sum = 0;
    for (u32 key = 1; key <= ROUNDS; ++key)
    {
      const u32 address = base + 4 * (key % SLOTS);
      const u32 offset = address & 0x3FFF'FFFF;
      if (offset > RAM_SIZE - 4)
      {
        expected_host.emplace_back(address, 4);
        expected_host.emplace_back(address, 4);
        sum += load_pc;
        continue;
      }
      const u32 word = Common::ReadBigEndian<u32>(&expected_mem1[offset]);
      sum += word;
      Common::WriteBigEndian<u32>(&expected_mem1[offset], word + 1);
      if (journaled)
        expected_journal.emplace_back(offset, 4);
    }

    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(journaled ? Record : nullptr, &journal);
    s.gpr[4] = base;
    s.gpr[9] = CACHED_MEM1_BASE + KEYS;
    s.cycles = 1000;
    Run(MASKED_LOOKUP);
    for (int dispatch = 0; dispatch < 100 && s.pc != CALLER; ++dispatch)
    {
      s.cycles = 1000;
      EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
    }
    ppc_set_mem_write_journal(nullptr, nullptr);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[6], 0u);
    EXPECT_EQ(s.gpr[9], CACHED_MEM1_BASE + KEYS + 4 * (ROUNDS + 1));
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(journal, expected_journal);
    EXPECT_EQ(mem1, expected_mem1);
  }
}

// A loop whose index only an increment bounds, as a heap's push climbs from its new slot to the
// root, tests the span below the increment once on its way in. Where the index is all ones the
// increment wraps to zero, below which no index lies: the test fails, and each access goes where
// its address takes it, as where the span leaves the window.
TEST_F(Conventions, ALoopBoundedByAnIncrementThatWrapsLeavesWhatTheInstructionsLeave)
{
  const struct
  {
    const char* name;
    u32 base;
    u32 at;
    u32 entry;
    bool journaled;
  } cases[] = {
      {"in RAM, up to the root", 0x8000'1000, 6, 0, false},
      {"in RAM, stopping below a smaller parent", 0x8000'1000, 13, 0x9000'0000, false},
      {"across the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 16, 6, 0, false},
      {"with journaled stores", 0x8000'1000, 6, 0, true},
      {"at an index of all ones", CACHED_MEM1_BASE, 0xFFFF'FFFF, 0, false},
  };
  // The load's own address, which the fixture's host returns for it.
  const u32 load_pc = AddressOf(BOUNDED_CLIMB) + 10 * sizeof(u32);
  for (const auto& [name, base, at, entry, journaled] : cases)
  {
    SCOPED_TRACE(name);
    for (size_t index = 0; index < RAM_SIZE; ++index)
      mem1[index] = u8(index * 7 + 1);
    std::vector<u8> expected_mem1 = mem1;
    std::vector<Access> expected_host;
    std::vector<Access> expected_journal;
    const auto offset_of = [](u32 address) -> std::optional<u32> {
      const u32 offset = address & 0x3FFF'FFFF;
      return offset > RAM_SIZE - 4 ? std::nullopt : std::optional{offset};
    };
    const auto load = [&](u32 address) {
      const std::optional<u32> offset = offset_of(address);
      if (!offset)
      {
        expected_host.emplace_back(address, 4);
        return load_pc;
      }
      return Common::ReadBigEndian<u32>(&expected_mem1[*offset]);
    };
    const auto store = [&](u32 address, u32 word) {
      const std::optional<u32> offset = offset_of(address);
      if (!offset)
      {
        expected_host.emplace_back(address, 4);
        return;
      }
      Common::WriteBigEndian<u32>(&expected_mem1[*offset], word);
      if (journaled)
        expected_journal.emplace_back(*offset, 4);
    };
    u32 slot = at;
    while (slot != 0)
    {
      const u32 parent = (slot - 1) / 2;
      const u32 word = load(base + 4 * parent);
      if (entry >= word)
        break;
      store(base + 4 * slot, word);
      slot = parent;
    }
    store(base + 4 * slot, entry);

    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(journaled ? Record : nullptr, &journal);
    s.gpr[4] = base;
    s.gpr[5] = at;
    s.gpr[6] = entry;
    s.cycles = 1000;
    Run(BOUNDED_CLIMB);
    for (int dispatch = 0; dispatch < 100 && s.pc != CALLER; ++dispatch)
    {
      s.cycles = 1000;
      EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
    }
    ppc_set_mem_write_journal(nullptr, nullptr);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[5], slot);
    EXPECT_EQ(s.gpr[9], at + 1);
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(journal, expected_journal);
    EXPECT_EQ(mem1, expected_mem1);
  }
}

// A dispatch takes the window as the block's last writer made it: dropping a journal opens it
// again at once, and a hook that takes a reservation and declines the address has it made anew.
TEST_F(Conventions, TheWindowIsMadeWhereItsInputsChange)
{
  constexpr u64 OPEN_LIMIT = RAM_SIZE - (sizeof(u64) - 1);
  s.lr = CALLER;
  s.gpr[3] = 0x1234'5678;
  ppc_set_mem_write_journal(Record, &journal);
  EXPECT_EQ(ram_window.stores.limit, 0u);
  ppc_set_mem_write_journal(nullptr, nullptr);
  EXPECT_EQ(ram_window.stores.limit, OPEN_LIMIT);
  s.gpr[4] = 0x8000'0800;
  EXPECT_TRUE(MODULE_RECORD.dispatch(&s, AddressOf(STORE)));
  EXPECT_EQ(Common::ReadBigEndian<u32>(&mem1[0x800]), 0x1234'5678u);
  EXPECT_TRUE(journal.empty());

  s.reserve_address = 0x8000'1000;
  s.dispatch_hook = [](CPUState* state, u32) {
    state->reserve_valid = 1;
    return false;
  };
  s.gpr[4] = 0x8000'1004;
  EXPECT_TRUE(MODULE_RECORD.dispatch(&s, AddressOf(STORE)));
  EXPECT_EQ(s.reserve_valid, 0);
  EXPECT_EQ(ram_window.stores.limit, OPEN_LIMIT);
  EXPECT_TRUE(host_accesses.empty());
}

// The way in through the jump table finds a field that the loop's head takes held in the condition
// register, as operands that give it. With a field that no comparison gives, here one with no bit
// set, the dispatch steps to the branch instead, and the next goes on natively.
TEST_F(Conventions, ALoopHeadTakesAFieldThatNoComparisonGivesByStepping)
{
  s.cycles = -4092;
  s.gpr[3] = s.cr = 0;
  Run(COUNT);
  EXPECT_EQ(s.gpr[3], 1u);
  EXPECT_EQ(s.pc, AddressOf(COUNT));
  EXPECT_EQ(s.cr, 0x0040'0000u);
  EXPECT_EQ(s.cycles, -4095);
  Run(COUNT);
  EXPECT_EQ(s.gpr[3], 2u);
  EXPECT_EQ(s.pc, AddressOf(COUNT));
  EXPECT_EQ(s.cr, 0x0040'0000u);
}

// A kernel's head where the dispatch resumes its rounds does the same with a field that it takes
// held from them, here in the registers of the round's comparison, where the condition register
// has a field that no comparison gives, or another than those registers give: the first dispatch
// steps through the round to the branch back, whose comparison the next takes natively.
TEST_F(Conventions, AKernelsHeadTakesAFieldThatTheRegistersDoNotGiveByStepping)
{
  const u32 head = AddressOf(ROTATED) + 8;
  for (const u32 cr : {0u, 0x4000'0000u})
  {
    s.cycles = s.gpr[3] = s.gpr[5] = s.gpr[6] = 0;
    s.gpr[7] = 3;
    s.cr = cr;
    s.lr = CALLER;
    UpdateRamWindow(s);
    EXPECT_TRUE(MODULE_RECORD.dispatch(&s, head));
    EXPECT_EQ(s.pc, head) << cr;
    EXPECT_EQ(s.gpr[3], 1u) << cr;
    EXPECT_EQ(s.cr, 0x8000'0000u) << cr;
    EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
    EXPECT_EQ(s.pc, CALLER) << cr;
    EXPECT_EQ(s.gpr[3], 3u) << cr;
    EXPECT_EQ(s.gpr[5], 12 * (1 + 2 + 3u)) << cr;
    EXPECT_EQ(s.cr, 0x2000'0000u) << cr;
  }
}

TEST_F(Conventions, ALoopRunsUntilTheBudgetIsSpent)
{
  for (const auto& [cycles, rounds] : {std::pair(-4092, 2u), std::pair(-4093, 1u)})
  {
    s.cycles = cycles;
    s.gpr[3] = 0;
    // As the loop's comparison of r3 leaves it.
    s.cr = 0x0020'0000;
    Run(COUNT);
    EXPECT_EQ(s.gpr[3], rounds);
    EXPECT_EQ(s.pc, AddressOf(COUNT));
    EXPECT_EQ(s.cr, 0x0040'0000u);
  }
}

TEST_F(Conventions, AKernelStopsAtItsHeadAndResumes)
{
  std::ranges::fill(mem1, 1);
  s.gpr[4] = CACHED_MEM1_BASE;
  s.ctr = 400;
  Run(SUM);
  EXPECT_EQ(s.pc, AddressOf(SUM));
  EXPECT_EQ(s.cycles, -293 * 14);

  s.cycles = 0;
  Run(SUM);
  EXPECT_EQ(s.pc, CALLER);
  EXPECT_EQ(s.gpr[3], 400 * 12 * 0x0101'0101u);
  EXPECT_EQ(s.gpr[4], CACHED_MEM1_BASE + 1600);
  EXPECT_EQ(s.cr, 0x8000'0000);
}

// A kernel with two ways out goes on in the chunk where it leaves, with the registers and the
// fields that each way leaves; where the budget runs out first, it stops at its head and resumes.
TEST_F(Conventions, AKernelLeavesByEachOfItsWaysOut)
{
  constexpr u32 WORDS = 0x100;
  constexpr u32 SOUGHT = 0x7FFF'FFFF;
  const struct
  {
    const char* name;
    u32 count;
    u32 sought_at;
    u32 way;
    u32 rounds;
    u32 cr;
  } cases[] = {
      {"the count runs out", 8, 20, 1, 8, 0x8000'0000},
      {"the word is found", 8, 3, 2, 3, 0x2000'0000},
      {"the word is found in a later dispatch", 400, 300, 2, 300, 0x2000'0000},
      {"the count runs out in a later dispatch", 400, 420, 1, 400, 0x8000'0000},
  };
  for (const auto& [name, count, sought_at, way, rounds, cr] : cases)
  {
    std::ranges::fill(mem1, 0);
    for (u32 round = 1; round < 440; ++round)
      Common::WriteBigEndian<u32>(&mem1[WORDS + 4 * round], round == sought_at ? SOUGHT : round);
    s.gpr[3] = s.gpr[7] = 0;
    s.gpr[4] = CACHED_MEM1_BASE + WORDS;
    s.gpr[6] = SOUGHT;
    s.ctr = count;
    s.cr = 0x0000'00F0;
    s.cycles = 0;
    Run(SEARCH);
    int dispatches = 1;
    for (; dispatches < 10 && s.pc == AddressOf(SEARCH); ++dispatches)
    {
      s.cycles = 0;
      EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc)) << name;
    }
    EXPECT_EQ(dispatches > 1, count > 100) << name;
    EXPECT_EQ(s.pc, CALLER) << name;
    EXPECT_EQ(s.gpr[7], way) << name;
    EXPECT_EQ(s.gpr[3], 12 * (way == 1 ? rounds : rounds - 1)) << name;
    EXPECT_EQ(s.gpr[4], CACHED_MEM1_BASE + WORDS + 4 * rounds) << name;
    EXPECT_EQ(s.ctr, count - rounds + (way == 1 ? 0 : 1)) << name;
    EXPECT_EQ(s.cr, cr | 0x0000'00F0) << name;
  }
}

// The sum's rounds record r3 last, which a round hands to the next unbuilt; the load that begins
// the next round reaches the host, which sees the field as the round before left it, and the first
// round sees it as it came, a field that no comparison gives.
TEST_F(Conventions, AKernelsRoundsHandTheirLastComparisonToTheNextOneUnbuilt)
{
  std::vector<u32> seen;
  s.host_context = &seen;
  s.read_memory = [](CPUState* state, u32, u8) -> u64 {
    static_cast<std::vector<u32>*>(state->host_context)->push_back(state->cr);
    return u64(-1);
  };
  seen.clear();
  s.gpr[3] = 20;
  s.gpr[4] = 0xCC00'6000;
  s.cr = 0xF000'00FF;
  s.ctr = 3;
  s.cycles = 0;
  Run(SUM);
  EXPECT_EQ(s.pc, CALLER);
  EXPECT_EQ(s.gpr[3], 20 - 3 * 12u);
  EXPECT_THAT(seen, ElementsAre(0xF000'00FFu, 0x4000'00FFu, 0x8000'00FFu));
  EXPECT_EQ(s.cr, 0x8000'00FFu);
}

// Each round's load reaches the host, which sees the class of the last round's sum in the FPSCR, as
// mffs after it does, and the sum itself in f2, although the kernel holds both in locals.
TEST_F(Conventions, AKernelThatKeepsTheFPSCRShowsItWhereverItIsSeen)
{
  constexpr u32 NEGATIVE_NORMAL = 0x8000;
  struct Seen
  {
    std::vector<u32> fpscr;
    std::vector<double> sum;
  } seen;
  s.host_context = &seen;
  s.read_memory = [](CPUState* state, u32, u8) -> u64 {
    Seen& seen = *static_cast<Seen*>(state->host_context);
    seen.fpscr.push_back(state->fpscr);
    seen.sum.push_back(AsDouble(state->ps0[2]));
    return 0xBF80'0000;
  };
  s.msr = MSR_FP;
  s.gpr[4] = 0xCC00'6000;
  s.fpscr = 0;
  SetBoth(s, 2, BitsOf(0.0));
  s.ctr = 3;
  Run(FLOAT_SUMS);
  EXPECT_EQ(s.pc, CALLER);
  EXPECT_EQ(AsDouble(s.ps0[2]), -36.0);
  EXPECT_EQ(AsDouble(s.ps1[2]), -36.0);
  EXPECT_THAT(seen.fpscr, ElementsAre(0u, NEGATIVE_NORMAL, NEGATIVE_NORMAL));
  EXPECT_THAT(seen.sum, ElementsAre(0.0, -12.0, -24.0));
  EXPECT_EQ(s.ps0[4], WORD_IN_FPR | NEGATIVE_NORMAL);
  EXPECT_EQ(s.fpscr, NEGATIVE_NORMAL);
}

// A run that watches one value tests its bits for a NaN or an infinity, where a run that watches
// more takes `value - value` of each: each finds those of either sign and nothing else, on the
// edges of the exponent and on any bits.
TEST(WatchedValues, TheBitsFindWhatASubtractionFinds)
{
  std::vector<u64> halves = {0,
                             0x8000'0000'0000'0000,
                             0x0000'0000'0000'0001,
                             0x000F'FFFF'FFFF'FFFF,
                             0x0010'0000'0000'0000,
                             0x7FEF'FFFF'FFFF'FFFF,
                             0xFFEF'FFFF'FFFF'FFFF,
                             0x7FF0'0000'0000'0000,
                             0xFFF0'0000'0000'0000,
                             0x7FF0'0000'0000'0001,
                             0x7FF8'0000'0000'0000,
                             0xFFFF'FFFF'FFFF'FFFF,
                             0x3FF0'0000'0000'0000};
  std::vector<u32> words = {0,           0x8000'0000, 0x0000'0001, 0x007F'FFFF, 0x0080'0000,
                            0x7F7F'FFFF, 0xFF7F'FFFF, 0x7F80'0000, 0xFF80'0000, 0x7F80'0001,
                            0x7FC0'0000, 0xFFFF'FFFF, 0x3F80'0000};
  std::mt19937_64 random{5};
  for (int draw = 0; draw < 4096; ++draw)
  {
    halves.push_back(random());
    words.push_back(u32(random()));
  }
  for (const u64 half : halves)
  {
    const bool unusual = !std::isfinite(std::bit_cast<double>(half));
    EXPECT_EQ(IsUnusualHalf(half), unusual) << std::hex << half;
    EXPECT_EQ(IsUnusual(Unusual(half)), unusual) << std::hex << half;
  }
  for (const u32 word : words)
  {
    const bool unusual = !std::isfinite(std::bit_cast<float>(word));
    EXPECT_EQ(IsUnusualWord(word), unusual) << std::hex << word;
    EXPECT_EQ(IsUnusual(UnusualWord(word)), unusual) << std::hex << word;
  }
}

// A run of arithmetic that generated code tests once leaves what its instructions' routines leave
// one by one, whatever comes into it and whatever the host's flags held before: the plain result
// where nothing is raised, and otherwise each instruction's own from the registers as they were,
// in a chunk and in a kernel that holds the FPSCR, in every rounding mode, with the exceptions
// enabled or not and in the non-IEEE mode.
TEST_F(Conventions, ARunOfArithmeticGivesTheRoutinesStateOnAnyOperands)
{
  using Routines = void (*)(CPUState&);
  const Routines doubles = [](CPUState& e) {
    ppc_fmul(e, 1, 2, 3);
    ppc_fdiv(e, 4, 1, 5);
    e.ps0[6] = e.ps0[4];
    ppc_fmadd(e, 7, 6, 2, 3, FUSED_ADD);
    ppc_fsub(e, 1, 7, 1);
    e.ps0[6] = Select(e.ps0[1], e.ps0[4], e.ps0[7]);
    ppc_fdiv(e, 0, 2, 0);
    ppc_fdiv(e, 3, 2, 0);
    e.ps0[0] = e.ps0[3];
  };
  const Routines singles = [](CPUState& e) {
    ppc_fmuls(e, 1, 2, 3);
    ppc_fadds(e, 4, 1, 5);
    ppc_ps_mul(e, 6, 4, 2);
    SetPair(e, 7, e.ps1[6], e.ps0[3]);
    ppc_ps_div(e, 1, 7, 5);
    ppc_fsubs(e, 2, 1, 2);
    ppc_fmadds(e, 4, 1, 3, 2, FUSED_SUBTRACT);
    ppc_ps_madd(e, 7, 6, 2, 1, FUSED_ADD | FUSED_NEGATE);
    ppc_fadd(e, 0, 0, 5);
    ppc_frsp(e, 3, 5);
    ppc_fmuls(e, 0, 5, 0);
    ppc_fdivs(e, 3, 4, 2);
    ppc_ps_mul(e, 5, 1, 7);
    ppc_ps_sub(e, 6, 6, 7);
    ppc_ps_muls1(e, 7, 1, 6);
    ppc_fmuls(e, 2, 3, 4);
    ppc_ps_sum1(e, 6, 1, 7, 5);
    ppc_fdiv(e, 3, 2, 4);
    ppc_frsp(e, 3, 3);
  };
  const Routines kept = [](CPUState& e) {
    ppc_fdivs(e, 1, 2, 3);
    ppc_fmuls(e, 4, 5, 1);
  };
  const Routines product = [](CPUState& e) {
    ppc_fadds(e, 4, 5, 5);
    ppc_fmuls(e, 1, 2, 3);
  };
  const Routines fused = [](CPUState& e) {
    ppc_fmuls(e, 1, 2, 3);
    ppc_fmadds(e, 4, 1, 3, 2, FUSED_ADD);
  };
  // A NaN of each kind, one of them what a multiplier's rounding to 25 bits carries into zero,
  // a denormal, infinity, zeros, what overflows or underflows a double or a single, what the
  // non-IEEE mode flushes though the host rounds it up to a normal single, and ordinary numbers,
  // among them some beyond what a word or a 64-bit integer holds.
  const double operands[] = {AsDouble(0x7FF4'0000'0000'0000),
                             AsDouble(0x7FFF'FFFF'FFFF'FFFF),
                             AsDouble(0xFFF8'0000'0000'0001),
                             AsDouble(0x0000'0000'0800'0001),
                             INFINITY,
                             0.0,
                             -0.0,
                             0x1p1000,
                             0x1p-1000,
                             0x1p70,
                             0x1p127,
                             0x1.fffffep-127,
                             0x1.ffffffp-127,
                             0x1p-140,
                             1.0,
                             -3.25,
                             0.1};
  constexpr u32 ENABLES[] = {0, FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE};
  constexpr u32 INVALID_FLAG = 1;
  const struct
  {
    Scrap scrap;
    const char* name;
    int rounds;
    Routines routines;
  } scraps[] = {{FLOAT_RUN, "chunk of doubles", 1, doubles},
                {FLOAT_RUN_LOOP, "kernel of doubles", 3, doubles},
                {SINGLE_RUN, "chunk of singles", 1, singles},
                {SINGLE_RUN_LOOP, "kernel of singles", 2, singles},
                {KEPT_SINGLE, "kept single", 1, kept},
                {SINGLE_PRODUCT_LOOP, "kernel with a single product last", 1, product},
                {FUSED_SINGLE_RUN, "chunk with fmadds last", 1, fused},
                {FUSED_SINGLE_RUN_LOOP, "kernel with fmadds last", 2, fused}};
  std::mt19937 random{1};
  const auto any = [&] { return BitsOf(operands[random() % std::size(operands)]); };
  const auto compare = [&](Scrap scrap, int rounds, Routines routines, bool stale,
                           const std::string& what) {
    s.ctr = 1;
    CPUState expected = s;
    SetMxcsrRoundingMode(s.fpscr & FPSCR_RN, s.fpscr & FPSCR_NI);
    for (int round = 0; round < rounds; ++round)
      routines(expected);
    if (stale)
      _mm_setcsr(_mm_getcsr() | INVALID_FLAG);
    Run(scrap);
    LoadDefaultMxcsr();
    EXPECT_EQ(s.pc, CALLER) << what;
    EXPECT_EQ(s.fpscr, expected.fpscr) << what;
    for (u32 index = 0; index < 8; ++index)
    {
      EXPECT_EQ(s.ps0[index], expected.ps0[index]) << what << ", f" << index;
      EXPECT_EQ(s.ps1[index], expected.ps1[index]) << what << ", f" << index;
    }
  };
  for (const auto& [scrap, name, rounds, routines] : scraps)
  {
    for (const double a : operands)
    {
      for (const double c : operands)
      {
        const u32 mode = random() % 4;
        const u32 fpscr = ENABLES[random() % 2] | (random() % 3 ? 0u : u32{FPSCR_NI}) | mode |
                          (u32(random()) & (FPSCR_FPRF | FPSCR_XX | FPSCR_FI | FPSCR_FR));
        s.fpscr = fpscr;
        s.msr = MSR_FP;
        for (u32 index = 0; index < 8; ++index)
          SetPair(s, index, any(), any());
        SetPair(s, 2, BitsOf(a), random() % 2 ? BitsOf(c) : any());
        SetPair(s, 3, BitsOf(c), any());
        SetPair(s, 0, BitsOf(a), any());
        if (random() % 2)
          SetPair(s, 5, random() % 2 ? BitsOf(a) : BitsOf(0.0), random() % 2 ? any() : 0);
        // The flag of an earlier invalid operation, which the run must not take for its own.
        const bool stale = random() % 4 == 0;
        compare(scrap, rounds, routines, stale,
                fmt::format("{} of {} and {} with {} in mode {:x}", name, a, c, AsDouble(s.ps0[5]),
                            fpscr & (FPSCR_NI | FPSCR_RN)));
      }
    }
  }

  // Results that no later operation passes on, with no exception enabled: a division by zero
  // whose infinity only a divisor reads before the run writes it again, and a signalling NaN's sum
  // that only a single product's multiplier reads, whose rounding to 25 bits carries it into zero.
  const struct
  {
    Scrap scrap;
    Routines routines;
    u64 f0;
  } unpassed[] = {{FLOAT_RUN, doubles, BitsOf(0.0)}, {SINGLE_RUN, singles, 0x7FF7'FFFF'FFFF'FFFF}};
  for (const auto& [scrap, routines, f0] : unpassed)
  {
    s.fpscr = 0;
    s.msr = MSR_FP;
    for (u32 index = 1; index < 8; ++index)
      SetPair(s, index, BitsOf(1.0), BitsOf(1.0));
    SetPair(s, 0, f0, f0);
    compare(scrap, 1, routines, false, fmt::format("f0 of {:#x}", f0));
  }

  // A quotient of zeros with VE set keeps its target, here a double that no single holds and that
  // a multiplier's rounding to 25 bits leaves halfway between two singles: a kept target taken for
  // a single would go into the product unrounded, and the product would round up.
  s.fpscr = FPSCR_VE;
  s.msr = MSR_FP;
  for (u32 index = 0; index < 8; ++index)
    SetPair(s, index, BitsOf(1.0), BitsOf(1.0));
  SetPair(s, 1, BitsOf(1 + 0x1p-24 + 0x1p-30), BitsOf(1.0));
  SetPair(s, 2, BitsOf(0.0), BitsOf(0.0));
  SetPair(s, 3, BitsOf(0.0), BitsOf(0.0));
  compare(KEPT_SINGLE, 1, kept, false, "a kept double as a multiplier");
  EXPECT_EQ(AsDouble(s.ps0[4]), 1.0);

  // Ordinary doubles that are no singles, with no exception enabled, where every run takes its
  // plain way once XX is set: a double result taken for a single would be rounded on the way in,
  // and an frsp that rounds away from zero in one mode rounds towards it in another.
  for (const auto& [scrap, name, rounds, routines] : scraps)
  {
    for (const u32 fpscr : {0u, u32{FPSCR_XX}, FPSCR_XX | 1u, FPSCR_XX | 2u, FPSCR_XX | 3u})
    {
      s.fpscr = fpscr;
      s.msr = MSR_FP;
      for (u32 index = 0; index < 8; ++index)
        SetPair(s, index, BitsOf(1.0 / (index + 3)), BitsOf(-1.0 / (index + 5)));
      compare(scrap, rounds, routines, false,
              fmt::format("{} of ordinary doubles with fpscr {:x}", name, fpscr));
    }
  }
}

// A kernel's round that has tested its run of accesses loads before the arithmetic and stores
// after it, and leaves what the instructions leave one by one, in memory as in the registers, on
// either copy of the kernel.
TEST_F(Conventions, ARunWithTheAccessesOfATestedRunLeavesWhatTheInstructionsLeave)
{
  constexpr u32 AT = CACHED_MEM1_BASE + 0x100;
  constexpr u32 ROUNDS = 2;
  const auto word = [&](u32 offset) { return Common::ReadBigEndian<u32>(&mem1[0x100 + offset]); };
  const auto put_word = [&](u32 offset, u32 value) {
    Common::WriteBigEndian<u32>(&mem1[0x100 + offset], value);
  };
  const auto routines = [&](CPUState& e) {
    SetBoth(e, 1, ppc_single_to_double(word(0)));
    SetBoth(e, 2, ppc_single_to_double(word(4)));
    ppc_fmuls(e, 3, 1, 2);
    SetBoth(e, 4, ppc_single_to_double(word(12)));
    ppc_fadds(e, 5, 3, 4);
    put_word(12, ppc_double_to_single(e.ps0[5]));
    SetBoth(e, 6, ppc_single_to_double(word(16)));
    ppc_fsubs(e, 7, 5, 6);
    put_word(20, ppc_double_to_single(e.ps0[7]));
    ppc_fmuls(e, 8, 7, 1);
    e.ps0[9] = Common::ReadBigEndian<u64>(&mem1[0x100 + 32]);
    ppc_fadd(e, 10, 9, 8);
    SetBoth(e, 11, ppc_single_to_double(word(8)));
    ppc_fmuls(e, 11, 11, 8);
    Common::WriteBigEndian<u64>(&mem1[0x100 + 24], e.ps0[10]);
    put_word(8, ppc_double_to_single(e.ps0[11]));
  };
  // Singles of each kind, and doubles.
  const u32 singles[] = {0x7FC0'0001, 0x7F80'0001, 0x0000'0001, 0x7F80'0000,
                         0x0000'0000, 0x8000'0000, 0x3F80'0000, 0xC050'0000,
                         0x3DCC'CCCD, 0x7F7F'FFFF, 0x0080'0000, 0x0100'0000};
  const u64 doubles[] = {0x7FF4'0000'0000'0000, 0xFFF0'0000'0000'0000, 0x0000'0000'0000'0001,
                         BitsOf(1e300),         BitsOf(-2.5),          BitsOf(0x1p-130)};
  constexpr u32 ENABLES[] = {0, FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE};
  std::mt19937 random{3};
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int trial = 0; trial < 400; ++trial)
  {
    const u32 mode = random() % 4;
    const u32 fpscr = ENABLES[random() % 2] | (random() % 3 ? 0u : u32{FPSCR_NI}) | mode |
                      (u32(random()) & (FPSCR_FPRF | FPSCR_XX | FPSCR_FI | FPSCR_FR));
    std::fill(mem1.begin(), mem1.end(), 0);
    for (const u32 offset : {0, 4, 8, 12, 16, 20})
      put_word(offset, pick(singles));
    Common::WriteBigEndian<u64>(&mem1[0x100 + 32], pick(doubles));
    CPUState start = FloatStart(fpscr);
    start.gpr[4] = AT;
    for (u32 index = 0; index < 12; ++index)
      SetPair(start, index, pick(doubles), pick(doubles));

    const Outcome expected = RoutinesOutcome(start, ROUNDS, routines);
    start.ctr = ROUNDS;
    ExpectLoopLeaves(FLOAT_ACCESSES, start, expected, 12,
                     fmt::format("trial {} in mode {:x}", trial, fpscr & (FPSCR_NI | FPSCR_RN)));
  }
}

// A loop that runs its arithmetic with the update forms around it leaves what the instructions
// leave one by one, bases, memory and registers, on either copy of the kernel: a counted loop in
// its tested copy, and one that is not counted where a run of accesses follows the moving bases.
TEST_F(Conventions, ARunWithUpdateFormsInALoopLeavesWhatTheInstructionsLeave)
{
  constexpr u32 SINGLES = 0x100, DOUBLES = 0x140, OUT = 0x180;
  constexpr u32 ROUNDS = 3;
  const auto routines = [&](CPUState& e) {
    const auto load_single = [&](u32 d) {
      e.gpr[4] += 4;
      SetBoth(e, d, ppc_single_to_double(Common::ReadBigEndian<u32>(&mem1[e.gpr[4] & 0xFFFF])));
    };
    load_single(1);
    ppc_fmuls(e, 3, 1, 1);
    e.gpr[5] += 8;
    e.ps0[2] = Common::ReadBigEndian<u64>(&mem1[e.gpr[5] & 0xFFFF]);
    ppc_fadd(e, 4, 3, 2);
    e.gpr[6] += 4;
    Common::WriteBigEndian<u32>(&mem1[e.gpr[6] & 0xFFFF], ppc_double_to_single(e.ps0[4]));
    ppc_fmul(e, 5, 4, 2);
    ppc_fsub(e, 6, 5, 3);
    load_single(7);
    ppc_fadds(e, 8, 7, 1);
    e.ps0[9] = e.ps0[8] ^ 0x8000'0000'0000'0000;
    e.gpr[5] += 8;
    Common::WriteBigEndian<u64>(&mem1[e.gpr[5] & 0xFFFF], e.ps0[8]);
    e.gpr[7] = e.gpr[5] + e.gpr[5];
    ppc_fmuls(e, 10, 8, 7);
  };
  const u32 singles[] = {0x7FC0'0001, 0x7F80'0001, 0x0000'0001, 0x7F80'0000, 0x0000'0000,
                         0x8000'0000, 0x3F80'0000, 0xC050'0000, 0x3DCC'CCCD, 0x7F7F'FFFF};
  const u64 doubles[] = {0x7FF4'0000'0000'0000, 0xFFF0'0000'0000'0000, 0x0000'0000'0000'0001,
                         BitsOf(1e300),         BitsOf(-2.5),          BitsOf(0x1p-130)};
  constexpr u32 ENABLES[] = {0, FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE};
  std::mt19937 random{4};
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int trial = 0; trial < 300; ++trial)
  {
    const u32 mode = random() % 4;
    const u32 fpscr = ENABLES[random() % 4 == 0] | (random() % 3 ? 0u : u32{FPSCR_NI}) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    for (u32 at = 0; at < 2 * ROUNDS; ++at)
      Common::WriteBigEndian<u32>(&mem1[SINGLES + 4 * at], pick(singles));
    for (u32 at = 0; at < 2 * ROUNDS; ++at)
      Common::WriteBigEndian<u64>(&mem1[DOUBLES + 8 * at], pick(doubles));
    CPUState start = FloatStart(fpscr);
    start.gpr[4] = CACHED_MEM1_BASE + SINGLES - 4;
    start.gpr[5] = CACHED_MEM1_BASE + DOUBLES - 8;
    start.gpr[6] = CACHED_MEM1_BASE + OUT - 4;
    for (u32 index = 0; index < 11; ++index)
      SetPair(start, index, pick(doubles), pick(doubles));

    const Outcome expected = RoutinesOutcome(start, ROUNDS, routines);
    // The counted loop runs ROUNDS rounds by CTR, the other until r4 reaches r8.
    start.ctr = ROUNDS;
    start.gpr[8] = expected.state.gpr[4];
    const std::vector<u8> start_memory = mem1;
    for (const auto& [scrap, loop] :
         {std::pair{FLOAT_UPDATES, "counted"}, std::pair{FLOAT_UPDATES_UNCOUNTED, "uncounted"}})
    {
      mem1 = start_memory;
      const std::string what =
          fmt::format("{} trial {} in mode {:x}", loop, trial, fpscr & (FPSCR_NI | FPSCR_RN));
      ExpectLoopLeaves(scrap, start, expected, 11, what);
      const CPUState& e = expected.state;
      EXPECT_THAT((std::array{s.gpr[4], s.gpr[5], s.gpr[6], s.gpr[7]}),
                  ElementsAre(e.gpr[4], e.gpr[5], e.gpr[6], e.gpr[7]))
          << what;
    }
  }
}

// A run that loads registers again after it has used them leaves what the instructions leave one
// by one, the earlier values that it stores and the registers that it reads before it writes them
// included, in the copy past a counted loop's test and in the copy that tests its run of accesses.
TEST_F(Conventions, ARunThatLoadsARegisterAgainLeavesWhatTheInstructionsLeave)
{
  constexpr u32 DOUBLES = 0x200;
  constexpr u32 ROUNDS = 3;
  const auto routines = [&](CPUState& e) {
    const auto load = [&](u32 d, u32 offset) {
      e.ps0[d] = Common::ReadBigEndian<u64>(&mem1[(e.gpr[5] + offset) & 0xFFFF]);
    };
    const auto store = [&](u32 source, u32 offset) {
      Common::WriteBigEndian<u64>(&mem1[(e.gpr[5] + offset) & 0xFFFF], e.ps0[source]);
    };
    load(2, 0);
    ppc_fadd(e, 1, 1, 2);
    store(1, 8);
    ppc_fmul(e, 5, 4, 2);
    load(1, 16);
    load(4, 24);
    ppc_fadd(e, 6, 1, 5);
    ppc_fsub(e, 4, 4, 6);
    store(4, 32);
    e.gpr[5] += 40;
    e.gpr[7] += 2;
  };
  const u64 doubles[] = {
      0x7FF4'0000'0000'0000, 0xFFF0'0000'0000'0000, 0x0000'0000'0000'0001, BitsOf(1e300),
      BitsOf(-2.5),          BitsOf(0x1p-1000),     BitsOf(3.0),           BitsOf(0.1)};
  std::mt19937 random{6};
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int trial = 0; trial < 400; ++trial)
  {
    const bool counted = trial % 2;
    const u32 mode = random() % 4;
    const u32 fpscr =
        (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE : 0u) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    for (u32 at = 0; at < 5 * ROUNDS; ++at)
      Common::WriteBigEndian<u64>(&mem1[DOUBLES + 8 * at], pick(doubles));
    CPUState start = FloatStart(fpscr);
    start.gpr[5] = CACHED_MEM1_BASE + DOUBLES;
    for (u32 index = 1; index < 7; ++index)
      SetPair(start, index, pick(doubles), pick(doubles));

    const Outcome expected = RoutinesOutcome(start, ROUNDS, routines);
    start.ctr = ROUNDS;
    start.gpr[8] = expected.state.gpr[5];
    const std::string what =
        fmt::format("{} trial {} in mode {:x}", counted ? "counted" : "uncounted", trial, fpscr);
    ExpectLoopLeaves(counted ? FLOAT_RELOADS : FLOAT_RELOADS_UNCOUNTED, start, expected, 7, what);
    EXPECT_THAT((std::array{s.gpr[5], s.gpr[7]}),
                ElementsAre(expected.state.gpr[5], expected.state.gpr[7]))
        << what;
  }
}

// A nest whose outer loop tests the accesses of its inner loop, and the modes of its runs, at its
// head leaves what the instructions leave one by one, in every rounding mode: where exceptions or
// the non-IEEE mode are enabled it takes the copy whose runs test the modes themselves.
TEST_F(Conventions, ANestThatTestsItsRunsModesAtItsHeadLeavesWhatTheInstructionsLeave)
{
  constexpr u32 DOUBLES = 0x200;
  constexpr u32 ROUNDS = 3;
  const auto at = [&](u32 address) { return &mem1[address & 0xFFFF]; };
  const auto routines = [&](CPUState& e) {
    e.gpr[11] = e.gpr[5];
    e.ps0[1] = Common::ReadBigEndian<u64>(at(e.gpr[5]));
    for (int round = 0; round < 2; ++round)
    {
      e.gpr[11] += 8;
      e.ps0[2] = Common::ReadBigEndian<u64>(at(e.gpr[11]));
      ppc_fmul(e, 3, 2, 1);
      ppc_fadd(e, 4, 4, 3);
      ppc_fdiv(e, 5, 4, 2);
      Common::WriteBigEndian<u64>(at(e.gpr[11] + 256), e.ps0[5]);
      ppc_fmuls(e, 6, 2, 1);
      Common::WriteBigEndian<u32>(at(e.gpr[11] + 512), ppc_double_to_single(e.ps0[6]));
    }
    e.gpr[5] += 16;
    e.gpr[7] += 1;
  };
  const u64 doubles[] = {0x7FF4'0000'0000'0000,
                         0x7FF8'0000'0000'0001,
                         0xFFF0'0000'0000'0000,
                         0x0000'0000'0000'0001,
                         0,
                         BitsOf(1e300),
                         BitsOf(-2.5),
                         BitsOf(0.1),
                         BitsOf(-7.0),
                         BitsOf(0x1p-130),
                         BitsOf(3.0),
                         BitsOf(0x1p-1000)};
  std::mt19937 random{7};
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int trial = 0; trial < 400; ++trial)
  {
    const u32 mode = random() % 4;
    const u32 enables =
        random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE : 0u;
    const u32 fpscr = enables | (random() % 4 == 0 ? u32{FPSCR_NI} : 0u) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    // Ordinary numbers in most places, so that the copy past the test takes its plain ways too,
    // and small ones, whose single products lie below the normal singles.
    for (u32 offset = 0; offset < 16 * ROUNDS + 8; offset += 8)
    {
      const double ordinary = double(random() % 2001) / 64 - 15.5;
      const u32 kind = random() % 3;
      Common::WriteBigEndian<u64>(&mem1[DOUBLES + offset], kind == 0 ? pick(doubles)
                                                           : kind == 1
                                                               ? BitsOf(ordinary)
                                                               : BitsOf(ordinary * 0x1p-72));
    }
    // A single product just below the normal singles, which the host rounds up to the smallest
    // of them but the non-IEEE mode flushes to zero.
    if (trial % 4 == 1)
    {
      Common::WriteBigEndian<u64>(&mem1[DOUBLES], BitsOf(0x1.ffffffp-64));
      Common::WriteBigEndian<u64>(&mem1[DOUBLES + 8], BitsOf(0x1p-63));
    }
    CPUState start = FloatStart(fpscr);
    start.gpr[5] = CACHED_MEM1_BASE + DOUBLES;
    start.gpr[7] = 0;
    start.gpr[8] = ROUNDS;
    for (u32 index = 1; index < 7; ++index)
      SetPair(start, index, pick(doubles), pick(doubles));
    SetPair(start, 4, BitsOf(1.5), pick(doubles));

    const Outcome expected = RoutinesOutcome(start, ROUNDS, routines);
    const std::string what = fmt::format("trial {} in mode {:x}", trial, fpscr);
    ExpectLoopLeaves(FLOAT_NEST, start, expected, 7, what);
    EXPECT_THAT((std::array{s.gpr[5], s.gpr[7], s.gpr[11]}),
                ElementsAre(expected.state.gpr[5], expected.state.gpr[7], expected.state.gpr[11]))
        << what;
  }
}

// Newton's steps, whose rounds back to the head of a counted loop run as one run tested at its end,
// leave what the instructions leave one by one, with a NaN, an infinity or a denormal met in any
// round, the first or a late one, in every rounding mode, with the exceptions enabled or not, and
// where the budget stops the loop halfway and the host dispatches it again. Each dispatch stops
// where it would and takes the cycles of its instructions, whichever way the rounds have gone.
TEST_F(Conventions, RoundsRunAsOneLeaveWhatTheInstructionsLeave)
{
  constexpr u32 DOUBLES = 0x200;
  constexpr u32 NEST_ROUNDS = 3;
  const auto step = [](CPUState& e) {
    ppc_fmul(e, 0, 1, 2);
    ppc_fmul(e, 0, 0, 2);
    ppc_fsub(e, 0, 3, 0);
    ppc_fmul(e, 2, 2, 0);
  };
  const auto at = [&](u32 address) { return &mem1[address & 0xFFFF]; };
  const auto nest_round = [&](CPUState& e) {
    e.gpr[11] = e.gpr[5];
    e.ps0[1] = Common::ReadBigEndian<u64>(at(e.gpr[5]));
    for (int round = 0; round < 2; ++round)
    {
      e.gpr[11] += 8;
      e.ps0[5] = Common::ReadBigEndian<u64>(at(e.gpr[11]));
      ppc_fadd(e, 1, 1, 5);
    }
    e.ps0[2] = e.ps0[4];
    for (int round = 0; round < 4; ++round)
      step(e);
    Common::WriteBigEndian<u64>(at(e.gpr[5] + 256), e.ps0[2]);
    e.gpr[5] += 16;
    e.gpr[7] += 1;
  };
  // Estimates that converge, and some that grow each round until they overflow in the third, or
  // meet what the host would take for a NaN of its own.
  const u64 values[] = {
      BitsOf(0.5),           BitsOf(2.0),           BitsOf(0.03),          BitsOf(1e30),
      BitsOf(-1e30),         BitsOf(1e-160),        0x0000'0000'0000'0001, 0,
      0x7FF4'0000'0000'0000, 0xFFF8'0000'0000'0001, 0x7FF0'0000'0000'0000, BitsOf(0x1p-1000)};
  std::mt19937 random{35};
  const auto pick = [&] { return values[random() % std::size(values)]; };
  const auto ordinary = [&] { return BitsOf(double(random() % 64 + 1) / 32); };
  // By scrap, CTR or r8, and budget: where each dispatch of the loop stops, with CTR, and the
  // cycles that it takes, with ordinary operands.
  using Stop = std::tuple<u32, u32, s64>;
  std::map<std::tuple<int, u32, s64>, std::vector<Stop>> stops_of;
  int compared = 0;
  for (int trial = 0; trial < 600; ++trial)
  {
    const Scrap scrap = std::array{NEWTON, NEWTON_LOOP, NEWTON_NEST}[size_t(trial) % 3];
    const bool usual = random() % 3 == 0;
    const u32 mode = random() % 4;
    const u32 enables =
        random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE : 0u;
    const u32 fpscr = enables | mode | (u32(random()) & (FPSCR_FPRF | FPSCR_XX | FPSCR_FI));
    const u32 count = random() % 6 + 1;
    // Some budgets stop the loop in a round, others let it run to its end.
    const s64 budget = std::array<s64, 4>{10000, 7, 13, 24}[random() % 4];
    std::ranges::fill(mem1, 0);
    for (u32 offset = 0; offset < 16 * NEST_ROUNDS + 16; offset += 8)
      Common::WriteBigEndian<u64>(&mem1[DOUBLES + offset], usual ? ordinary() : pick());
    CPUState start = FloatStart(fpscr);
    for (u32 index = 0; index < 8; ++index)
      SetPair(start, index, usual ? ordinary() : pick(), pick());
    SetPair(start, 3, usual || random() % 4 ? BitsOf(1.5) : pick(), pick());
    start.gpr[5] = CACHED_MEM1_BASE + DOUBLES;
    start.gpr[7] = 0;
    start.gpr[8] = scrap == NEWTON_NEST ? count % NEST_ROUNDS + 1 : 0;
    start.ctr = scrap == NEWTON_NEST ? 0 : count;
    const Outcome expected =
        RoutinesOutcome(start, scrap == NEWTON_NEST ? start.gpr[8] : count, [&](CPUState& e) {
          if (scrap == NEWTON_NEST)
            return nest_round(e);
          for (int at_step = 0; at_step < (scrap == NEWTON_LOOP ? 3 : 1); ++at_step)
            step(e);
        });

    s = start;
    s.cycles = budget - BUDGET_BIAS;
    SetMxcsrRoundingMode(start.fpscr & FPSCR_RN, start.fpscr & FPSCR_NI);
    Run(scrap);
    std::vector<Stop> stops = {{s.pc, s.ctr, budget - BUDGET_BIAS - s.cycles}};
    for (int dispatch = 0; dispatch < 1000 && s.pc != CALLER; ++dispatch)
    {
      s.cycles = budget - BUDGET_BIAS;
      EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
      stops.emplace_back(s.pc, s.ctr, budget - BUDGET_BIAS - s.cycles);
    }
    LoadDefaultMxcsr();
    const std::string what = fmt::format("trial {} of scrap {}, {} rounds, budget {}, fpscr {:x}",
                                         trial, int(scrap), count, budget, fpscr);
    EXPECT_EQ(s.pc, CALLER) << what;
    EXPECT_EQ(s.fpscr, expected.state.fpscr) << what;
    EXPECT_EQ(s.ctr, 0u) << what;
    EXPECT_EQ(s.gpr[5], expected.state.gpr[5]) << what;
    EXPECT_EQ(s.gpr[7], expected.state.gpr[7]) << what;
    EXPECT_EQ(s.gpr[11], expected.state.gpr[11]) << what;
    EXPECT_EQ(mem1, expected.memory) << what;
    for (u32 index = 0; index < 8; ++index)
    {
      EXPECT_EQ(s.ps0[index], expected.state.ps0[index]) << what << ", f" << index;
      EXPECT_EQ(s.ps1[index], expected.state.ps1[index]) << what << ", f" << index;
    }
    const auto key = std::tuple(int(scrap), count, budget);
    if (usual)
    {
      stops_of.emplace(key, stops);
    }
    else if (const auto found = stops_of.find(key); found != stops_of.end())
    {
      EXPECT_EQ(stops, found->second) << what;
      ++compared;
    }
  }
  EXPECT_GT(compared, 150) << "trials whose stops another's show";
}

// A run that stores a difference and then squares it into the same register stores the difference
// that the instructions store one by one, and leaves what they leave, in the copy past a counted
// loop's test, where the loop's comparison of the store's base goes after the store, and in the
// copy that tests its run of accesses.
TEST_F(Conventions, ARunThatWritesAStoredRegisterAgainStoresWhatTheInstructionsStore)
{
  constexpr u32 DOUBLES = 0x200, OUT = 0x400;
  constexpr u32 ROUNDS = 3;
  const auto routines = [&](CPUState& e) {
    const auto load = [&](u32 d, u32 offset) {
      e.ps0[d] = Common::ReadBigEndian<u64>(&mem1[(e.gpr[5] + offset) & 0xFFFF]);
    };
    load(2, 0);
    load(3, 8);
    ppc_fsub(e, 1, 2, 3);
    e.gpr[6] += 8;
    Common::WriteBigEndian<u64>(&mem1[e.gpr[6] & 0xFFFF], e.ps0[1]);
    ppc_fmul(e, 1, 1, 1);
    ppc_fadd(e, 4, 4, 1);
    e.gpr[5] += 16;
    e.gpr[7] += 4;
  };
  const u64 doubles[] = {
      0x7FF4'0000'0000'0000, 0xFFF0'0000'0000'0000, 0x0000'0000'0000'0001, BitsOf(1e300),
      BitsOf(-1e300),        BitsOf(0x1p-1000),     BitsOf(3.0),           BitsOf(0.1)};
  std::mt19937 random{7};
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int trial = 0; trial < 400; ++trial)
  {
    const bool counted = trial % 2;
    const u32 mode = random() % 4;
    const u32 fpscr =
        (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE : 0u) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    for (u32 at = 0; at < 2 * ROUNDS; ++at)
      Common::WriteBigEndian<u64>(&mem1[DOUBLES + 8 * at], pick(doubles));
    CPUState start = FloatStart(fpscr);
    start.gpr[5] = CACHED_MEM1_BASE + DOUBLES;
    start.gpr[6] = CACHED_MEM1_BASE + OUT - 8;
    start.gpr[8] = CACHED_MEM1_BASE + OUT - 8 + 8 * ROUNDS;
    for (u32 index = 1; index < 6; ++index)
      SetPair(start, index, pick(doubles), pick(doubles));

    const Outcome expected = RoutinesOutcome(start, ROUNDS, routines);
    start.ctr = ROUNDS;
    const std::string what =
        fmt::format("{} trial {} in mode {:x}", counted ? "counted" : "uncounted", trial, fpscr);
    ExpectLoopLeaves(counted ? FLOAT_KEPT : FLOAT_KEPT_UNCOUNTED, start, expected, 5, what);
    const CPUState& e = expected.state;
    EXPECT_THAT((std::array{s.gpr[5], s.gpr[6], s.gpr[7]}),
                ElementsAre(e.gpr[5], e.gpr[6], e.gpr[7]))
        << what;
  }
}

// A run that widens the singles that it loads with the host's conversion, which quiets a signalling
// NaN, leaves them as the console widens them, and what the instructions leave, in every rounding
// mode, with the exceptions enabled and in the non-IEEE mode.
TEST_F(Conventions, ARunThatWidensSinglesPlainlyLeavesWhatTheInstructionsLeave)
{
  constexpr u32 RECORDS = 0x200;
  constexpr u32 ROUNDS = 3;
  const auto routines = [&](CPUState& e) {
    for (const auto& [index, offset] : {std::pair{2u, 0u}, std::pair{3u, 4u}, std::pair{6u, 8u}})
    {
      const u64 widened =
          ppc_single_to_double(Common::ReadBigEndian<u32>(&mem1[(e.gpr[5] + offset) & 0xFFFF]));
      SetPair(e, index, widened, widened);
    }
    ppc_fadd(e, 1, 1, 2);
    e.ps0[5] = Select(e.ps0[1], e.ps0[6], e.ps0[4]);
    ppc_fmul(e, 4, 4, 3);
    Common::WriteBigEndian<u64>(&mem1[(e.gpr[5] + 16) & 0xFFFF], e.ps0[1]);
    e.gpr[5] += 24;
    e.gpr[7] += 6;
  };
  const u32 singles[] = {0x7F80'0001, 0x7FC0'0001, 0xFF80'0000, 0x0000'0001,
                         0x3F80'0000, 0xC020'0000, 0x7F7F'FFFF};
  const u32 selected[] = {0x7F80'0001, 0xFFA0'0000, 0x3F80'0000};
  const u64 doubles[] = {0x7FF4'0000'0000'0000, 0xFFF0'0000'0000'0000, BitsOf(1e300),
                         BitsOf(-2.5),          BitsOf(0x1p-1000),     BitsOf(0.1)};
  std::mt19937 random{8};
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int trial = 0; trial < 400; ++trial)
  {
    const u32 mode = random() % 4;
    const u32 fpscr =
        (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE : 0u) |
        (random() % 3 ? 0u : u32{FPSCR_NI}) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    // The selection's single is often a signalling NaN, which the run must leave as it was.
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      Common::WriteBigEndian<u32>(&mem1[RECORDS + 24 * round], pick(singles));
      Common::WriteBigEndian<u32>(&mem1[RECORDS + 24 * round + 4], pick(singles));
      Common::WriteBigEndian<u32>(&mem1[RECORDS + 24 * round + 8], pick(selected));
    }
    CPUState start = FloatStart(fpscr);
    start.gpr[5] = CACHED_MEM1_BASE + RECORDS;
    for (u32 index = 1; index < 7; ++index)
      SetPair(start, index, pick(doubles), pick(doubles));

    const Outcome expected = RoutinesOutcome(start, ROUNDS, routines);
    start.ctr = ROUNDS;
    const std::string what = fmt::format("trial {} in mode {:x}", trial, fpscr);
    ExpectLoopLeaves(FLOAT_WIDENED, start, expected, 7, what);
    EXPECT_THAT((std::array{s.gpr[5], s.gpr[7]}),
                ElementsAre(expected.state.gpr[5], expected.state.gpr[7]))
        << what;
  }
}

// A nest takes the single that its outer round loads once, and widens it once, where no store of
// the nest reaches it and it is no NaN, and leaves what the instructions leave on any single and
// double, in every rounding mode and with the exceptions enabled, through the plain and the exact
// ways of the run on the round's own path and of the inner loop's, and through the single's store;
// where the copied doubles overwrite the single, each round loads it anew.
TEST_F(Conventions, ANestThatLoadsAConstantOnceLeavesWhatTheInstructionsLeave)
{
  constexpr u32 DOUBLES = 0x200, CONSTANT = 0x100, SINGLES = 0x600, ROUNDS = 3;
  const auto routines = [&](CPUState& e) {
    const u64 widened = ppc_single_to_double(Common::ReadBigEndian<u32>(&mem1[e.gpr[9] & 0xFFFF]));
    SetPair(e, 1, widened, widened);
    e.gpr[3] = CACHED_MEM1_BASE;
    const u64 second = ppc_single_to_double(Common::ReadBigEndian<u32>(&mem1[CONSTANT]));
    SetPair(e, 5, second, second);
    ppc_fadd(e, 4, 4, 1);
    ppc_fmul(e, 4, 4, 1);
    ppc_fsub(e, 4, 4, 5);
    e.gpr[10] = 2;
    e.gpr[4] = e.gpr[5];
    e.gpr[6] = e.gpr[5] + e.gpr[11];
    for (int inner = 0; inner < 2; ++inner)
    {
      e.ps0[2] = Common::ReadBigEndian<u64>(&mem1[e.gpr[4] & 0xFFFF]);
      ppc_fmul(e, 2, 2, 1);
      ppc_fadd(e, 3, 3, 2);
      Common::WriteBigEndian<u64>(&mem1[e.gpr[6] & 0xFFFF], e.ps0[2]);
      e.gpr[4] += 8;
      e.gpr[6] += 8;
    }
    e.ctr = 0;
    Common::WriteBigEndian<u32>(&mem1[e.gpr[12] & 0xFFFF], ppc_double_to_single(e.ps0[1]));
    e.gpr[12] += 4;
    e.gpr[5] += 16;
    e.gpr[7] += 6;
  };
  const u32 singles[] = {0x7F80'0001, 0x7FC0'0001, 0xFF80'0000, 0x0000'0001,
                         0x3F80'0000, 0xC020'0000, 0x7F7F'FFFF, 0x8000'0000};
  const u64 doubles[] = {
      0x7FF4'0000'0000'0000, 0xFFF0'0000'0000'0000, 0x0000'0000'0000'0001, BitsOf(1e300),
      BitsOf(-2.5),          BitsOf(0x1p-1000),     BitsOf(0.1),           BitsOf(3.0)};
  std::mt19937 random{9};
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int trial = 0; trial < 400; ++trial)
  {
    // One trial in four copies the doubles over the single, from the second outer round on.
    const bool overwrites = trial % 4 == 0;
    const u32 mode = random() % 4;
    const u32 fpscr =
        (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE : 0u) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    Common::WriteBigEndian<u32>(&mem1[CONSTANT], pick(singles));
    for (u32 at = 0; at < 2 * ROUNDS; ++at)
      Common::WriteBigEndian<u64>(&mem1[DOUBLES + 8 * at], pick(doubles));
    CPUState start = FloatStart(fpscr);
    start.gpr[5] = CACHED_MEM1_BASE + DOUBLES;
    start.gpr[8] = CACHED_MEM1_BASE + DOUBLES + 16 * ROUNDS;
    start.gpr[9] = CACHED_MEM1_BASE + CONSTANT;
    start.gpr[11] = overwrites ? u32(CONSTANT - DOUBLES) : 0x400u;
    start.gpr[12] = CACHED_MEM1_BASE + SINGLES;
    for (u32 index = 1; index < 6; ++index)
      SetPair(start, index, pick(doubles), pick(doubles));

    const Outcome outcome = RoutinesOutcome(start, ROUNDS, routines);
    const std::string what =
        fmt::format("{} trial {} in mode {:x}", overwrites ? "overwriting" : "apart", trial, fpscr);
    ExpectLoopLeaves(NEST_CONSTANT, start, outcome, 6, what);
    const CPUState& expected = outcome.state;
    EXPECT_THAT((std::array{s.gpr[3], s.gpr[4], s.gpr[5], s.gpr[6], s.gpr[7], s.gpr[12], s.ctr}),
                ElementsAre(expected.gpr[3], expected.gpr[4], expected.gpr[5], expected.gpr[6],
                            expected.gpr[7], expected.gpr[12], expected.ctr))
        << what;
  }
}

// A nest whose inner loop loads off one base after it stores off another leaves what the
// instructions leave wherever the two bases lie: apart, where its test lets the run take the load
// first, and at the same double, a few bytes on or in reach of each other over the rounds, where
// the nest runs as the instructions come; on any double, in every rounding mode and with the
// exceptions enabled.
TEST_F(Conventions, ANestThatLoadsOffABaseAfterItStoresOffAnotherLeavesWhatTheInstructionsLeave)
{
  constexpr u32 DOUBLES = 0x200, ROUNDS = 3;
  const auto routines = [&](CPUState& e) {
    e.gpr[10] = 2;
    e.gpr[4] = e.gpr[5];
    e.gpr[6] = e.gpr[5] + e.gpr[11];
    for (int inner = 0; inner < 2; ++inner)
    {
      TwoBasesRound(e);
    }
    e.ctr = 0;
    e.gpr[5] += 16;
    e.gpr[7] += 6;
  };
  std::mt19937 random{11};
  for (int trial = 0; trial < 400; ++trial)
  {
    const auto [distance, mode, fpscr] = StartApartTrial(trial, DOUBLES, random);
    CPUState start = FloatStart(fpscr);
    start.gpr[5] = CACHED_MEM1_BASE + DOUBLES;
    start.gpr[8] = CACHED_MEM1_BASE + DOUBLES + 16 * ROUNDS;
    start.gpr[11] = u32(distance);
    for (u32 index = 1; index < 4; ++index)
      SetPair(start, index, AnyDouble(random), AnyDouble(random));

    const Outcome outcome = RoutinesOutcome(start, ROUNDS, routines);
    const std::string what =
        fmt::format("bases {} apart, trial {} in mode {:x}", distance, trial, fpscr);
    ExpectLoopLeaves(NEST_APART, start, outcome, 4, what);
    const CPUState& expected = outcome.state;
    EXPECT_THAT((std::array{s.gpr[4], s.gpr[5], s.gpr[6], s.gpr[7], s.gpr[10], s.ctr}),
                ElementsAre(expected.gpr[4], expected.gpr[5], expected.gpr[6], expected.gpr[7],
                            expected.gpr[10], expected.ctr))
        << what;
  }
}

// So does a kernel's own loop, past the test at its way in.
TEST_F(Conventions, ALoopThatLoadsOffABaseAfterItStoresOffAnotherLeavesWhatTheInstructionsLeave)
{
  constexpr u32 DOUBLES = 0x200, ROUNDS = 5;
  const auto routines = [&](CPUState& e) {
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      TwoBasesRound(e);
      e.gpr[7] += 8;
    }
    e.ctr = 0;
  };
  std::mt19937 random{12};
  for (int trial = 0; trial < 400; ++trial)
  {
    const auto [distance, mode, fpscr] = StartApartTrial(trial, DOUBLES, random);
    const std::vector<u8> start_memory = mem1;
    CPUState start = s;
    start.fpscr = fpscr;
    start.msr = MSR_FP;
    start.gpr[4] = CACHED_MEM1_BASE + DOUBLES;
    start.gpr[6] = u32(CACHED_MEM1_BASE + DOUBLES + distance);
    start.ctr = ROUNDS;
    start.cycles = 10000;
    for (u32 index = 1; index < 4; ++index)
      SetPair(start, index, AnyDouble(random), AnyDouble(random));

    CPUState expected = start;
    SetMxcsrRoundingMode(mode, false);
    routines(expected);
    LoadDefaultMxcsr();
    const std::vector<u8> expected_memory = mem1;
    s = start;
    mem1 = start_memory;
    UpdateRamWindow(s);
    SetMxcsrRoundingMode(mode, false);
    Run(LOOP_APART);
    LoadDefaultMxcsr();
    const std::string what =
        fmt::format("bases {} apart, trial {} in mode {:x}", distance, trial, fpscr);
    EXPECT_EQ(s.pc, CALLER) << what;
    EXPECT_EQ(s.fpscr, expected.fpscr) << what;
    EXPECT_EQ(mem1, expected_memory) << what;
    EXPECT_THAT((std::array{s.gpr[4], s.gpr[6], s.gpr[7], s.ctr}),
                ElementsAre(expected.gpr[4], expected.gpr[6], expected.gpr[7], expected.ctr))
        << what;
    for (u32 index = 1; index < 4; ++index)
    {
      EXPECT_EQ(s.ps0[index], expected.ps0[index]) << what << ", f" << index;
      EXPECT_EQ(s.ps1[index], expected.ps1[index]) << what << ", f" << index;
    }
  }
}

// A run of arithmetic that takes in the first load of a second run of accesses tests that run's
// window before it starts, and where the second record lies outside the window, in EXRAM, goes on
// at the run's start in the copy that tests each access.
TEST_F(Conventions, ARunThatTestsTheWindowOfItsAccessesFirstLeavesWhatTheInstructionsLeave)
{
  constexpr u32 ROUNDS = 3;
  constexpr u32 FIRST = 0x100, SECOND = 0x200;
  const auto routines = [](CPUState& e, std::vector<u8>& first, std::vector<u8>& second) {
    const auto word = [](std::vector<u8>& memory, u32 address) {
      return ppc_single_to_double(Common::ReadBigEndian<u32>(&memory[address & 0xFFFF]));
    };
    SetBoth(e, 1, word(first, e.gpr[4]));
    SetBoth(e, 2, word(first, e.gpr[4] + 4));
    ppc_fmuls(e, 3, 1, 2);
    SetBoth(e, 4, word(second, e.gpr[5]));
    ppc_fadds(e, 5, 3, 4);
    SetBoth(e, 6, word(second, e.gpr[5] + 4));
    ppc_fsubs(e, 7, 5, 6);
    ppc_fmuls(e, 8, 7, 1);
    Common::WriteBigEndian<u32>(&second[(e.gpr[5] + 8) & 0xFFFF], ppc_double_to_single(e.ps0[7]));
    e.gpr[4] += 8;
    e.gpr[5] += 12;
  };
  const u32 singles[] = {0x7FC0'0001, 0x7F80'0001, 0x0000'0001, 0x7F80'0000, 0x0000'0000,
                         0x8000'0000, 0x3F80'0000, 0xC050'0000, 0x3DCC'CCCD, 0x7F7F'FFFF};
  std::mt19937 random{5};
  // The second form moves r5 before its first access, where the test before the run finds it.
  for (int trial = 0; trial < 400; ++trial)
  {
    const bool outside = trial % 2;
    const Scrap scrap = trial % 4 < 2 ? FLOAT_TWO_RUNS : FLOAT_TWO_RUNS_MOVED;
    const u32 mode = random() % 4;
    const u32 fpscr =
        (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE : 0u) | (random() % 3 ? 0u : u32{FPSCR_NI}) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    std::fill(exram.begin(), exram.end(), 0);
    std::vector<u8>& second = outside ? exram : mem1;
    for (u32 at = 0; at < 2 * ROUNDS; ++at)
      Common::WriteBigEndian<u32>(&mem1[FIRST + 4 * at], singles[random() % std::size(singles)]);
    for (u32 at = 0; at < 3 * ROUNDS; ++at)
      Common::WriteBigEndian<u32>(&second[SECOND + 4 * at], singles[random() % std::size(singles)]);
    const std::vector<u8> start_mem1 = mem1, start_exram = exram;
    CPUState start = s;
    start.fpscr = fpscr;
    start.msr = MSR_FP;
    start.gpr[4] = CACHED_MEM1_BASE + FIRST;
    start.gpr[5] = (outside ? 0x9000'0000 : CACHED_MEM1_BASE) + SECOND;
    start.gpr[6] = start.gpr[4] + 8 * ROUNDS;
    start.cycles = 10000;

    CPUState expected = start;
    SetMxcsrRoundingMode(mode, fpscr & FPSCR_NI);
    for (u32 round = 0; round < ROUNDS; ++round)
      routines(expected, mem1, second);
    LoadDefaultMxcsr();
    const std::vector<u8> expected_mem1 = mem1, expected_exram = exram;
    s = start;
    mem1 = start_mem1;
    exram = start_exram;
    UpdateRamWindow(s);
    SetMxcsrRoundingMode(mode, fpscr & FPSCR_NI);
    Run(scrap);
    LoadDefaultMxcsr();
    const std::string what =
        fmt::format("trial {} in mode {:x}, {}{}", trial, fpscr & (FPSCR_NI | FPSCR_RN),
                    outside ? "EXRAM" : "MEM1", scrap == FLOAT_TWO_RUNS_MOVED ? ", moved" : "");
    EXPECT_EQ(s.pc, CALLER) << what;
    EXPECT_EQ(s.fpscr, expected.fpscr) << what;
    EXPECT_EQ(mem1, expected_mem1) << what;
    EXPECT_EQ(exram, expected_exram) << what;
    EXPECT_THAT((std::array{s.gpr[4], s.gpr[5]}), ElementsAre(expected.gpr[4], expected.gpr[5]))
        << what;
    for (u32 index = 1; index < 9; ++index)
    {
      EXPECT_EQ(s.ps0[index], expected.ps0[index]) << what << ", f" << index;
      EXPECT_EQ(s.ps1[index], expected.ps1[index]) << what << ", f" << index;
    }
  }
}

// A fused single in a run whose sum, rounded to a double, ties between two singles takes the
// routine's way, which rounds toward the exact value: (1 + 2^-52)(1 + 2^-24) - 2^-52 lies just
// above the tie 1 + 2^-24, and the plain way would round its double to the even single, 1.
TEST_F(Conventions, AFusedSingleThatTiesInARunIsRoundedOnce)
{
  constexpr u64 A = 0x3FF0'0000'0000'0001, C = 0x3FF0'0000'1000'0000, B = 0x3CB0'0000'0000'0000;
  constexpr u64 ABOVE_THE_TIE = 0x3FF0'0000'2000'0000;
  for (u32 mode = 0; mode < 4; ++mode)
  {
    s.msr = MSR_FP;
    s.fpscr = mode;
    SetBoth(s, 2, A);
    SetBoth(s, 3, C);
    SetBoth(s, 4, B);
    CPUState expected = s;
    SetMxcsrRoundingMode(mode, false);
    ppc_fmadds(expected, 1, 2, 3, 4, FUSED_SUBTRACT);
    ppc_fadds(expected, 5, 1, 1);
    Run(FUSED_TIE);
    LoadDefaultMxcsr();
    EXPECT_EQ(s.ps0[1], expected.ps0[1]) << mode;
    EXPECT_EQ(s.ps0[5], expected.ps0[5]) << mode;
    EXPECT_EQ(s.fpscr, expected.fpscr) << mode;
    if (mode == 0)
    {
      EXPECT_EQ(s.ps0[1], ABOVE_THE_TIE);
    }
  }
}

// The module writes the FPSCR itself, and the host's rounding follows it within the dispatch. A
// write that raises an enabled exception which MSR lets through goes to the host, which executes
// the instruction and delivers the exception.
TEST_F(Conventions, FPSCRWritesSetTheRoundingModeAndLeaveTheHostWhatItDelivers)
{
  constexpr u64 ONE = 0x3FF0'0000'0000'0000;
  constexpr u64 ABOVE_ONE = ONE + 1;
  constexpr u32 MTFSB1_ZX = 0xFCA0'004C;
  const auto start = [&](u32 msr) {
    s.msr = MSR_FP | msr;
    s.fpscr = 0;
    SetBoth(s, 2, ONE);
    SetBoth(s, 3, BitsOf(0x1p-60));
    // The low word's last field: to nearest, and the non-IEEE mode off.
    SetBoth(s, 8, 0xFFF8'0000'0000'0000);
    s.cr = 0;
    s.pending_exception = 0;
  };
  start(0);
  SetMxcsrRoundingMode(0, false);
  Run(ROUNDING);
  LoadDefaultMxcsr();
  EXPECT_EQ(s.pc, CALLER);
  EXPECT_EQ(s.ps0[1], ONE);
  EXPECT_EQ(s.ps0[4], ABOVE_ONE);
  EXPECT_EQ(s.ps0[5], ONE);
  // ZE, then ZX with FX and FEX; mcrfs takes field 1 (UX, ZX, XX, VXSNAN) into CR2 and clears
  // its exception bits, and with ZX goes FEX.
  EXPECT_EQ(s.fpscr & ~FPSCR_FPRF, FPSCR_ZE | FPSCR_FX);
  EXPECT_EQ(s.cr >> 20 & 0xF, 0x4u);

  struct Fallback
  {
    u32 instruction = 0;
    u32 pc = 0;
  } fallback;
  s.host_context = &fallback;
  start(MSR_FE0);
  s.fallback = [](CPUState* state, u32 instruction, u32 pc) {
    auto* const seen = static_cast<Fallback*>(state->host_context);
    seen->instruction = instruction;
    seen->pc = pc;
    state->pc = 0x700;
  };
  SetMxcsrRoundingMode(0, false);
  Run(ROUNDING);
  LoadDefaultMxcsr();
  EXPECT_EQ(fallback.instruction, MTFSB1_ZX);
  EXPECT_EQ(fallback.pc, AddressOf(ROUNDING) + 7 * 4);
  EXPECT_EQ(s.pc, 0x700u);
  // The write that raises is the host's: the module has left the FPSCR as it was before it.
  EXPECT_EQ(s.fpscr & ~FPSCR_FPRF, FPSCR_ZE);
  s.fallback = nullptr;
}

// The chunk tests MSR[FP] before it calls the kernel, which tests it no more.
TEST_F(Conventions, AKernelCalledWithTheFPUOffRaisesTheExceptionAtItsFirstFloatingPointInstruction)
{
  s.msr = 0;
  s.ctr = 3;
  s.gpr[4] = 0xCC00'6000;
  s.ps0[1] = 0x1234;
  Run(FLOAT_SUMS);
  EXPECT_EQ(s.pc, 0x800u);
  EXPECT_EQ(s.srr0, AddressOf(FLOAT_SUMS));
  EXPECT_EQ(s.pending_exception, 0x20u);
  EXPECT_EQ(s.ps0[1], 0x1234u);
  EXPECT_EQ(s.ctr, 3u);
}

// The inner loop's head takes f1 as the single that the outer round has loaded, and multiplies by
// it as it is. Where the chunk comes back in there to a double that the host has put in f1, each
// product's multiplier must be rounded to 25 bits as the routine does.
// A register that a kernel's head holds as its word alone on the way back and whole on the way in
// from its start is widened as the way that came there says, before a double store looks at it;
// the same with exceptions enabled, where the single operations may keep their targets.
TEST_F(Conventions, ASingleHeldByItsBitIsWidenedAsTheWayThatCameSays)
{
  constexpr u32 RECORDS = 0x300;
  constexpr u32 ROUNDS = 3;
  const auto word = [&](u32 address) {
    return Common::ReadBigEndian<u32>(&mem1[address & 0xFFFF]);
  };
  const auto routines = [&](CPUState& e) {
    const u32 at = e.gpr[5];
    Common::WriteBigEndian<u64>(&mem1[(at + 16) & 0xFFFF], e.ps0[3]);
    SetBoth(e, 3, ppc_single_to_double(word(at + 12)));
    SetBoth(e, 1, ppc_single_to_double(word(at)));
    SetBoth(e, 2, ppc_single_to_double(word(at + 4)));
    ppc_fmuls(e, 3, 1, 2);
    ppc_fadds(e, 3, 3, 1);
    Common::WriteBigEndian<u32>(&mem1[(at + 8) & 0xFFFF], ppc_double_to_single(e.ps0[3]));
    e.gpr[5] += 24;
  };
  const u32 singles[] = {0x7FC0'0001, 0x7F80'0001, 0x0000'0001, 0x7F80'0000,
                         0x3F80'0000, 0xC050'0000, 0x3DCC'CCCD, 0x7F7F'FFFF};
  const u64 doubles[] = {0x7FF4'0000'0000'0000, BitsOf(1e300), BitsOf(-2.5), BitsOf(0x1p-1000),
                         BitsOf(0.1)};
  std::mt19937 random{7};
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int trial = 0; trial < 200; ++trial)
  {
    const u32 mode = random() % 4;
    const u32 fpscr =
        (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE | FPSCR_OE | FPSCR_UE | FPSCR_XE : 0u) | mode;
    std::fill(mem1.begin(), mem1.end(), 0);
    for (u32 at = 0; at < 6 * ROUNDS; ++at)
      Common::WriteBigEndian<u32>(&mem1[RECORDS + 4 * at], pick(singles));
    CPUState start = FloatStart(fpscr);
    start.gpr[5] = CACHED_MEM1_BASE + RECORDS;
    for (u32 index = 1; index < 4; ++index)
      SetPair(start, index, pick(doubles), pick(doubles));

    const Outcome expected = RoutinesOutcome(start, ROUNDS, routines);
    start.ctr = ROUNDS;
    ExpectLoopLeaves(HELD_SINGLE, start, expected, 4,
                     fmt::format("trial {} in mode {:x}", trial, fpscr));
  }
}

TEST_F(Conventions, AKernelTakesAsSinglesAtItsHeadsOnlyWhatTheBlockHoldsAsSingles)
{
  const u32 inner_head = AddressOf(NESTED_SINGLES) + 8;
  const auto load = [](CPUState& e, double value) {
    SetBoth(e, 1, BitsOf(value));
    e.gpr[4] += 4;
  };
  const auto inner_rounds = [](CPUState& e, int rounds) {
    for (int round = 0; round < rounds; ++round)
    {
      ppc_fmuls(e, 3, 1, 1);
      ppc_fadds(e, 2, 2, 3);
      ppc_fmuls(e, 2, 2, 1);
    }
  };
  constexpr float LOADED[] = {1.5f, 0.1f};
  for (size_t at = 0; at < std::size(LOADED); ++at)
    Common::WriteBigEndian<u32>(&mem1[4 * at], std::bit_cast<u32>(LOADED[at]));
  // Where the chunk comes back, f1 holds a double, which the kernel must not take as a single, or
  // another single than the one that the kernel loaded, whose word it must make anew.
  constexpr double BACK_IN[] = {0, 1.0 / 3, double(0.75f)};
  for (const double back_in : BACK_IN)
  {
    const bool comes_back = back_in != 0;
    s.msr = MSR_FP;
    s.fpscr = 0;
    s.gpr[4] = CACHED_MEM1_BASE;
    s.ctr = 2;
    SetBoth(s, 2, BitsOf(0.25));
    // The first branch back spends the budget.
    s.cycles = comes_back ? -(CYCLE_BUDGET - 1) : 0;
    CPUState expected = s;
    load(expected, LOADED[0]);
    Run(NESTED_SINGLES);
    if (comes_back)
    {
      ASSERT_EQ(s.pc, inner_head);
      inner_rounds(expected, 1);
      SetBoth(s, 1, BitsOf(back_in));
      SetBoth(expected, 1, BitsOf(back_in));
      inner_rounds(expected, 2);
      s.cycles = 0;
      for (int dispatch = 0; dispatch < 16 && s.pc != CALLER; ++dispatch)
        EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
    }
    else
    {
      inner_rounds(expected, 3);
    }
    load(expected, LOADED[1]);
    inner_rounds(expected, 3);
    EXPECT_EQ(s.pc, CALLER) << comes_back;
    for (const int index : {1, 2, 3})
    {
      EXPECT_EQ(s.ps0[index], expected.ps0[index]) << index << ", back in with " << back_in;
      EXPECT_EQ(s.ps1[index], expected.ps1[index]) << index << ", back in with " << back_in;
    }
    EXPECT_EQ(s.gpr[4], expected.gpr[4]) << back_in;
    EXPECT_EQ(s.fpscr, expected.fpscr) << back_in;
  }
}

TEST_F(Conventions, ALoopEnteredAtItsTestRunsFromThereAndResumesAtItsHead)
{
  s.cycles = s.gpr[5] = s.gpr[6] = 0;
  s.gpr[7] = 1;
  Run(ROTATED);
  EXPECT_EQ(s.pc, CALLER);
  EXPECT_EQ(s.gpr[3], 0u);
  EXPECT_EQ(s.gpr[5], 0u);
  EXPECT_EQ(s.gpr[6], 1u);

  s.cycles = s.gpr[5] = s.gpr[6] = 0;
  s.gpr[7] = 300;
  Run(ROTATED);
  EXPECT_EQ(s.pc, AddressOf(ROTATED) + 8);
  s.cycles = 0;
  EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
  EXPECT_EQ(s.pc, CALLER);
  EXPECT_EQ(s.gpr[3], 299u);
  EXPECT_EQ(s.gpr[5], 12 * 299 * 300 / 2u);
  EXPECT_EQ(s.gpr[6], 300u);
}

TEST_F(Conventions, AFaultInAKernelEnteredAtItsTestLeavesItsRegistersInTheBlockAndTheLoopResumes)
{
  s.msr = s.cycles = s.gpr[5] = 0;
  s.gpr[7] = 5;
  // With the unit off, the instructions go one by one, and a branch may end a dispatch first.
  Run(ROTATED_FLOAT);
  for (int dispatch = 0; dispatch < 2 && s.pending_exception == 0; ++dispatch)
    EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
  EXPECT_EQ(s.pc, 0x800u);
  EXPECT_EQ(s.srr0, AddressOf(ROTATED_FLOAT) + 14 * sizeof(u32));
  EXPECT_EQ(s.pending_exception, 0x20u);
  EXPECT_EQ(s.gpr[3], 1u);
  EXPECT_EQ(s.gpr[5], 12u);
  EXPECT_EQ(s.cr, 0x8000'0000u);

  // Back from the handler, at a word that no branch leads to, the loop goes on to its end.
  s.msr = MSR_FP;
  s.gpr[4] = CACHED_MEM1_BASE;
  s.pc = s.srr0;
  for (int dispatch = 0; dispatch < 4 && s.pc != CALLER; ++dispatch)
  {
    s.cycles = 0;
    EXPECT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
  }
  EXPECT_EQ(s.pc, CALLER);
  EXPECT_EQ(s.gpr[3], 5u);
  EXPECT_EQ(s.gpr[5], 4 * 12u);
}

TEST_F(Conventions, TheHostSeesTheRegistersThatTheCodeBeforeTheAccessLeft)
{
  // r3, the condition register and the cycles counted up to the access.
  using Seen = std::tuple<u32, u32, s64>;
  std::vector<Seen> seen;
  s.host_context = &seen;
  s.read_memory = [](CPUState* state, u32, u8) -> u64 {
    static_cast<std::vector<Seen>*>(state->host_context)
        ->emplace_back(state->gpr[3], state->cr, state->cycles);
    return 0;
  };
  s.gpr[4] = 0xCC00'6000;

  s.gpr[3] = 7;
  s.cycles = 0;
  Run(WATCHED);
  EXPECT_THAT(seen, ElementsAre(Seen(7, 0x4200'0000, -5), Seen(7, 0x4800'0000, -7)));

  // The kernel's rounds are 16 instructions long, and its access is the third.
  seen.clear();
  s.gpr[3] = s.cr = 0;
  s.cycles = 0;
  s.ctr = 3;
  Run(WATCHED_LOOP);
  EXPECT_THAT(seen, ElementsAre(Seen(1, 0x0800'0000, -3), Seen(2, 0x0200'0000, -19),
                                Seen(3, 0x0400'0000, -35)));
  EXPECT_EQ(s.gpr[3], 3u);
  EXPECT_EQ(s.cycles, -3 * 16 - 1);

  // Straight code that writes r3 more than once before an access.
  seen.clear();
  s.cr = 0;
  s.cycles = 0;
  Run(REWRITTEN);
  EXPECT_THAT(seen, ElementsAre(Seen(2, 0, -3), Seen(4, 0, -6)));
  EXPECT_EQ(s.gpr[3], 9u);

  // The same in a kernel's rounds of 13 instructions, r3 being r5 + 1 and then r5 + 3.
  seen.clear();
  s.gpr[5] = 0;
  s.cycles = 0;
  s.ctr = 2;
  Run(REWRITTEN_LOOP);
  EXPECT_THAT(seen, ElementsAre(Seen(9, 0, -1), Seen(1, 0, -3), Seen(3, 0, -5), Seen(3, 0, -14),
                                Seen(4, 0, -16), Seen(6, 0, -18)));
  EXPECT_EQ(s.gpr[3], 6u);
  EXPECT_EQ(s.gpr[5], 9u);
}

// Each of the stores in a row that share a way to the host reaches it with its own pc, value and
// cycles, and with what the code before it left.
TEST_F(Conventions, StoresInARowReachTheHostEachAsItself)
{
  // The pc, the address, the value, r3 and the cycles counted up to the store.
  using Seen = std::tuple<u32, u32, u64, u32, s64>;
  std::vector<Seen> seen;
  s.host_context = &seen;
  s.write_memory = [](CPUState* state, u32 address, u64 value, u8) {
    static_cast<std::vector<Seen>*>(state->host_context)
        ->emplace_back(state->pc, address, value, state->gpr[3], state->cycles);
  };
  s.gpr[3] = 7;
  s.gpr[4] = 0xCC00'6000;
  s.gpr[5] = 0xCC00'6004;
  s.cycles = 0;
  Run(WATCHED_STORES);
  const u32 first = AddressOf(WATCHED_STORES) + 4;
  EXPECT_THAT(seen, ElementsAre(Seen(first, 0xCC00'6000, 0xCC00'6004, 8, -2),
                                Seen(first + 4, 0xCC00'6004, 0xCC00'6000, 8, -3)));
  EXPECT_EQ(s.gpr[3], 9u);
  EXPECT_EQ(s.pc, CALLER);
}

// A field that the code holds unbuilt at an access reaches the host built as its comparison gives
// it, unsigned and with SO from XER, and a field written since is seen as written.
TEST_F(Conventions, TheHostSeesTheFieldsThatTheCodeHoldsUnbuiltAsTheyCompare)
{
  std::vector<u32> seen;
  s.host_context = &seen;
  s.read_memory = [](CPUState* state, u32, u8) -> u64 {
    static_cast<std::vector<u32>*>(state->host_context)->push_back(state->cr);
    return 0;
  };
  s.write_memory = [](CPUState* state, u32, u64, u8) {
    static_cast<std::vector<u32>*>(state->host_context)->push_back(state->cr);
  };
  s.gpr[3] = 0xFFFF'FFFF;
  s.gpr[4] = 0xCC00'6000;
  s.gpr[5] = 1;
  s.gpr[7] = 0x0A00'0000;
  s.xer = XER_SO;
  s.cr = 0;
  Run(WATCHED_UNSIGNED);
  EXPECT_THAT(seen, ElementsAre(0x0500'0000u, 0x0A00'0000u));
  EXPECT_EQ(s.cr, 0x0A00'0000u);
}

// A kernel tests a run of accesses off one base register once. Where the run leaves the window,
// each access goes where it would have gone alone, and the next round tests the run again.
TEST_F(Conventions, ARunOfAccessesThatLeavesTheWindowGoesOnAccessByAccess)
{
  struct Case
  {
    const char* name;
    u32 source;
    u32 destination;
    bool journaled;
  };
  const Case cases[] = {
      {"in RAM", 0x8000'1000, 0x8000'2000, false},
      {"a source that runs off the end of RAM", 0x8000'FFE8, 0x8000'2000, false},
      {"a record that runs off the end of RAM", 0x8000'FFF8, 0x8000'2000, false},
      {"a source that wraps round into RAM", 0x7FFF'FFF8, 0x8000'2000, false},
      {"journaled stores", 0x8000'1000, 0x8000'2000, true},
      {"a destination in hardware", 0x8000'1000, 0xCC00'8000, false},
  };
  constexpr u32 ROUNDS = 3;
  constexpr std::array<std::pair<u32, u8>, 3> FIELDS = {{{0, 4}, {4, 4}, {9, 1}}};
  for (size_t index = 0; index < RAM_SIZE; ++index)
    mem1[index] = u8(index * 7 + 1);
  const auto in_ram = [](u32 address, u8 size) {
    return address >= CACHED_MEM1_BASE && address - CACHED_MEM1_BASE <= RAM_SIZE - size;
  };

  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.name);
    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(test.journaled ? Record : nullptr, &journal);
    std::vector<Access> expected_host;
    std::vector<Access> expected_journal;
    // The address, value and size of each store that lands in MEM1.
    std::vector<std::tuple<u32, u32, u8>> expected_stores;
    u32 sum = 0;
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      std::array<u32, FIELDS.size()> values{};
      for (size_t field = 0; field < FIELDS.size(); ++field)
      {
        const auto [offset, size] = FIELDS[field];
        const u32 address = test.source + round * 12 + offset;
        if (in_ram(address, size))
        {
          for (u8 byte = 0; byte < size; ++byte)
            values[field] = values[field] << 8 | mem1[address - CACHED_MEM1_BASE + byte];
        }
        else
        {
          // What the fixture's host returns: the address of the load, cut to its size.
          const u32 pc = AddressOf(COPY) + u32(field * sizeof(u32));
          values[field] = size == 4 ? pc : pc & 0xFF;
          expected_host.emplace_back(address, size);
        }
        sum += values[field];
      }
      for (size_t field = 0; field < FIELDS.size(); ++field)
      {
        const auto [offset, size] = FIELDS[field];
        const u32 address = test.destination + round * 12 + (field == 2 ? 8 : offset);
        if (!in_ram(address, size))
        {
          expected_host.emplace_back(address, size);
          continue;
        }
        expected_stores.emplace_back(address, values[field], size);
        if (test.journaled)
          expected_journal.emplace_back(address - CACHED_MEM1_BASE, size);
      }
    }

    s.gpr[3] = 0;
    s.gpr[4] = test.source;
    s.gpr[5] = test.destination;
    s.ctr = ROUNDS;
    s.cycles = 0;
    Run(COPY);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[4], test.source + ROUNDS * 12);
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(journal, expected_journal);
    for (const auto& [address, value, size] : expected_stores)
    {
      const u8* const stored = &mem1[address - CACHED_MEM1_BASE];
      EXPECT_EQ(size == 4 ? Common::ReadBigEndian<u32>(stored) : *stored, value)
          << std::hex << address;
    }
  }
}

// Come in halfway through its round, a counted loop tests its rounds from where its base stood at
// the round's head: in RAM it reads every word in place, and where its last round reaches past the
// end of RAM, the host gets that load and no other.
TEST_F(Conventions, ACountedLoopEnteredHalfwayThroughItsRoundTestsItFromTheHead)
{
  constexpr u32 SECOND_LOAD = 5 * sizeof(u32);
  struct Case
  {
    const char* name;
    u32 start;
    u32 rounds;
  };
  const Case cases[] = {
      {"in RAM", 0x8000'1000, 5},
      {"a last load past the end", 0x8000'0000 + RAM_SIZE - 16, 3},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += sizeof(u32))
    Common::WriteBigEndian<u32>(&mem1[offset], offset);
  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.name);
    host_accesses.clear();
    // The first round loads one word, every later one two.
    u32 sum = 0;
    std::vector<Access> expected_host;
    for (u32 word = 0; word < 2 * test.rounds - 1; ++word)
    {
      const u32 address = test.start + word * u32(sizeof(u32));
      if (address - CACHED_MEM1_BASE < RAM_SIZE)
      {
        sum += address - CACHED_MEM1_BASE;
      }
      else
      {
        sum += AddressOf(HALFWAY) + SECOND_LOAD;
        expected_host.emplace_back(address, 4);
      }
    }

    s.gpr[4] = test.start;
    s.ctr = test.rounds;
    s.cycles = 0;
    Run(HALFWAY);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[4], test.start + (2 * test.rounds - 1) * u32(sizeof(u32)));
    EXPECT_EQ(host_accesses, expected_host);
  }
}

// A counted loop with a store that only some rounds make: tested once where its rounds lie in the
// window, word by word where the journal is kept, and so each store that it makes journaled.
TEST_F(Conventions, ACountedLoopThatStoresInSomeRoundsJournalsEachStoreWhereTheJournalIsKept)
{
  constexpr u32 TABLE = 0x8000'2000;
  constexpr u32 WORDS = 16;
  constexpr u32 LIMIT = 100;
  for (const bool journaled : {false, true})
  {
    SCOPED_TRACE(journaled ? "journaled" : "in the window");
    journal.clear();
    ppc_set_mem_write_journal(journaled ? Record : nullptr, &journal);
    u32 sum = 0;
    std::vector<Access> expected_journal;
    for (u32 word = 0; word < WORDS; ++word)
    {
      const u32 value = word % 3 == 0 ? 1000 + word : word;
      Common::WriteBigEndian<u32>(&mem1[TABLE - CACHED_MEM1_BASE + word * 4], value);
      sum += value;
      if (value > LIMIT && journaled)
        expected_journal.emplace_back(TABLE - CACHED_MEM1_BASE + word * 4, 4);
    }

    s.gpr[3] = 0;
    s.gpr[4] = TABLE;
    s.gpr[7] = LIMIT;
    s.ctr = WORDS;
    s.cycles = 0;
    Run(CLAMP);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[4], TABLE + WORDS * 4);
    EXPECT_EQ(journal, expected_journal);
    for (u32 word = 0; word < WORDS; ++word)
    {
      EXPECT_EQ(Common::ReadBigEndian<u32>(&mem1[TABLE - CACHED_MEM1_BASE + word * 4]),
                word % 3 == 0 ? LIMIT : word)
          << word;
    }
  }
}

// A counted loop that walks two tables through one index tests the sums of the index and each
// table once; where the copy's last word lies past the end of RAM, or the journal is kept, it goes
// word by word, and the host gets that word and the journal every store in RAM.
TEST_F(Conventions, ACountedLoopThroughAnIndexTestsEachTableOnce)
{
  struct Case
  {
    const char* name;
    u32 destination;
    bool journaled;
  };
  constexpr u32 SOURCE = 0x8000'1000;
  constexpr u32 WORDS = 6;
  const Case cases[] = {
      {"in RAM", 0x8000'3000, false},
      {"a last word past the end", 0x8000'0000 + RAM_SIZE - (WORDS - 1) * 4, false},
      {"journaled", 0x8000'3000, true},
  };
  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.name);
    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(test.journaled ? Record : nullptr, &journal);
    u32 sum = 0;
    std::vector<Access> expected_host;
    std::vector<Access> expected_journal;
    for (u32 word = 0; word < WORDS; ++word)
    {
      Common::WriteBigEndian<u32>(&mem1[SOURCE - CACHED_MEM1_BASE + word * 4], 0x100 + word);
      sum += 0x100 + word;
      const u32 offset = test.destination - CACHED_MEM1_BASE + word * 4;
      if (offset >= RAM_SIZE)
        expected_host.emplace_back(test.destination + word * 4, 4);
      else if (test.journaled)
        expected_journal.emplace_back(offset, 4);
    }

    // The index starts past the tables' own registers, as it does at the second round.
    constexpr u32 INDEX = 0x40;
    s.gpr[3] = 0;
    s.gpr[4] = SOURCE - INDEX;
    s.gpr[5] = test.destination - INDEX;
    s.gpr[9] = INDEX;
    s.ctr = WORDS;
    s.cycles = 0;
    Run(INDEXED);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[9], INDEX + WORDS * 4);
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(journal, expected_journal);
    for (u32 word = 0; word < WORDS; ++word)
    {
      const u32 offset = test.destination - CACHED_MEM1_BASE + word * 4;
      if (offset < RAM_SIZE)
      {
        EXPECT_EQ(Common::ReadBigEndian<u32>(&mem1[offset]), 0x100 + word) << word;
      }
    }
  }
}

// A base that the round carries in another register, while a load takes its own, is still tested
// once: in RAM every halfword is read in place, and a last one past the end goes to the host.
TEST_F(Conventions, ACountedLoopWhoseBaseACopyCarriesRoundTestsItOnce)
{
  constexpr u32 SECOND_LOAD = 2 * sizeof(u32);
  struct Case
  {
    const char* name;
    u32 start;
    u32 rounds;
  };
  const Case cases[] = {
      {"in RAM", 0x8000'1000, 6},
      {"a last halfword past the end", 0x8000'0000 + RAM_SIZE - 4 * 4, 4},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += 2)
    Common::WriteBigEndian<u16>(&mem1[offset], u16(offset / 2));

  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.name);
    host_accesses.clear();
    u32 sum = 0;
    std::vector<Access> expected_host;
    for (u32 half = 1; half <= 2 * test.rounds; ++half)
    {
      const u32 address = test.start + half * 2;
      if (address - CACHED_MEM1_BASE < RAM_SIZE)
      {
        sum += (address - CACHED_MEM1_BASE) / 2;
      }
      else
      {
        sum += (AddressOf(CARRIED) + SECOND_LOAD) & 0xFFFF;
        expected_host.emplace_back(address, 2);
      }
    }

    s.gpr[3] = 0;
    s.gpr[8] = test.start;
    s.ctr = test.rounds;
    s.cycles = 0;
    Run(CARRIED);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[8], test.start + 4 * test.rounds);
    EXPECT_EQ(host_accesses, expected_host);
  }
}

// A walk of a pointer to its end, which no count bounds, is tested once from the pointer and the
// end: in RAM every word is read in place, and a last record past the end goes to the host.
TEST_F(Conventions, AWalkToItsEndTestsItsWordsOnce)
{
  struct Case
  {
    const char* name;
    u32 start;
    u32 records;
  };
  const Case cases[] = {
      {"in RAM", 0x8000'1000, 6},
      {"a last record past the end", 0x8000'0000 + RAM_SIZE - 2 * 16, 3},
  };
  // Records of 16 bytes, and of 20, a step that is no power of two.
  const std::pair<Scrap, u32> walks[] = {{WALK, 16}, {WALK_RECORDS, 20}};
  for (u32 offset = 0; offset < RAM_SIZE; offset += 4)
    Common::WriteBigEndian<u32>(&mem1[offset], offset / 4);
  for (const auto& [walk, size] : walks)
  {
    for (const Case& test : cases)
    {
      SCOPED_TRACE(fmt::format("{}, records of {}", test.name, size));
      host_accesses.clear();
      u32 sum = 0;
      std::vector<Access> expected_host;
      for (u32 word = 0; word < 2 * test.records; ++word)
      {
        const u32 address = test.start + word / 2 * size + word % 2 * 4;
        if (address - CACHED_MEM1_BASE < RAM_SIZE)
        {
          sum += (address - CACHED_MEM1_BASE) / 4;
        }
        else
        {
          // The host answers with the address of the load.
          sum += AddressOf(walk) + word % 2 * 4;
          expected_host.emplace_back(address, 4);
        }
      }

      s.gpr[3] = 0;
      s.gpr[4] = test.start;
      s.gpr[5] = test.start + size * test.records;
      s.cycles = 0;
      Run(walk);
      EXPECT_EQ(s.pc, CALLER);
      EXPECT_EQ(s.gpr[3], sum);
      EXPECT_EQ(s.gpr[4], test.start + size * test.records);
      EXPECT_EQ(host_accesses, expected_host);
    }
  }
}

// A run of accesses goes on through the additions and update forms that move its base: in RAM
// every record is copied in place, and where a round's stores reach past the end of RAM or the
// journal is kept, each store of that round goes where it would have gone alone.
TEST_F(Conventions, ARunFollowsItsBaseThroughAdditionsAndUpdateForms)
{
  constexpr u32 ROUNDS = 4;
  constexpr u32 SOURCE = 0x8000'1000;
  const struct
  {
    const char* name;
    u32 destination;
    bool journaled;
  } cases[] = {
      {"in RAM", 0x8000'2000, false},
      {"stores that reach past the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 30, false},
      {"journaled stores", 0x8000'2000, true},
  };
  for (u32 round = 0; round < ROUNDS; ++round)
  {
    const u32 offset = SOURCE - CACHED_MEM1_BASE + round * 12;
    Common::WriteBigEndian<u32>(&mem1[offset], 0x1111'1111 * (round + 1));
    Common::WriteBigEndian<u32>(&mem1[offset + 4], 0x0102'0304 + round);
    Common::WriteBigEndian<u32>(&mem1[offset + 8], round + 1 < ROUNDS ? 0xA0 + round : 0);
  }
  const auto in_ram = [](u32 address, u32 size) {
    return address >= CACHED_MEM1_BASE && address - CACHED_MEM1_BASE <= RAM_SIZE - size;
  };

  for (const auto& [name, destination, journaled] : cases)
  {
    SCOPED_TRACE(name);
    std::fill(mem1.begin() + 0x2000, mem1.end(), 0);
    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(journaled ? Record : nullptr, &journal);
    u32 sum = 0;
    std::vector<Access> expected_host;
    std::vector<Access> expected_journal;
    std::vector<std::tuple<u32, u32, u32>> expected_stores;
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      const u32 record = SOURCE - CACHED_MEM1_BASE + round * 12;
      const u32 first = Common::ReadBigEndian<u32>(&mem1[record]);
      const u32 second = Common::ReadBigEndian<u32>(&mem1[record + 4]);
      const u32 last = Common::ReadBigEndian<u32>(&mem1[record + 8]);
      sum += first + second + last;
      const u32 to = destination + round * 7;
      for (const auto& [address, value, size] : {std::tuple{to + 4, first, 4u},
                                                 {to + 8, second & 0xFFFF, 2u},
                                                 {to + 10, last & 0xFF, 1u}})
      {
        if (!in_ram(address, size))
        {
          expected_host.emplace_back(address, size);
          continue;
        }
        expected_stores.emplace_back(address, value, size);
        if (journaled)
          expected_journal.emplace_back(address - CACHED_MEM1_BASE, size);
      }
    }

    s.gpr[3] = 0;
    s.gpr[4] = SOURCE;
    s.gpr[5] = destination;
    s.cycles = 0;
    Run(STEPPED);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[4], SOURCE + ROUNDS * 12);
    EXPECT_EQ(s.gpr[5], destination + ROUNDS * 7);
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(journal, expected_journal);
    for (const auto& [address, value, size] : expected_stores)
    {
      const u8* const stored = &mem1[address - CACHED_MEM1_BASE];
      const u32 found = size == 4   ? Common::ReadBigEndian<u32>(stored)
                        : size == 2 ? Common::ReadBigEndian<u16>(stored)
                                    : *stored;
      EXPECT_EQ(found, value) << std::hex << address;
    }
  }
}

// A short loop of a chunk tests its rounds once from its bases at the head: in RAM every word is
// copied in place; where the source's last word lies past the end of RAM, the journal is kept or
// the destination is hardware, each access goes where it would have gone alone.
TEST_F(Conventions, AShortLoopOfAChunkTestsItsRoundsOnce)
{
  constexpr u32 WORDS = 5;
  const struct
  {
    const char* name;
    u32 source;
    u32 destination;
    bool journaled;
  } cases[] = {
      {"in RAM", 0x8000'1000, 0x8000'2000, false},
      {"a last word past the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 4 * (WORDS - 1),
       0x8000'2000, false},
      {"journaled stores", 0x8000'1000, 0x8000'2000, true},
      {"a destination in hardware", 0x8000'1000, 0xCC00'8000, false},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += 4)
    Common::WriteBigEndian<u32>(&mem1[offset], offset * 3 + 1);

  for (const auto& [name, source, destination, journaled] : cases)
  {
    SCOPED_TRACE(name);
    std::fill(mem1.begin() + 0x2000, mem1.begin() + 0x3000, 0);
    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(journaled ? Record : nullptr, &journal);
    std::vector<Access> expected_host;
    std::vector<Access> expected_journal;
    std::vector<std::pair<u32, u32>> expected_words;
    for (u32 word = 0; word < WORDS; ++word)
    {
      const u32 from = source + 4 * word;
      u32 value = 0;
      if (from - CACHED_MEM1_BASE < RAM_SIZE)
      {
        value = Common::ReadBigEndian<u32>(&mem1[from - CACHED_MEM1_BASE]);
      }
      else
      {
        // The host answers with the address of the load.
        value = AddressOf(SHORT_COPY) + 4;
        expected_host.emplace_back(from, 4);
      }
      const u32 to = destination + 4 * word;
      if (to - CACHED_MEM1_BASE >= RAM_SIZE)
      {
        expected_host.emplace_back(to, 4);
        continue;
      }
      expected_words.emplace_back(to, value);
      if (journaled)
        expected_journal.emplace_back(to - CACHED_MEM1_BASE, 4);
    }

    s.gpr[4] = source;
    s.gpr[5] = WORDS;
    s.gpr[6] = destination;
    s.cycles = 0;
    Run(SHORT_COPY);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[4], source + 4 * WORDS);
    EXPECT_EQ(s.gpr[6], destination + 4 * WORDS);
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(journal, expected_journal);
    for (const auto& [address, value] : expected_words)
    {
      EXPECT_EQ(Common::ReadBigEndian<u32>(&mem1[address - CACHED_MEM1_BASE]), value)
          << std::hex << address;
    }
  }
}

// A short loop that has passed its test takes the cycles of the rounds that the budget allows at
// its head, and stops where the test of each round would have found the budget spent: at its head,
// with CTR, the registers and the cycles that the rounds run so far leave, from where the next
// dispatch goes on. The host, which answers each pointed word with the load's address, sees CTR and
// the cycles of each round as it reads the word. Each instruction costs one cycle, the move to CTR
// two.
TEST_F(Conventions, ACountedLoopStopsWhereItsRoundsSpendTheBudget)
{
  std::vector<SeenAtRead> seen;
  AnswerReadsWithTheirAddress(seen);
  constexpr u32 POINTERS = 40;
  constexpr u32 MOVE = 2;
  constexpr u32 ROUND = 5;
  const u32 head = AddressOf(POINTED_SUM) + 4;
  const u32 word = head + 4;
  for (u32 pointer = 0; pointer < POINTERS; ++pointer)
    Common::WriteBigEndian<u32>(&mem1[0x1000 + 4 * pointer], 0xCC00'6000 + 4 * pointer);

  // What the budget holds when the loop starts, which the first round's cycles spend, and so on.
  for (const s64 left : {-3, 0, 4, 5, 14, 15, 194, 195, 200})
  {
    SCOPED_TRACE(left);
    seen.clear();
    const s64 start = -4095 + left + MOVE;
    const u32 rounds = std::min(u32(left / s64(ROUND) + 1), POINTERS);
    s.gpr[3] = 0;
    s.gpr[4] = CACHED_MEM1_BASE + 0x1000;
    s.gpr[5] = POINTERS;
    s.cycles = start;
    Run(POINTED_SUM);
    ASSERT_EQ(seen.size(), rounds);
    for (u32 round = 0; round < rounds; ++round)
      EXPECT_EQ(seen[round], SeenAtRead(POINTERS - round, start - MOVE - ROUND * round - 2))
          << round;
    EXPECT_EQ(s.gpr[3], word * rounds);
    EXPECT_EQ(s.gpr[4], CACHED_MEM1_BASE + 0x1000 + 4 * rounds);
    if (rounds == POINTERS)
    {
      EXPECT_EQ(s.pc, CALLER);
      EXPECT_EQ(s.ctr, 0u);
      continue;
    }
    EXPECT_EQ(s.pc, head);
    EXPECT_EQ(s.ctr, POINTERS - rounds);
    EXPECT_EQ(s.cycles, start - s64(MOVE + ROUND * rounds));

    s.cycles = 0;
    UpdateRamWindow(s);
    EXPECT_TRUE(MODULE_RECORD.dispatch(&s, head));
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.ctr, 0u);
    EXPECT_EQ(s.gpr[3], word * POINTERS);
    EXPECT_EQ(seen.size(), POINTERS);
  }
}

// So does a kernel's loop, and one that a compiler has turned round, which the chunk enters past
// its head: that comes in with the budget of a round that has spent what the instructions skipped
// would have. The rounds are 14 instructions long.
TEST_F(Conventions, AKernelsCountedLoopStopsWhereItsRoundsSpendTheBudget)
{
  std::vector<SeenAtRead> seen;
  AnswerReadsWithTheirAddress(seen);
  constexpr u32 POINTERS = 20;
  constexpr u32 ROUND = 14;
  for (u32 pointer = 0; pointer < POINTERS; ++pointer)
    Common::WriteBigEndian<u32>(&mem1[0x1000 + 4 * pointer], 0xCC00'6000 + 4 * pointer);
  const struct
  {
    Scrap scrap;
    u32 head;
    // The cycles before the way into the loop, those of its round that the way skips, and the
    // additions to r10 of each round.
    u32 move, skipped, counted;
  } kernels[] = {{POINTED_WORDS, 4, 2, 0, 9}, {TURNED_WORDS, 8, 3, 1, 8}};
  for (const auto& [scrap, head_offset, move, skipped, counted] : kernels)
  {
    const u32 head = AddressOf(scrap) + head_offset;
    const u32 word = head + 4 * skipped + 4;
    for (const s64 left : {-2, 0, 12, 13, 14, 41, 55, 56, 1000})
    {
      SCOPED_TRACE(testing::Message() << "scrap " << scrap << ", " << left << " left");
      seen.clear();
      const s64 start = -4095 + left + move;
      const u32 rounds = std::min(u32((left + skipped) / s64(ROUND) + 1), POINTERS);
      s.gpr[3] = s.gpr[10] = 0;
      s.gpr[4] = CACHED_MEM1_BASE + 0x1000;
      s.gpr[5] = POINTERS;
      s.cycles = start;
      Run(scrap);
      ASSERT_EQ(seen.size(), rounds);
      for (u32 round = 0; round < rounds; ++round)
        EXPECT_EQ(seen[round], SeenAtRead(POINTERS - round, start - move - ROUND * round - 2))
            << round;
      EXPECT_EQ(s.gpr[3], word * rounds);
      EXPECT_EQ(s.gpr[4], CACHED_MEM1_BASE + 0x1000 + 4 * rounds);
      EXPECT_EQ(s.gpr[10], counted * rounds);
      EXPECT_EQ(s.pc, rounds == POINTERS ? CALLER : head);
      EXPECT_EQ(s.ctr, POINTERS - rounds);
      if (rounds < POINTERS)
      {
        EXPECT_EQ(s.cycles, start - s64(move + ROUND * rounds - skipped));
      }
    }
  }
}

// A loop that counts down to zero with `addic.` tests its rounds once from the count: in RAM every
// word is read in place; where the last lies past the end of RAM, it goes to the host.
TEST_F(Conventions, ALoopThatCountsDownToZeroTestsItsRoundsOnce)
{
  constexpr u32 WORDS = 5;
  const std::pair<const char*, u32> cases[] = {
      {"in RAM", 0x8000'1000},
      {"a last word past the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 4 * (WORDS - 1)},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += 4)
    Common::WriteBigEndian<u32>(&mem1[offset], offset * 3 + 2);
  // The host answers with the address of the load.
  const u32 from_host = AddressOf(COUNT_DOWN);

  for (const auto& [name, start] : cases)
  {
    SCOPED_TRACE(name);
    host_accesses.clear();
    u32 sum = 0;
    std::vector<Access> expected_host;
    for (u32 address = start; address < start + 4 * WORDS; address += 4)
    {
      if (address - CACHED_MEM1_BASE < RAM_SIZE)
      {
        sum += Common::ReadBigEndian<u32>(&mem1[address - CACHED_MEM1_BASE]);
      }
      else
      {
        sum += from_host;
        expected_host.emplace_back(address, 4);
      }
    }

    s.gpr[3] = 0;
    s.gpr[4] = start;
    s.gpr[5] = WORDS;
    s.cr = 0x4000'0000;
    s.cycles = 0;
    Run(COUNT_DOWN);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[5], 0u);
    EXPECT_EQ(host_accesses, expected_host);
  }
}

// A loop whose count a register moves tests its rounds once from the count: in RAM every word is
// read in place; where the last lies past the end of RAM, it goes to the host; a step that moves
// the offset away from its bound leaves after the offset wraps round, in one round here.
TEST_F(Conventions, ALoopWhoseCountARegisterMovesTestsItsRoundsOnce)
{
  const struct
  {
    const char* name;
    u32 base;
    u32 bound;
    u32 step;
  } cases[] = {
      {"in RAM", 0x8000'1000, 0x40, 12},
      {"a last word past the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 0x40, 0x44, 8},
      {"a step away from the bound", 0x8000'1000, 0x40, u32(-4)},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += 4)
    Common::WriteBigEndian<u32>(&mem1[offset], offset * 9 + 4);
  // The host answers with the address of the load.
  const u32 from_host = AddressOf(STRIDED_COUNT);

  for (const auto& [name, base, bound, step] : cases)
  {
    SCOPED_TRACE(name);
    host_accesses.clear();
    u32 sum = 0;
    u32 offset = 0;
    std::vector<Access> expected_host;
    do
    {
      const u32 address = base + offset;
      if (address - CACHED_MEM1_BASE < RAM_SIZE)
      {
        sum += Common::ReadBigEndian<u32>(&mem1[address - CACHED_MEM1_BASE]);
      }
      else
      {
        sum += from_host;
        expected_host.emplace_back(address, 4);
      }
      offset += step;
    } while (offset < bound);

    s.gpr[3] = 0;
    s.gpr[4] = base;
    s.gpr[5] = 0;
    s.gpr[6] = bound;
    s.gpr[7] = step;
    s.cr = 0x8000'0000;
    s.cycles = 0;
    Run(STRIDED_COUNT);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[5], offset);
    EXPECT_EQ(host_accesses, expected_host);
  }
}

// A reservation shuts the window of stores, so that a short loop of a chunk tests and stores each
// word the slow way until one of its stores breaks the reservation; the window then open lets the
// later rounds take the copy that tests none of them. One held elsewhere stays held throughout.
TEST_F(Conventions, AStoreThatBreaksAReservationOpensTheWindowInsideALoop)
{
  constexpr u32 WORDS = 16;
  constexpr u32 SOURCE = 0x8000'1000;
  constexpr u32 DESTINATION = 0x8000'2000;
  const struct
  {
    const char* name;
    u32 reserved;
    bool still_held;
  } cases[] = {
      {"broken by the first store", DESTINATION, false},
      {"broken by the ninth", DESTINATION + 32, false},
      {"held elsewhere", 0x8000'3000, true},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += 4)
    Common::WriteBigEndian<u32>(&mem1[offset], offset * 7 + 1);

  for (const auto& [name, reserved, still_held] : cases)
  {
    SCOPED_TRACE(name);
    std::fill(mem1.begin() + (DESTINATION - CACHED_MEM1_BASE),
              mem1.begin() + (DESTINATION - CACHED_MEM1_BASE) + 4 * WORDS, 0);
    host_accesses.clear();
    s.reserve_address = reserved;
    s.reserve_valid = 1;
    s.gpr[4] = SOURCE;
    s.gpr[5] = WORDS;
    s.gpr[6] = DESTINATION;
    s.cycles = 0;
    Run(SHORT_COPY);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.reserve_valid, still_held);
    EXPECT_EQ(ram_window.stores.limit == 0, still_held);
    EXPECT_TRUE(host_accesses.empty());
    for (u32 word = 0; word < WORDS; ++word)
    {
      EXPECT_EQ(Common::ReadBigEndian<u32>(&mem1[DESTINATION - CACHED_MEM1_BASE + 4 * word]),
                Common::ReadBigEndian<u32>(&mem1[SOURCE - CACHED_MEM1_BASE + 4 * word]))
          << word;
    }
  }
}

// A loop that looks its bytes up in a table tests the whole table once: in RAM every byte is
// translated in place; where the table's top lies past the end of RAM or the journal is kept, each
// access goes where it would have gone alone.
TEST_F(Conventions, ALoopTestsTheTableThatItLooksUpOnce)
{
  constexpr u32 BYTES = 64;
  constexpr u32 SOURCE = 0x8000'1000;
  constexpr u32 DESTINATION = 0x8000'2000;
  const struct
  {
    const char* name;
    u32 table;
    bool journaled;
    bool reaches_host;
  } cases[] = {
      {"in RAM", 0x8000'3000, false, false},
      {"a table whose top lies past the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 0x80, false,
       true},
      {"journaled stores", 0x8000'3000, true, false},
  };
  for (u32 offset = 0; offset < RAM_SIZE; ++offset)
    mem1[offset] = u8(offset * 37 + offset / 256);
  // The host answers with the address of the load.
  const u8 from_host = u8(AddressOf(TRANSLATE) + 12);

  for (const auto& [name, table, journaled, reaches_host] : cases)
  {
    SCOPED_TRACE(name);
    std::fill(mem1.begin() + (DESTINATION - CACHED_MEM1_BASE),
              mem1.begin() + (DESTINATION - CACHED_MEM1_BASE) + BYTES, 0);
    host_accesses.clear();
    journal.clear();
    ppc_set_mem_write_journal(journaled ? Record : nullptr, &journal);
    std::vector<Access> expected_host;
    std::vector<Access> expected_journal;
    std::vector<u8> expected;
    for (u32 index = 0; index < BYTES; ++index)
    {
      const u32 entry = table + mem1[SOURCE - CACHED_MEM1_BASE + index];
      if (entry - CACHED_MEM1_BASE < RAM_SIZE)
      {
        expected.push_back(mem1[entry - CACHED_MEM1_BASE]);
      }
      else
      {
        expected.push_back(from_host);
        expected_host.emplace_back(entry, 1);
      }
      if (journaled)
        expected_journal.emplace_back(DESTINATION - CACHED_MEM1_BASE + index, 1);
    }
    ASSERT_EQ(!expected_host.empty(), reaches_host);

    s.gpr[4] = SOURCE;
    s.gpr[5] = BYTES;
    s.gpr[6] = table;
    s.gpr[7] = DESTINATION;
    s.cycles = 0;
    Run(TRANSLATE);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[4], SOURCE + BYTES);
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(journal, expected_journal);
    const auto translated = mem1.begin() + (DESTINATION - CACHED_MEM1_BASE);
    EXPECT_EQ(std::vector(translated, translated + BYTES), expected);
  }
}

// A loop whose base a register moves tests its rounds once: in RAM every word is read in place,
// rising or falling; where the last word lies past the end of RAM, or the base wraps round through
// the mirrors and the host's addresses, each load goes where it would have gone alone.
TEST_F(Conventions, ALoopThatARegisterMovesTestsItsRoundsOnce)
{
  const struct
  {
    const char* name;
    u32 start;
    u32 words;
    u32 stride;
  } cases[] = {
      {"rising in RAM", 0x8000'1000, 6, 16},
      {"falling in RAM", 0x8000'1000, 6, u32(-8)},
      {"a last word past the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 3 * 12, 4, 12},
      {"a base that wraps round", CACHED_MEM1_BASE + 0x100, 4, 0x4000'0000},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += 4)
    Common::WriteBigEndian<u32>(&mem1[offset], offset * 5 + 3);
  // The host answers with the address of the load.
  const u32 from_host = AddressOf(COLUMN) + 4;

  for (const auto& [name, start, words, stride] : cases)
  {
    SCOPED_TRACE(name);
    host_accesses.clear();
    u32 sum = 0;
    std::vector<Access> expected_host;
    for (u32 word = 0; word < words; ++word)
    {
      const u32 address = start + word * stride;
      const u32 offset = (address & ~0x4000'0000u) - CACHED_MEM1_BASE;
      if (offset < RAM_SIZE)
      {
        sum += Common::ReadBigEndian<u32>(&mem1[offset]);
      }
      else
      {
        sum += from_host;
        expected_host.emplace_back(address, 4);
      }
    }

    s.gpr[3] = 0;
    s.gpr[4] = start;
    s.gpr[5] = words;
    s.gpr[6] = stride;
    s.cycles = 0;
    Run(COLUMN);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[4], start + words * stride);
    EXPECT_EQ(host_accesses, expected_host);
  }
}

// A loop with two ways back tests its rounds once over what the budget allows: in RAM every word
// is read in place; where the last lies past the end of RAM, it goes to the host, whichever way
// back the rounds before took.
TEST_F(Conventions, ALoopWithTwoWaysBackTestsTheRoundsThatTheBudgetAllowsOnce)
{
  const struct
  {
    const char* name;
    u32 base;
    u32 counted;
    u32 bound;
  } cases[] = {
      {"in RAM", 0x8000'1000, 3, 0x20},
      {"a last word past the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 0x1c, 3, 0x20},
      {"the first way back taken up to the last round", CACHED_MEM1_BASE + RAM_SIZE - 0x2c, 12,
       0x30},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += 4)
    Common::WriteBigEndian<u32>(&mem1[offset], offset * 5 + 3);
  // The host answers with the address of the load.
  const u32 from_host = AddressOf(TWO_WAYS_BACK);

  for (const auto& [name, base, counted, bound] : cases)
  {
    SCOPED_TRACE(name);
    host_accesses.clear();
    u32 sum = 0;
    u32 offset = 0;
    u32 count = counted;
    std::vector<Access> expected_host;
    do
    {
      const u32 address = base + offset;
      if (address - CACHED_MEM1_BASE < RAM_SIZE)
      {
        sum += 10 * Common::ReadBigEndian<u32>(&mem1[address - CACHED_MEM1_BASE]);
      }
      else
      {
        sum += 10 * from_host;
        expected_host.emplace_back(address, 4);
      }
      offset += 4;
      --count;
    } while (s32(count) > 0 || offset != bound);

    s.gpr[3] = 0;
    s.gpr[4] = base;
    s.gpr[5] = 0;
    s.gpr[6] = counted;
    s.gpr[7] = bound;
    s.cr = 0;
    s.cycles = 0;
    Run(TWO_WAYS_BACK);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[5], offset);
    EXPECT_EQ(host_accesses, expected_host);
  }
}

// The chase's record lies at a sum that an add has left in r9, and is tested once from its link
// on; the load by the new link lies elsewhere. Where the record leaves the window, the host sees
// r11 as the code before each access left it.
TEST_F(Conventions, ALinkAtTheSumOfTwoRegistersIsTestedWithTheRecordThatItStarts)
{
  // The address and size of each access of the host, with r11 as the host saw it.
  using Seen = std::tuple<u32, u8, u32>;
  std::vector<Seen> seen;
  s.host_context = &seen;
  s.read_memory = [](CPUState* state, u32 address, u8 size) -> u64 {
    static_cast<std::vector<Seen>*>(state->host_context)
        ->emplace_back(address, size, state->gpr[11]);
    return 0;
  };
  s.write_memory = [](CPUState* state, u32 address, u64, u8 size) {
    static_cast<std::vector<Seen>*>(state->host_context)
        ->emplace_back(address, size, state->gpr[11]);
  };
  struct Case
  {
    const char* name;
    u32 records;
    u32 first;
  };
  const Case cases[] = {
      {"records in RAM", 0x8000'1000, 0x40},
      {"records in hardware", 0xCC00'6000, 0},
      {"a record that runs off the end of RAM", CACHED_MEM1_BASE, RAM_SIZE - 8},
  };
  constexpr u32 ROUNDS = 4;
  // Each record's link leads on by 0x30, round the first 0x100 bytes past the records' start.
  const auto start_memory = [this] {
    for (size_t index = 0; index < RAM_SIZE; ++index)
      mem1[index] = u8(index * 11 + 3);
    for (u32 offset = 0; offset < 0x100; offset += 0x10)
      Common::WriteBigEndian<u32>(&mem1[0x1000 + offset], (offset + 0x30) % 0x100);
    Common::WriteBigEndian<u32>(&mem1[RAM_SIZE - 8], 0x1000);
  };

  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.name);
    start_memory();
    std::vector<u8> expected_memory = mem1;
    std::vector<Seen> expected_seen;
    const auto in_ram = [](u32 address, u8 size) {
      return address >= CACHED_MEM1_BASE && address - CACHED_MEM1_BASE <= RAM_SIZE - size;
    };
    const auto load = [&](u32 address, u8 size, u32 r11) -> u32 {
      if (!in_ram(address, size))
      {
        expected_seen.emplace_back(address, size, r11);
        return 0;
      }
      const u8* const place = &expected_memory[address - CACHED_MEM1_BASE];
      return size == 4 ? Common::ReadBigEndian<u32>(place) : *place;
    };
    u32 r3 = 5;
    u32 r7 = test.first;
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      const u32 record = test.records + r7;
      const u32 r11 = r3 + 1;
      r7 = load(record, 4, r11);
      r3 = r11 + r7;
      r3 += load(record + 4, 4, r11);
      const u32 next_link = load(test.records + r7, 4, 0);
      r3 += load(record + 9, 1, 0) + next_link;
      if (in_ram(record + 12, 4))
        Common::WriteBigEndian<u32>(&expected_memory[record + 12 - CACHED_MEM1_BASE], r3);
      else
        expected_seen.emplace_back(record + 12, 4, 0);
    }
    start_memory();
    seen.clear();
    s.gpr[3] = 5;
    s.gpr[7] = test.first;
    s.gpr[11] = 0x1234;
    s.gpr[12] = test.records;
    s.ctr = ROUNDS;
    s.cycles = 0;
    Run(CHASE);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], r3);
    EXPECT_EQ(s.gpr[7], r7);
    EXPECT_EQ(s.gpr[11], 0u);
    EXPECT_EQ(seen, expected_seen);
    EXPECT_EQ(mem1, expected_memory);
  }
}

// A run that spans more than a short one is tested by its whole span.
TEST_F(Conventions, ALongRunOfAccessesIsTestedFromItsLowestAddressToItsHighest)
{
  s.read_memory = [](CPUState* state, u32 address, u8 size) -> u64 {
    Record(address, size, state->host_context);
    return 0;
  };
  const struct
  {
    const char* name;
    u32 source;
  } cases[] = {
      {"in RAM", 0x8000'1000},
      {"its far end off the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 0x62},
      {"its near end below RAM", 0x7FFF'FFC0},
  };
  constexpr u32 ROUNDS = 4;
  for (size_t index = 0; index < RAM_SIZE; ++index)
    mem1[index] = u8(index * 5 + 1);

  for (const auto& test : cases)
  {
    SCOPED_TRACE(test.name);
    std::vector<Access> expected_host;
    const auto load = [&](u32 address) -> u32 {
      if (address >= CACHED_MEM1_BASE && address - CACHED_MEM1_BASE <= RAM_SIZE - 4)
        return Common::ReadBigEndian<u32>(&mem1[address - CACHED_MEM1_BASE]);
      expected_host.emplace_back(address, 4);
      return 0;
    };
    u32 sum = 0;
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      const u32 address = test.source + round * 4;
      const u32 near = load(address);
      sum += 10 * near + load(address + 0x60);
    }
    host_accesses.clear();
    s.gpr[3] = 0;
    s.gpr[4] = test.source;
    s.ctr = ROUNDS;
    s.cycles = 0;
    Run(WIDE);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(host_accesses, expected_host);
  }
}

// A run whose accesses all lie below its base register is tested, and found, from the lowest of
// them. The halfword in it keeps its sign.
TEST_F(Conventions, ARunBelowItsBaseRegisterIsTestedFromItsLowestAddress)
{
  s.read_memory = [](CPUState* state, u32 address, u8 size) -> u64 {
    Record(address, size, state->host_context);
    return 0;
  };
  const struct
  {
    const char* name;
    u32 source;
  } cases[] = {
      {"in RAM", 0x8000'100C},
      {"a base past the end of RAM whose record lies in it", CACHED_MEM1_BASE + RAM_SIZE + 1},
      {"a base in RAM whose record starts below it", CACHED_MEM1_BASE + 8},
      {"a record that wraps round the bottom of the addresses", 4},
      {"a record in hardware", 0xCC00'600C},
  };
  constexpr u32 ROUNDS = 3;
  constexpr u32 DESTINATION = 0x8000'200C;
  const auto start_memory = [this] {
    for (size_t index = 0; index < RAM_SIZE; ++index)
      mem1[index] = u8(index * 7 + 1);
    Common::WriteBigEndian<u16>(&mem1[0x1004], 0xFF80);
  };
  const auto in_ram = [](u32 address, u8 size) {
    return address >= CACHED_MEM1_BASE && address - CACHED_MEM1_BASE <= RAM_SIZE - size;
  };

  for (const auto& test : cases)
  {
    SCOPED_TRACE(test.name);
    start_memory();
    std::vector<u8> expected_memory = mem1;
    std::vector<Access> expected_host;
    const auto load = [&](u32 address, u8 size) -> u32 {
      if (!in_ram(address, size))
      {
        expected_host.emplace_back(address, size);
        return 0;
      }
      const u8* const place = &mem1[address - CACHED_MEM1_BASE];
      return size == 4   ? Common::ReadBigEndian<u32>(place)
             : size == 2 ? u32(s32(s16(Common::ReadBigEndian<u16>(place))))
                         : *place;
    };
    u32 sum = 0;
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      const u32 source = test.source + round * 12;
      const u32 word = load(source - 12, 4);
      const u32 half = load(source - 8, 2);
      const u32 byte = load(source - 1, 1);
      u8* const record = &expected_memory[DESTINATION + round * 12 - 12 - CACHED_MEM1_BASE];
      Common::WriteBigEndian<u32>(record, word);
      Common::WriteBigEndian<u16>(record + 6, u16(half));
      record[11] = u8(byte);
      sum += word + half + byte;
    }
    start_memory();
    host_accesses.clear();
    s.gpr[3] = 0;
    s.gpr[4] = test.source;
    s.gpr[5] = DESTINATION;
    s.ctr = ROUNDS;
    s.cycles = 0;
    Run(BELOW);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(mem1, expected_memory);
  }
}

// A counted loop whose bases lie a displacement short of its records reaches them past its test
// off the bases themselves: where the bases lie below RAM and the records in it, the host sees
// nothing and RAM holds what the instructions leave.
TEST_F(Conventions, ACountedLoopReachesRecordsAboveItsBasesEvenWhereTheBasesLieBelowRAM)
{
  constexpr u32 ROUNDS = 3;
  const u32 bases[] = {CACHED_MEM1_BASE - 12, CACHED_MEM1_BASE + 0x1000};
  for (const u32 base : bases)
  {
    SCOPED_TRACE(fmt::format("bases at {:08x}", base));
    for (size_t index = 0; index < RAM_SIZE; ++index)
      mem1[index] = u8(index * 7 + 1);
    std::vector<u8> expected_memory = mem1;
    const u32 destination = base + 0x2000;
    u32 sum = 0;
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      const u8* const record = &mem1[base + 12 + round * 12 - CACHED_MEM1_BASE];
      const u32 word = Common::ReadBigEndian<u32>(record);
      const u32 half = u32(s32(s16(Common::ReadBigEndian<u16>(record + 4))));
      const u32 byte = record[11];
      u8* const copied = &expected_memory[destination + 12 + round * 12 - CACHED_MEM1_BASE];
      Common::WriteBigEndian<u32>(copied, word);
      Common::WriteBigEndian<u16>(copied + 6, u16(half));
      copied[11] = u8(byte);
      sum += word + half + byte;
    }
    host_accesses.clear();
    s.gpr[3] = 0;
    s.gpr[4] = base;
    s.gpr[5] = destination;
    s.ctr = ROUNDS;
    s.cycles = 0;
    Run(ABOVE);
    EXPECT_EQ(s.pc, CALLER);
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_TRUE(host_accesses.empty());
    EXPECT_EQ(mem1, expected_memory);
  }
}

// The registers that a round writes after its last access reach the state block wherever the
// kernel is left, and before the host sees any access of a later round.
TEST_F(Conventions, AKernelStoresWhatItsRoundsLeaveInLocalsWhereverTheStateBlockIsSeen)
{
  // The address of each access of the host, with r6, r10 and r11 as the host saw them.
  using Seen = std::tuple<u32, u32, u32, u32>;
  std::vector<Seen> seen;
  s.host_context = &seen;
  s.read_memory = [](CPUState* state, u32 address, u8) -> u64 {
    static_cast<std::vector<Seen>*>(state->host_context)
        ->emplace_back(address, state->gpr[6], state->gpr[10], state->gpr[11]);
    return 0;
  };
  s.write_memory = [](CPUState* state, u32 address, u64, u8) {
    static_cast<std::vector<Seen>*>(state->host_context)
        ->emplace_back(address, state->gpr[6], state->gpr[10], state->gpr[11]);
  };
  constexpr u32 RECORDS = 0x8000'2000;
  constexpr u32 ROUNDS = 200;
  // Record N links to record N + 1, each 0x10 bytes on, round 0x400 bytes; a link that the host
  // reads leads back to the first.
  const struct
  {
    const char* name;
    u32 record_in_hardware;
    s64 cycles;
    bool leaves_at_the_end;
  } cases[] = {
      {"records in RAM", ~0u, 0, true},
      {"a later record in hardware", 5, 0, true},
      {"a budget spent part of the way", ~0u, -3000, false},
  };

  for (const auto& test : cases)
  {
    SCOPED_TRACE(test.name);
    const auto link_of = [&](u32 record) {
      return record == test.record_in_hardware ? 0x4C00'0000 - record * 0x10
                                               : (record + 1) % 0x40 * 0x10;
    };
    const auto start_memory = [&] {
      std::ranges::fill(mem1, 0);
      for (u32 record = 0; record < 0x40; ++record)
      {
        u8* const place = &mem1[RECORDS - CACHED_MEM1_BASE + record * 0x10];
        Common::WriteBigEndian<u32>(place, link_of(record));
        Common::WriteBigEndian<u32>(place + 4, record * 7 + 1);
      }
    };
    start_memory();
    seen.clear();
    s.gpr[3] = 5;
    s.gpr[6] = s.gpr[9] = s.gpr[10] = s.gpr[11] = 0x1234;
    s.gpr[7] = 0;
    s.gpr[12] = RECORDS;
    s.ctr = ROUNDS;
    s.cycles = test.cycles;
    Run(TAIL);
    const u32 rounds = ROUNDS - s.ctr;
    EXPECT_EQ(s.pc, test.leaves_at_the_end ? CALLER : AddressOf(TAIL));
    EXPECT_EQ(s.ctr == 0, test.leaves_at_the_end);

    u32 r3 = 5, r6 = 0x1234, r7 = 0, r9 = 0x1234, r10 = 0x1234, r11 = 0x1234;
    std::vector<Seen> expected_seen;
    for (u32 round = 0; round < rounds; ++round)
    {
      r9 = RECORDS + r7;
      const u32 record = r7 / 0x10;
      if (r9 >= CACHED_MEM1_BASE + RAM_SIZE)
      {
        expected_seen.emplace_back(r9, r6, r10, r11);
        expected_seen.emplace_back(r9 + 4, r6, r10, r11);
        r7 = r6 = 0;
      }
      else
      {
        r7 = link_of(record);
        r6 = record * 7 + 1;
      }
      r3 += 6 * r6;
      if (r9 >= CACHED_MEM1_BASE + RAM_SIZE)
        expected_seen.emplace_back(r9 + 8, r6, r10, r11);
      r10 = r6 + 1;
      r11 = r3 ^ r10;
    }
    EXPECT_GT(rounds, 50u);
    EXPECT_EQ(std::tuple(s.gpr[3], s.gpr[6], s.gpr[7], s.gpr[9], s.gpr[10], s.gpr[11]),
              std::tuple(r3, r6, r7, r9, r10, r11));
    EXPECT_EQ(seen, expected_seen);
  }
}

TEST_F(Conventions, CallsNestNoDeeperThan128)
{
  s.gpr[3] = 200;
  Run(RECURSE);
  EXPECT_EQ(s.gpr[3], 200u - 129);
  EXPECT_EQ(s.pc, AddressOf(RECURSE) + 0x4010);
  EXPECT_EQ(guest_call_depth, 0u);
}

// A call through a register comes to a function of its own chunk inside the dispatch, as long as
// the budget lasts, and leaves for one of another chunk with the return address in LR.
TEST_F(Conventions, ACallThroughARegisterStaysInItsChunk)
{
  const u32 return_address = AddressOf(POINTED_CALL) + 5 * sizeof(u32);
  const u32 doubled = AddressOf(POINTED_CALL) + 7 * sizeof(u32);
  s.gpr[3] = 21;
  Run(POINTED_CALL);
  EXPECT_EQ(std::tuple(s.pc, s.lr, s.gpr[3]), std::tuple(CALLER, CALLER, 42u));

  s.gpr[3] = 21;
  s.cycles = -5000;
  Run(POINTED_CALL);
  EXPECT_EQ(std::tuple(s.pc, s.lr, s.gpr[3]), std::tuple(doubled, return_address, 21u))
      << "a spent budget leaves at the callee";

  s.cycles = 0;
  Run(POINTED_FAR_CALL);
  EXPECT_EQ(std::tuple(s.pc, s.lr), std::tuple(AddressOf(LOAD), AddressOf(POINTED_FAR_CALL) + 16));
}

// A call inside the chunk keeps the round's registers in locals through the callee, but whatever
// reaches the host there finds them in the block.
TEST_F(Conventions, ACallInsideTheChunkStoresWhatItKeepsWhereTheHostLooks)
{
  using Seen = std::tuple<u32, u32, bool>;
  std::vector<Seen> seen;
  s.host_context = &seen;
  s.read_memory = [](CPUState* state, u32, u8) -> u64 {
    static_cast<std::vector<Seen>*>(state->host_context)
        ->emplace_back(state->gpr[6], state->gpr[7], (state->xer & XER_CA) != 0);
    return 10;
  };
  s.gpr[4] = 0xA000'0000;
  s.gpr[5] = 0;
  // The first round's addition carries.
  s.gpr[7] = 0xFFFF'FFFE;
  Run(CALLED_IN_LOOP);
  EXPECT_EQ(seen,
            (std::vector<Seen>{{1, 3, true}, {2, 10, false}, {3, 19, false}, {4, 30, false}}));
  EXPECT_EQ(std::tuple(s.pc, s.gpr[5], s.gpr[6], s.gpr[7]), std::tuple(CALLER, 40u, 4u, 30u));
  EXPECT_EQ(s.xer & XER_CA, 0u);
}

TEST_F(Conventions, ExceptionsAreEnteredOnTheBlock)
{
  constexpr u64 ILLEGAL = 0x0008'0000'0000'0001;
  constexpr u64 PRIVILEGED = 0x0004'0000'0000'0001;
  const struct
  {
    Scrap scrap;
    u32 msr, vector, resume_offset;
    u64 pending;
  } cases[] = {
      {FLOAT, MSR_IP | MSR_EE, 0xFFF0'0800, 4, 0x20},
      {SYSTEM_CALL, MSR_ILE | MSR_DR, 0xC00, 4, 0x08},
      {RETURN, MSR_PR, 0x700, 0, PRIVILEGED},
      {INVALIDATE, MSR_PR, 0x700, 0, PRIVILEGED},
      {ZERO_LINE, MSR_PR, 0x700, 0, PRIVILEGED},
      {ZERO_LINE, 0, 0x700, 0, ILLEGAL},
      {UNTRANSLATED, 0, 0x700, 0, ILLEGAL},
      {QUANTIZED, MSR_FP, 0x700, 0, ILLEGAL},
  };
  for (const auto& [scrap, msr, vector, resume_offset, pending] : cases)
  {
    SCOPED_TRACE(scrap);
    s.msr = msr;
    Run(scrap);
    EXPECT_EQ(s.pc, vector);
    EXPECT_EQ(s.srr0, AddressOf(scrap) + resume_offset);
    EXPECT_EQ(s.srr1, (msr & ~MSR_ILE) | pending >> 32);
    EXPECT_EQ(s.msr, (msr & (MSR_IP | MSR_ILE)) | msr >> 16);
    EXPECT_EQ(s.pending_exception, pending);
    // The comparison before the fault has reached the block, and the update after it has not.
    EXPECT_EQ(s.cr, 0x8000'0000);
    EXPECT_EQ(s.gpr[4], 0u);
  }

  s.msr = ~u32{MSR_PR};
  s.srr0 = CALLER + 3;
  s.srr1 = 0;
  Run(RETURN);
  EXPECT_EQ(s.msr, 0x783B'0000u);
  EXPECT_EQ(s.pc, CALLER);
}

TEST_F(Conventions, ZeroingALockedLineTwiceIsAMachineCheck)
{
  ppc_set_mem_write_journal(Record, &journal);
  s.msr = MSR_EE | MSR_ME;
  s.hid2 = 0x1008'0000;
  s.gpr[4] = 0x8000'1234;
  Run(ZERO_LINE);
  EXPECT_EQ(s.pc, CALLER);
  ASSERT_EQ(journal.size(), 8u);
  EXPECT_EQ(journal.back(), Access(0x123C, 4));

  Run(ZERO_LINE);
  EXPECT_EQ(journal.size(), 16u);
  EXPECT_EQ(std::tuple(s.pc, s.srr1, s.msr, s.hid2), std::tuple(0x200, 0x20'9000, 0, 0x1088'0000));
}
// The window that a counted loop's test finds for all its rounds, from the base at the loop's head.
TEST(LoopWindow, HoldsEveryRoundThatCTRAllows)
{
  constexpr WindowLimits WINDOW{.limit = RAM_SIZE - 7, .short_run_end = 0};
  const struct
  {
    const char* name;
    bool in_window;
    bool found;
  } cases[] = {
      // The last round's highest access starts at the window's last place, and then one past it.
      {"a last round at the last place", true, IsLoopInWindow<0, 8, 12>(WINDOW, 0x8000'0000, 5461)},
      {"a last round one further", false, IsLoopInWindow<0, 8, 12>(WINDOW, 0x8000'0001, 5461)},
      {"a base that falls to the start", true, IsLoopInWindow<-4, 0, -16>(WINDOW, 0x8000'0044, 5)},
      {"a base that falls below it", false, IsLoopInWindow<-4, 0, -16>(WINDOW, 0x8000'0044, 6)},
      {"CTR 0, which counts 2^32 rounds", false, IsLoopInWindow<0, 0, 4>(WINDOW, 0x8000'0000, 0)},
      {"CTR 0 with a base that stays", true, IsLoopInWindow<0, 4, 0>(WINDOW, 0x8000'0100, 0)},
      {"a first access below RAM", false, IsLoopInWindow<-8, 0, 4>(WINDOW, 0x8000'0004, 1)},
      {"a falling base whose first round reaches past the window", false,
       IsLoopInWindow<-4, 8, -4>(WINDOW, 0x8000'0000 + RAM_SIZE - 8, 1)},
      {"rounds that would wrap round to RAM", false,
       IsLoopInWindow<0, 4, 8>(WINDOW, 0xFFFF'FFF0, 4)},
      {"a shut window", false,
       IsLoopInWindow<0, 4, 8>(WindowLimits{.limit = 0, .short_run_end = 0}, 0x8000'0100, 1)},
  };
  for (const auto& [name, in_window, found] : cases)
    EXPECT_EQ(found, in_window) << name;
}

// The window of a loop inside another, over every round of both, from the base where the inner
// loop starts in the outer loop's first round.
TEST(LoopWindow, HoldsEveryRoundOfANest)
{
  constexpr WindowLimits WINDOW{.limit = RAM_SIZE - 7, .short_run_end = 0};
  constexpr u32 LAST_OUTER_ROUND = (RAM_SIZE - 16) / 16;
  const struct
  {
    const char* name;
    bool in_window;
    bool found;
  } cases[] = {
      {"the last inner round of the last outer round at the last place", true,
       IsNestInWindow<0, 0, 16, 8>(WINDOW, 0x8000'0000, LAST_OUTER_ROUND + 1, 2)},
      {"one further", false,
       IsNestInWindow<0, 0, 16, 8>(WINDOW, 0x8000'0001, LAST_OUTER_ROUND + 1, 2)},
      {"one inner round more", false,
       IsNestInWindow<0, 0, 16, 8>(WINDOW, 0x8000'0000, LAST_OUTER_ROUND + 1, 3)},
      {"an inner loop that walks down to the start", true,
       IsNestInWindow<0, 4, 0, -8>(WINDOW, 0x8000'0010, 1, 3)},
      {"an inner loop that walks down below it", false,
       IsNestInWindow<0, 4, 0, -8>(WINDOW, 0x8000'000F, 1, 3)},
      {"an outer loop that falls to the start", true,
       IsNestInWindow<0, 8, -16, 4>(WINDOW, 0x8000'0040, 5, 3)},
      {"an outer loop that falls below it", false,
       IsNestInWindow<0, 8, -16, 4>(WINDOW, 0x8000'0040, 6, 3)},
      {"an inner count that the comparison cannot tell", false,
       IsNestInWindow<0, 4, 16, 4>(WINDOW, 0x8000'0100, 1, 0)},
      {"an inner CTR of 0, which counts 2^32 rounds", false,
       IsNestInWindow<0, 4, 16, 4>(WINDOW, 0x8000'0100, 1, RoundsOfCTR(0))},
      {"the same with an inner base that stays", true,
       IsNestInWindow<0, 4, 16, 0>(WINDOW, 0x8000'0100, 1, RoundsOfCTR(0))},
      {"outer rounds that would wrap round to RAM", false,
       IsNestInWindow<0, 4, 8, 4>(WINDOW, 0xFFFF'FFF0, 4, 1)},
  };
  for (const auto& [name, in_window, found] : cases)
    EXPECT_EQ(found, in_window) << name;
}

// Words lie apart from a loop's stores only where no round's access, as wide as the widest, may
// touch a byte of the span from the lowest word to the highest; the stores' own window holds too.
TEST(LoopWindow, ShowsWordsApartFromEveryRoundsStores)
{
  constexpr WindowLimits WINDOW{.limit = RAM_SIZE - 7, .short_run_end = 0};
  constexpr u32 BASE = 0x8000'1000;
  const struct
  {
    const char* name;
    bool apart;
    bool found;
  } cases[] = {
      {"a word just below the first store", true,
       IsLoopInWindowApart<0, 8, 16>(WINDOW, BASE, 3, SpanOfWords(BASE - 4))},
      {"a word overlapping the first store by a byte", false,
       IsLoopInWindowApart<0, 8, 16>(WINDOW, BASE, 3, SpanOfWords(BASE - 3))},
      {"a word just past the widest access of the last round", true,
       IsLoopInWindowApart<0, 8, 16>(WINDOW, BASE, 3, SpanOfWords(BASE + 48))},
      {"a word inside the last round's widest access", false,
       IsLoopInWindowApart<0, 8, 16>(WINDOW, BASE, 3, SpanOfWords(BASE + 47))},
      {"a word where a falling base's last round stores", false,
       IsLoopInWindowApart<0, 0, -16>(WINDOW, BASE, 3, SpanOfWords(BASE - 32))},
      {"a word below a falling base's last round", true,
       IsLoopInWindowApart<0, 0, -16>(WINDOW, BASE, 3, SpanOfWords(BASE - 36))},
      {"words on both sides of the stores, whose span covers them", false,
       IsLoopInWindowApart<0, 8, 16>(WINDOW, BASE, 3, SpanOfWords(BASE + 64, BASE - 4))},
      {"words below the stores, the highest last", true,
       IsLoopInWindowApart<0, 8, 16>(WINDOW, BASE, 3, SpanOfWords(BASE - 64, BASE - 4))},
      {"words whose highest overlaps the first store", false,
       IsLoopInWindowApart<0, 8, 16>(WINDOW, BASE, 3, SpanOfWords(BASE - 64, BASE - 2, BASE - 8))},
      {"stores outside the window, far from the words", false,
       IsLoopInWindowApart<0, 8, 16>(WINDOW, 0x8000'0000 + RAM_SIZE, 3, SpanOfWords(BASE))},
      {"a word where an inner loop's last round stores in the last outer round", false,
       IsNestInWindowApart<0, 0, 64, 8>(WINDOW, BASE, 3, 2, SpanOfWords(BASE + 136))},
      {"a word just past it", true,
       IsNestInWindowApart<0, 0, 64, 8>(WINDOW, BASE, 3, 2, SpanOfWords(BASE + 144))},
      {"a word where an inner loop that walks down stores", false,
       IsNestInWindowApart<0, 0, 0, -8>(WINDOW, BASE, 1, 2, SpanOfWords(BASE - 8))},
      {"a word below it", true,
       IsNestInWindowApart<0, 0, 0, -8>(WINDOW, BASE, 1, 2, SpanOfWords(BASE - 12))},
      {"an inner count that the comparison cannot tell", false,
       IsNestInWindowApart<0, 0, 64, 8>(WINDOW, BASE, 3, 0, SpanOfWords(BASE - 64))},
  };
  for (const auto& [name, apart, found] : cases)
    EXPECT_EQ(found, apart) << name;
}

// The same where a register moves the base, taken as a signed word.
TEST(LoopWindow, HoldsEveryRoundOfABaseThatARegisterMoves)
{
  constexpr WindowLimits WINDOW{.limit = RAM_SIZE - 7, .short_run_end = 0};
  const struct
  {
    const char* name;
    bool in_window;
    bool found;
  } cases[] = {
      {"a last round at the last place", true,
       IsLoopInWindowByStride<0, 8, 0>(WINDOW, 0x8000'0000, 12, 5461)},
      {"a last round one further", false,
       IsLoopInWindowByStride<0, 8, 0>(WINDOW, 0x8000'0001, 12, 5461)},
      {"a register and a constant", true,
       IsLoopInWindowByStride<0, 8, 4>(WINDOW, 0x8000'0000, 8, 5461)},
      {"a base that falls to the start", true,
       IsLoopInWindowByStride<-4, 0, 0>(WINDOW, 0x8000'0044, u32(-16), 5)},
      {"a base that falls below it", false,
       IsLoopInWindowByStride<-4, 0, 0>(WINDOW, 0x8000'0044, u32(-16), 6)},
      {"rounds that would wrap round to RAM", false,
       IsLoopInWindowByStride<0, 4, 0>(WINDOW, 0xFFFF'FFF0, 8, 4)},
      {"a stride of zero with CTR 0", true,
       IsLoopInWindowByStride<0, 4, 0>(WINDOW, 0x8000'0100, 0, 0)},
      {"a reach beyond 64 bits", false,
       IsLoopInWindowByStride<INT32_MIN, INT32_MAX, INT32_MIN>(WINDOW, 0x8000'0000, 0x8000'0000,
                                                               0)},
  };
  for (const auto& [name, in_window, found] : cases)
    EXPECT_EQ(found, in_window) << name;
}

// The rounds of a loop that a comparison closes, counted from the first value compared: 0 where the
// value would wrap round before the loop left.
TEST(LoopWindow, CountsTheRoundsThatAComparisonAllows)
{
  using enum LoopGoesOn;
  constexpr u32 TOP = 0x7FFF'FFFF;
  const struct
  {
    const char* name;
    u64 rounds;
    u64 found;
  } cases[] = {
      {"i < n from 1", 10, RoundsOfLoop<Less, true, 1>(1, 10)},
      {"i < n, left in the first round", 1, RoundsOfLoop<Less, true, 1>(10, 10)},
      {"i < n by 3, stepping past n", 5, RoundsOfLoop<Less, true, 3>(0, 10)},
      {"i < n from below zero", 16, RoundsOfLoop<Less, true, 1>(u32(-5), 10)},
      {"the same words unsigned", 1, RoundsOfLoop<Less, false, 1>(u32(-5), 10)},
      {"i <= n", 12, RoundsOfLoop<LessOrEqual, true, 1>(0, 10)},
      {"i <= n, left in the first round", 1, RoundsOfLoop<LessOrEqual, true, 1>(11, 10)},
      {"i > 0 down by 2", 6, RoundsOfLoop<Greater, true, -2>(10, 0)},
      {"i >= 0 down by 1", 12, RoundsOfLoop<GreaterOrEqual, true, -1>(10, 0)},
      {"i < n up to the top", TOP, RoundsOfLoop<Less, true, 1>(1, TOP)},
      {"i <= the top never leaves", 0, RoundsOfLoop<LessOrEqual, true, 1>(0, TOP)},
      {"i < n by 2 wraps past the top", 0, RoundsOfLoop<Less, true, 2>(TOP - 3, TOP)},
      {"unsigned i >= 0 never leaves", 0, RoundsOfLoop<GreaterOrEqual, false, -1>(10, 0)},
      {"every signed word", u64(1) << 32, RoundsOfLoop<Less, true, 1>(0x8000'0000, TOP)},
      {"p != end by 4", 4, RoundsOfLoop<NotEqual, false, 4>(0x8000'0100, 0x8000'010C)},
      {"p != end by 4, at the end", 1, RoundsOfLoop<NotEqual, false, 4>(0x100, 0x100)},
      {"p != end by 4, stepping over it", 0, RoundsOfLoop<NotEqual, false, 4>(0x100, 0x10E)},
      {"p != end down by 8", 3, RoundsOfLoop<NotEqual, false, -8>(0x110, 0x100)},
      {"p != end by 4 round the top", 3, RoundsOfLoop<NotEqual, false, 4>(0xFFFF'FFFC, 4)},
      {"p != end by 20", 3, RoundsOfLoop<NotEqual, false, 20>(0x100, 0x128)},
      {"p != end by 20, stepping over it", 0, RoundsOfLoop<NotEqual, false, 20>(0x100, 0x12C)},
      {"p != end down by 12", 5, RoundsOfLoop<NotEqual, false, -12>(0x130, 0x100)},
      {"p != end by 12 round the top", 3, RoundsOfLoop<NotEqual, false, 12>(0xFFFF'FFF4, 0xC)},
      {"i != n by 1, all of them", u64(1) << 32, RoundsOfLoop<NotEqual, true, 1>(1, 0)},
      {"i < n by a register", 5, RoundsOfLoopByStride<Less, false>(0, 10, 3)},
      {"i > n down by a register", 4, RoundsOfLoopByStride<Greater, true>(10, 4, u32(-2))},
      {"i < n by a register that falls", 0, RoundsOfLoopByStride<Less, false>(0, 10, u32(-1))},
      {"i < n by a register of zero", 0, RoundsOfLoopByStride<Less, true>(0, 10, 0)},
      {"p != end by a register", 4, RoundsOfLoopByStride<NotEqual, false>(0x100, 0x13C, 20)},
      {"p != end by a register of zero", 0, RoundsOfLoopByStride<NotEqual, false>(0x100, 0x100, 0)},
  };
  for (const auto& [name, rounds, found] : cases)
    EXPECT_EQ(found, rounds) << name;
}

// A field that a comparison gives becomes a right operand that a register orders against as the
// field says, where one exists.
TEST(HeldFields, AFieldBecomesAnOperandAgainstARegisterWhereOneOrdersSo)
{
  constexpr u32 LT = 0x8, GT = 0x4, EQ = 0x2;
  const struct
  {
    const char* name;
    u32 field;
    u32 left;
    bool is_signed;
    bool is_taken;
  } cases[] = {
      {"less", LT, 7, true, true},
      {"greater", GT, 7, false, true},
      {"equal", EQ, 0xFFFF'FFFF, false, true},
      {"less than the greatest signed", LT, 0x7FFF'FFFF, true, false},
      {"greater than the least signed", GT, 0x8000'0000, true, false},
      {"less than the greatest unsigned", LT, 0xFFFF'FFFF, false, false},
      {"greater than the least unsigned", GT, 0, false, false},
      {"less than the greatest unsigned, signed", LT, 0xFFFF'FFFF, true, true},
      {"no bit", 0x0, 7, true, false},
  };
  for (const auto& [name, field, left, is_signed, is_taken] : cases)
  {
    const u32 cr = (0x5555'5555 & ~0xF0u) | field << 4;
    u32 right = 0;
    const bool taken = is_signed ? TakeFieldAgainst<s32>(cr, 0, 6, s32(left), right)
                                 : TakeFieldAgainst<u32>(cr, 0, 6, left, right);
    ASSERT_EQ(taken, is_taken) << name;
    if (!is_taken)
      continue;
    const u32 made =
        is_signed ? FieldOf<s32>(s32(left), s32(right), 0) : FieldOf<u32>(left, right, 0);
    EXPECT_EQ(made, field) << name;
  }
}

// A field that one of LT, GT and EQ makes, with SO as XER has it, becomes operands that both
// comparisons order as the field says; any other field, the field building would not give back.
TEST(HeldFields, AFieldBecomesOperandsOnlyWhereAComparisonGivesIt)
{
  const struct
  {
    const char* name;
    u32 field;
    u32 xer;
    bool is_taken;
  } cases[] = {
      {"less", 0x8, 0, true},
      {"greater", 0x4, 0, true},
      {"equal", 0x2, 0, true},
      {"equal with SO, as XER has it", 0x3, XER_SO, true},
      {"no bit", 0x0, 0, false},
      {"less and equal", 0xA, 0, false},
      {"SO that XER lacks", 0x9, 0, false},
      {"SO lacking that XER has", 0x8, XER_SO, false},
  };
  for (const auto& [name, field, xer, is_taken] : cases)
  {
    for (u32 index = 0; index < 8; ++index)
    {
      const u32 shift = 28 - 4 * index;
      const u32 cr = (0x5555'5555 & ~(0xFu << shift)) | field << shift;
      u32 left = 0;
      u32 right = 0;
      ASSERT_EQ(TakeField(cr, xer, index, left, right), is_taken) << name << ", field " << index;
      if (!is_taken)
        continue;
      EXPECT_EQ(FieldOf<s32>(left, right, xer), field) << name;
      EXPECT_EQ(FieldOf<u32>(left, right, xer), field) << name;
    }
  }
}

TEST(SingleConversions, KeepDenormalsAndSignallingNaNs)
{
  EXPECT_EQ(ppc_single_to_double(0x0000'0001), 0x36A0'0000'0000'0000u);
  EXPECT_EQ(ppc_single_to_double(0x7F80'0001), 0x7FF0'0000'2000'0000u);
  EXPECT_EQ(ppc_double_to_single(0x3800'0000'0000'0000), 0x0040'0000u);
}

TEST_F(Conventions, QuantizedTransfersScaleClampAndCheck)
{
  constexpr u32 AT = CACHED_MEM1_BASE + 0x100;
  constexpr u32 PC = 0x8000'3000;
  constexpr u32 LSQE = 0x8000'0000;
  const auto load_gqr = [](u32 type, u32 scale) { return (scale << 8 | type) << 16; };
  const auto store_gqr = [](u32 type, u32 scale) { return scale << 8 | type; };
  s.hid2 = LSQE;
  s.msr = MSR_FP;
  UpdateRamWindow(s);

  // Loads: the word in memory, the GQR, and the pair that results.
  const struct
  {
    u32 word, gqr;
    bool w;
    double ps0, ps1;
  } loads[] = {
      {0xFF00'0000, load_gqr(4, 1), false, 127.5, 0.0},
      {0xFF00'0000, load_gqr(4, 0x3F), false, 510.0, 0.0},
      {0x3F80'0000, load_gqr(0, 0), true, 1.0, 1.0},
      {0x4000'0000, load_gqr(0, 0), true, 2.0, 1.0},
  };
  for (const auto& [word, gqr, w, ps0, ps1] : loads)
  {
    Common::WriteBigEndian<u32>(&mem1[AT - CACHED_MEM1_BASE], word);
    s.gqr[1] = gqr;
    ASSERT_TRUE(ppc_psq_l(s, 3, AT, w, 1, false, PC));
    EXPECT_EQ(std::pair(AsDouble(s.ps0[3]), AsDouble(s.ps1[3])), std::pair(ps0, ps1)) << word;
  }

  // A reserved type reads nothing, even from the hardware.
  s.gqr[1] = load_gqr(2, 0);
  ASSERT_TRUE(ppc_psq_l(s, 3, 0xCC00'0000, false, 1, false, PC));
  EXPECT_EQ(std::pair(s.ps0[3], s.ps1[3]), std::pair(BitsOf(0.0), BitsOf(0.0)));
  EXPECT_TRUE(host_accesses.empty());

  // Stores: the value, the GQR, and the first byte or word that reaches memory.
  const struct
  {
    u64 value;
    u32 gqr, stored;
  } stores[] = {
      {BitsOf(200.0), store_gqr(6, 0), 0x7F},
      {BitsOf(-200.0), store_gqr(6, 0), 0x80},
      {0x7FF8'0000'0000'0000, store_gqr(6, 0), 0x00},
      {BitsOf(-3.0), store_gqr(4, 0), 0x00},
      {BitsOf(300.0), store_gqr(4, 0), 0xFF},
      {BitsOf(1.5), store_gqr(4, 2), 6},
      {0x3800'0000'0000'0000, store_gqr(0, 0), 0x0000'0000},
      {0xB800'0000'0000'0000, store_gqr(0, 0), 0x8000'0000},
  };
  for (const auto& [value, gqr, stored] : stores)
  {
    std::fill_n(&mem1[AT - CACHED_MEM1_BASE], 8, 0x55);
    s.ps0[3] = s.ps1[3] = value;
    s.gqr[1] = gqr;
    ASSERT_TRUE(ppc_psq_st(s, 3, AT, true, 1, false, PC));
    const u8* const memory = &mem1[AT - CACHED_MEM1_BASE];
    EXPECT_EQ((gqr & 7) == 0 ? Common::ReadBigEndian<u32>(memory) : memory[0], stored)
        << std::hex << value;
  }

  // Without HID2.LSQE the non-indexed forms are illegal.
  s.hid2 = 0;
  s.ps0[3] = s.ps1[3] = u64{0x1234'5678'9ABC'DEF0};
  EXPECT_FALSE(ppc_psq_l(s, 3, AT, false, 1, false, PC));
  EXPECT_EQ(std::tuple(s.pc, s.srr0, s.ps0[3], s.ps1[3]),
            std::tuple(0x700u, PC, u64{0x1234'5678'9ABC'DEF0}, u64{0x1234'5678'9ABC'DEF0}));
  EXPECT_EQ(s.pending_exception, 0x0008'0000'0000'0001u);
}

// A kernel's quantized loads and stores take plain singles inline, in their run of accesses, and
// any other quantization through the routines, which must leave what they leave one by one: a
// signalling NaN and a denormal kept by the loads, the denormal flushed by the store.
TEST_F(Conventions, AKernelsQuantizedTransfersLeaveWhatTheRoutinesLeave)
{
  constexpr u32 ROUNDS = 3;
  constexpr u32 RECORD = 32;
  constexpr u32 PC = 0x8000'3000;
  const auto gqr = [](u32 type, u32 scale) {
    return (scale << 8 | type) << 16 | scale << 8 | type;
  };
  const u32 words[] = {0x3FC0'0000, 0x7F80'0001, 0x0000'0001,
                       0xC040'0000, 0x4080'0000, 0xFF00'0000};
  s.hid2 = 0x8000'0000;
  s.msr = MSR_FP;
  for (const u32 quantization : {gqr(0, 0), gqr(4, 2), gqr(7, 0x3F)})
  {
    std::ranges::fill(mem1, 0);
    for (u32 at = 0; at < ROUNDS * RECORD / 4; ++at)
      Common::WriteBigEndian<u32>(&mem1[4 * at], words[at % std::size(words)]);
    s.gqr[1] = quantization;
    s.gpr[4] = CACHED_MEM1_BASE;
    s.ctr = ROUNDS;
    s.fpscr = 0;
    CPUState expected = s;
    std::vector<u8> expected_mem1 = mem1;
    expected.mem1_base = expected_mem1.data();
    for (u32 round = 0; round < ROUNDS; ++round)
    {
      const u32 base = expected.gpr[4];
      ASSERT_TRUE(ppc_psq_l(expected, 1, base, false, 1, false, PC));
      ASSERT_TRUE(ppc_psq_l(expected, 2, base + 8, true, 1, false, PC));
      ppc_ps_mul(expected, 3, 1, 2);
      ASSERT_TRUE(ppc_psq_st(expected, 3, base + 16, false, 1, false, PC));
      ASSERT_TRUE(ppc_psq_st(expected, 2, base + 24, true, 1, false, PC));
      expected.gpr[4] += RECORD;
    }
    Run(QUANTIZED_LOOP);
    EXPECT_EQ(s.pc, CALLER) << quantization;
    for (const int index : {1, 2, 3})
    {
      EXPECT_EQ(s.ps0[index], expected.ps0[index]) << index << ' ' << quantization;
      EXPECT_EQ(s.ps1[index], expected.ps1[index]) << index << ' ' << quantization;
    }
    EXPECT_EQ(s.fpscr, expected.fpscr) << quantization;
    EXPECT_EQ(s.gpr[4], expected.gpr[4]);
    EXPECT_TRUE(std::ranges::equal(mem1, expected_mem1)) << quantization;
  }
  // Without HID2.LSQE the first load is illegal, and the kernel leaves with its target as it was.
  s.hid2 = 0;
  s.gpr[4] = CACHED_MEM1_BASE;
  s.ctr = ROUNDS;
  SetBoth(s, 1, BitsOf(5.0));
  Run(QUANTIZED_LOOP);
  EXPECT_EQ(std::tuple(s.pc, s.srr0, s.ps0[1], s.ps1[1]),
            std::tuple(0x700u, AddressOf(QUANTIZED_LOOP), BitsOf(5.0), BitsOf(5.0)));
  EXPECT_EQ(s.pending_exception, 0x0008'0000'0000'0001u);
  EXPECT_EQ(s.ctr, ROUNDS);
  s.hid2 = 0x8000'0000;
  s.msr = MSR_FP;
}

// A store of a register that holds a single stores the single's bits as they came, a signalling
// NaN, a NaN's payload and a denormal among them, and the bits of a single sum as its routine
// leaves it.
TEST_F(Conventions, AStoreOfASingleStoresItsBitsAsTheyCame)
{
  constexpr u32 WORDS[] = {0x7F80'0001, 0x7FC0'1234, 0x0000'0001, 0x8000'0000,
                           0x7F80'0000, 0x3F80'0000, 0x807F'FFFF};
  s.msr = MSR_FP;
  for (const u32 first : WORDS)
  {
    for (const u32 second : {0x3F80'0000u, 0x0000'0001u, 0x7F80'0001u, 0xFF80'0000u})
    {
      std::ranges::fill(mem1, 0);
      Common::WriteBigEndian<u32>(&mem1[0], first);
      Common::WriteBigEndian<u32>(&mem1[8], second);
      s.gpr[4] = CACHED_MEM1_BASE;
      s.fpscr = 0;
      CPUState expected = s;
      SetBoth(expected, 1, ppc_single_to_double(first));
      SetBoth(expected, 2, ppc_single_to_double(second));
      ppc_fadds(expected, 1, 1, 2);
      Run(SINGLE_STORES);
      EXPECT_EQ(Common::ReadBigEndian<u32>(&mem1[4]), first) << std::hex << first;
      EXPECT_EQ(Common::ReadBigEndian<u32>(&mem1[12]), ppc_double_to_single(expected.ps0[1]))
          << std::hex << first << ' ' << second;
      EXPECT_EQ(s.fpscr, expected.fpscr) << std::hex << first << ' ' << second;
    }
  }
}

// Where an enabled invalid operation or division by zero keeps a single's target, a double that is
// no single, a store of it narrows that double as the store does.
TEST_F(Conventions, AStoreOfAKeptTargetNarrowsTheDoubleItHolds)
{
  constexpr u32 RECORDS = 0x300;
  constexpr u32 ROUNDS = 2;
  const auto word = [&](u32 address) {
    return Common::ReadBigEndian<u32>(&mem1[address & 0xFFFF]);
  };
  const auto routines = [&](CPUState& e) {
    const u32 at = e.gpr[5];
    SetBoth(e, 1, ppc_single_to_double(word(at)));
    SetBoth(e, 2, ppc_single_to_double(word(at + 4)));
    ppc_fadds(e, 3, 1, 2);
    ppc_fdivs(e, 4, 1, 2);
    ppc_fadd(e, 5, 3, 4);
    Common::WriteBigEndian<u32>(&mem1[(at + 8) & 0xFFFF], ppc_double_to_single(e.ps0[3]));
    Common::WriteBigEndian<u32>(&mem1[(at + 12) & 0xFFFF], ppc_double_to_single(e.ps0[4]));
    Common::WriteBigEndian<u64>(&mem1[(at + 16) & 0xFFFF], e.ps0[5]);
    e.gpr[5] += 24;
    e.gpr[7] += 6;
  };
  // Infinities of opposite signs, a zero divisor, zeros and ordinary singles.
  const std::pair<u32, u32> operands[] = {{0x7F80'0000, 0xFF80'0000},
                                          {0x3F80'0000, 0x0000'0000},
                                          {0x0000'0000, 0x8000'0000},
                                          {0x4000'0000, 0x4040'0000}};
  const u64 kept[] = {BitsOf(0.1), BitsOf(-1.0 / 3), BitsOf(1e300), BitsOf(0x1.23456789p-140),
                      BitsOf(-2.5)};
  for (const u32 mode : {0u, 1u, 2u, 3u})
  {
    for (const auto& [first, second] : operands)
    {
      for (const u64 target : kept)
      {
        std::ranges::fill(mem1, 0);
        for (u32 round = 0; round < ROUNDS; ++round)
        {
          Common::WriteBigEndian<u32>(&mem1[RECORDS + 24 * round], first);
          Common::WriteBigEndian<u32>(&mem1[RECORDS + 24 * round + 4], second);
        }
        const std::vector<u8> start_memory = mem1;
        CPUState start = s;
        start.msr = MSR_FP;
        start.fpscr = FPSCR_VE | FPSCR_ZE | mode;
        start.gpr[5] = CACHED_MEM1_BASE + RECORDS;
        start.cycles = 10000;
        SetPair(start, 3, target, target);
        SetPair(start, 4, target, target);
        CPUState expected = start;
        SetMxcsrRoundingMode(mode, false);
        for (u32 round = 0; round < ROUNDS; ++round)
          routines(expected);
        LoadDefaultMxcsr();
        const std::vector<u8> expected_memory = mem1;
        s = start;
        s.ctr = ROUNDS;
        mem1 = start_memory;
        UpdateRamWindow(s);
        SetMxcsrRoundingMode(mode, false);
        Run(KEPT_STORE);
        LoadDefaultMxcsr();
        const std::string what =
            fmt::format("{:#x} and {:#x} into {:#x} in mode {}", first, second, target, mode);
        EXPECT_EQ(s.pc, CALLER) << what;
        EXPECT_EQ(mem1, expected_memory) << what;
        EXPECT_EQ(s.fpscr, expected.fpscr) << what;
        for (u32 index = 1; index < 6; ++index)
        {
          EXPECT_EQ(s.ps0[index], expected.ps0[index]) << what << ", f" << index;
          EXPECT_EQ(s.ps1[index], expected.ps1[index]) << what << ", f" << index;
        }
      }
    }
  }
}

// A round's plain way holds f3 as its word alone; once the round has enabled invalid operations,
// the next one's double sum writes f3 and its single sum may keep that double, which the store
// after it must narrow, not the word of the round before.
TEST_F(Conventions, AKeptTargetIsNotTakenForTheWordOfAnEarlierRound)
{
  constexpr u32 RECORDS = 0x300;
  const auto word = [&](u32 address) {
    return Common::ReadBigEndian<u32>(&mem1[address & 0xFFFF]);
  };
  const auto routines = [&](CPUState& e) {
    const u32 at = e.gpr[5];
    SetBoth(e, 1, ppc_single_to_double(word(at)));
    SetBoth(e, 2, ppc_single_to_double(word(at + 4)));
    ppc_fadd(e, 3, 5, 6);
    ppc_fadds(e, 3, 1, 2);
    Common::WriteBigEndian<u32>(&mem1[(at + 8) & 0xFFFF], ppc_double_to_single(e.ps0[3]));
    e.fpscr |= FPSCR_VE;
    module_sync_fpscr(&e);
    e.gpr[5] += 16;
    e.gpr[7] += 6;
  };
  // The first round's operands are ordinary; the second's make an invalid operation.
  const std::pair<u32, u32> invalid[] = {{0x7F80'0000, 0xFF80'0000}, {0x7F80'0001, 0x3F80'0000}};
  const u64 doubles[] = {BitsOf(0.1), BitsOf(-1.0 / 3), BitsOf(1e300), BitsOf(0x1.23456789p-140)};
  for (const u32 mode : {0u, 1u, 2u, 3u})
  {
    for (const auto& [first, second] : invalid)
    {
      for (const u64 sum : doubles)
      {
        std::ranges::fill(mem1, 0);
        Common::WriteBigEndian<u32>(&mem1[RECORDS], 0x3F80'0000);
        Common::WriteBigEndian<u32>(&mem1[RECORDS + 4], 0x4000'0000);
        Common::WriteBigEndian<u32>(&mem1[RECORDS + 16], first);
        Common::WriteBigEndian<u32>(&mem1[RECORDS + 20], second);
        const std::vector<u8> start_memory = mem1;
        CPUState start = s;
        start.msr = MSR_FP;
        start.fpscr = mode;
        start.gpr[5] = CACHED_MEM1_BASE + RECORDS;
        start.cycles = 10000;
        SetPair(start, 5, sum, sum);
        SetPair(start, 6, 0, 0);
        CPUState expected = start;
        SetMxcsrRoundingMode(mode, false);
        for (u32 round = 0; round < 2; ++round)
          routines(expected);
        LoadDefaultMxcsr();
        const std::vector<u8> expected_memory = mem1;
        s = start;
        s.ctr = 2;
        mem1 = start_memory;
        UpdateRamWindow(s);
        SetMxcsrRoundingMode(mode, false);
        Run(KEPT_STALE);
        LoadDefaultMxcsr();
        const std::string what =
            fmt::format("{:#x} and {:#x} after {:#x} in mode {}", first, second, sum, mode);
        EXPECT_EQ(s.pc, CALLER) << what;
        EXPECT_EQ(mem1, expected_memory) << what;
        EXPECT_EQ(s.fpscr, expected.fpscr) << what;
        EXPECT_EQ(s.ps0[3], expected.ps0[3]) << what;
        EXPECT_EQ(s.ps1[3], expected.ps1[3]) << what;
      }
    }
  }
}

// Each single operation of the round is a run of its own, whose plain way takes the singles that it
// reads as their words; mffs between them sees the FPSCR that each has left. The rounds take
// an unusual pair, an ordinary one and the unusual one again, so that the plain way's words meet
// the exact way's registers, into targets that hold doubles, with the exceptions enabled or not.
TEST_F(Conventions, ASingleOperationAloneIsExactAsARun)
{
  constexpr u32 RECORDS = 0x300;
  constexpr u32 ROUNDS = 3;
  const auto word = [&](u32 address) {
    return Common::ReadBigEndian<u32>(&mem1[address & 0xFFFF]);
  };
  const auto routines = [&](CPUState& e) {
    const u32 at = e.gpr[5];
    SetBoth(e, 1, ppc_single_to_double(word(at)));
    SetBoth(e, 2, ppc_single_to_double(word(at + 4)));
    ppc_fdivs(e, 3, 1, 2);
    e.ps0[7] = WORD_IN_FPR | e.fpscr;
    ppc_fsubs(e, 2, 2, 1);
    e.ps0[8] = WORD_IN_FPR | e.fpscr;
    ppc_fmuls(e, 4, 2, 1);
    Common::WriteBigEndian<u32>(&mem1[(at + 8) & 0xFFFF], ppc_double_to_single(e.ps0[3]));
    Common::WriteBigEndian<u32>(&mem1[(at + 12) & 0xFFFF], ppc_double_to_single(e.ps0[4]));
    Common::WriteBigEndian<u64>(&mem1[(at + 16) & 0xFFFF], e.ps0[7]);
    Common::WriteBigEndian<u64>(&mem1[(at + 24) & 0xFFFF], e.ps0[8]);
    e.gpr[5] += 32;
    e.gpr[7] += 6;
  };
  // Invalid quotients, a zero divisor, a signalling NaN, an overflow, a denormal quotient and a
  // denormal dividend.
  const std::pair<u32, u32> unusual[] = {{0x7F80'0000, 0xFF80'0000}, {0x0000'0000, 0x8000'0000},
                                         {0x3F80'0000, 0x0000'0000}, {0x7F80'0001, 0x3F80'0000},
                                         {0x7F7F'FFFF, 0x3E80'0000}, {0x0080'0000, 0x4B00'0000},
                                         {0x0000'0003, 0x3FC0'0000}};
  const std::pair<u32, u32> ordinary = {0x4000'0000, 0x4040'0000};
  for (const u32 enabled : {0u, FPSCR_VE | FPSCR_ZE})
  {
    for (const u32 mode : {0u, 1u, 2u, 3u})
    {
      for (const auto& [first, second] : unusual)
      {
        TwoWordsARound(
            LONE_SINGLES, RECORDS, ROUNDS, {first, second}, ordinary, enabled | mode, routines, 9,
            fmt::format("{:#x} and {:#x} in mode {}, enabled {:#x}", first, second, mode, enabled));
      }
    }
  }
}

// The kernel converts the loaded singles from their words, and widens them only on the way to the
// routine: NaNs, infinities, values out of range, halves, negative zeros and denormals, the first
// inexact result with XX still clear, in every rounding mode, with invalid operations enabled or
// not.
TEST_F(Conventions, AConversionOfASingleHeldAsItsWordIsTheInstructions)
{
  constexpr u32 RECORDS = 0x300;
  constexpr u32 ROUNDS = 3;
  const auto word = [&](u32 address) {
    return Common::ReadBigEndian<u32>(&mem1[address & 0xFFFF]);
  };
  const auto routines = [&](CPUState& e) {
    const u32 at = e.gpr[5];
    SetBoth(e, 1, ppc_single_to_double(word(at)));
    SetBoth(e, 2, ppc_single_to_double(word(at + 4)));
    ppc_fctiw(e, 3, 1, true);
    ppc_fctiw(e, 4, 2, false);
    ppc_fctiw(e, 2, 2, true);
    Common::WriteBigEndian<u64>(&mem1[(at + 8) & 0xFFFF], e.ps0[3]);
    Common::WriteBigEndian<u64>(&mem1[(at + 16) & 0xFFFF], e.ps0[4]);
    Common::WriteBigEndian<u64>(&mem1[(at + 24) & 0xFFFF], e.ps0[2]);
    e.gpr[5] += 32;
    e.gpr[7] += 6;
  };
  const u32 singles[] = {0x7FC0'0000, 0x7F80'0001, 0x7F80'0000, 0xFF80'0000,
                         0x4F00'0000, 0xCF00'0000, 0x4020'0000, 0xBF00'0000,
                         0x8000'0000, 0x0000'0001, 0x3FC0'0000, 0xC2F6'E979};
  const std::pair<u32, u32> ordinary = {0x4040'0000, 0x4120'0000};
  for (const u32 enabled : {0u, u32{FPSCR_VE}})
  {
    for (const u32 mode : {0u, 1u, 2u, 3u})
    {
      for (size_t at = 0; at < std::size(singles); ++at)
      {
        const u32 first = singles[at];
        const u32 second = singles[(at + 5) % std::size(singles)];
        TwoWordsARound(
            WORD_CONVERSIONS, RECORDS, ROUNDS, {first, second}, ordinary, enabled | mode, routines,
            5,
            fmt::format("{:#x} and {:#x} in mode {}, enabled {:#x}", first, second, mode, enabled));
      }
    }
  }
}

TEST(FpscrSummary, FollowsTheExceptionBitsAndTheirEnables)
{
  const std::pair<u32, u32> cases[] = {
      {FPSCR_VXSNAN | FPSCR_VE, FPSCR_VXSNAN | FPSCR_VE | FPSCR_VX | FPSCR_FEX},
      {FPSCR_VXSQRT, FPSCR_VXSQRT | FPSCR_VX},
      {FPSCR_VX | FPSCR_FEX | FPSCR_VE, FPSCR_VE},
      {FPSCR_VX | FPSCR_OX | FPSCR_OE | FPSCR_FX, FPSCR_OX | FPSCR_OE | FPSCR_FX | FPSCR_FEX},
      {FPSCR_XX | FPSCR_ZE | FPSCR_FEX, FPSCR_XX | FPSCR_ZE},
  };
  for (const auto& [before, after] : cases)
  {
    CPUState s{.fpscr = before};
    module_sync_fpscr(&s);
    EXPECT_EQ(s.fpscr, after) << std::hex << before;
  }
}
}  // namespace

// A kernel whose ways back go to a place past its head as well as to the head is tested once for
// the rounds that the budget allows. Where the test fails it reads each word itself, and where the
// budget runs out it stops at either place and resumes there.
TEST_F(Conventions, AKernelGoingBackToAPlacePastItsHeadTestsTheRoundsThatTheBudgetAllowsOnce)
{
  const struct
  {
    const char* name;
    u32 base;
    u32 rounds;
    s64 cycles;
    // Where the dispatches stop before the last, from the head.
    std::set<u32> stops;
  } cases[] = {
      {"in RAM", 0x8000'1000, 9, 0, {}},
      {"the last words past the end of RAM", CACHED_MEM1_BASE + RAM_SIZE - 0x10, 7, 0, {}},
      {"more rounds than the budget allows", 0x8000'2000, 300, 0, {0}},
      {"a budget spent on a way back to the place", 0x8000'3000, 9, -4096 + 30, {4}},
      {"a budget spent on the way back to the head", 0x8000'3000, 9, -4096 + 75, {0}},
  };
  for (u32 offset = 0; offset < RAM_SIZE; offset += 4)
    Common::WriteBigEndian<u32>(&mem1[offset], offset * 7 + 1);
  // The host answers with the address of the load.
  const u32 load = AddressOf(WAYS_BACK) + 4;

  for (const auto& [name, base, rounds, cycles, stops] : cases)
  {
    SCOPED_TRACE(name);
    host_accesses.clear();
    u32 sum = 1;
    u32 address = base;
    std::vector<Access> expected_host;
    for (u32 round = 1;; ++round)
    {
      address += 4;
      u32 word = load;
      if (address - CACHED_MEM1_BASE < RAM_SIZE)
        word = Common::ReadBigEndian<u32>(&mem1[address - CACHED_MEM1_BASE]);
      else
        expected_host.emplace_back(address, 4);
      sum += round <= 4 ? word : 2 * word;
      if (round > 4 && round >= rounds)
        break;
      sum += round > 4 ? 1 : 0;
    }

    s.gpr[3] = 0;
    s.gpr[4] = base;
    s.gpr[7] = rounds;
    s.gpr[8] = 0;
    s.gpr[9] = 0;
    s.cr = 0;
    s.cycles = cycles;
    Run(WAYS_BACK);
    std::set<u32> stopped_at;
    while (s.pc != CALLER)
    {
      stopped_at.insert(s.pc - AddressOf(WAYS_BACK));
      ASSERT_LT(stopped_at.size(), 3u);
      s.cycles = 0;
      UpdateRamWindow(s);
      ASSERT_TRUE(MODULE_RECORD.dispatch(&s, s.pc));
    }
    EXPECT_EQ(s.gpr[3], sum);
    EXPECT_EQ(s.gpr[4], address);
    EXPECT_EQ(s.gpr[8], std::max(rounds, 5u));
    EXPECT_EQ(s.gpr[9], 6 * std::max(rounds, 5u));
    EXPECT_EQ(host_accesses, expected_host);
    EXPECT_EQ(stopped_at, stops);
  }
}

// A run that leaves its result's class to the run straight after it leaves the FPSCR as the
// instructions do, in every rounding mode, with the exceptions enabled and in the non-IEEE mode, on
// any single that the record holds.
TEST_F(Conventions, TwoRunsOneAfterTheOtherLeaveWhatTheInstructionsLeave)
{
  constexpr u32 RECORDS = 0x200, ROUNDS = 3;
  const auto routines = [&](CPUState& e) {
    const auto word = [&](u32 at) {
      return ppc_single_to_double(Common::ReadBigEndian<u32>(&mem1[(e.gpr[4] + at) & 0xFFFF]));
    };
    SetBoth(e, 1, word(0));
    SetBoth(e, 2, word(4));
    ppc_fadds(e, 3, 1, 2);
    ppc_fmuls(e, 4, 3, 2);
    SetBoth(e, 2, word(8));
    ppc_fmuls(e, 5, 4, 2);
    ppc_fadds(e, 6, 5, 1);
    Common::WriteBigEndian<u32>(&mem1[(e.gpr[4] + 12) & 0xFFFF], ppc_double_to_single(e.ps0[6]));
    e.gpr[4] += 16;
    e.gpr[7] += 8;
    --e.ctr;
  };
  const u32 singles[] = {0x7FC0'0001, 0x7F80'0001, 0x0000'0001, 0x7F80'0000, 0x0000'0000,
                         0x8000'0000, 0x3F80'0000, 0xC050'0000, 0x3DCC'CCCD, 0x7F7F'FFFF};
  std::mt19937 random{13};
  for (int trial = 0; trial < 400; ++trial)
  {
    const u32 fpscr = (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE : 0u) |
                      (random() % 3 ? 0u : u32{FPSCR_NI}) | (random() % 4);
    std::fill(mem1.begin(), mem1.end(), 0);
    // Most records hold ordinary singles, so that most rounds take both runs' plain ways.
    for (u32 at = 0; at < 4 * ROUNDS; ++at)
    {
      const u32 single = random() % 3 ? singles[6 + random() % 4] : singles[random() % 10];
      Common::WriteBigEndian<u32>(&mem1[RECORDS + 4 * at], single);
    }
    CPUState start = FloatStart(fpscr);
    start.gpr[4] = CACHED_MEM1_BASE + RECORDS;
    start.ctr = ROUNDS;
    for (u32 index = 1; index < 7; ++index)
      SetPair(start, index, AnyDouble(random), AnyDouble(random));

    const Outcome outcome = RoutinesOutcome(start, ROUNDS, routines);
    const std::string what = fmt::format("trial {} in mode {:x}", trial, fpscr);
    ExpectLoopLeaves(RUNS_IN_TURN, start, outcome, 7, what);
    EXPECT_THAT((std::array{s.gpr[4], s.gpr[7], s.ctr}),
                ElementsAre(outcome.state.gpr[4], outcome.state.gpr[7], outcome.state.ctr))
        << what;
  }
}

// A loop whose rounds note their class only where they leave shows the FPSCR as the rounds that
// it has run leave it, wherever the budget runs out: at its branch back, or past its last round.
TEST_F(Conventions, ALoopLeftWhereItsBudgetRunsOutShowsTheClassOfItsLastRound)
{
  constexpr u32 DOUBLES = 0x200, ROUNDS = 12;
  const auto round = [&](CPUState& e) {
    e.gpr[4] += 8;
    e.gpr[5] += 8;
    e.ps0[2] = Common::ReadBigEndian<u64>(&mem1[e.gpr[4] & 0xFFFF]);
    e.ps0[3] = Common::ReadBigEndian<u64>(&mem1[e.gpr[5] & 0xFFFF]);
    ppc_fsub(e, 4, 2, 3);
    ppc_fmul(e, 4, 4, 4);
    ppc_fadd(e, 1, 1, 4);
    e.gpr[7] += 8;
  };
  std::mt19937 random{14};
  for (int trial = 0; trial < 400; ++trial)
  {
    const u32 fpscr = (random() % 4 == 0 ? FPSCR_VE | FPSCR_ZE : 0u) | (random() % 4);
    std::fill(mem1.begin(), mem1.end(), 0);
    // Most doubles are ordinary, so that most rounds take the plain way.
    for (u32 at = 1; at <= 2 * ROUNDS + 2; ++at)
    {
      const u64 value =
          random() % 4 ? BitsOf(double(random() % 2001) / 1000 - 1) : AnyDouble(random);
      Common::WriteBigEndian<u64>(&mem1[DOUBLES + 8 * at], value);
    }
    CPUState start = FloatStart(fpscr);
    start.gpr[4] = CACHED_MEM1_BASE + DOUBLES;
    start.gpr[5] = CACHED_MEM1_BASE + DOUBLES + 8 * ROUNDS;
    start.gpr[6] = start.gpr[4] + 8 * ROUNDS;
    // A budget of up to 300 cycles, which runs out on the way as often as not.
    start.cycles = s32(random() % 300) - s32(BUDGET_BIAS);
    SetPair(start, 1, BitsOf(0.25), BitsOf(-2.0));

    s = start;
    SetMxcsrRoundingMode(fpscr & FPSCR_RN, false);
    Run(SUMMED_SQUARES);
    LoadDefaultMxcsr();
    const u32 rounds = (s.gpr[4] - start.gpr[4]) / 8;
    CPUState expected = start;
    SetMxcsrRoundingMode(fpscr & FPSCR_RN, false);
    for (u32 done = 0; done < rounds; ++done)
      round(expected);
    LoadDefaultMxcsr();
    const std::string what =
        fmt::format("trial {} in mode {:x}, {} rounds of {}", trial, fpscr, rounds, ROUNDS);
    EXPECT_EQ(s.pc, rounds == ROUNDS ? CALLER : AddressOf(SUMMED_SQUARES)) << what;
    EXPECT_EQ(s.fpscr, expected.fpscr) << what;
    EXPECT_THAT((std::array{s.gpr[4], s.gpr[5], s.gpr[7]}),
                ElementsAre(expected.gpr[4], expected.gpr[5], expected.gpr[7]))
        << what;
    for (u32 index = 1; index < 5; ++index)
    {
      EXPECT_EQ(s.ps0[index], expected.ps0[index]) << what << ", f" << index;
      EXPECT_EQ(s.ps1[index], expected.ps1[index]) << what << ", f" << index;
    }
  }
}
