// The video thread's loop. It repeats a piece of work, polling rather than sleeping until it is
// told that it may, so that asking for another pass costs the CPU thread no system call.

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "Common/CommonTypes.h"
#include "Common/Threading/Event.h"

class GpuWorkLoop
{
public:
  enum class StopMode
  {
    NonBlocking,
    Blocking,
    // Blocks for one slice at most, in case the loop's thread is gone.
    BlockAndGiveUp,
  };

  // Makes the loop count as running from now on, so that waits do not return before its thread has
  // reached Run.
  void Arm();
  // Returns after Stop. Even while it sleeps, the loop makes a pass whenever the timeout expires.
  void Run(const std::function<void()>& payload, std::chrono::milliseconds timeout);
  void Stop(StopMode mode);

  // Ensures that a whole pass begins after this call.
  void RequestPass();
  void PermitSleep() { m_may_sleep.store(true, std::memory_order_relaxed); }

  // Wait until every pass requested so far has ended.
  void WaitForIdle();
  void WaitForIdleInSlices(std::chrono::milliseconds slice,
                           const std::function<void()>& on_timeout);

  bool IsIdle() const { return m_stopped || m_state <= DONE; }
  bool IsActive() const { return !m_stopped && !m_shutdown; }

private:
  // Requests raise the state to the top; the loop alone lowers it, one step a pass.
  enum : s32
  {
    SLEEPING,
    DONE,
    LAST_PASS,
    MORE_REQUESTED,
  };

  void FinishPass(std::chrono::milliseconds timeout);
  bool StepDownFrom(s32 state);

  std::atomic<s32> m_state = SLEEPING;
  std::atomic<bool> m_stopped = true;
  std::atomic<bool> m_shutdown = false;
  std::atomic<bool> m_may_sleep = false;

  // An event wakes one thread only, so waiters take turns.
  std::mutex m_wait_mutex;
  std::mutex m_prepare_mutex;
  Common::Event m_new_work;
  Common::Event m_done;
};
