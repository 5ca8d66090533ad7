// The scheduler's side that faces the host: it sleeps as the speed limiter says, and keeps the
// performance metrics informed.

#pragma once

#include <atomic>
#include <mutex>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "Common/Timer.h"
#include "Core/SpeedLimiter.h"

namespace Core
{
class System;
}

namespace CoreTiming
{
class HostThrottle
{
public:
  using Clock = SpeedLimiter::Clock;

  explicit HostThrottle(Core::System& system) : m_system(system) {}

  void Start();
  void Stop();
  void Restart(s64 ticks);
  void RefreshSettings(s64 ticks);
  void AdjustClockSpeed(s64 ticks, u32 new_ticks_per_second, u32 old_ticks_per_second);

  void WaitForTicks(s64 ticks);
  void CountPerformanceMarker(s64 ticks);
  bool ShouldSkipVideoInterrupts() const;

  // From any thread.
  Clock::time_point GetTargetTime(s64 ticks) const;
  void WaitUntil(Clock::time_point time);

private:
  void Sleep(PrecisionTimer& timer, Clock::time_point time) const;

  Core::System& m_system;
  SpeedLimiter m_limiter;
  Common::EventHook m_present_hook;
  std::atomic<bool> m_precise = true;
  PrecisionTimer m_cpu_timer;
  PrecisionTimer m_other_timer;
  std::mutex m_other_timer_mutex;
};
}  // namespace CoreTiming
