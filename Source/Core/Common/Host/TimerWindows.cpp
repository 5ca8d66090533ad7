#include "Common/Timer.h"

#include <windows.h>

#include <mmsystem.h>

#include "Common/Host/ErrorText.h"
#include "Common/Logging/Log.h"

namespace
{
using Ticks = std::chrono::duration<s64, std::ratio<1, 10'000'000>>;

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which MinGW's headers lack.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x2;
constexpr UINT TIMER_PERIOD_MS = 1;
}  // namespace

PrecisionTimer::PrecisionTimer()
{
  m_host_timer = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
  if (m_host_timer)
    return;
  LOG_ERROR(COMMON, "CREATE_WAITABLE_TIMER_HIGH_RESOLUTION: Error:{}", GetLastError());

  m_host_timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (!m_host_timer)
    LOG_ERROR(COMMON, "CreateWaitableTimerExW: Error:{}", GetLastError());
}

PrecisionTimer::~PrecisionTimer()
{
  if (m_host_timer)
    CloseHandle(m_host_timer);
}

void PrecisionTimer::SleepFor(std::chrono::nanoseconds slice)
{
  // A negative time counts from now.
  const LARGE_INTEGER due{.QuadPart = -duration_cast<Ticks>(slice).count()};
  if (due.QuadPart < 0 && SetWaitableTimerEx(m_host_timer, &due, 0, nullptr, nullptr, nullptr, 0))
    WaitForSingleObject(m_host_timer, INFINITE);
}

void EnableHighResolutionTimers()
{
  // Windows would otherwise slow us down, and ignore the period, while our window is hidden.
  PROCESS_POWER_THROTTLING_STATE throttling{
      .Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION,
      .ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED |
                     PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION,
      .StateMask = 0,
  };
  SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &throttling,
                        sizeof(throttling));
  timeBeginPeriod(TIMER_PERIOD_MS);
}

void RestoreTimerResolution()
{
  timeEndPeriod(TIMER_PERIOD_MS);
}

u64 GetUnbiasedInterruptTime()
{
  ULONGLONG ticks;
  if (QueryUnbiasedInterruptTime(&ticks))
    return std::chrono::nanoseconds(Ticks(ticks)).count();
  LOG_ERROR(COMMON, "QueryUnbiasedInterruptTime");
  return 0;
}

std::optional<std::tm> ToLocalTime(std::time_t time)
{
  std::tm local;
  if (localtime_s(&local, &time) == 0)
    return local;
  LOG_ERROR(COMMON, "Failed to convert time to local time: {}", LastStrerrorString());
  return std::nullopt;
}

std::optional<std::tm> ToUniversalTime(std::time_t time)
{
  std::tm universal;
  if (gmtime_s(&universal, &time) == 0)
    return universal;
  LOG_ERROR(COMMON, "Failed to convert time to UTC: {}", LastStrerrorString());
  return std::nullopt;
}
