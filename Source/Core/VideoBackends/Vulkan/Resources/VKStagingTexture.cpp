/*
 * Moves texels between textures and a mapped buffer by recording copies into the draw command
 * buffer, and waits for the GPU when the CPU needs the result. Both copy directions check their
 * rectangles, end the render pass, put the texture in a transfer layout, record the copy and
 * restore the layout. They then note the fence counter of the command buffer being recorded, and
 * Flush uses it to choose between submitting and merely waiting. The result of a copy can
 * therefore be read only after Flush.
 */
#include "VideoBackends/Vulkan/Resources/VKStagingTexture.h"

#include <utility>

#include "Common/Assert.h"
#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Resources/Rectangles.h"
#include "VideoBackends/Vulkan/Resources/VKTexture.h"
#include "VideoBackends/Vulkan/StateTracker.h"
#include "VideoBackends/Vulkan/VKGfx.h"
#include "VideoCommon/Gfx/DriverBugs.h"

namespace Vulkan
{
std::unique_ptr<VKStagingTexture> VKStagingTexture::Create(StagingTextureType type,
                                                           const TextureConfig& config)
{
  VkBufferUsageFlags usage = 0;
  if (type != StagingTextureType::Readback)
    usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (type != StagingTextureType::Upload)
    usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;

  // The stride is widened to 64 bits before it is multiplied by the height, so a large texture
  // cannot overflow the size. Mutable textures share the readback kind of buffer, since the CPU
  // reads them too.
  auto buffer = StagingBuffer::Create(
      type == StagingTextureType::Upload ? StagingBufferType::Upload : StagingBufferType::Readback,
      VkDeviceSize{config.GetStride()} * config.height, usage);
  return buffer ? std::make_unique<VKStagingTexture>(type, config, std::move(buffer)) : nullptr;
}

VKStagingTexture::VKStagingTexture(StagingTextureType type, const TextureConfig& config,
                                   std::unique_ptr<StagingBuffer> buffer)
    : AbstractStagingTexture(type, config), m_buffer(std::move(buffer))
{
  m_map_pointer = m_buffer->GetMapPointer();
  m_map_stride = config.GetStride();
  if (HasDriverBug(DriverBug::StagingLinearImage) && type == StagingTextureType::Readback &&
      !config.IsMultisampled())
  {
    CreateLinearImage();
  }
}

VKStagingTexture::~VKStagingTexture()
{
  if (m_linear_image)
    CommandBufferManager::DeferImageDestruction(m_linear_image, m_linear_image_allocation);
}

// Failure is not fatal: the handle stays null, and CopyFromTexture then copies straight from the
// source texture into the buffer.
void VKStagingTexture::CreateLinearImage()
{
  const VkImageCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
      .imageType = VK_IMAGE_TYPE_2D,
      .format = VKTexture::GetVkFormat(GetFormat()),
      .extent = GetExtent(GetRect()),
      .mipLevels = 1,
      .arrayLayers = 1,
      .samples = VK_SAMPLE_COUNT_1_BIT,
      .tiling = VK_IMAGE_TILING_LINEAR,
      .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
  };
  VkImageFormatProperties properties;
  if (!CHECK_VULKAN(vkGetPhysicalDeviceImageFormatProperties(
                        g_vulkan_context->GetPhysicalDevice(), info.format, info.imageType,
                        info.tiling, info.usage, 0, &properties),
                    "Linear images are not supported for the staging texture: "))
  {
    return;
  }

  const VmaAllocationCreateInfo request = {
      .flags = VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT,
      .usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE,
  };
  CHECK_VULKAN(vmaCreateImage(GetAllocator(), &info, &request, &m_linear_image,
                              &m_linear_image_allocation, nullptr),
               "vmaCreateImage failed: ");
}

// False if there is nothing to copy, or if the copy would leave either texture.
bool VKStagingTexture::CheckRectangles(const Common::Rect& own, const AbstractTexture& texture,
                                       const Common::Rect& other) const
{
  const bool same_size = own.GetWidth() == other.GetWidth() && own.GetHeight() == other.GetHeight();
  const bool inside = IsInside(own, GetRect()) && IsInside(other, texture.GetRect());
  ASSERT(same_size);
  ASSERT(inside);
  // An empty rectangle is refused without an assert of its own, since Vulkan does not accept a
  // copy of zero extent.
  return same_size && inside && !own.IsEmpty();
}

VkBufferImageCopy VKStagingTexture::DescribeCopy(const Common::Rect& own,
                                                 VkImageSubresourceLayers subresource,
                                                 const Common::Rect& other) const
{
  // The offset is in bytes but the row length is in texels. With a stride of 256 bytes and 4-byte
  // texels, a rectangle at left 3, top 2 starts at 2 * 256 + 3 * 4 = 524.
  return {
      .bufferOffset = VkDeviceSize{m_map_stride} * own.top + m_texel_size * own.left,
      .bufferRowLength = GetWidth(),
      .imageSubresource = subresource,
      .imageOffset = GetOffset(other),
      .imageExtent = GetExtent(other),
  };
}

void VKStagingTexture::NoteCopy()
{
  m_needs_flush = true;
  m_copy_fence_counter = g_command_buffer_mgr->GetRecordingFenceCounter();
}

