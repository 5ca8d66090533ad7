// What the module's frame and the generated tables know of each other.

#pragma once

#include "Chunk.h"

// Each code range is cut into chunks of this size, of which the last may be shorter.
constexpr u32 CHUNK_SIZE = 0x4000;

#pragma GCC visibility push(hidden)

bool module_dispatch(CPUState* s, u32 pc);

// These are generated. There is a table of chunks for each of the record's code ranges.
extern const StaticRecompModuleInfo MODULE_RECORD;
extern ChunkFunction* const* const CHUNK_TABLES[];
// The chunk of an instruction's address; null for any other address.
ChunkFunction* FindChunkFunction(u32 pc);

#pragma GCC visibility pop
