// A mapped buffer that is written as a ring. The bytes from the GPU's position up to the current
// offset may still be read; fence counters tell when they are free again, so the writer waits only
// when the ring is full.

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "VideoBackends/Vulkan/Device/Allocator.h"

namespace Vulkan
{
class VKStreamBuffer
{
public:
  static std::unique_ptr<VKStreamBuffer> Create(VkBufferUsageFlags usage, u32 size);

  VKStreamBuffer(VkBuffer buffer, VmaAllocation allocation, std::span<u8> memory)
      : m_buffer(buffer), m_allocation(allocation), m_memory(memory)
  {
  }
  ~VKStreamBuffer();
  VKStreamBuffer(const VKStreamBuffer&) = delete;
  VKStreamBuffer& operator=(const VKStreamBuffer&) = delete;

  // Makes room at the current offset. The alignment need not be a power of two. False if the room
  // is taken by the command buffer being recorded.
  bool ReserveMemory(u32 size, u32 alignment);
  // The same, but then logs the warning, submits that command buffer and tries again.
  bool ReserveOrSubmit(u32 size, u32 alignment, const char* warning);
  void CommitMemory(u32 size);
  // Copies into reserved room and commits it. Returns the offset of the bytes.
  u32 Append(std::span<const u8> bytes);

  VkBuffer GetBuffer() const { return m_buffer; }
  u32 GetSize() const { return u32(m_memory.size()); }
  u32 GetCurrentOffset() const { return m_current_offset; }
  u8* GetHostPointer() const { return m_memory.data(); }
  u8* GetCurrentHostPointer() const { return m_memory.data() + m_current_offset; }

private:
  // The GPU reaches the offset when the counter completes.
  struct TrackedFence
  {
    u64 counter;
    u32 offset;
  };

  void UpdateFencePosition();
  std::optional<u32> FindRoom(u32 size, u32 gpu_position) const;
  std::optional<u32> WaitForClearSpace(u32 size);

  const VkBuffer m_buffer;
  const VmaAllocation m_allocation;
  const std::span<u8> m_memory;
  u32 m_current_offset = 0;
  u32 m_gpu_position = 0;
  u32 m_last_allocation_size = 0;
  // Oldest first, and no more than there are command buffers.
  std::vector<TrackedFence> m_tracked_fences;
};
}  // namespace Vulkan
