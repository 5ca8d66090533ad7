/*
 * Computes when a tick is due by drawing a line from a reference tick and time, and moves that
 * reference when the speed changes or too much lag builds up. The public methods here take the
 * lock, which is not recursive; DueTime and MoveReference expect it to be held.
 */
#include "Core/SpeedLimiter.h"

namespace CoreTiming
{
void SpeedLimiter::Restart(s64 ticks, Clock::time_point now)
{
  std::lock_guard lock(m_mutex);
  m_reference_ticks = ticks;
  m_reference_time = now;
  m_behind = false;
}

void SpeedLimiter::Configure(const Settings& settings, s64 ticks, Clock::time_point now)
{
  std::lock_guard lock(m_mutex);
  // Must come before the change, so that earlier ticks count at the old speed. At 1000 ticks a
  // second, doubling the speed at tick 500 makes tick 1500 due at 0.5 + 0.5 = 1 second.
  MoveReference(ticks, now);
  m_settings = settings;
}

void SpeedLimiter::SetTicksPerSecond(u32 ticks_per_second, s64 ticks, Clock::time_point now)
{
  std::lock_guard lock(m_mutex);
  MoveReference(ticks, now);
  m_ticks_per_second = ticks_per_second;
}

SpeedLimiter::Clock::time_point SpeedLimiter::GetTargetTime(s64 ticks, Clock::time_point now) const
{
  std::lock_guard lock(m_mutex);
  return DueTime(ticks, now);
}

SpeedLimiter::Clock::time_point SpeedLimiter::Reach(s64 ticks, Clock::time_point now)
{
  std::lock_guard lock(m_mutex);
  const Clock::time_point due = DueTime(ticks, now);
  const Clock::duration lag = now - due;

  m_behind.store(lag > m_settings.tolerance, std::memory_order_relaxed);
  // With a lag of 150 ms and a maximum of 100 ms, the reference moves 50 ms later.
  if (m_settings.max_lag && lag > *m_settings.max_lag)
    m_reference_time += lag - *m_settings.max_lag;

  // A guest that presents nothing must not run away.
  const bool frame_presented = m_frame_presented.exchange(false, std::memory_order_relaxed);
  if (m_settings.rush_frames && !frame_presented && -lag < m_settings.tolerance)
    return now;
  return due;
}

SpeedLimiter::Clock::time_point SpeedLimiter::DueTime(s64 ticks, Clock::time_point now) const
{
  // Without a limit MoveReference lands on `now`, so no lead or lag carries over when a limit
  // returns.
  if (!(m_settings.speed > 0))
    return now;
  const std::chrono::duration<double> seconds(double(ticks - m_reference_ticks) /
                                              (m_ticks_per_second * m_settings.speed));
  return m_reference_time + std::chrono::duration_cast<Clock::duration>(seconds);
}

void SpeedLimiter::MoveReference(s64 ticks, Clock::time_point now)
{
  m_reference_time = DueTime(ticks, now);
  m_reference_ticks = ticks;
}
}  // namespace CoreTiming
