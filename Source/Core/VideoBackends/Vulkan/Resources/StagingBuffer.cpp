/*
 * Moves data between the host and the GPU through buffers that are mapped for their whole life.
 * For an upload, Write copies and then flushes, before the commands that read the buffer are
 * submitted. For a readback, PrepareForGPUWrite, the transfer and FlushGPUCache are recorded in
 * that order, and Read may follow once the GPU has finished them.
 */
#include "VideoBackends/Vulkan/Resources/StagingBuffer.h"

#include <cstring>

#include "Common/Assert.h"
#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoCommon/Gfx/DriverBugs.h"

namespace Vulkan
{
namespace
{
VmaAllocationCreateInfo DescribeMemory(StagingBufferType type)
{
  // With the budget flag, an allocation that would exceed the heap's budget fails, and Create
  // returns null.
  constexpr VmaAllocationCreateFlags FLAGS =
      VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT;

  // Here the property flags alone pick the memory, whatever the type. The host access flags below
  // are left out because they belong with the automatic usage.
  if (HasDriverBug(DriverBug::HostCoherentStagingMemory))
  {
    return {
        .flags = FLAGS,
        .requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        .preferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
    };
  }
  // Random access steers VMA towards cached memory, which the host reads quickly. Sequential write
  // may give uncached memory, so reading an upload buffer through its pointer can be very slow.
  return {
      .flags = FLAGS | (type == StagingBufferType::Readback
                            ? VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT
                            : VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT),
      .usage = VMA_MEMORY_USAGE_AUTO,
  };
}

bool IsCoherent(VmaAllocation allocation)
{
  VkMemoryPropertyFlags properties;
  vmaGetAllocationMemoryProperties(GetAllocator(), allocation, &properties);
  return properties & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
}
}  // namespace

std::unique_ptr<StagingBuffer> StagingBuffer::Create(StagingBufferType type, VkDeviceSize size,
                                                     VkBufferUsageFlags usage)
{
  const VkBufferCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
      .size = size,
      .usage = usage,
  };
  const VmaAllocationCreateInfo request = DescribeMemory(type);
  VkBuffer buffer;
  VmaAllocation allocation;
  VmaAllocationInfo memory;
  if (!CHECK_VULKAN(vmaCreateBuffer(GetAllocator(), &info, &request, &buffer, &allocation, &memory),
                    "vmaCreateBuffer failed: "))
  {
    return nullptr;
  }

  // Such a buffer still works, because Write flushes after copying; it only costs time.
  if (type == StagingBufferType::Upload && !IsCoherent(allocation))
  {
    LOG_WARNING(Video, "Vulkan: Failed to find a coherent memory type for uploads, this will "
                       "affect performance.");
  }
  return std::make_unique<StagingBuffer>(buffer, allocation,
                                         std::span(static_cast<u8*>(memory.pMappedData), size));
}

StagingBuffer::~StagingBuffer()
{
  // Submitted commands may still use the buffer, so it is handed over instead of being destroyed
  // here.
  CommandBufferManager::DeferBufferDestruction(m_buffer, m_allocation);
}

void StagingBuffer::FlushMappedRange()
{
  // VMA skips this for coherent memory, so it can be called without asking which kind was found.
  vmaFlushAllocation(GetAllocator(), m_allocation, 0, VK_WHOLE_SIZE);
}

void StagingBuffer::InvalidateMappedRange()
{
  vmaInvalidateAllocation(GetAllocator(), m_allocation, 0, VK_WHOLE_SIZE);
}

void StagingBuffer::PrepareForGPUWrite(VkCommandBuffer commands)
{
  RecordBufferBarrier(commands, m_buffer,
                      {VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT},
                      TRANSFER_WRITE);
}

void StagingBuffer::FlushGPUCache(VkCommandBuffer commands)
{
  // This makes the transfer's result visible to the host but doesn't make the host wait. The
  // caller still has to wait for the commands to complete.
  RecordBufferBarrier(commands, m_buffer, TRANSFER_WRITE,
                      {VK_ACCESS_HOST_READ_BIT, VK_PIPELINE_STAGE_HOST_BIT});
}

void StagingBuffer::Read(size_t offset, std::span<std::byte> data)
{
  // A range may end exactly at the buffer's end: offset 48 with 16 bytes fits in 64. One that goes
  // past it copies nothing and leaves data unchanged.
  const bool fits = offset + data.size() <= m_memory.size();
  ASSERT(fits);
  if (!fits)
    return;
  InvalidateMappedRange();
  std::memcpy(data.data(), m_memory.data() + offset, data.size());
}

void StagingBuffer::Write(size_t offset, std::span<const u8> data)
{
  const bool fits = offset + data.size() <= m_memory.size();
  ASSERT(fits);
  if (!fits)
    return;
  std::memcpy(m_memory.data() + offset, data.data(), data.size());
  FlushMappedRange();
}
}  // namespace Vulkan
