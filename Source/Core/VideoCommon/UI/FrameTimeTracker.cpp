/*
 * Turns event times into intervals and those into a smoothed rate, a mean and a deviation. Count
 * puts an interval into a ring without locking, Update moves the waiting ones into the sliding
 * window, and PushSample trims that window and refreshes the figures. Results are published
 * through atomics, each separately, so a reader may see a new mean beside an old deviation.
 */
#include "VideoCommon/UI/FrameTimeTracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "Common/IOFile.h"
#include "Common/UserPaths.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
using Seconds = std::chrono::duration<double>;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The rate follows a change within about this part of the window.
constexpr double SMOOTHING_SHARE = 0.25;
}  // namespace

FrameTimeTracker::FrameTimeTracker(std::optional<std::string> log_name,
                                   std::optional<Duration> window)
    : m_log_name(std::move(log_name)), m_window_override(window)
{
}

void FrameTimeTracker::Reset()
{
  m_started = false;
  m_incoming_written = m_incoming_read = 0;
  m_intervals.clear();
  m_sum = {};
  m_last_interval = m_average = m_deviation = Duration::zero();
  m_rate = 0.0;
  m_log = {};
}

void FrameTimeTracker::Count(Clock::time_point now)
{
  // The clock advances even when the interval is thrown away, so the next one does not include the
  // time before it.
  const Duration interval = now - std::exchange(m_last_time, now);
  if (!m_started.exchange(true, std::memory_order_relaxed))
    return;

  m_last_interval.store(interval, std::memory_order_relaxed);
  // A digest so far behind that the ring is full could keep no more of them in its window anyway.
  const size_t written = m_incoming_written.load(std::memory_order_relaxed);
  // The indices run on without being reduced, so their difference is the number waiting. The
  // acquire pairs with the release in Update: a slot is overwritten only after it has been read.
  if (written - m_incoming_read.load(std::memory_order_acquire) == m_incoming.size())
    return;
  m_incoming[written % m_incoming.size()] = interval;
  m_incoming_written.store(written + 1, std::memory_order_release);
}

void FrameTimeTracker::Update()
{
  const size_t written = m_incoming_written.load(std::memory_order_acquire);
  size_t read = m_incoming_read.load(std::memory_order_relaxed);
  if (read == written)
    return;

  for (; read != written; ++read)
    PushSample(m_incoming[read % m_incoming.size()]);
  m_incoming_read.store(read, std::memory_order_release);
  UpdateDeviation();
}

FrameTimeTracker::Duration FrameTimeTracker::GetWindow() const
{
  const Duration configured = std::chrono::milliseconds(g_active_video_config.PerfSampWindowMS);
  // PushSample relies on a window above 0: a lone interval leaves a remainder of 0, which must
  // stay below the window or the queue would be emptied.
  return m_window_override.value_or(std::max<Duration>(configured, std::chrono::microseconds(1)));
}

void FrameTimeTracker::PushSample(Duration interval)
{
  if (m_intervals.size() == MAX_INTERVALS)
    DropOldest();
  m_intervals.push_back(interval);
  m_sum += interval;

  const Duration window = GetWindow();
  // The oldest goes once the others fill the window by themselves. With a window of 100 ms, three
  // intervals of 40 ms stay, since two make 80; a fourth pushes the first out.
  while (m_sum - m_intervals.front() >= window)
    DropOldest();

  const Duration average = m_sum / std::ssize(m_intervals);
  m_average.store(average, std::memory_order_relaxed);

  const double rate = 1.0 / Seconds(average).count();
  // An interval of a quarter of a full window gets a weight of 1 - 1/e, about 0.63. While the
  // window fills, the sum stands in for it, so the first interval gets about 0.98.
  const double weight =
      1.0 - std::exp(-interval / (SMOOTHING_SHARE * Seconds(std::min(window, m_sum))));
  const double old_rate = GetRate();
  // A mean of 0 makes the rate infinite, and blending could not bring it back, so the next one
  // replaces it outright.
  m_rate.store(std::isfinite(old_rate) ? old_rate + (rate - old_rate) * weight : rate,
               std::memory_order_relaxed);

  Log(interval);
}

void FrameTimeTracker::DropOldest()
{
  m_sum -= m_intervals.front();
  m_intervals.pop_front();
}

// Welford's method.
void FrameTimeTracker::UpdateDeviation()
{
  double count = 0.0;
  double mean = 0.0;
  double squares = 0.0;
  for (const Seconds interval : m_intervals.Items())
  {
    const double distance = interval.count() - mean;
    mean += distance / ++count;
    squares += distance * (interval.count() - mean);
  }
  // Update has pushed at least one interval, so `count` is not 0. Intervals of 10 and 20 ms give 5
  // ms.
  m_deviation.store(std::chrono::duration_cast<Duration>(Seconds(std::sqrt(squares / count))),
                    std::memory_order_relaxed);
}

void FrameTimeTracker::Log(Duration interval)
{
  if (!m_log_name || !g_active_video_config.LogRenderTimeToFile)
    return;

  // Opened at the first logged interval, which discards an earlier log of that name.
  if (!m_log.is_open())
  {
    File::OpenStreamUtf8(m_log, File::GetUserPath(UserPathIndex::LogsDir) + *m_log_name,
                         std::ios_base::out);
  }
  std::array<char, 32> line;
  const auto end =
      fmt::format_to_n(line.data(), line.size(), "{:.8f}\n", Milliseconds(interval).count()).out;
  // `end` stays inside the array even if the number was cut short.
  m_log.write(line.data(), end - line.data()).flush();
}
