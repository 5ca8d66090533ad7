// Where each indirect branch of a chunk may lead inside it: a return to the places after the calls
// of its function, a computed jump to the addresses that its function seems to point at, a call
// through a register to the functions of the chunk that the program points to. A branch with a
// list tries it before it leaves the chunk.

#pragma once

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `target_list`, from the entry points.
void FindTargetLists(ChunkFlow& flow, const Program& program);
}  // namespace ChunkGen
