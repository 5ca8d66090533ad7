// When a finished frame goes to the window: at the host time that its emulated time stands for, or
// as soon as it is ready, for a player who would rather see it early.

#pragma once

#include <chrono>

namespace VideoCommon
{
class FramePacer
{
public:
  using Clock = std::chrono::steady_clock;

  struct Options
  {
    // Frames that tend to be ready early are shown early, by an offset that follows them slowly.
    bool smooth_early_presentation = false;
    // Without smoothing: a frame ready early is shown at once.
    bool rush = false;
  };

  // `now` is when the frame is ready; `target` when it is due.
  Clock::time_point GetWakeUpTime(Clock::time_point target, Clock::time_point now,
                                  const Options& options);

private:
  // How far ahead of their time frames have been ready; never positive.
  std::chrono::nanoseconds m_offset = {};
};
}  // namespace VideoCommon
