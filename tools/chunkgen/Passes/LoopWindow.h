// The accesses of a counted loop, a kernel, a loop of a chunk or a nest of loops inside a kernel,
// that one test before its first round keeps in the RAM window for every round.
//
// The loop is a round of instructions with no branch inside but forward ones, closed by a branch
// that counts CTR down, so that CTR at the head bounds the number of its rounds, or by one that
// tests a comparison of a register that moves by a constant each round with a bound that the round
// does not change, so that the values of both at the head give the number. The pass follows what
// each register holds as a register's value at the head plus a constant, through additions of
// constants, copies and the updates of accesses, and an access may leave out of its address the
// value of a register that the round never writes, subtracted from one that it follows. A register
// that ends the round as itself plus a constant, its step, is a base: an access off what it held,
// at any point of the round, lies at its value at the head, plus the access's place, plus the step
// times the rounds before. So does an indexed access off two such registers, whose sum is its base,
// and a lookup of a table off one of them by an index that the round has bounded, which lies
// between the table's two ends. A step may also be a constant plus a register that the round never
// writes, added to the base after the accesses off it. The test takes the lowest and the highest of
// these over all the rounds that CTR, or the comparison from the index and the bound at the head,
// allows; a loop that leaves earlier stays between them. A kernel whose round has other branches
// back to the head besides the closing one, each leaving every base where the closing branch does,
// has no count that a register gives; the budget bounds its rounds, as every way back takes at
// least the cycles of what every round runs on its way there. So it does where ways back go to
// places past the head, each moving every base alike from where its place finds it, and a round is
// the way from one such place to the next. A loop whose round holds such loops,
// entered only at their heads, covers with its one test their accesses too, where each begins from
// the same count and bound in every outer round and from bases that the outer round moves by a
// constant.

#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ChunkFlow.h"
#include "Passes/AccessRuns.h"

namespace ChunkGen
{
struct LoopBase
{
  static constexpr int NO_INDEX = -1;

  // What the base's own registers hold before the instruction at `address`, less their values at
  // the head, where the kernel may come in halfway through a round; nothing where they hold
  // something else there.
  std::optional<s32> MovedBefore(u32 address) const;

  int base;
  // The other register of an indexed access, or NO_INDEX.
  int index;
  // The displacements of its accesses in the first round, from the base's value at the head.
  s32 lowest;
  s32 highest;
  // What a round adds to the base, with the value of `stride` where it names a register.
  s32 step;
  bool stores;
  // The same, at every instruction of the round where it is known.
  std::map<u32, s32> moved_before;
  int stride = NO_STRIDE;
  // A register that the round never writes, whose value the accesses leave out of the sum of the
  // base and the index, or NO_INDEX.
  int less = NO_INDEX;

  static constexpr int NO_STRIDE = -1;
};

// A loop closed by a comparison goes on while `index`, plus `compared` at the comparison, stands
// in `goes_on` to the bound, a register or a constant; `index` moves by `step` a round.
struct LoopCount
{
  enum class Relation
  {
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    NotEqual,
  };
  static constexpr int CONSTANT_BOUND = -1;

  // What `index` holds before the instruction at `address` beyond its value at the head, where the
  // kernel may come in there; nothing past the comparison, whose field may have come from anywhere.
  std::optional<s32> MovedBefore(u32 address) const;

  int index;
  int bound;
  u32 constant;
  bool is_signed;
  Relation goes_on;
  s32 compared;
  s32 step;
  std::map<u32, s32> moved_before;
  // A register that the round never writes, which moves `index` too, and whether the comparison
  // sees it added already.
  int stride = LoopBase::NO_STRIDE;
  bool compared_with_stride = false;
};

// A sum of the values of registers at a loop's head, each times a factor, and a constant, taken
// in words as the registers wrap: what a register holds at some point of the round.
struct Affine
{
  bool operator==(const Affine&) const = default;

