// Occlusion counts for the pixel engine's performance counters, read back once the command list
// that holds them is done, and the bounding box in a GPU buffer that the pixel shaders extend.

#pragma once

#include <array>
#include <optional>

#include "VideoBackends/D3D12/Common.h"
#include "VideoBackends/D3D12/D3D12StreamBuffer.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"

namespace DX12
{
class PerfQuery final : public PerfQueryBase
{
public:
  static constexpr u32 PERF_QUERY_BUFFER_SIZE = 512;

  ~PerfQuery() override;

  static PerfQuery* GetInstance() { return static_cast<PerfQuery*>(g_perf_query.get()); }

  bool Initialize() override;
  void EnableQuery(PerfQueryGroup group) override;
  void DisableQuery(PerfQueryGroup group) override;
  void ResetQuery() override;
  void FlushResults() override;

  // Into the readback buffer, before the command list that ended them goes. A query begins and
  // ends in one command list, so one that is running is ended there and begun again in the next
  // (ResumeQuery), and both parts count for its group.
  void ResolveQueries();
  void ResumeQuery();

private:
  struct ActiveQuery
  {
    u64 fence_value = 0;
    PerfQueryGroup group = PerfQueryGroup::EarlyZ;
    bool has_value = false;
    bool resolved = false;
  };

  void BeginQuery(PerfQueryGroup group);
  void EndQuery();
  void ResolveQueries(u32 query_count);
  void PartialFlush(bool resolve, bool blocking);
  void ReadbackQueries(bool blocking);
  void AccumulateQueriesFromBuffer(u32 query_count);

  std::array<ActiveQuery, PERF_QUERY_BUFFER_SIZE> m_query_buffer;
  u32 m_unresolved_queries = 0;
  u32 m_query_resolve_pos = 0;
  u32 m_query_readback_pos = 0;
  u32 m_query_next_pos = 0;
  std::optional<PerfQueryGroup> m_running_group;
  std::optional<PerfQueryGroup> m_group_to_resume;
  ComPtr<ID3D12QueryHeap> m_query_heap;
  ComPtr<ID3D12Resource> m_query_readback_buffer;
};

class D3D12BoundingBox final : public BoundingBox
{
public:
  ~D3D12BoundingBox() override;

  bool Initialize() override;

protected:
  std::vector<s32> Read(u32 index, u32 length) override;
  void Write(u32 index, std::span<const s32> values) override;

private:
  static constexpr u32 BUFFER_SIZE = NUM_BBOX_VALUES * sizeof(s32);

  bool CreateBuffers();

  ComPtr<ID3D12Resource> m_gpu_buffer;
  ComPtr<ID3D12Resource> m_readback_buffer;
  StreamBuffer m_upload_buffer;
  DescriptorHandle m_gpu_descriptor;
};
}  // namespace DX12
