// Measures the rate of a recurring event over a sliding window. One thread counts the events,
// another digests them, and any thread may read the results. Once its window has filled, neither
// the counting nor the digesting thread allocates.

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "Common/CommonTypes.h"
#include "Common/FlatQueue.h"

class FrameTimeTracker
{
public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;

  static constexpr size_t MAX_INTERVALS = 4096;

  // Without a window of its own the tracker follows the configured one.
  explicit FrameTimeTracker(std::optional<std::string> log_name = std::nullopt,
                            std::optional<Duration> window = std::nullopt);

  // On the counting thread.
  void Count(Clock::time_point now = Clock::now());

  // On the digesting thread.
  void Update();
  // Oldest first.
  std::span<const Duration> GetIntervals() const { return m_intervals.Items(); }
  Duration GetWindow() const;

  // Makes the next count only restart the clock, so that a pause is not taken for an interval.
  void Interrupt() { m_started.store(false, std::memory_order_relaxed); }
  // While neither thread is at work.
  void Reset();

  // Events per second, smoothed.
  double GetRate() const { return m_rate.load(std::memory_order_relaxed); }
  Duration GetAverageInterval() const { return m_average.load(std::memory_order_relaxed); }
  Duration GetDeviation() const { return m_deviation.load(std::memory_order_relaxed); }
  Duration GetLastInterval() const { return m_last_interval.load(std::memory_order_relaxed); }

private:
  void PushSample(Duration interval);
  void DropOldest();
  void UpdateDeviation();
  void Log(Duration interval);

  const std::optional<std::string> m_log_name;
  std::ofstream m_log;

  Clock::time_point m_last_time;
  std::atomic<bool> m_started = false;
  // A ring from the counting thread to the digesting one; each side moves only its own index.
  std::array<Duration, MAX_INTERVALS> m_incoming{};
  std::atomic<size_t> m_incoming_written = 0;
  std::atomic<size_t> m_incoming_read = 0;
  std::atomic<Duration> m_last_interval = Duration::zero();

  const std::optional<Duration> m_window_override;
  Duration m_sum = {};
  Common::FlatQueue<Duration> m_intervals;

  std::atomic<Duration> m_average = Duration::zero();
  std::atomic<double> m_rate = 0.0;
  std::atomic<Duration> m_deviation = Duration::zero();
};
