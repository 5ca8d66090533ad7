// The single loads of a kernel's nest that its tested copy may take once, where the nest's test has
// passed, rather than in every round: an lfs off a base that nothing of the nest writes, whose word
// the test already shows to be in the window. The copy writes RAM only through the stores that the
// same test covers, since it has no slow path, call or untranslated instruction and the exact ways
// of its runs replay arithmetic alone; so a store may reach the word only through a range that the
// test works out. Where such a range could cover the word, the test must also show them apart, at
// the head, from where the base stands there. A load off a base that each round sets to a constant
// first, as a compiler sets the high half of a global's address, is taken from that address.

#pragma once

#include <vector>

#include "ChunkFlow.h"
#include "Passes/LoopWindow.h"

namespace ChunkGen
{
struct InvariantLoad
{
  static constexpr int NO_BASE = -1;
  u32 address;
  int target;
  // NO_BASE where the round sets the base to a constant before the load, with nothing that may
  // come in between: the word then lies at `displacement` alone, the whole address.
  int base;
  s32 displacement;
};

struct NestInvariantLoads
{
  bool Hoists(u32 address) const;

  std::vector<InvariantLoad> loads;
  // Of the window's bases and nested bases, those that store and that the test must show apart
  // from every hoisted word.
  std::vector<size_t> stores_to_test;
  std::vector<size_t> nested_stores_to_test;
};

// Nothing where the nest has anything that may write RAM outside its test's ranges.
NestInvariantLoads FindNestInvariantLoads(const ChunkFlow& flow, StaticRecompRange nest,
                                          const LoopWindow& window);
}  // namespace ChunkGen
