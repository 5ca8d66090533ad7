// Where control can come into a chunk: the targets of its own branches, which of those close loops,
// and the places that the jump table must reach because the dispatcher may bring control there.

#pragma once

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `is_target`, `loop_end`, `is_entry` and `is_entered_otherwise`.
void FindEntryPoints(ChunkFlow& flow, const Program& program);
}  // namespace ChunkGen
