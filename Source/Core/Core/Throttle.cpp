/*
 * Keeps emulated time from running ahead of the host's clock. Tick counts go to the speed limiter,
 * which answers with the host time at which they are due, and the thread sleeps until then. Start
 * gives the limiter its tick rate and has it told of each presented frame; Stop ends that. The
 * settings and clock changes arrive with the current tick, so that the limiter can apply them from
 * that point on.
 */
#include "Core/Throttle.h"

#include <algorithm>
#include <thread>

#include "Core/Config/TimingSettings.h"
#include "Core/Core.h"
#include "Core/HW/SystemTimers.h"
#include "Core/System.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace CoreTiming
{
void HostThrottle::Start()
{
  m_limiter.SetTicksPerSecond(m_system.GetSystemTimers().GetTicksPerSecond(), 0, Clock::now());
  Restart(0);
  // The callback holds this object's address, so the hook must be let go of before the object
  // dies.
  m_present_hook = m_system.GetVideoEvents().after_present.Register(
      [this](const PresentInfo&) { m_limiter.NoteFramePresented(); });
}

void HostThrottle::Stop()
{
  m_present_hook = {};
}

void HostThrottle::Restart(s64 ticks)
{
  m_limiter.Restart(ticks, Clock::now());
}

void HostThrottle::RefreshSettings(s64 ticks)
{
  using namespace Config::Core;
  // Slower than this, a single wait would keep the CPU thread from answering for too long.
  constexpr float MIN_SPEED = 0.01f;
  const auto milliseconds = [](s32 count) { return std::chrono::milliseconds(std::max(count, 0)); };

  const float speed = EmulationSpeed.Get();
  SpeedLimiter::Settings settings;
  // A speed of 0.005 is raised to 0.01 and 1.5 stays as it is, while zero and below become exactly
  // 0 instead of the minimum.
  settings.speed = speed > 0 ? std::max(speed, MIN_SPEED) : 0;
  settings.tolerance = milliseconds(TimingVariance.Get());
  // With drift correction on, max_lag keeps the default from Settings.
  if (!CorrectTimeDrift.Get())
    settings.max_lag = milliseconds(MaxFallback.Get());
  settings.rush_frames = RushFramePresentation.Get();
  m_limiter.Configure(settings, ticks, Clock::now());
  m_precise = PrecisionFrameTiming.Get();
}

void HostThrottle::AdjustClockSpeed(s64 ticks, u32 new_ticks_per_second, u32 old_ticks_per_second)
{
  m_limiter.SetTicksPerSecond(new_ticks_per_second, ticks, Clock::now());
  m_system.GetPerformanceMetrics().AdjustClockSpeed(ticks, new_ticks_per_second,
                                                    old_ticks_per_second);
}

void HostThrottle::WaitForTicks(s64 ticks)
{
  const Clock::time_point now = Clock::now();
  // A due time that has already passed costs no sleep.
  if (const Clock::time_point due = m_limiter.Reach(ticks, now); due > now)
    WaitUntil(due);
}

void HostThrottle::CountPerformanceMarker(s64 ticks)
{
  m_system.GetPerformanceMetrics().CountPerformanceMarker(
      ticks, m_system.GetSystemTimers().GetTicksPerSecond());
}

bool HostThrottle::ShouldSkipVideoInterrupts() const
{
  // Being behind depends on the host's speed, so skipping would make a run that must be
  // deterministic differ from one host to another.
  return m_limiter.IsBehind() && g_video_config.VISkip && !Core::WantsDeterminism();
}

HostThrottle::Clock::time_point HostThrottle::GetTargetTime(s64 ticks) const
{
  return m_limiter.GetTargetTime(ticks, Clock::now());
}

void HostThrottle::WaitUntil(Clock::time_point time)
{
  const Clock::time_point start = Clock::now();
  if (time <= start)
    return;

  if (Core::IsCPUThread())
  {
    Sleep(m_cpu_timer, time);
    // Counts the time that really passed, including any oversleep. Sleeps of other threads are not
    // counted.
    m_system.GetPerformanceMetrics().CountThrottleSleep(Clock::now() - start);
  }
  else if (const std::unique_lock lock(m_other_timer_mutex, std::try_to_lock); lock)
  {
    Sleep(m_other_timer, time);
  }
  else
  {
    // Another thread has the shared timer. Waiting for its lock could last beyond this thread's
    // own deadline, so this one sleeps without it.
    std::this_thread::sleep_until(time);
  }
}

void HostThrottle::Sleep(PrecisionTimer& timer, Clock::time_point time) const
{
  if (m_precise.load(std::memory_order_relaxed))
    timer.SleepUntil(time);
  else
    std::this_thread::sleep_until(time);
}
}  // namespace CoreTiming
