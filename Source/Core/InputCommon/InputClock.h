// The time by which expressions and control groups measure holds, pulses and movement.

#pragma once

#include <atomic>
#include <chrono>

namespace ciface::InputClock
{
using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// The steady clock, unless a test has put its own in its place.
inline constinit std::atomic<TimePoint (*)()> g_source = &std::chrono::steady_clock::now;

inline TimePoint Now()
{
  return g_source.load(std::memory_order_relaxed)();
}

inline double ToSeconds(Duration duration)
{
  return std::chrono::duration<double>(duration).count();
}
}  // namespace ciface::InputClock
