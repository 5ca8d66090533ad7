#include "Common/Timer.h"

#include <thread>

#include "Common/Host/ErrorText.h"
#include "Common/Logging/Log.h"

PrecisionTimer::PrecisionTimer() = default;
PrecisionTimer::~PrecisionTimer() = default;

void PrecisionTimer::SleepFor(std::chrono::nanoseconds slice)
{
  std::this_thread::sleep_for(slice);
}

// Linux timers are always this fine.
void EnableHighResolutionTimers() {}

void RestoreTimerResolution() {}

// The steady clock is CLOCK_MONOTONIC, which starts at boot and stands still during a suspension.
u64 GetUnbiasedInterruptTime()
{
  return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::tm> ToLocalTime(std::time_t time)
{
  std::tm local;
  if (localtime_r(&time, &local))
    return local;
  LOG_ERROR(COMMON, "Failed to convert time to local time: {}", LastStrerrorString());
  return std::nullopt;
}

std::optional<std::tm> ToUniversalTime(std::time_t time)
{
  std::tm universal;
  if (gmtime_r(&time, &universal))
    return universal;
  LOG_ERROR(COMMON, "Failed to convert time to UTC: {}", LastStrerrorString());
  return std::nullopt;
}
