// The host's clocks, a stopwatch, and sleeping until an exact moment.

#pragma once

#include <chrono>
#include <ctime>
#include <optional>

#include "Common/CommonTypes.h"

namespace Common
{
class Timer
{
public:
  // The steady clock.
  static u64 NowMs();
  static u64 NowUs();

  // Seconds since 1970 as the clock on the wall counts them: with the time zone's offset added.
  static s64 LocalTimeSeconds();

  void Start();
  void Stop();
  bool IsRunning() const { return m_running; }
  u64 ElapsedMs() const;

private:
  u64 m_start_ms = 0;
  u64 m_end_ms = 0;
  bool m_running = false;
};
}  // namespace Common

// Sleeps in short slices, and spins through the last millisecond, which no scheduler can be trusted
// with.
class PrecisionTimer
{
public:
  PrecisionTimer();
  PrecisionTimer(const PrecisionTimer&) = delete;
  PrecisionTimer& operator=(const PrecisionTimer&) = delete;
  ~PrecisionTimer();

  void SleepUntil(std::chrono::steady_clock::time_point deadline);

private:
  void SleepFor(std::chrono::nanoseconds slice);

  // A waitable timer on Windows; Linux needs none.
  void* m_host_timer = nullptr;
};

// Ask for and give up one-millisecond scheduling for the whole process. Call them in pairs.
void EnableHighResolutionTimers();
void RestoreTimerResolution();

// Nanoseconds since the host booted, not counting the time it was suspended.
u64 GetUnbiasedInterruptTime();

std::optional<std::tm> ToLocalTime(std::time_t time);
std::optional<std::tm> ToUniversalTime(std::time_t time);
