// How fast the emulation runs: frames and fields per second, the speed against real time, and the
// speed that the host could reach if it were not throttled.

#pragma once

#include <atomic>
#include <chrono>

#include "Common/CommonTypes.h"
#include "Common/FlatQueue.h"
#include "Common/HookableEvent.h"
#include "VideoCommon/UI/FrameTimeTracker.h"

class PerformanceMetrics
{
public:
  using Clock = FrameTimeTracker::Clock;
  using Duration = FrameTimeTracker::Duration;

  PerformanceMetrics();
  ~PerformanceMetrics();

  // While no emulation is running.
  void Reset();

  // On the presenting thread.
  void CountFrame();
  // How much later than intended the last frame was presented.
  void SetPresentOffset(Duration offset);
  void DrawImGuiStats(float scale);

  // On the CPU thread.
  void CountVBlank();
  void CountThrottleSleep(Duration sleep);
  void CountPerformanceMarker(u64 ticks, u32 ticks_per_second,
                              Clock::time_point now = Clock::now());
  // Rescales the past, so that a change of the emulated clock does not show as a change of speed.
  void AdjustClockSpeed(u64 base_ticks, u32 new_ticks_per_second, u32 old_ticks_per_second);

  // On any thread. A speed of 1 is the console's.
  double GetFPS() const { return m_frames.GetRate(); }
  double GetVPS() const { return m_vblanks.GetRate(); }
  double GetSpeed() const { return m_speed.load(std::memory_order_relaxed); }
  double GetMaxSpeed() const { return m_max_speed.load(std::memory_order_relaxed); }

private:
  struct SpeedSample
  {
    Clock::time_point time;
    Clock::time_point time_without_sleep;
    s64 ticks;
  };

  void UpdateGraphRange();
  void DrawFrameFigures() const;
  void DrawVBlankFigures() const;

  FrameTimeTracker m_frames{"render_times.txt"};
  FrameTimeTracker m_vblanks{"vblank_times.txt"};

  std::atomic<double> m_speed = 0.0;
  std::atomic<double> m_max_speed = 0.0;
  Common::FlatQueue<SpeedSample> m_samples;
  Duration m_time_slept = {};

  Duration m_present_offset = {};
  double m_graph_max_ms = 0.0;
  float m_last_display_width = 0.0f;
  float m_last_display_height = 0.0f;

  Common::EventHook m_state_hook;
};
