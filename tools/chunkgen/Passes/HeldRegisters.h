// Which guest registers the places of a chunk take in locals from the ways that lead to them, where
// they may be newer than the state block. A nest of loops that makes a carry, as a count kept with
// addic. does, keeps it in its local through all its places and ways back instead of writing XER
// each round; the jump table's way into such a place reads it from the block first, and whatever
// leaves the nest or looks at XER stores it. A kernel's places take nothing: the chunk calls the
// kernel there, which finds all in the block.

#pragma once

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `held_registers`, from the entry points, the kernels and the target lists.
void FindHeldRegisters(ChunkFlow& flow);
}  // namespace ChunkGen
