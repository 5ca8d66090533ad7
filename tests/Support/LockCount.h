// Counts the locks that each thread takes, on the hosts where the program can wrap the calls that
// take them.

#pragma once

#include "Common/CommonTypes.h"

namespace LockCount
{
bool IsAvailable();
// Since the thread began.
u32 OfThisThread();
}  // namespace LockCount
