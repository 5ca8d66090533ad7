// What the module's frame and the generated tables know of each other.

#pragma once

#include "Chunk.h"

// Each code range is cut into chunks of this size, of which the last may be shorter.
constexpr u32 CHUNK_SIZE = 0x4000;
constexpr u32 SLOTS_PER_CHUNK = CHUNK_SIZE / sizeof(u32);

#pragma GCC visibility push(hidden)

// Generated beside the tables, with the chunk finder inline.
bool module_dispatch(CPUState* s, u32 pc);
// The record's hook for a block that the host has written: the FPSCR's summary bits and the RAM
// window are made of what it now holds. A dispatch trusts both.
void module_take_block(CPUState* s);

// These are generated. There is a table of chunks for each of the record's code ranges.
extern const StaticRecompModuleInfo MODULE_RECORD;
extern ChunkFunction* const* const CHUNK_TABLES[];
// The chunk of an instruction's address; null for any other address.
ChunkFunction* FindChunkFunction(u32 pc);

// A dispatch that finds a hook installed, or no chunk at pc.
bool DispatchElsewhere(CPUState& s, u32 pc);

#pragma GCC visibility pop

// Most dispatches find no hook and a chunk, and take the shortest way there, with the RAM window
// as the block's last writer left it.
[[gnu::always_inline]] inline bool EnterChunk(CPUState& s, u32 pc, ChunkFunction* chunk)
{
  s.pc = pc;
  chunk(s);
  return true;
}
