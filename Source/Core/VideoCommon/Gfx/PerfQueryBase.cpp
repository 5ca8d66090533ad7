/*
 * Keeps one running pixel total per group: AddResult raises it and GetQueryResult turns it into a
 * counter value. ResetQuery clears the totals and the outstanding count together, after which
 * IsFlushed answers true.
 */
#include "VideoCommon/Gfx/PerfQueryBase.h"

#include "VideoCommon/VideoConfig.h"

std::unique_ptr<PerfQueryBase> g_perf_query;

bool PerfQueryBase::ShouldEmulate()
{
  return g_active_video_config.PerfQueriesEnable;
}

void PerfQueryBase::ResetQuery()
{
  m_query_count.store(0, std::memory_order_relaxed);
  for (std::atomic<u32>& result : m_results)
    result.store(0, std::memory_order_relaxed);
}

// The hardware counts quads of 2 x 2 pixels.
u32 PerfQueryBase::GetQueryResult(PerfQueryType type)
{
  // The division drops a remainder, so 7 pixels read as 1 quad.
  return GetPixels(type) / 4;
}

bool PerfQueryBase::IsFlushed() const
{
  return m_query_count.load() == 0;
}

void PerfQueryBase::AddResult(PerfQueryGroup group, u32 pixels)
{
  m_results[u32(group)].fetch_add(pixels, std::memory_order_relaxed);
}

// An occlusion query sees only the pixels that pass the depth test, so they stand in for its input.
u32 PerfQueryBase::GetPixels(PerfQueryType type) const
{
  const auto total = [this](PerfQueryGroup group) {
    return m_results[u32(group)].load(std::memory_order_relaxed);
  };

  switch (type)
  {
  case PerfQueryType::EarlyZInput:
  case PerfQueryType::EarlyZOutput:
    return total(PerfQueryGroup::EarlyZ);
  case PerfQueryType::LateZInput:
  case PerfQueryType::LateZOutput:
    return total(PerfQueryGroup::LateZ);
  case PerfQueryType::BlendInput:
    // Blending has no group of its own and takes both depth groups: 400 early and 100 late pixels
    // give 500, which GetQueryResult reports as 125.
    return total(PerfQueryGroup::EarlyZ) + total(PerfQueryGroup::LateZ);
  case PerfQueryType::EFBCopyClocks:
    return total(PerfQueryGroup::EFBCopyClocks);
  }
  return 0;
}
