// How the projections of a frame's draws relate to their viewports, from which the widescreen
// heuristic tells whether the guest draws for a wide screen.

#pragma once

#include "Common/CommonTypes.h"

struct ProjectionCounts
{
  u64 normal_flush_count = 0;
  u64 anamorphic_flush_count = 0;
  u64 other_flush_count = 0;
  u64 normal_index_count = 0;
  u64 anamorphic_index_count = 0;
  u64 other_index_count = 0;
  u64 average_ratio_flush_count = 0;
  float average_ratio = 0;
};

struct FlushStatistics
{
  // Under the transform unit's current projection and viewport.
  void CountFlush(u32 index_count);

  ProjectionCounts perspective;
  ProjectionCounts orthographic;
};
