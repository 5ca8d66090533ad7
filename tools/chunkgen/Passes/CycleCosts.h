// What each instruction costs the budget. The writer adds up the costs of straight code and takes
// the sum from the budget where the code branches, comes to a label or leaves.

#pragma once

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `cycles`: the instruction table's cost, but for an instruction that goes to the
// interpreter, which counts it itself.
void FindCycleCosts(ChunkFlow& flow);
}  // namespace ChunkGen
