// The linker sends the program's calls of these functions to the wrappers, which count them.

#include "Support/LockCount.h"

#include <pthread.h>

namespace
{
thread_local u32 t_locks = 0;
}

extern "C"
{
  int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
  int __real_pthread_rwlock_rdlock(pthread_rwlock_t* lock);
  int __real_pthread_rwlock_wrlock(pthread_rwlock_t* lock);

  int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
  {
    ++t_locks;
    return __real_pthread_mutex_lock(mutex);
  }

  int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock)
  {
    ++t_locks;
    return __real_pthread_rwlock_rdlock(lock);
  }

  int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock)
  {
    ++t_locks;
    return __real_pthread_rwlock_wrlock(lock);
  }
}

namespace LockCount
{
bool IsAvailable()
{
  return true;
}

u32 OfThisThread()
{
  return t_locks;
}
}  // namespace LockCount
