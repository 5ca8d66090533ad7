/*
 * Counts the pixels that pass the depth test with occlusion queries, and keeps the bounding box
 * values in a GPU buffer that can be read and written from the CPU. Queries live in a ring with
 * three positions that follow each other: begun and ended at the next position, resolved into a
 * readback buffer when the command list is executed, and read back once that list's fence has
 * passed. A query still running when the list is executed is ended there and continued in the next
 * list. The bounding box records its copies into the same command lists.
 */
#include "VideoBackends/D3D12/D3D12PerfQuery.h"

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/D3D12/D3D12Gfx.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/VideoConfig.h"

namespace DX12
{
namespace
{
// An occlusion query resolves to one 64-bit sample count.
constexpr u32 RESULT_SIZE = sizeof(u64);

// The other groups get no query at all, so EnableQuery and DisableQuery must both ask here or a
// begin would lack its end.
bool CountsPixels(PerfQueryGroup group)
{
  return group == PerfQueryGroup::EarlyZ || group == PerfQueryGroup::LateZ;
}

// On failure returns null and leaves the error code in hr for the caller's message.
ComPtr<ID3D12Resource> CreateBuffer(D3D12_HEAP_TYPE heap_type, u64 size,
                                    D3D12_RESOURCE_STATES state, HRESULT& hr,
                                    D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE)
{
  const D3D12_HEAP_PROPERTIES heap = {heap_type};
  const D3D12_RESOURCE_DESC description = BufferDescription(size, flags);
  ComPtr<ID3D12Resource> buffer;
  hr = g_dx_context->GetDevice()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &description,
                                                          state, nullptr,
                                                          IID_PPV_ARGS(buffer.GetAddressOf()));
  return SUCCEEDED(hr) ? buffer : nullptr;
}
}  // namespace

PerfQuery::~PerfQuery() = default;

