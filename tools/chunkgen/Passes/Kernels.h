// Which loops of a chunk become loop kernels: functions of their own, called where control reaches
// the loop, that run whole rounds with one budget test each.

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
