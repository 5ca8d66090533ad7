// A ring in upload memory that the CPU writes and the GPU reads. It reclaims space by the fence
// values of the command lists that read it.

#pragma once

#include <utility>
#include <vector>

#include "VideoBackends/D3D12/Common.h"

namespace DX12
{
class StreamBuffer
{
public:
  StreamBuffer() = default;
  ~StreamBuffer();
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  bool AllocateBuffer(u32 size);

  // False when the ring is full with work still being recorded; the caller then submits it.
  bool ReserveMemory(u32 num_bytes, u32 alignment);
  void CommitMemory(u32 final_num_bytes);

  u32 GetSize() const { return m_size; }
  u32 GetCurrentOffset() const { return m_current_offset; }
  u8* GetHostPointer() const { return m_host_pointer; }
  u8* GetCurrentHostPointer() const { return m_host_pointer + m_current_offset; }
  D3D12_GPU_VIRTUAL_ADDRESS GetGPUPointer() const { return m_gpu_pointer; }
  D3D12_GPU_VIRTUAL_ADDRESS GetCurrentGPUPointer() const
  {
    return m_gpu_pointer + m_current_offset;
  }
  ID3D12Resource* GetBuffer() const { return m_buffer.Get(); }

private:
  void UpdateCurrentFencePosition();
  void UpdateGPUPosition();
  bool WaitForClearSpace(u32 num_bytes);

  u32 m_size = 0;
  u32 m_current_offset = 0;
  u32 m_current_gpu_position = 0;
  u32 m_last_allocation_size = 0;

  ComPtr<ID3D12Resource> m_buffer;
  D3D12_GPU_VIRTUAL_ADDRESS m_gpu_pointer = 0;
  u8* m_host_pointer = nullptr;

  // Oldest first: once its fence value is reached, the GPU has read everything before the offset.
  // Only the few command lists in flight keep entries, and a vector that keeps its capacity lets a
  // draw go without allocating, where a queue would take a block of memory every few frames.
  std::vector<std::pair<u64, u32>> m_tracked_fences;
};
}  // namespace DX12
