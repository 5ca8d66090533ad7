// Occlusion counts for the pixel engine's performance counters, and the bounding box in a GPU
// buffer that the pixel shaders extend, both on Direct3D 11.

#pragma once

#include <array>

#include <d3d11_1.h>

#include "VideoBackends/D3D/D3DBase.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"

namespace DX11
{
class D3DPerfQuery final : public PerfQueryBase
{
public:
  D3DPerfQuery();
  ~D3DPerfQuery() override;

  // False when the device could not make all of the queries.
  bool Initialize() override;
  void EnableQuery(PerfQueryGroup group) override;
  void DisableQuery(PerfQueryGroup group) override;
  void FlushResults() override;

private:
  static constexpr u32 PERF_QUERY_BUFFER_SIZE = 512;

  struct ActiveQuery
  {
    ComPtr<ID3D11Query> query;
    PerfQueryGroup group = PerfQueryGroup::EarlyZ;
  };

  void AddScaledResult(const ActiveQuery& entry, u64 samples);
  void RetireOldest(u64 samples);
  // Reads what is ready without making the GPU finish.
  void WeakFlush();
  void FlushOne();

  std::array<ActiveQuery, PERF_QUERY_BUFFER_SIZE> m_query_buffer;
  u32 m_query_read_pos = 0;
};

class D3DBoundingBox final : public BoundingBox
{
public:
  ~D3DBoundingBox() override;

  bool Initialize() override;

protected:
  std::vector<s32> Read(u32 index, u32 count) override;
  void Write(u32 index, std::span<const s32> values) override;

private:
  ComPtr<ID3D11Buffer> m_buffer;
  ComPtr<ID3D11Buffer> m_staging_buffer;
  ComPtr<ID3D11UnorderedAccessView> m_uav;
};
}  // namespace DX11
