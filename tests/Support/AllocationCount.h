// Counts the allocations that each thread makes. A program that uses this has its operator new
// replaced by one that counts, so that everything it allocates is seen.

#pragma once

#include "Common/CommonTypes.h"

namespace Support
{
// Since the thread began.
u64 CountAllocationsOfThisThread();
// The size of the largest single allocation since the thread began or since it was last forgotten.
u64 LargestAllocationOfThisThread();
void ForgetLargestAllocationOfThisThread();
}  // namespace Support
