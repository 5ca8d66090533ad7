#include "VideoCommon/Present/FramePacer.h"

#include <algorithm>

namespace VideoCommon
{
FramePacer::Clock::time_point
FramePacer::GetWakeUpTime(Clock::time_point target, Clock::time_point now, const Options& options)
{
  const std::chrono::nanoseconds early = std::min<std::chrono::nanoseconds>(now - target, {});
  if (options.smooth_early_presentation)
  {
    // Slow to present earlier and quick to give that up, so that frames stay evenly spaced.
    m_offset += (early - m_offset) / (early < m_offset ? 100 : 2);
    return target + m_offset;
  }

  m_offset = early;
  return options.rush ? now : target;
}
}  // namespace VideoCommon
