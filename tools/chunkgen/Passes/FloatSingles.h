// Where the code knows that halves of floating-point registers hold singles at the places where
// ways meet: a half is a single at a label, a loop head included, where every way in leaves it
// one, the ways back from later in the function among them. The code that comes in from outside
// brings nothing known, but for a kernel's places where the chunk comes back in after a dispatch
// has ended inside it, such as its loop heads: the kernel assumes there what its own ways bring,
// and the chunk tests that the block holds those singles before it calls the kernel, and steps
// the instructions one by one where it does not.

#pragma once

#include <map>
#include <vector>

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

// The registers whose word an lfs has left in wordN beside them, and that nothing has written
// since, on every way to an instruction, the ways back included, of which a run of single
// arithmetic takes the single as it is. In a kernel, a scalar single operation into a register that
// has its word leaves the word of its result: where an enabled exception keeps the target as it
// was, that was the single of the word. A kernel holds a register whose word holds at a place
// where ways meet as that single alone, widened only where something looks at it as a double. Where
// the code comes in knowing nothing, it knows no word; where the chunk comes back into a kernel,
// the kernel makes the words that its own ways bring of the singles that the chunk has tested, both
// halves alike, before it goes on there.
//
// A kernel's scalar single into a register without a word leaves a word only on the plain way of
// its run, and some ways to a place may bring a word where others bring none. The kernel says in
// a bit of its own which of those registers it holds as the word alone, which each way there sets.
// A place takes whole a register that the code after it looks at as a double first.
struct FloatWords
{
  FloatRegisters Before(u32 address) const;
  // What every way to the instruction brings, and the place takes, as the word alone.
  FloatRegisters HeldAloneBefore(u32 address) const;
  // What any way to the instruction may bring as the word alone.
  FloatRegisters MaybeBefore(u32 address) const;
  // What some way to the instruction, but not every way, may bring as the word alone.
  FloatRegisters MixedBefore(u32 address) const;
  FloatRegisters MadeAt(u32 entry) const;

  StaticRecompRange scope;
  std::vector<FloatRegisters> before;
  std::vector<FloatRegisters> maybe_before;
  std::vector<FloatRegisters> wanted_whole;
  std::map<u32, FloatRegisters> made_at_entries;
};

FloatWords FindFloatWords(const ChunkFlow& flow, const Places& places, const FloatSingles& singles);
}  // namespace ChunkGen
