// Ties emulated time to the host's clock.

#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "Common/CommonTypes.h"

namespace CoreTiming
{
// A tick is due as long after the reference time as it is after the reference tick. The limiter
// reads no clock itself.
class SpeedLimiter
{
public:
  using Clock = std::chrono::steady_clock;

  struct Settings
  {
    // A fraction of the console's speed; 0 is no limit.
    double speed = 1;
    // Up to this lag emulation counts as on time.
    Clock::duration tolerance{};
    // Lag beyond this is written off and not caught up with; none means that all of it is.
    std::optional<Clock::duration> max_lag = {};
    // Sleep only once after each presented frame, so that the next one is computed in a burst.
    bool rush_frames = false;
  };

  void Restart(s64 ticks, Clock::time_point now);
  // Both take effect from `ticks` on.
  void Configure(const Settings& settings, s64 ticks, Clock::time_point now);
  void SetTicksPerSecond(u32 ticks_per_second, s64 ticks, Clock::time_point now);

  Clock::time_point GetTargetTime(s64 ticks, Clock::time_point now) const;
  // Notes that emulation has reached `ticks`, and returns the time until which it must wait.
  Clock::time_point Reach(s64 ticks, Clock::time_point now);
  void NoteFramePresented() { m_frame_presented.store(true, std::memory_order_relaxed); }
  bool IsBehind() const { return m_behind.load(std::memory_order_relaxed); }

private:
  Clock::time_point DueTime(s64 ticks, Clock::time_point now) const;
  void MoveReference(s64 ticks, Clock::time_point now);

  mutable std::mutex m_mutex;
  Settings m_settings;
  u32 m_ticks_per_second = 1;
  s64 m_reference_ticks = 0;
  Clock::time_point m_reference_time;
  std::atomic<bool> m_behind = false;
  std::atomic<bool> m_frame_presented = false;
};
}  // namespace CoreTiming
