// An auto-reset event: any thread sets it, and one waiting thread wakes up and consumes it.

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Common/Threading/Flag.h"

namespace Common
{
class Event
{
public:
  void Set()
  {
    if (!m_signalled.TestAndSet())
      return;

    // A waiter that has just found the flag clear holds the mutex until it sleeps, so it cannot
    // miss the notification.
    const std::lock_guard lock(m_mutex);
    m_condition.notify_one();
  }

  void Wait()
  {
    if (m_signalled.TestAndClear())
      return;

    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_signalled.TestAndClear(); });
  }

  // Answers whether the event was set in time.
  template <typename Count, typename Period>
  bool WaitFor(std::chrono::duration<Count, Period> timeout)
  {
    if (m_signalled.TestAndClear())
      return true;

    std::unique_lock lock(m_mutex);
    return m_condition.wait_for(lock, timeout, [this] { return m_signalled.TestAndClear(); });
  }

  void Reset() { m_signalled.Clear(); }

private:
  Flag m_signalled;
  std::condition_variable m_condition;
  std::mutex m_mutex;
};
}  // namespace Common
