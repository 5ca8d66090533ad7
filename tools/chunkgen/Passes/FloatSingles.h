// Where the code knows that halves of floating-point registers hold singles at the places where
// ways meet: a half is a single at a label, a loop head included, where every way in leaves it
// one, the ways back from later in the function among them. The code that comes in from outside
// brings nothing known, but for a kernel's places where the chunk comes back in after a dispatch
// has ended inside it, such as its loop heads: the kernel assumes there what its own ways bring,
// and the chunk tests that the block holds those singles before it calls the kernel, and steps
// the instructions one by one where it does not.

#pragma once

#include <map>

#include "Passes/FloatRegisters.h"
#include "Passes/Places.h"

namespace ChunkGen
{
struct FloatSingles
{
  // What a path that comes to `label` may take as singles; nothing for an address without a way.
  FloatHalves At(u32 label) const;
  // What the chunk must find in the block before it calls a kernel at `entry`.
  FloatHalves AssumedAt(u32 entry) const;

  std::map<u32, FloatHalves> at_labels;
  std::map<u32, FloatHalves> assumed_at_entries;
};

FloatSingles FindFloatSingles(const ChunkFlow& flow, const Places& places);
}  // namespace ChunkGen
