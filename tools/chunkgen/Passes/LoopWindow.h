// The accesses of a kernel's counted loop that one test before its first round keeps in the RAM
// window for every round.
//
// The loop is a straight run of instructions that a branch counting CTR down closes, so that CTR at
// the head bounds the number of its rounds. An access off a base register that the loop does not
// write, or writes only by adding a constant to it (an addi to itself, or the update of an access),
// lies at the base's value at the head, plus its place in the round, plus the base's step times the
// rounds before it. So does an indexed access off two such registers, whose sum is its base. The
// test takes the lowest and the highest of these over all the rounds that CTR allows; a loop that
// leaves earlier stays between them.

#pragma once

#include <set>
#include <vector>

#include "ChunkFlow.h"

namespace ChunkGen
{
struct LoopBase
{
  static constexpr int NO_INDEX = -1;

  // What the round has added to the base before the instruction at `address`, where the kernel may
  // come in halfway through a round.
  s32 MovedBefore(u32 address) const;

  int base;
  // The other register of an indexed access, or NO_INDEX.
  int index;
  // The displacements of its accesses in the first round, from the base's value at the head.
  s32 lowest;
  s32 highest;
  // What a round adds to the base.
  s32 step;
  bool stores;
  // Where the round adds to the base, and how much.
  std::vector<std::pair<u32, s32>> moves;
};

struct LoopWindow
{
  bool Covers(u32 address) const { return accesses.contains(address); }

  std::vector<LoopBase> bases;
  std::set<u32> accesses;
};

// Empty where the kernel is no counted loop, or none of its accesses lies off such a base.
LoopWindow FindLoopWindow(const ChunkFlow& flow, StaticRecompRange kernel);
}  // namespace ChunkGen
