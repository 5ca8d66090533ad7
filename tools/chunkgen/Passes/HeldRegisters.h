// Which guest registers the places of a chunk take in locals from the ways that lead to them, where
// they may be newer than the state block. A nest of loops keeps in locals, through all its places
// and ways back, the registers that its rounds hand on: those that it writes and that the code of
// the chunk reads before writing them where a round begins, and the carry, as a count kept with
// addic. makes it, instead of writing them to the block each round. Those that it reads there and
// never writes it keeps as the block has them. Of the GPRs it holds only the ten that its
// instructions name most, each named more than twice as often as the nest makes calls, at each of
// which what it holds may be stored and read again. The jump table's way into such a place reads
// them from the block first, and whatever leaves the nest or may look at the block stores those
// that are newer. A function of the chunk that the nest calls, and that neither loops nor runs a
// kernel, keeps them in locals too, the carry included, so that the call and its return store and
// read nothing of them.
// A kernel's places take nothing: the chunk calls the kernel there, which finds all in the block.

#pragma once

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `held_registers`, from the entry points, the kernels and the target lists.
void FindHeldRegisters(ChunkFlow& flow);
}  // namespace ChunkGen
