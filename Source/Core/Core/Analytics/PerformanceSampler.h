// Collects a short run of frames for a performance report, at long and slightly random intervals.

#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "Common/CommonTypes.h"

struct FrameSample
{
  // A fraction of full speed.
  double speed;
  u32 primitives;
  u32 draw_calls;
};

class PerformanceSampler
{
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // For the start of a game, whose first minutes are not typical.
  void Restart(TimePoint now);
  // Gives the window's samples when this one completes it.
  std::optional<std::vector<FrameSample>> Add(const FrameSample& sample, TimePoint now);

private:
  TimePoint m_next_window{};
  bool m_sampling = false;
  std::vector<FrameSample> m_samples;
};
