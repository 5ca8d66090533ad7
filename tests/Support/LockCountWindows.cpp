// The linker sends the program's calls of these functions to the wrappers, which count them. The
// count lives in a slot of the system's thread-local storage: here a thread's first look at the
// compiler's thread-local data takes a lock itself, so a count kept there would call itself.

#include "Support/LockCount.h"

#include <atomic>
#include <cstdint>

#include <pthread.h>
#include <windows.h>

namespace
{
constinit std::atomic<DWORD> g_slot = TLS_OUT_OF_INDEXES;
// Before main, while only this thread runs; locks taken before then are not counted.
const bool g_has_slot = [] {
  g_slot = TlsAlloc();
  return g_slot != TLS_OUT_OF_INDEXES;
}();

void CountLock()
{
  const DWORD slot = g_slot.load(std::memory_order_relaxed);
  if (slot == TLS_OUT_OF_INDEXES)
    return;
  // The caller may still want the error of a call before this one.
  const DWORD error = GetLastError();
  const auto count = reinterpret_cast<std::uintptr_t>(TlsGetValue(slot));
  TlsSetValue(slot, reinterpret_cast<void*>(count + 1));
  SetLastError(error);
}
}  // namespace

extern "C"
{
  int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
  int __real_pthread_rwlock_rdlock(pthread_rwlock_t* lock);
  int __real_pthread_rwlock_wrlock(pthread_rwlock_t* lock);

  int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
  {
    CountLock();
    return __real_pthread_mutex_lock(mutex);
  }

  int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock)
  {
    CountLock();
    return __real_pthread_rwlock_rdlock(lock);
  }

  int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock)
  {
    CountLock();
    return __real_pthread_rwlock_wrlock(lock);
  }
}

namespace LockCount
{
bool IsAvailable()
{
  return g_has_slot;
}

u32 OfThisThread()
{
  const DWORD slot = g_slot.load(std::memory_order_relaxed);
  return slot == TLS_OUT_OF_INDEXES ? 0 : u32(reinterpret_cast<std::uintptr_t>(TlsGetValue(slot)));
}
}  // namespace LockCount
