/*
 * Hands out aligned pieces of one persistently mapped upload buffer as a ring. A caller reserves
 * the most it may need, writes at the current host pointer, then commits what it used.
 * Reservations tag the current offset with the fence value of the list being recorded, and fence
 * values that have completed later move the GPU position forward and free the space behind it.
 * When there is no room, a reservation blocks on the oldest fence that would free enough.
 */
#include "VideoBackends/D3D12/D3D12StreamBuffer.h"

#include "Common/Alert.h"
#include "Common/Align.h"
#include "Common/Assert.h"
#include "VideoBackends/D3D12/DX12Context.h"

namespace DX12
{
StreamBuffer::~StreamBuffer()
{
  if (m_host_pointer)
  {
    const D3D12_RANGE written = {0, m_size};
    m_buffer->Unmap(0, &written);
  }
}

bool StreamBuffer::AllocateBuffer(u32 size)
{
  const D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_UPLOAD};
  const D3D12_RESOURCE_DESC description = BufferDescription(size);
  HRESULT hr = g_dx_context->GetDevice()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &description, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
      IID_PPV_ARGS(m_buffer.ReleaseAndGetAddressOf()));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to allocate buffer of size {}: {}", size,
             DX12HResult{hr});
  if (FAILED(hr))
    return false;

  // An empty read range tells the driver that the CPU will not read this memory. It stays mapped
  // until the destructor.
  const D3D12_RANGE read = {0, 0};
  hr = m_buffer->Map(0, &read, reinterpret_cast<void**>(&m_host_pointer));
  ASSERT_MSG(Video, SUCCEEDED(hr), "Failed to map buffer of size {}: {}", size, DX12HResult{hr});
  if (FAILED(hr))
  {
    // The destructor takes a null pointer to mean that there is nothing to unmap.
    m_host_pointer = nullptr;
    return false;
  }

  m_size = size;
  m_current_offset = 0;
  m_current_gpu_position = 0;
  m_gpu_pointer = m_buffer->GetGPUVirtualAddress();
  m_tracked_fences.clear();
  m_tracked_fences.reserve(16);
  return true;
}

void StreamBuffer::UpdateCurrentFencePosition()
{
  if (m_current_offset == m_current_gpu_position)
    return;

  // What was committed since the last reservation is tagged only now. If a list was submitted in
  // between, the data gets a later fence value than it needs, which delays its reuse but never
  // frees it early.
  const u64 fence = g_dx_context->GetCurrentFenceValue();
  if (!m_tracked_fences.empty() && m_tracked_fences.back().first == fence)
  {
    m_tracked_fences.back().second = m_current_offset;
    return;
  }

  UpdateGPUPosition();
  m_tracked_fences.emplace_back(fence, m_current_offset);
}

void StreamBuffer::UpdateGPUPosition()
{
  const u64 completed = g_dx_context->GetCompletedFenceValue();
  auto passed = m_tracked_fences.begin();
  while (passed != m_tracked_fences.end() && passed->first <= completed)
  {
    m_current_gpu_position = passed->second;
    ++passed;
  }
  m_tracked_fences.erase(m_tracked_fences.begin(), passed);
}

bool StreamBuffer::ReserveMemory(u32 num_bytes, u32 alignment)
{
  // Room for the worst padding is included. From offset 100, 64 bytes aligned to 256 need 320; the
  // offset moves to 256 and the data ends at 320, within 100 + 320.
  const u32 required = num_bytes + alignment;
  if (required > m_size)
  {
    ALERT_WARNING("Attempting to allocate {} bytes from a {} byte stream buffer", num_bytes,
                  m_size);
    return false;
  }

  UpdateCurrentFencePosition();

  bool fits = false;
  if (m_current_offset >= m_current_gpu_position)
  {
    if (required <= m_size - m_current_offset)
    {
      fits = true;
    }
    else if (required < m_current_gpu_position)
    {
      // The comparison is strict because an offset equal to the GPU position stands for an empty
      // ring. With 1000 bytes, the offset at 900 and the GPU at 300, a request of 200 goes to 0,
      // but one of 300 does not.
      m_current_offset = 0;
      fits = true;
    }
  }
  else if (required < m_current_gpu_position - m_current_offset)
  {
    fits = true;
  }

  if (!fits && !WaitForClearSpace(required))
    return false;

  m_current_offset = Common::AlignUp(m_current_offset, alignment);
  m_last_allocation_size = num_bytes;
  return true;
}

void StreamBuffer::CommitMemory(u32 final_num_bytes)
{
  ASSERT((m_current_offset + final_num_bytes) <= m_size);
  ASSERT(final_num_bytes <= m_last_allocation_size);
  m_current_offset += final_num_bytes;
}

// Tries the fences oldest first, to wait no longer than needed. With 1000 bytes, the offset at 900
// and 200 wanted, a fence at 400 will do: the tail has 100, but 0 to 400 becomes free.
bool StreamBuffer::WaitForClearSpace(u32 num_bytes)
{
  u32 new_offset = 0;
  u32 new_gpu_position = 0;
  auto chosen = m_tracked_fences.end();
  for (auto it = m_tracked_fences.begin(); it != m_tracked_fences.end(); ++it)
  {
    const u32 position = it->second;
    if (position == m_current_offset)
    {
      // Everything will have been read.
      new_offset = 0;
      new_gpu_position = 0;
      chosen = it;
      break;
    }
    if (m_current_offset > position)
    {
      if (m_size - m_current_offset >= num_bytes)
      {
        new_offset = m_current_offset;
        new_gpu_position = position;
        chosen = it;
        break;
      }
      if (position > num_bytes)
      {
        new_offset = 0;
        new_gpu_position = position;
        chosen = it;
        break;
      }
    }
    else if (position - m_current_offset > num_bytes)
    {
      new_offset = m_current_offset;
      new_gpu_position = position;
      chosen = it;
      break;
    }
  }

  // The list that is still being recorded cannot be waited for.
  if (chosen == m_tracked_fences.end() || chosen->first == g_dx_context->GetCurrentFenceValue())
    return false;

  // The offsets change only after the wait, so a refusal above leaves the ring as it was.
  g_dx_context->WaitForFence(chosen->first);
  if (chosen->second == m_current_offset)
    m_tracked_fences.clear();
  else
    m_tracked_fences.erase(m_tracked_fences.begin(), chosen + 1);
  m_current_offset = new_offset;
  m_current_gpu_position = new_gpu_position;
  return true;
}
}  // namespace DX12
