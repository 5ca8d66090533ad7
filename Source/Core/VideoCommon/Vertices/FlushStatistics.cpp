/*
 * Sorts each flush by how the shape of its projection compares with that of its viewport, and
 * counts flushes and indices separately for perspective and orthographic projections. A running
 * mean of the ratio is kept beside the counts.
 */
#include "VideoCommon/Vertices/FlushStatistics.h"

#include <cmath>

#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/VideoConfig.h"

void FlushStatistics::CountFlush(u32 index_count)
{
  const auto& [parameters, type] = xfmem.projection;
  ProjectionCounts& counts = type == ProjectionType::Perspective ? perspective : orthographic;

  // 1 if what is square in the scene is square in the framebuffer.
  const float ratio =
      std::abs((parameters[2] / parameters[0]) / (xfmem.viewport.wd / xfmem.viewport.ht));
  // The count rises first, so the first flush divides by 1. A mean of 1.0 after one flush and then
  // a ratio of 2.0 give 1.0 + 1.0 / 2 = 1.5.
  ++counts.average_ratio_flush_count;
  counts.average_ratio += (ratio - counts.average_ratio) / float(counts.average_ratio_flush_count);

  const VideoConfig& config = g_active_video_config;
  const auto is_near = [&](float target) {
    return std::abs(ratio - target) < config.WidescreenHeuristicAspectRatioSlop;
  };
  const auto count = [index_count](u64& flushes, u64& indices) {
    ++flushes;
    indices += index_count;
  };
  if (is_near(config.WidescreenHeuristicWidescreenRatio))
    count(counts.anamorphic_flush_count, counts.anamorphic_index_count);
  else if (is_near(config.WidescreenHeuristicStandardRatio))
    count(counts.normal_flush_count, counts.normal_index_count);
  else
    count(counts.other_flush_count, counts.other_index_count);
}
