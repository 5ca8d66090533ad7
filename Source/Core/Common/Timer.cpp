/*
 * Reads the steady clock for intervals and the system clock for wall time, keeps a millisecond
 * stopwatch, and waits for a deadline by sleeping in slices and then spinning.
 */
#include "Common/Timer.h"

#include <algorithm>

#include "Common/Threading/Thread.h"

using namespace std::chrono;

namespace Common
{
u64 Timer::NowMs()
{
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

u64 Timer::NowUs()
{
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

s64 Timer::LocalTimeSeconds()
{
  const std::time_t now = system_clock::to_time_t(system_clock::now());
  const std::optional<std::tm> local = ToLocalTime(now);
  if (!local)
    return now;

  constexpr year TM_FIRST_YEAR(1900);
  // tm_year counts from 1900 and tm_yday from 0, so the epoch itself in a zone one hour ahead
  // gives 3600.
  const sys_days new_year = (TM_FIRST_YEAR + years(local->tm_year)) / January / 1;
  const sys_seconds wall_clock = new_year + days(local->tm_yday) + hours(local->tm_hour) +
                                 minutes(local->tm_min) + seconds(local->tm_sec);
  return wall_clock.time_since_epoch().count();
}

void Timer::Start()
{
  m_start_ms = NowMs();
  m_end_ms = 0;
  m_running = true;
}

void Timer::Stop()
{
  m_end_ms = NowMs();
  m_running = false;
}

u64 Timer::ElapsedMs() const
{
  return (m_running ? NowMs() : m_end_ms) - m_start_ms;
}
}  // namespace Common

void PrecisionTimer::SleepUntil(steady_clock::time_point deadline)
{
  constexpr nanoseconds SPIN_TIME = 1020us;
  constexpr nanoseconds LONGEST_SLICE = 950us;

  for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now())
  {
    // With 3000 us left and exact sleeps, the slices are 950, 950 and 80 us, and the last 1020 us
    // are spun.
    if (deadline - now > SPIN_TIME)
      SleepFor(std::min<nanoseconds>(deadline - now - SPIN_TIME, LONGEST_SLICE));
    else
      SpinPause();
  }
}