void VKStagingTexture::CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                       u32 src_layer, u32 src_level, const Common::Rect& dst_rect)
{
  ASSERT(m_type == StagingTextureType::Readback || m_type == StagingTextureType::Mutable);
  if (!CheckRectangles(dst_rect, *src, src_rect))
    return;

  StateTracker::GetInstance()->EndRenderPass();
  const VkCommandBuffer commands = GetDrawCommandBuffer();
  const auto& texture = static_cast<const VKTexture&>(*src);
  const VkImageLayout old_layout = texture.GetLayout();
  texture.TransitionToLayout(commands, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

  VkBufferImageCopy region =
      DescribeCopy(dst_rect, texture.GetSubresource(src_level, src_layer), src_rect);
  // This must come before the buffer copy, because it rewrites the region to read from the linear
  // image. That image ends in the same transfer source layout as the texture, so one layout fits
  // either source below.
  if (m_linear_image)
    CopyToLinearImage(texture, region);

  m_buffer->PrepareForGPUWrite(commands);
  vkCmdCopyImageToBuffer(commands, m_linear_image ? m_linear_image : texture.GetImage(),
                         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_buffer->GetBuffer(), 1, &region);
  m_buffer->FlushGPUCache(commands);

  texture.RestoreLayout(commands, old_layout);
  NoteCopy();
}

// Moves the region's texels to the corner of the linear image, and points the region there.
void VKStagingTexture::CopyToLinearImage(const VKTexture& src, VkBufferImageCopy& region)
{
  // The undefined layout drops the old contents, as each copy reads only what it has just blitted.
  // The transfer stage still makes the blit wait for an earlier copy out of the same image.
  constexpr ImageUse UNUSED = {VK_IMAGE_LAYOUT_UNDEFINED, {0, VK_PIPELINE_STAGE_TRANSFER_BIT}};
  constexpr ImageUse WRITTEN = {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, TRANSFER_WRITE};
  constexpr ImageUse READ = {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, TRANSFER_READ};

  const VkOffset3D from = region.imageOffset;
  const VkOffset3D size = {s32(region.imageExtent.width), s32(region.imageExtent.height), 1};
  // A blit takes two corners instead of an offset and an extent: a 32x16 region at (8, 4) runs
  // from (8, 4) to (40, 20), and lands on (0, 0) to (32, 16).
  const VkImageBlit blit = {
      .srcSubresource = region.imageSubresource,
      .srcOffsets = {from, {from.x + size.x, from.y + size.y, 1}},
      .dstSubresource = src.GetSubresource(0, 0),
      .dstOffsets = {{}, size},
  };

  const VkCommandBuffer commands = GetDrawCommandBuffer();
  const VkImageAspectFlags aspect = blit.dstSubresource.aspectMask;
  RecordImageBarrier(commands, m_linear_image, aspect, UNUSED, WRITTEN);
  vkCmdBlitImage(commands, src.GetImage(), src.GetLayout(), m_linear_image, WRITTEN.layout, 1,
                 &blit, VK_FILTER_NEAREST);
  RecordImageBarrier(commands, m_linear_image, aspect, WRITTEN, READ);

  region.imageSubresource = blit.dstSubresource;
  region.imageOffset = {};
}

void VKStagingTexture::CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                                     const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level)
{
  ASSERT(m_type == StagingTextureType::Upload || m_type == StagingTextureType::Mutable);
  if (!CheckRectangles(src_rect, *dst, dst_rect))
    return;

  m_buffer->FlushMappedRange();
  StateTracker::GetInstance()->EndRenderPass();
  const VkCommandBuffer commands = GetDrawCommandBuffer();
  // An earlier CopyFromTexture may have written this buffer in the same command buffer, so its
  // writes must finish first. An Upload buffer is never a copy target here.
  if (m_type == StagingTextureType::Mutable)
    RecordBufferBarrier(commands, m_buffer->GetBuffer(), TRANSFER_WRITE, TRANSFER_READ);

  auto& texture = static_cast<VKTexture&>(*dst);
  const VkImageLayout old_layout = texture.GetLayout();
  texture.PrepareForTransferWrite(commands);
  const VkBufferImageCopy region =
      DescribeCopy(src_rect, texture.GetSubresource(dst_level, dst_layer), dst_rect);
  vkCmdCopyBufferToImage(commands, m_buffer->GetBuffer(), texture.GetImage(), texture.GetLayout(),
                         1, &region);

  texture.RestoreLayout(commands, old_layout);
  NoteCopy();
}

void VKStagingTexture::Flush()
{
  if (!std::exchange(m_needs_flush, false))
    return;

  // While the counter is still the recording one, the copy has not been submitted and waiting for
  // it would never end. If the copy was noted at 12 and 12 is being recorded, submit and wait; if
  // 13 is being recorded, waiting for 12 is enough.
  if (m_copy_fence_counter == g_command_buffer_mgr->GetRecordingFenceCounter())
    VKGfx::ExecuteCommandBuffer(SubmitMode::Wait);
  else
    g_command_buffer_mgr->WaitForFenceCounter(m_copy_fence_counter);

  // The CPU may hold stale cached bytes of memory that the GPU has written; an Upload buffer is
  // only read by the GPU.
  if (m_type != StagingTextureType::Upload)
    m_buffer->InvalidateMappedRange();
}
}  // namespace Vulkan
