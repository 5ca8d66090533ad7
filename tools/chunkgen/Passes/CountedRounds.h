// Counted loops whose rounds all cost the same: straight code from the head to a branch back that
// counts CTR down and tests nothing else. The copy of such a loop that has passed its window test
// works out at its head how many rounds the budget allows, takes their cycles at once, and counts
// them down in CTR with no budget test at the branch back.

#pragma once

#include <optional>

#include "ChunkFlow.h"

namespace ChunkGen
{
// Whether `branch` counts CTR down and goes back to `head` while it is not zero, testing nothing
// else.
bool ClosesCountedRound(const Slot& branch, const Slot& head);

// The cycles of each round of the loop at `head`, if it is such a loop: nothing in the round but
// arithmetic, comparisons and loads and stores that reach the host only through their slow paths,
// no instruction that tests the floating-point unit, no move of CTR, and no branch into the round
// but from before the loop to a place past its head, whose way in puts the count aside there.
std::optional<u32> FoldedRoundCost(const ChunkFlow& flow, const Slot& head);
}  // namespace ChunkGen
