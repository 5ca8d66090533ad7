// The accesses of a counted loop, a kernel or a loop of a chunk, that one test before its first
// round keeps in the RAM window for every round.
//
// The loop is a round of instructions with no branch inside but forward ones, closed by a branch
// that counts CTR down, so that CTR at the head bounds the number of its rounds, or by one that
// tests a comparison of a register that moves by a constant each round with a bound that the round
// does not change, so that the values of both at the head give the number.
// The pass follows what each register holds as a register's value at the head plus a constant,
// through additions of constants, copies and the updates of accesses. A register that ends the
// round as itself plus a constant, its step, is a base: an access off what it held, at any point
// of the round, lies at its value at the head, plus the access's place, plus the step times the
// rounds before. So does an indexed access off two such registers, whose sum is its base, and a
// lookup of a table off one of them by an index that the round has bounded, which lies between the
// table's two ends. A step may also be a constant plus a register that the round never writes,
// added to the base after the accesses off it. The test takes the lowest and the highest of these
// over all the rounds that CTR allows; a loop that leaves earlier stays between them.

#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ChunkFlow.h"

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

// What the test of a loop's window compares where the code comes into a round: how far beyond the
// index the comparison will see it in this round, where the test counts the rounds from it, and how
// far each base has moved since the head.
struct WindowTestAt
{
  std::optional<s64> index_ahead;
  std::vector<s32> bases_moved;
};

struct LoopWindow
{
  bool Covers(u32 address) const { return accesses.contains(address); }
  // Bases that stay are in the window in every round if in the first, however many there are, and
  // so the rounds are counted from the comparison only where a base moves. Nothing where a
  // register that the test compares holds something else at `entry`.
  std::optional<WindowTestAt> TestAt(u32 entry) const;

  std::vector<LoopBase> bases;
  std::set<u32> accesses;
  // Nothing where CTR counts the rounds.
  std::optional<LoopCount> count;
};

// Empty where the kernel is no counted loop, or none of its accesses lies off such a base.
LoopWindow FindLoopWindow(const ChunkFlow& flow, StaticRecompRange kernel);

// The same for the loops of a chunk that no kernel takes and that the code comes into only at
// their heads, by the head of each loop that has accesses to test.
std::map<u32, LoopWindow> FindChunkLoopWindows(const ChunkFlow& flow);
}  // namespace ChunkGen
