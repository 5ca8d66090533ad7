// Here a thread's first look at its own thread-local data takes a lock, so a counter of locks kept
// there would call itself without end.

#include "Support/LockCount.h"

namespace LockCount
{
bool IsAvailable()
{
  return false;
}

u32 OfThisThread()
{
  return 0;
}
}  // namespace LockCount
