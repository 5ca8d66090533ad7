// An atomic count that threads can wait on. Changing it takes no lock unless somebody is waiting.
// It stands in for std::atomic's own wait, which in GCC 12 for Windows can miss its notification.

#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Common/CommonTypes.h"

namespace Common
{
class WaitableCount
{
public:
  u32 Get() const { return m_count; }

  void Increment()
  {
    ++m_count;
    WakeWaiters();
  }

  void Decrement()
  {
    --m_count;
    WakeWaiters();
  }

  void WaitForZero() const { WaitUntilZeroIs(true); }
  void WaitForNonZero() const { WaitUntilZeroIs(false); }

private:
  // A waiter signs in before it looks at the count, and holds the mutex until it sleeps.
  void WaitUntilZeroIs(bool wanted) const
  {
    const auto is_done = [&] { return (m_count == 0) == wanted; };
    if (is_done())
      return;

    std::unique_lock lock(m_mutex);
    ++m_waiters;
    m_changed.wait(lock, is_done);
    --m_waiters;
  }

  void WakeWaiters()
  {
    if (m_waiters == 0)
      return;
    const std::lock_guard lock(m_mutex);
    m_changed.notify_all();
  }

  std::atomic<u32> m_count = 0;
  mutable std::atomic<u32> m_waiters = 0;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
};
}  // namespace Common
