// Which loops of a chunk become loop kernels: functions of their own, called where control reaches
// the loop, that run whole rounds with one budget test each. A kernel is a loop of twelve or more
// instructions with the loops that overlap it, which has one way out, makes no call and moves no
// registers with lmw or stmw.

#pragma once

#include <vector>

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `kernel_end` and `in_kernel`, from the loops that the entry points have found.
void FindKernels(ChunkFlow& flow);

// Where the chunk may come into the kernel that starts at `first`, in order.
std::vector<u32> KernelEntries(const ChunkFlow& flow, const Slot& first);
}  // namespace ChunkGen
