/*
 * Hands out room in a ring buffer that the CPU fills while the GPU reads earlier parts of it. A
 * caller reserves the most it may need, writes at the current host pointer and commits what it
 * used, which moves the offset on. A reservation first ties the current offset to the command
 * buffer being recorded and learns from completed fence counters how far the GPU has come. Then it
 * looks for room, and waits on a fence as a last resort.
 */
#include "VideoBackends/Vulkan/Resources/VKStreamBuffer.h"

#include <algorithm>

#include "Common/Align.h"
#include "Common/Assert.h"
#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/VKGfx.h"

namespace Vulkan
{
std::unique_ptr<VKStreamBuffer> VKStreamBuffer::Create(VkBufferUsageFlags usage, u32 size)
{
  const VkBufferCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
      .size = size,
      .usage = usage,
  };
  const VmaAllocationCreateInfo request = {
      .flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT |
               VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
      .usage = VMA_MEMORY_USAGE_AUTO_PREFER_HOST,
  };
  VkBuffer buffer;
  VmaAllocation allocation;
  VmaAllocationInfo memory;
  if (!CHECK_VULKAN(vmaCreateBuffer(GetAllocator(), &info, &request, &buffer, &allocation, &memory),
                    "vmaCreateBuffer failed: "))
  {
    return nullptr;
  }
  return std::make_unique<VKStreamBuffer>(buffer, allocation,
                                          std::span(static_cast<u8*>(memory.pMappedData), size));
}

VKStreamBuffer::~VKStreamBuffer()
{
  CommandBufferManager::DeferBufferDestruction(m_buffer, m_allocation);
}

bool VKStreamBuffer::ReserveMemory(u32 size, u32 alignment)
{
  // Alignment can skip up to alignment - 1 bytes, so the whole alignment is requested on top. At
  // offset 10 with size 100 and alignment 256, 356 bytes are requested; the data goes to 256 and
  // ends at 356, within the room that ends at 366. The 64-bit sum cannot wrap.
  if (u64{size} + alignment > GetSize())
  {
    ALERT_WARNING("Attempting to allocate {} bytes from a {} byte stream buffer", size, GetSize());
    return false;
  }

  UpdateFencePosition();
  std::optional<u32> offset = FindRoom(size + alignment, m_gpu_position);
  if (!offset)
    offset = WaitForClearSpace(size + alignment);
  if (!offset)
    return false;

  m_current_offset = Common::AlignUp(*offset, alignment);
  m_last_allocation_size = size;
  return true;
}

bool VKStreamBuffer::ReserveOrSubmit(u32 size, u32 alignment, const char* warning)
{
  if (ReserveMemory(size, alignment))
    return true;

  LOG_WARNING(Video, "{}", warning);
  VKGfx::ExecuteCommandBuffer(SubmitMode::Direct);
  // The submitted commands can now be waited for, so this attempt may block where the first had to
  // give up.
  return ReserveMemory(size, alignment);
}

void VKStreamBuffer::CommitMemory(u32 size)
{
  ASSERT(m_current_offset + size <= GetSize());
  ASSERT(size <= m_last_allocation_size);
  vmaFlushAllocation(GetAllocator(), m_allocation, m_current_offset, size);
  m_current_offset += size;
}

u32 VKStreamBuffer::Append(std::span<const u8> bytes)
{
  const u32 offset = m_current_offset;
  std::ranges::copy(bytes, GetCurrentHostPointer());
  CommitMemory(u32(bytes.size()));
  return offset;
}

void VKStreamBuffer::UpdateFencePosition()
{
  if (m_current_offset == m_gpu_position)
    return;

  const u64 counter = g_command_buffer_mgr->GetRecordingFenceCounter();
  // One entry per command buffer: a later reservation in the same one only moves its offset.
  if (!m_tracked_fences.empty() && m_tracked_fences.back().counter == counter)
  {
    m_tracked_fences.back().offset = m_current_offset;
    return;
  }

  const u64 completed = g_command_buffer_mgr->GetCompletedFenceCounter();
  // Finds the first counter that has not completed. With entries 5, 7 and 8 and 7 completed, it
  // points at 8, and the GPU position becomes the offset of 7.
  const auto pending =
      std::ranges::upper_bound(m_tracked_fences, completed, {}, &TrackedFence::counter);
  if (pending != m_tracked_fences.begin())
    m_gpu_position = std::prev(pending)->offset;
  m_tracked_fences.erase(m_tracked_fences.begin(), pending);
  m_tracked_fences.push_back({counter, m_current_offset});
}

// The writer never catches up with the GPU from behind, since equal positions mean an empty ring.
std::optional<u32> VKStreamBuffer::FindRoom(u32 size, u32 gpu_position) const
{
  // With the offset at 100 and the GPU at 300, 199 bytes fit but 200 do not, as the offset would
  // then reach 300 and the ring would look empty.
  if (m_current_offset < gpu_position)
    return size < gpu_position - m_current_offset ? std::optional(m_current_offset) : std::nullopt;
  if (size <= GetSize() - m_current_offset)
    return m_current_offset;
  return size < gpu_position ? std::optional(0u) : std::nullopt;
}

std::optional<u32> VKStreamBuffer::WaitForClearSpace(u32 size)
{
  // Without fences the ring is empty, though its free room is in two parts.
  if (m_tracked_fences.empty())
    return m_gpu_position = 0;

  const auto frees_all = [this](const TrackedFence& fence) {
    return fence.offset == m_current_offset;
  };
  const auto fence = std::ranges::find_if(m_tracked_fences, [&](const TrackedFence& candidate) {
    return frees_all(candidate) || FindRoom(size, candidate.offset);
  });
  // A fence of the command buffer being recorded cannot complete before it is submitted, so
  // waiting here would hang.
  if (fence == m_tracked_fences.end() ||
      fence->counter == g_command_buffer_mgr->GetRecordingFenceCounter())
  {
    return std::nullopt;
  }

  g_command_buffer_mgr->WaitForFenceCounter(fence->counter);
  if (frees_all(*fence))
  {
    m_tracked_fences.clear();
    return m_gpu_position = 0;
  }

  m_gpu_position = fence->offset;
  m_tracked_fences.erase(m_tracked_fences.begin(), std::next(fence));
  return FindRoom(size, m_gpu_position);
}
}  // namespace Vulkan
