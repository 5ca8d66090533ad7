// Which loops of a chunk become loop kernels: functions of their own, called where control reaches
// the loop, that run whole rounds with one budget test each. A kernel is a loop of twelve or more
// instructions with the loops that overlap it, which makes no call and moves no registers with lmw
// or stmw, and which has at most two ways out besides exceptions and the budget: the fall into its
// end, or a branch forward to a place of the chunk beyond the loop and inside no later loop. The
// kernel returns with the way that it took in pc, where the chunk goes on at once.

#pragma once

#include <vector>

#include "ChunkFlow.h"

namespace ChunkGen
{
// Marks `kernel_end` and `in_kernel`, from the loops that the entry points have found.
void FindKernels(ChunkFlow& flow);

// Where the chunk may come into the kernel that starts at `first`, in order.
std::vector<u32> KernelEntries(const ChunkFlow& flow, const Slot& first);

// Where the kernel that starts at `first` may leave to, in order: its end, where it falls or
// branches there, and the places beyond that its other ways out branch to.
std::vector<u32> KernelExits(const ChunkFlow& flow, const Slot& first);
}  // namespace ChunkGen
