/*
 * Collects the counts behind the performance figures. Fields are only counted as they come, and
 * CountFrame updates the rates of both trackers. Speeds are taken from the oldest and newest
 * samples of a sliding window and stored in atomics, so that other threads can read them without a
 * lock.
 */
#include "VideoCommon/UI/PerformanceMetrics.h"

#include "Core/Core.h"
#include "VideoCommon/VideoConfig.h"

// m_state_hook is the last member, so it is destroyed before the trackers that its callback uses.
PerformanceMetrics::PerformanceMetrics()
    : m_state_hook(Core::AddOnStateChangedCallback([this](Core::State) {
        m_frames.Interrupt();
        m_vblanks.Interrupt();
      }))
{
}

PerformanceMetrics::~PerformanceMetrics() = default;

void PerformanceMetrics::Reset()
{
  m_frames.Reset();
  m_vblanks.Reset();
  m_samples.clear();
  m_time_slept = {};
  m_speed = m_max_speed = 0.0;
  m_present_offset = {};
}

// The rates must also be known when there is no UI to draw them.
void PerformanceMetrics::CountFrame()
{
  m_frames.Count();
  m_frames.Update();
  m_vblanks.Update();
}

void PerformanceMetrics::SetPresentOffset(Duration offset)
{
  m_present_offset = offset;
}

void PerformanceMetrics::CountVBlank()
{
  m_vblanks.Count();
}

void PerformanceMetrics::CountThrottleSleep(Duration sleep)
{
  m_time_slept += sleep;
}

void PerformanceMetrics::CountPerformanceMarker(u64 ticks, u32 ticks_per_second,
                                                Clock::time_point now)
{
  const SpeedSample newest = {now, now - m_time_slept, s64(ticks)};
  m_samples.push_back(newest);

  const std::chrono::milliseconds window(g_video_config.PerfSampWindowMS);
  // The newest sample stays in any case, so front() is valid below.
  while (m_samples.size() > 1 && now - m_samples.front().time > window)
    m_samples.pop_front();

  const SpeedSample& oldest = m_samples.front();
  if (oldest.time == now)
    return;

  // With samples 1 s apart, ticks worth 1 s between them and 0.6 s slept, the speed is 1 / 1 = 1
  // and the maximum is 1 / 0.4 = 2.5.
  const std::chrono::duration<double> emulated(double(newest.ticks - oldest.ticks) /
                                               ticks_per_second);
  m_speed.store(emulated / (newest.time - oldest.time), std::memory_order_relaxed);
  m_max_speed.store(emulated / (newest.time_without_sleep - oldest.time_without_sleep),
                    std::memory_order_relaxed);
}

void PerformanceMetrics::AdjustClockSpeed(u64 base_ticks, u32 new_ticks_per_second,
                                          u32 old_ticks_per_second)
{
  const s64 base = s64(base_ticks);
  const double factor = double(new_ticks_per_second) / old_ticks_per_second;
  Common::FlatQueue<SpeedSample> scaled;
  for (SpeedSample sample : m_samples.Items())
  {
    // If the clock doubles at base 1000, a sample at 400 moves to 1000 - 600 * 2 = -200, so ticks
    // must be signed.
    sample.ticks = base + s64(double(sample.ticks - base) * factor);
    scaled.push_back(sample);
  }
  m_samples = std::move(scaled);
}
