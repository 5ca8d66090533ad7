// Which loops of a chunk hand their registers from one round to the next in locals: short loops
// that use few registers, make no call, and that no entry, kernel or other loop shares. What a
// round writes last stays unstored across the branch back that closes it, and the ways out of the
// loop store it.

#pragma once

#include "ChunkFlow.h"

namespace ChunkGen
{
// A loop uses no more guest registers than this, CTR and the carry aside, so that the host can hold
// them all.
constexpr int MOST_REGISTERS_OF_ROUND = 12;

// Marks `round_head` in each slot of such a loop.
void FindRounds(ChunkFlow& flow);

// The branch back that closes the round of `slot`, if the slot lies in such a loop.
const Slot* ClosingBranchOfRound(const ChunkFlow& flow, const Slot& slot);
}  // namespace ChunkGen
