// A buffer that stays mapped, for one upload or for reading back.

#pragma once

#include <memory>
#include <span>

#include "VideoBackends/Vulkan/Device/Allocator.h"
#include "VideoBackends/Vulkan/Resources/Barriers.h"

namespace Vulkan
{
enum class StagingBufferType
{
  Upload,
  Readback,
};

class StagingBuffer
{
public:
  static std::unique_ptr<StagingBuffer> Create(StagingBufferType type, VkDeviceSize size,
                                               VkBufferUsageFlags usage);

  StagingBuffer(VkBuffer buffer, VmaAllocation allocation, std::span<u8> memory)
      : m_buffer(buffer), m_allocation(allocation), m_memory(memory)
  {
  }
  ~StagingBuffer();
  StagingBuffer(const StagingBuffer&) = delete;
  StagingBuffer& operator=(const StagingBuffer&) = delete;

  VkBuffer GetBuffer() const { return m_buffer; }
  u8* GetMapPointer() const { return m_memory.data(); }

  // After the host has written, and before it reads.
  void FlushMappedRange();
  void InvalidateMappedRange();

  // Before and after a transfer into the buffer.
  void PrepareForGPUWrite(VkCommandBuffer commands);
  void FlushGPUCache(VkCommandBuffer commands);

  // These take care of the host's caches.
  void Read(size_t offset, std::span<std::byte> data);
  void Write(size_t offset, std::span<const u8> data);

private:
  const VkBuffer m_buffer;
  const VmaAllocation m_allocation;
  const std::span<u8> m_memory;
};
}  // namespace Vulkan
