/*
 * Counts drawn samples with a ring of occlusion queries and keeps the guest's bounding box in a
 * GPU buffer. EnableQuery() opens the entry after the newest, DisableQuery() closes it, and
 * results are retired strictly from the oldest end, so m_query_read_pos and m_query_count describe
 * all the pending work. The bounding box is written in place and read back through a staging copy.
 */
#include "VideoBackends/D3D/D3DPerfQuery.h"

#include <algorithm>
#include <cstring>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/D3D/D3DState.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/VideoConfig.h"

namespace DX11
{
namespace
{
// Other groups get no query at all, so EnableQuery() and DisableQuery() must both ask this to stay
// in step.
bool CountsPixels(PerfQueryGroup group)
{
  return group == PerfQueryGroup::EarlyZ || group == PerfQueryGroup::LateZ;
}
}  // namespace

D3DPerfQuery::D3DPerfQuery()
{
  const CD3D11_QUERY_DESC description(D3D11_QUERY_OCCLUSION, 0);
  for (ActiveQuery& entry : m_query_buffer)
    D3D::device->CreateQuery(&description, entry.query.GetAddressOf());
}

D3DPerfQuery::~D3DPerfQuery() = default;

// The constructor ignores creation errors; a query that could not be made is still null and is
// found here.
bool D3DPerfQuery::Initialize()
{
  return std::ranges::all_of(m_query_buffer,
                             [](const ActiveQuery& entry) { return entry.query != nullptr; });
}

// The guest sees how this rounds, so the order of the steps matters.
void D3DPerfQuery::AddScaledResult(const ActiveQuery& entry, u64 samples)
{
  // Scales from the host's EFB to the guest's, multiplying before each division to lose less. At
  // twice the size in both directions with 4x MSAA, 1000 samples become 500, then 250, then 62
  // pixels.
  u64 pixels = samples * EFB_WIDTH / g_framebuffer_manager->GetEFBWidth() * EFB_HEIGHT /
               g_framebuffer_manager->GetEFBHeight();
  if (g_active_video_config.MSAA > 1)
    pixels /= g_active_video_config.MSAA;
  AddResult(entry.group, u32(pixels));
}

// Expects at least one pending query. The entry is used before the position moves on, and the
// position wraps from 511 to 0.
void D3DPerfQuery::RetireOldest(u64 samples)
{
  AddScaledResult(m_query_buffer[m_query_read_pos], samples);
  m_query_read_pos = (m_query_read_pos + 1) % PERF_QUERY_BUFFER_SIZE;
  --m_query_count;
}

void D3DPerfQuery::WeakFlush()
{
  while (m_query_count > 0)
  {
    UINT64 samples = 0;
    // Stops at the first query that is not ready, even if later ones are, since the ring can only
    // give up its oldest entry.
    if (D3D::context->GetData(m_query_buffer[m_query_read_pos].query.Get(), &samples,
                              sizeof(samples), D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_OK)
    {
      return;
    }
    RetireOldest(samples);
  }
}

// Waits for the oldest query by polling. The flag 0 lets GetData() flush the context; otherwise
// the query's commands might never reach the GPU and the loop would not end.
void D3DPerfQuery::FlushOne()
{
  UINT64 samples = 0;
  HRESULT hr;
  // S_FALSE means not yet; an error, as after the device's removal, would never change, and
  // counts as nothing drawn.
  while ((hr = D3D::context->GetData(m_query_buffer[m_query_read_pos].query.Get(), &samples,
                                     sizeof(samples), 0)) == S_FALSE)
  {
  }
  RetireOldest(hr == S_OK ? samples : 0);
}

void D3DPerfQuery::EnableQuery(PerfQueryGroup group)
{
  // Past 256 pending queries, finished ones are collected in passing, which makes the blocking
  // path below rarer.
  if (m_query_count > PERF_QUERY_BUFFER_SIZE / 2)
    WeakFlush();
  // With all 512 in use the next entry would be the oldest one, so that has to be retired first,
  // whatever the wait.
  if (m_query_count == PERF_QUERY_BUFFER_SIZE)
  {
    FlushOne();
    LOG_ERROR(Video, "Flushed query buffer early!");
  }
  if (!CountsPixels(group))
    return;

  // The first free entry. With the read position 510 and 5 pending, it is 515 % 512 = 3.
  ActiveQuery& entry = m_query_buffer[(m_query_read_pos + m_query_count) % PERF_QUERY_BUFFER_SIZE];
  D3D::context->Begin(entry.query.Get());
  entry.group = group;
  ++m_query_count;
}

void D3DPerfQuery::DisableQuery(PerfQueryGroup group)
{
  if (!CountsPixels(group))
    return;
  // The newest entry, which the last EnableQuery() began. With the read position 510 and now 6
  // pending, it is 3 again. Adding the ring size keeps the unsigned sum from going below zero.
  const ActiveQuery& entry =
      m_query_buffer[(m_query_read_pos + m_query_count + PERF_QUERY_BUFFER_SIZE - 1) %
                     PERF_QUERY_BUFFER_SIZE];
  D3D::context->End(entry.query.Get());
}

void D3DPerfQuery::FlushResults()
{
  while (m_query_count > 0)
    FlushOne();
}

D3DBoundingBox::~D3DBoundingBox() = default;

bool D3DBoundingBox::Initialize()
{
  constexpr u32 SIZE = NUM_BBOX_VALUES * sizeof(s32);
  const s32 zeros[NUM_BBOX_VALUES] = {};
  const D3D11_SUBRESOURCE_DATA initial = {zeros, 0, 0};

  // Raw views let the shaders address the buffer by bytes. The default usage cannot be mapped by
  // the CPU, hence the staging buffer below.
  CD3D11_BUFFER_DESC description(SIZE, D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT, 0,
                                 D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, sizeof(s32));
  HRESULT hr = D3D::device->CreateBuffer(&description, &initial, m_buffer.GetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create BoundingBox Buffer: {}", DX11HResult{hr});
  if (FAILED(hr))
    return false;
  D3DCommon::SetDebugObjectName(m_buffer.Get(), "BoundingBox Buffer");

  const CD3D11_BUFFER_DESC staging(SIZE, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
  hr = D3D::device->CreateBuffer(&staging, nullptr, m_staging_buffer.GetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create BoundingBox Staging Buffer: {}",
             DX11HResult{hr});
  if (FAILED(hr))
    return false;
  D3DCommon::SetDebugObjectName(m_staging_buffer.Get(), "BoundingBox Staging Buffer");

  D3D11_UNORDERED_ACCESS_VIEW_DESC view = {};
  view.Format = DXGI_FORMAT_R32_TYPELESS;
  view.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  // For a raw view of this format the count is in 32-bit elements, not bytes.
  view.Buffer = {0, NUM_BBOX_VALUES, D3D11_BUFFER_UAV_FLAG_RAW};
  hr = D3D::device->CreateUnorderedAccessView(m_buffer.Get(), &view, m_uav.GetAddressOf());
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create BoundingBox UAV: {}", DX11HResult{hr});
  if (FAILED(hr))
    return false;
  D3DCommon::SetDebugObjectName(m_uav.Get(), "BoundingBox UAV");

  // Stages the view for the output stage; it reaches the context with the render targets.
  D3D::stateman->SetOMUAV(m_uav.Get());
  return true;
}

// Copies the whole buffer and then maps the copy, which blocks until the GPU has caught up. The
// range must lie within NUM_BBOX_VALUES. If mapping fails, the values are all zero.
std::vector<s32> D3DBoundingBox::Read(u32 index, u32 count)
{
  std::vector<s32> values(count);
  D3D::context->CopyResource(m_staging_buffer.Get(), m_buffer.Get());
  D3D11_MAPPED_SUBRESOURCE mapping;
  if (SUCCEEDED(D3D::context->Map(m_staging_buffer.Get(), 0, D3D11_MAP_READ, 0, &mapping)))
  {
    std::memcpy(values.data(), static_cast<const s32*>(mapping.pData) + index, count * sizeof(s32));
    D3D::context->Unmap(m_staging_buffer.Get(), 0);
  }
  return values;
}

void D3DBoundingBox::Write(u32 index, std::span<const s32> values)
{
  // The box of a buffer is in bytes, with the end exclusive. Two values from index 1 cover bytes 4
  // to 12.
  const D3D11_BOX box = {
      index * u32(sizeof(s32)), 0, 0, (index + u32(values.size())) * u32(sizeof(s32)), 1, 1};
  D3D::context->UpdateSubresource(m_buffer.Get(), 0, &box, values.data(), 0, 0);
}
}  // namespace DX11