bool PerfQuery::Initialize()
{
  const D3D12_QUERY_HEAP_DESC description = {D3D12_QUERY_HEAP_TYPE_OCCLUSION,
                                             PERF_QUERY_BUFFER_SIZE, 0};
  HRESULT hr = g_dx_context->GetDevice()->CreateQueryHeap(
      &description, IID_PPV_ARGS(m_query_heap.GetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create query heap: {}", DX12HResult{hr});
  if (FAILED(hr))
    return false;

  // Has one result for each heap slot, at the same index: query 5 lands at byte 40. A buffer in a
  // readback heap has to stay in the copy destination state, so no transitions are recorded for
  // it.
  m_query_readback_buffer =
      CreateBuffer(D3D12_HEAP_TYPE_READBACK, PERF_QUERY_BUFFER_SIZE * RESULT_SIZE,
                   D3D12_RESOURCE_STATE_COPY_DEST, hr);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to create query buffer: {}", DX12HResult{hr});
  return SUCCEEDED(hr);
}

// The flush has to come before ApplyState, because executing the list unsets all state.
void PerfQuery::EnableQuery(PerfQueryGroup group)
{
  if (m_query_count.load(std::memory_order_relaxed) > PERF_QUERY_BUFFER_SIZE / 2)
  {
    // Works in stages to avoid stalls. With a ring of 512, 300 queries of which 100 are unresolved
    // only collects finished results; 300 unresolved ones also submit the list; and just at 512,
    // with no slot left, does it wait for the GPU.
    PartialFlush(m_unresolved_queries > PERF_QUERY_BUFFER_SIZE / 2,
                 m_query_count.load(std::memory_order_relaxed) == PERF_QUERY_BUFFER_SIZE);
  }

  // State changes must not fall inside the query.
  static_cast<D3D12Gfx&>(*g_gfx).ApplyState();
  if (CountsPixels(group))
    BeginQuery(group);
}

// Ends whatever query is running, which may not be the one EnableQuery began: if the list was
// executed in between, ResumeQuery has started another for the same group.
void PerfQuery::DisableQuery(PerfQueryGroup group)
{
  if (CountsPixels(group))
    EndQuery();
}

void PerfQuery::BeginQuery(PerfQueryGroup group)
{
  ActiveQuery& entry = m_query_buffer[m_query_next_pos];
  // The slot must have been read back already. Starting over it would lose a result.
  ASSERT(!entry.has_value && !entry.resolved);
  entry.has_value = true;
  entry.group = group;
  g_dx_context->GetCommandList()->BeginQuery(m_query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION,
                                             m_query_next_pos);
  // Lets ResolveQueries see that a query is open. It is not in m_query_count until EndQuery, so
  // that count covers finished queries only.
  m_running_group = group;
}

void PerfQuery::EndQuery()
{
  g_dx_context->GetCommandList()->EndQuery(m_query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION,
                                           m_query_next_pos);
  // The position moves on only now, since begin and end must name the same slot.
  m_query_next_pos = (m_query_next_pos + 1) % PERF_QUERY_BUFFER_SIZE;
  m_query_count.fetch_add(1, std::memory_order_relaxed);
  ++m_unresolved_queries;
  m_running_group.reset();
}

// Drops outstanding results unread. The three positions and the slots have to be reset together,
// as each position relies on the slot flags.
void PerfQuery::ResetQuery()
{
  PerfQueryBase::ResetQuery();
  m_unresolved_queries = 0;
  m_query_resolve_pos = 0;
  m_query_readback_pos = 0;
  m_query_next_pos = 0;
  m_query_buffer.fill({});
}

// Submits whatever is unresolved, then waits until each result has been added up.
void PerfQuery::FlushResults()
{
  while (m_query_count.load(std::memory_order_relaxed) != 0)
    PartialFlush(m_unresolved_queries > 0, true);
}

// Has to run while the list is still open, since it records into it. An open query is ended first
// because Direct3D 12 wants begin and end in the same list; its group is kept for ResumeQuery.
void PerfQuery::ResolveQueries()
{
  m_group_to_resume = m_running_group;
  if (m_running_group)
    EndQuery();
  // A run cannot cross the end of the heap.
  if (m_query_resolve_pos + m_unresolved_queries > PERF_QUERY_BUFFER_SIZE)
    ResolveQueries(PERF_QUERY_BUFFER_SIZE - m_query_resolve_pos);
  // Takes what is left. With a ring of 512, position 500 and 30 unresolved, the call above
  // resolves 12 and wraps the position to 0, and this one resolves the other 18.
  ResolveQueries(m_unresolved_queries);
}

// Continues an interrupted query in the new list as a second query of the same group. Both results
// are added to that group, so the split loses no samples.
void PerfQuery::ResumeQuery()
{
  if (!m_group_to_resume)
    return;
  // Every query has just been resolved into a list that has gone, so a full ring can be read.
  if (m_query_count.load(std::memory_order_relaxed) == PERF_QUERY_BUFFER_SIZE)
    ReadbackQueries(true);
  // Takes a new slot, which is why a full ring had to be emptied first.
  BeginQuery(*m_group_to_resume);
  m_group_to_resume.reset();
}

void PerfQuery::ResolveQueries(u32 query_count)
{
  if (query_count == 0)
    return;
  g_dx_context->GetCommandList()->ResolveQueryData(
      m_query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, m_query_resolve_pos, query_count,
      m_query_readback_buffer.Get(), m_query_resolve_pos * RESULT_SIZE);
  for (u32 i = 0; i < query_count; ++i)
  {
    ActiveQuery& entry = m_query_buffer[(m_query_resolve_pos + i) % PERF_QUERY_BUFFER_SIZE];
    // The result becomes readable when the list now being recorded has finished, so its fence
    // value is what ReadbackQueries must wait for.
    entry.fence_value = g_dx_context->GetCurrentFenceValue();
    entry.resolved = true;
  }
  m_query_resolve_pos = (m_query_resolve_pos + query_count) % PERF_QUERY_BUFFER_SIZE;
  m_unresolved_queries -= query_count;
}

// Resolving is done by executing the list, so it is skipped when there is nothing to resolve.
// Without blocking, only results that are already finished are collected.
void PerfQuery::PartialFlush(bool resolve, bool blocking)
{
  if (resolve && m_unresolved_queries > 0)
    D3D12Gfx::ExecuteCommandList(false);
  ReadbackQueries(blocking);
}

// Gathers finished queries into runs, so that the buffer is mapped once for each run and not once
// for each query. A run ends at the end of the ring.
void PerfQuery::ReadbackQueries(bool blocking)
{
  u64 completed = g_dx_context->GetCompletedFenceValue();
  // Taken once, because AccumulateQueriesFromBuffer lowers the count during the loop.
  const u32 outstanding = m_query_count.load(std::memory_order_relaxed);
  u32 run = 0;
  for (u32 i = 0; i < outstanding; ++i)
  {
    const u32 index = (m_query_readback_pos + run) % PERF_QUERY_BUFFER_SIZE;
    const ActiveQuery& entry = m_query_buffer[index];
    // Queries are resolved in ring order, so none after this one can be resolved either.
    if (!entry.resolved)
      break;
    if (entry.fence_value > completed)
    {
      if (!blocking)
        break;
      // The current value belongs to the list still being recorded. Waiting for it would never
      // end, as that list has not been submitted.
      ASSERT(entry.fence_value != g_dx_context->GetCurrentFenceValue());
      g_dx_context->WaitForFence(entry.fence_value);
      completed = g_dx_context->GetCompletedFenceValue();
    }
    // The run has reached the end of the ring, and index has wrapped to 0. With 512 slots and
    // position 510, slots 510 and 511 are added up here, the position becomes 0, and the new run
    // starts by counting slot 0.
    if (m_query_readback_pos + run == PERF_QUERY_BUFFER_SIZE)
    {
      AccumulateQueriesFromBuffer(run);
      run = 0;
    }
    ++run;
  }
  if (run > 0)
    AccumulateQueriesFromBuffer(run);
}

// The run must lie in one piece within the ring, and the GPU must have finished each query in it.
void PerfQuery::AccumulateQueriesFromBuffer(u32 query_count)
{
  ASSERT(query_count <= m_query_count.load(std::memory_order_relaxed) &&
         (m_query_readback_pos + query_count) <= PERF_QUERY_BUFFER_SIZE);

  const D3D12_RANGE read = {m_query_readback_pos * RESULT_SIZE,
                            (m_query_readback_pos + query_count) * RESULT_SIZE};
  u8* mapped = nullptr;
  const HRESULT hr = m_query_readback_buffer->Map(0, &read, reinterpret_cast<void**>(&mapped));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to map query readback buffer: {}", DX12HResult{hr});

  for (u32 i = 0; i < query_count; ++i)
  {
    ActiveQuery& entry = m_query_buffer[m_query_readback_pos + i];
    ASSERT(entry.fence_value != 0);
    entry.fence_value = 0;
    entry.has_value = false;
    entry.resolved = false;
    // Results that cannot be read are lost, but their slots must still come free.
    if (FAILED(hr))
      continue;

    // Scales from the internal resolution to the native one. At twice the native width and height,
    // 400 samples become 200 after the width step and 100 after the height step.
    u64 samples;
    std::memcpy(&samples, mapped + (m_query_readback_pos + i) * RESULT_SIZE, sizeof(samples));
    // The guest sees how this rounds, so the order of the steps matters.
    u64 pixels = samples * EFB_WIDTH / g_framebuffer_manager->GetEFBWidth() * EFB_HEIGHT /
                 g_framebuffer_manager->GetEFBHeight();
    // A fully covered pixel counts once for each sample, so with 4x MSAA 400 scaled samples are
    // 100 pixels.
    if (g_active_video_config.MSAA > 1)
      pixels /= g_active_video_config.MSAA;
    AddResult(entry.group, u32(pixels));
  }

  if (SUCCEEDED(hr))
  {
    // An empty range tells Direct3D that the CPU wrote nothing.
    const D3D12_RANGE written = {0, 0};
    m_query_readback_buffer->Unmap(0, &written);
  }
  m_query_readback_pos = (m_query_readback_pos + query_count) % PERF_QUERY_BUFFER_SIZE;
  m_query_count.fetch_sub(query_count, std::memory_order_relaxed);
}

// The descriptor is empty if setup failed before it was allocated.
D3D12BoundingBox::~D3D12BoundingBox()
{
  if (!m_gpu_descriptor.IsEmpty())
    g_dx_context->GetDescriptorHeapManager().Free(m_gpu_descriptor);
}

bool D3D12BoundingBox::Initialize()
{
  if (!CreateBuffers())
    return false;
  // Needs the device in g_gfx, so it has to exist before the bounding box is initialized.
  static_cast<D3D12Gfx&>(*g_gfx).SetPixelShaderUAV(m_gpu_descriptor.cpu_handle);
  return true;
}

bool D3D12BoundingBox::CreateBuffers()
{
  HRESULT hr;
  m_gpu_buffer = CreateBuffer(D3D12_HEAP_TYPE_DEFAULT, BUFFER_SIZE, D3D12_RESOURCE_STATE_COMMON, hr,
                              D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Creating bounding box GPU buffer failed: {}", DX12HResult{hr});
  if (FAILED(hr) || !g_dx_context->GetDescriptorHeapManager().Allocate(&m_gpu_descriptor))
    return false;

  // The pixel shaders declare a buffer of bytes, which Direct3D 12 lets them reach only through a
  // raw view; a typed one would leave what their loads and atomic operations see to the driver.
  D3D12_UNORDERED_ACCESS_VIEW_DESC view = {};
  view.Format = DXGI_FORMAT_R32_TYPELESS;
  view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  // A raw view has no stride and counts in elements of four bytes, one for each value.
  view.Buffer = {0, NUM_BBOX_VALUES, 0, 0, D3D12_BUFFER_UAV_FLAG_RAW};
  g_dx_context->GetDevice()->CreateUnorderedAccessView(m_gpu_buffer.Get(), nullptr, &view,
                                                       m_gpu_descriptor.cpu_handle);

  m_readback_buffer =
      CreateBuffer(D3D12_HEAP_TYPE_READBACK, BUFFER_SIZE, D3D12_RESOURCE_STATE_COPY_DEST, hr);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Creating bounding box CPU buffer failed: {}", DX12HResult{hr});
  if (FAILED(hr))
    return false;
  return m_upload_buffer.AllocateBuffer(2048);
}

// Costly: it submits the current list and waits for the GPU, since the copy must be complete
// before the memory is mapped. If mapping fails, the values returned are all zero.
std::vector<s32> D3D12BoundingBox::Read(u32 index, u32 length)
{
  std::vector<s32> values(length);
  // The buffer rests in the unordered access state between calls. Read and Write both rely on that
  // and put it back.
  RecordTransition(m_gpu_buffer.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                   D3D12_RESOURCE_STATE_COPY_SOURCE);
  g_dx_context->GetCommandList()->CopyBufferRegion(m_readback_buffer.Get(), 0, m_gpu_buffer.Get(),
                                                   0, BUFFER_SIZE);
  RecordTransition(m_gpu_buffer.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE,
                   D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  D3D12Gfx::ExecuteCommandList(true);

  const D3D12_RANGE read = {0, BUFFER_SIZE};
  void* mapped = nullptr;
  const HRESULT hr = m_readback_buffer->Map(0, &read, &mapped);
  ASSERT_MSG(Video, SUCCEEDED(hr), "Map bounding box CPU buffer failed: {}", DX12HResult{hr});
  if (FAILED(hr))
    return values;
  // The whole buffer was copied, so the index applies to the mapped memory. Index 1 and length 2
  // take bytes 4 to 11; index plus length must not pass the end of the buffer.
  std::memcpy(values.data(), static_cast<const s32*>(mapped) + index, length * sizeof(s32));
  const D3D12_RANGE written = {0, 0};
  m_readback_buffer->Unmap(0, &written);
  return values;
}

// The new values are copied by the GPU in list order, so draws recorded earlier still see the old
// ones.
void D3D12BoundingBox::Write(u32 index, std::span<const s32> values)
{
  const u32 size = u32(values.size_bytes());
  if (!m_upload_buffer.ReserveMemory(size, sizeof(s32)))
  {
    LOG_WARNING(Video, "Executing command list while waiting for space in bbox stream buffer");
    // Submitting lets the space used by this list be reclaimed once the GPU is done with it. If
    // the second attempt fails too, the write is dropped and the buffer keeps its old values.
    D3D12Gfx::ExecuteCommandList(false);
    if (!m_upload_buffer.ReserveMemory(size, sizeof(s32)))
    {
      ALERT_WARNING("Failed to allocate bbox stream buffer space");
      return;
    }
  }

  const u32 offset = m_upload_buffer.GetCurrentOffset();
  std::memcpy(m_upload_buffer.GetCurrentHostPointer(), values.data(), size);
  m_upload_buffer.CommitMemory(size);

  RecordTransition(m_gpu_buffer.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                   D3D12_RESOURCE_STATE_COPY_DEST);
  // Replaces only the given values: two values at index 2 overwrite bytes 8 to 15.
  g_dx_context->GetCommandList()->CopyBufferRegion(m_gpu_buffer.Get(), index * sizeof(s32),
                                                   m_upload_buffer.GetBuffer(), offset, size);
  RecordTransition(m_gpu_buffer.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                   D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
}
}  // namespace DX12
