// The places of a function that chunkgen writes, a chunk or one of its kernels: where the code may
// come in from outside the function, where ways meet inside it, and which loops are its own. A
// chunk comes in through its jump table; the chunk comes into a kernel wherever it reaches the
// kernel's loop; an indirect branch with a target list comes to each place on the list in locals.

#pragma once

#include <set>

#include "ChunkFlow.h"

namespace ChunkGen
{
struct Places
{
  bool IsEntry(const Slot& slot) const;
  // Where ways meet, and so where the writer keeps a label: the entries, the targets of branches,
  // loop heads and the ends of loops, kernels and the places on target lists.
  bool IsLabel(const Slot& slot) const;
  // The loops inside a kernel belong to the kernel alone.
  bool IsLoopHead(const Slot& slot) const;
  bool IsListed(const Slot& slot) const { return listed.contains(slot.op.address); }
  // Where a chunk calls a kernel.
  bool IsKernelCall(const Slot& slot) const { return slot.kernel_end != 0 && !is_kernel; }

  StaticRecompRange scope;
  bool is_kernel = false;
  // A kernel with floating-point instructions is called only where MSR[FP] is set, which no
  // instruction of a kernel changes.
  bool fpu_tested_at_call = false;
  // Where the chunk may come into a kernel.
  std::set<u32> kernel_entries;
  // Of those, the places where it comes in only to resume the kernel's rounds after a spent budget
  // has ended the dispatch inside them, and so with the fields that the kernel left.
  std::set<u32> resumed;
  // In a chunk, the places that an indirect branch may reach through a target list, where it comes
  // with the registers that they read first in locals.
  std::set<u32> listed;
};

Places FindPlaces(const ChunkFlow& flow, StaticRecompRange scope, bool is_kernel);
}  // namespace ChunkGen
