// Counts the pixels that pass the depth test, with a ring of occlusion queries.

#pragma once

#include <array>

#include "VideoBackends/Vulkan/Device/Loader.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"

namespace Vulkan
{
class VKPerfQuery final : public PerfQueryBase
{
public:
  ~VKPerfQuery() override;

  bool Initialize() override;
  void EnableQuery(PerfQueryGroup group) override;
  void DisableQuery(PerfQueryGroup group) override;
  void ResetQuery() override;
  void FlushResults() override;

private:
  static constexpr u32 PERF_QUERY_BUFFER_SIZE = 512;

  struct Query
  {
    u64 fence_counter = 0;
    PerfQueryGroup group = {};
  };

  u32 GetNextPosition() const
  {
    return (m_readback_position + m_query_count) % PERF_QUERY_BUFFER_SIZE;
  }
  void MakeRoom();
  void ReadBackCompletedQueries();
  void ReadBackRun(u32 count);

  VkQueryPool m_query_pool = VK_NULL_HANDLE;
  // The oldest query that has not been read back.
  u32 m_readback_position = 0;
  std::array<Query, PERF_QUERY_BUFFER_SIZE> m_queries = {};
};
}  // namespace Vulkan
