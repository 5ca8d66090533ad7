// Counts the locks that each thread takes, by wrapping the calls that take them.

#pragma once

#include "Common/CommonTypes.h"

namespace LockCount
{
// False only where the host had no room to keep the counts.
bool IsAvailable();
// Since the thread began.
u32 OfThisThread();
}  // namespace LockCount