  // By register, CTR included; no factor is zero.
  std::map<int, u32> factors;
  u32 constant = 0;
};

// The accesses off one base of a counted loop inside the round of another: where the inner loop
// starts its first round in each outer round, the base lies at `head`, from the registers at the
// outer loop's head, plus `step` times the outer rounds before. The inner loop makes as many rounds
// each time, which CTR at its head counts, or its comparison from `counted` and `bound` there.
struct NestedBase
{
  Affine head;
  s32 lowest;
  s32 highest;
  s32 inner_step;
  s32 step;
  bool stores;
  // Nothing where CTR counts the inner rounds; else its index, bound and step, by register.
  std::optional<LoopCount> count;
  Affine counted;
  std::optional<Affine> bound;
};

// What the test of a loop's window compares where the code comes into a round: how far beyond the
// index the comparison will see it in this round, where the test counts the rounds from it, and how
// far each base has moved since the head.
struct WindowTestAt
{
  std::optional<s64> index_ahead;
  std::vector<s32> bases_moved;
};

// One of a window's bases, of the loop's own or nested, by its place among them.
struct WindowBase
{
  auto operator<=>(const WindowBase&) const = default;

  bool nested;
  size_t index;
};

struct LoopWindow
{
  bool Covers(u32 address) const { return accesses.contains(address); }
  // The base whose test covers the access, where it moves by a constant a round, or nothing.
  std::optional<WindowBase> BaseOf(u32 address) const;
  // Bases that stay are in the window in every round if in the first, however many there are, and
  // so the rounds are counted from the comparison only where a base moves. Nothing where a
  // register that the test compares holds something else at `entry`.
  std::optional<WindowTestAt> TestAt(u32 entry) const;

  std::vector<LoopBase> bases;
  // Those of loops inside the round, which the test covers from the head alone.
  std::vector<NestedBase> nested;
  // Which of them each access lies off; of the loop's own bases, only those that move by a
  // constant.
  std::map<u32, WindowBase> base_of;
  u32 head = 0;
  std::set<u32> accesses;
  // Of those, the indexed lookups of a table, by address: the register that holds the table's
  // address and the one that holds the index. Where the test has passed, both the table and the
  // entry lie in the window, so that the entry's host address is the table's plus the index.
  std::map<u32, std::pair<int, int>> lookups;
  // Of the registers that hold those tables' addresses, the ones that no instruction of the round
  // writes: each such table's host address is the same in every round, and is worked out once, as
  // the test passes.
  std::set<int> fixed_tables;
  // Nothing where CTR or the budget counts the rounds.
  std::optional<LoopCount> count;
  // Where the budget does, the fewest cycles that a way back to the head takes from it; else 0.
  u32 least_round_cycles = 0;
};

// Empty where the kernel is no counted loop, or none of its accesses lies off such a base. Its
// round may also branch out of the kernel, as a search does where it finds what it seeks.
LoopWindow FindLoopWindow(const ChunkFlow& flow, StaticRecompRange kernel);

// The same for the loops of a chunk that no kernel takes and that the code comes into only at
// their heads, by the head of each loop that has accesses to test, whose rounds may leave so too.
std::map<u32, LoopWindow> FindChunkLoopWindows(const ChunkFlow& flow);

// The same for a counted loop that holds counted loops of its own, as a nest inside a kernel: its
// test at the head covers its own accesses and those of each inner loop whose base, count and
// bound where it begins follow from the registers at the outer head, its count and bound staying
// the same in every outer round, and its base moving by a constant.
LoopWindow FindNestWindow(const ChunkFlow& flow, StaticRecompRange loop);

// The nests of counted loops inside a kernel, which one test at the outermost such loop's head
// keeps in the window for all its rounds and all those of the loops inside, while the rest of the
// kernel tests its own accesses. A loop with no loop inside, but for the kernel's own, has a test
// at its head where CTR counts its rounds, nothing leaves it before its end and it has no
// floating-point instruction, not even a load or store of a floating-point register, as in a copy
// whose length is worked out before it; one closed by a comparison, or that may leave early, is
// left to test each access, as its few rounds would seldom repay a test of their own. The first
// access of a run of `runs` that goes on past what the window covers, beyond the loop or off
// another base, still tests the run for the others. A nest where a run of arithmetic of the
// kernel's first copy tests a run of accesses before it starts, `tested_by_runs`, which the nest's
// test does not cover, has no copy of its own: there each access of such a run would test itself,
// and the run of arithmetic would break up.
std::map<u32, LoopWindow> FindKernelLoopWindows(const ChunkFlow& flow, StaticRecompRange kernel,
                                                const AccessRuns& runs,
                                                const std::set<u32>& tested_by_runs);
}  // namespace ChunkGen
