/*
 * Keeps the bounding box values in a storage buffer on the GPU and moves them to and from the CPU
 * with commands in the draw command buffer. Initialize must succeed before Read or Write, since
 * both use the buffer it creates. Both end the render pass, put barriers around their transfer and
 * leave the buffer ready for the fragment shaders. Write merely records, while Read also submits
 * and waits.
 */
#include "VideoBackends/Vulkan/VKBoundingBox.h"

#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/StateTracker.h"
#include "VideoBackends/Vulkan/VKGfx.h"

namespace Vulkan
{
namespace
{
constexpr VkDeviceSize BUFFER_SIZE = NUM_BBOX_VALUES * sizeof(s32);
constexpr Access SHADER_UPDATE = {VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
// Two transfers may follow each other without a draw between them.
constexpr Access ANY_USE = {SHADER_UPDATE.mask | TRANSFER_WRITE.mask,
                            SHADER_UPDATE.stages | TRANSFER_WRITE.stages};
}  // namespace

VKBoundingBox::~VKBoundingBox()
{
  // Submitted commands may still use the buffer, so its destruction is deferred. The handle is
  // null if creation failed.
  if (m_gpu_buffer)
    CommandBufferManager::DeferBufferDestruction(m_gpu_buffer, m_allocation);
}

bool VKBoundingBox::Initialize()
{
  if (!CreateGPUBuffer())
    return false;
  m_readback_buffer = StagingBuffer::Create(StagingBufferType::Readback, BUFFER_SIZE,
                                            VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!m_readback_buffer)
    return false;

  // A new buffer's contents are undefined, so zeros are recorded before a shader can read it.
  Write(0, std::array<s32, NUM_BBOX_VALUES>{});
  StateTracker::GetInstance()->SetSSBO(m_gpu_buffer);
  return true;
}

bool VKBoundingBox::CreateGPUBuffer()
{
  const VkBufferCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
      .size = BUFFER_SIZE,
      .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
  };
  const VmaAllocationCreateInfo request = {
      .flags = VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT,
      .usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE,
  };
  return CHECK_VULKAN(
      vmaCreateBuffer(GetAllocator(), &info, &request, &m_gpu_buffer, &m_allocation, nullptr),
      "vmaCreateBuffer failed: ");
}

std::vector<s32> VKBoundingBox::Read(u32 index, u32 count)
{
  StateTracker::GetInstance()->EndRenderPass();
  const VkCommandBuffer commands = GetDrawCommandBuffer();
  // The whole buffer is copied, whatever the index. The offset applies later, in the staging
  // buffer: index 2 with count 1 reads the four bytes from byte 8.
  const VkBufferCopy region = {.size = BUFFER_SIZE};
  RecordBufferBarrier(commands, m_gpu_buffer, ANY_USE, TRANSFER_READ);
  m_readback_buffer->PrepareForGPUWrite(commands);
  vkCmdCopyBuffer(commands, m_gpu_buffer, m_readback_buffer->GetBuffer(), 1, &region);
  RecordBufferBarrier(commands, m_gpu_buffer, TRANSFER_READ, SHADER_UPDATE);
  m_readback_buffer->FlushGPUCache(commands);
  VKGfx::ExecuteCommandBuffer(SubmitMode::Wait);

  std::vector<s32> values(count);
  m_readback_buffer->Read(index * sizeof(s32), std::as_writable_bytes(std::span(values)));
  return values;
}

void VKBoundingBox::Write(u32 index, std::span<const s32> values)
{
  StateTracker::GetInstance()->EndRenderPass();
  const VkCommandBuffer commands = GetDrawCommandBuffer();
  RecordBufferBarrier(commands, m_gpu_buffer, ANY_USE, TRANSFER_WRITE);
  // Vulkan takes the data into the command buffer as this is recorded, so the span need not
  // outlive the call. It is not allowed inside a render pass.
  vkCmdUpdateBuffer(commands, m_gpu_buffer, index * sizeof(s32), values.size_bytes(),
                    values.data());
  RecordBufferBarrier(commands, m_gpu_buffer, TRANSFER_WRITE, SHADER_UPDATE);
}
}  // namespace Vulkan
