/*
 * Creates images with their views, records uploads, copies and resolves, and tracks the layout
 * each image is in. Copies and resolves go through TransferScope, which ends the render pass and
 * sets both layouts; Load puts the bytes in a buffer and leaves the command to CopyFromBuffer.
 * Barriers go through RecordBarrier, which derives what to wait for from the tracked layout and
 * then updates it. That state describes the commands recorded so far, not those the GPU has run,
 * so recording order must match execution order. A fence counter shows whether the draw command
 * buffer already uses the image.
 */
#include "VideoBackends/Vulkan/Resources/VKTexture.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Common/Align.h"
#include "Common/Assert.h"
#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Device/ObjectCache.h"
#include "VideoBackends/Vulkan/Resources/Rectangles.h"
#include "VideoBackends/Vulkan/Resources/StagingBuffer.h"
#include "VideoBackends/Vulkan/Resources/VKStreamBuffer.h"
#include "VideoBackends/Vulkan/StateTracker.h"

namespace Vulkan
{
namespace
{
// A larger upload gets a buffer of its own.
constexpr u32 MAX_STREAMED_UPLOAD_SIZE = 4 << 20;

// By AbstractTextureFormat.
constexpr std::array VK_FORMATS = {
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_D16_UNORM,
    VK_FORMAT_D24_UNORM_S8_UINT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_D32_SFLOAT_S8_UINT,
    VK_FORMAT_UNDEFINED,
};
// Catches a format added to only one side, but not a wrong order, which matters because the table
// is indexed by the enum value.
static_assert(VK_FORMATS.size() == size_t(AbstractTextureFormat::Undefined) + 1);

constexpr std::pair<VkFormat, VkFormat> LINEAR_TWINS[] = {
    {VK_FORMAT_R8_SRGB, VK_FORMAT_R8_UNORM},
    {VK_FORMAT_R8G8_SRGB, VK_FORMAT_R8G8_UNORM},
    {VK_FORMAT_R8G8B8_SRGB, VK_FORMAT_R8G8B8_UNORM},
    {VK_FORMAT_B8G8R8_SRGB, VK_FORMAT_B8G8R8_UNORM},
    {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM},
    {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM},
};

// Depth alone for a format with stencil, because a sampled view or a buffer copy may name only one
// of the two aspects.
VkImageAspectFlags GetViewAspect(AbstractTextureFormat format)
{
  return AbstractTexture::IsDepthFormat(format) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                : VK_IMAGE_ASPECT_COLOR_BIT;
}

// A barrier on a combined depth and stencil image has to name both aspects, so such a format gives
// DEPTH | STENCIL here but only DEPTH in GetViewAspect.
VkImageAspectFlags GetBarrierAspect(AbstractTextureFormat format)
{
  return GetViewAspect(format) |
         (AbstractTexture::IsStencilFormat(format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
}

VkImageUsageFlags GetUsage(const TextureConfig& config)
{
  VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                            VK_IMAGE_USAGE_SAMPLED_BIT;
  if (config.IsRenderTarget())
  {
    usage |= AbstractTexture::IsDepthFormat(config.format)
                 ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                 : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  if (config.IsComputeImage())
    usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  return usage;
}

std::optional<VkImageViewType> GetViewType(AbstractTextureType type)
{
  switch (type)
  {
  case AbstractTextureType::Texture2DArray:
    return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  case AbstractTextureType::Texture2D:
    return VK_IMAGE_VIEW_TYPE_2D;
  case AbstractTextureType::CubeMap:
    return VK_IMAGE_VIEW_TYPE_CUBE;
  }
  ALERT_WARNING("Unhandled texture type.");
  return std::nullopt;
}

// What must finish before an image leaves a layout, and what waits once it has entered one.
struct LayoutUse
{
  VkImageLayout layout;
  Access leaving;
  Access entering;
};

constexpr Access NO_ACCESS = {VK_ACCESS_NONE, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT};
constexpr Access NOTHING_WAITS = {VK_ACCESS_NONE, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT};
constexpr Access COLOR_ATTACHMENT = {VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                                         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
// Depth may be tested and written before or after the fragment shader, so both stages are named.
constexpr Access DEPTH_ATTACHMENT = {
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT};
// Covers the fragment stage only. Compute reads are described by the ComputeImageLayout overload
// of GetAccess.
constexpr Access SAMPLED = {VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};

// A transition combines two rows. From COLOR_ATTACHMENT_OPTIMAL to SHADER_READ_ONLY_OPTIMAL, it
// waits for color output to finish (leaving, from the row of the old layout) and holds back
// fragment shader reads (entering, from the row of the new one).
constexpr LayoutUse LAYOUT_USES[] = {
    {VK_IMAGE_LAYOUT_UNDEFINED, NO_ACCESS, NO_ACCESS},
    {VK_IMAGE_LAYOUT_GENERAL, NO_ACCESS, NOTHING_WAITS},
    {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, COLOR_ATTACHMENT, COLOR_ATTACHMENT},
    {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, DEPTH_ATTACHMENT, DEPTH_ATTACHMENT},
    {VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, NO_ACCESS, NOTHING_WAITS},
    {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, SAMPLED, SAMPLED},
    {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, TRANSFER_READ, TRANSFER_READ},
    {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, TRANSFER_WRITE, TRANSFER_WRITE},
    {VK_IMAGE_LAYOUT_PREINITIALIZED,
     {VK_ACCESS_HOST_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT},
     NOTHING_WAITS},
    {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, NO_ACCESS, NO_ACCESS},
};

const LayoutUse& GetLayoutUse(VkImageLayout layout)
{
  static constexpr LayoutUse OTHER = {VK_IMAGE_LAYOUT_MAX_ENUM, NO_ACCESS, NOTHING_WAITS};
  const auto found = std::ranges::find(LAYOUT_USES, layout, &LayoutUse::layout);
  return found != std::end(LAYOUT_USES) ? *found : OTHER;
}

Access GetAccess(VkImageLayout layout)
{
  return GetLayoutUse(layout).leaving;
}

// ReadOnly gives read, WriteOnly gives write, and any other value gives both, so Undefined must be
// kept out by the callers.
Access GetAccess(ComputeImageLayout layout)
{
  VkAccessFlags mask = 0;
  if (layout != ComputeImageLayout::WriteOnly)
    mask |= VK_ACCESS_SHADER_READ_BIT;
  if (layout != ComputeImageLayout::ReadOnly)
    mask |= VK_ACCESS_SHADER_WRITE_BIT;
  return {mask, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT};
}

// Holds the two ends of a transfer in their layouts, and gives the source its own back.
class TransferScope
{
public:
  // The old layout is read in the initializer list, before the body changes it. The object has to
  // live until the copy is recorded; the destination is left in the transfer layout for the
  // caller.
  TransferScope(const AbstractTexture* src, VKTexture& dst)
      : source(static_cast<const VKTexture&>(*src)), m_source_layout(source.GetLayout())
  {
    StateTracker::GetInstance()->EndRenderPass();
    source.TransitionToLayout(commands, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    dst.PrepareForTransferWrite(commands);
  }
  ~TransferScope() { source.RestoreLayout(commands, m_source_layout); }

  const VkCommandBuffer commands = GetDrawCommandBuffer();
  const VKTexture& source;

private:
  const VkImageLayout m_source_layout;
};
}  // namespace

VkFormat VKTexture::GetVkFormat(AbstractTextureFormat format)
{
  // Undefined is within the table and yields VK_FORMAT_UNDEFINED without a warning; only values
  // past its end fall back to RGBA8.
  if (size_t(format) < VK_FORMATS.size())
    return VK_FORMATS[size_t(format)];
  ALERT_WARNING("Unhandled texture format.");
  return VK_FORMAT_R8G8B8A8_UNORM;
}

VkFormat VKTexture::ToLinearFormat(VkFormat format)
{
  for (const auto& [srgb, linear] : LINEAR_TWINS)
  {
    if (format == srgb)
      return linear;
  }
  return format;
}

std::unique_ptr<VKTexture> VKTexture::Create(const TextureConfig& config, std::string_view name)
{
  const bool is_cube = config.type == AbstractTextureType::CubeMap;
  // Vulkan allows a cube view only on an image created with the cube compatible flag.
  const VkImageCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
      .flags = VkImageCreateFlags(is_cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0),
      .imageType = VK_IMAGE_TYPE_2D,
      .format = GetVkFormat(config.format),
      .extent = GetExtent(config.GetRect()),
      .mipLevels = config.levels,
      .arrayLayers = config.layers,
      .samples = VkSampleCountFlagBits(config.samples),
      .tiling = VK_IMAGE_TILING_OPTIMAL,
      .usage = GetUsage(config),
  };
  // The budget flag makes the allocation fail instead of exceeding the memory budget, so callers
  // must expect null. The priority is a hint to keep images that the GPU writes in device memory
  // longest.
  const VmaAllocationCreateInfo request = {
      .flags = VMA_ALLOCATION_CREATE_WITHIN_BUDGET_BIT,
      .usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE,
      .priority = config.IsRenderTarget() || config.IsComputeImage() ? 1.0f : 0.0f,
  };
  VkImage image;
  VmaAllocation allocation;
  if (!CHECK_VULKAN(vmaCreateImage(GetAllocator(), &info, &request, &image, &allocation, nullptr),
                    "vmaCreateImage failed: "))
  {
    return nullptr;
  }
  g_vulkan_context->SetObjectName(VK_OBJECT_TYPE_IMAGE, image, name);

  // Owned by the object before the view is made, so a failure there still releases the image.
  auto texture = std::make_unique<VKTexture>(config, image, allocation);
  return texture->CreateView() ? std::move(texture) : nullptr;
}

std::unique_ptr<VKTexture> VKTexture::CreateAdopted(const TextureConfig& config, VkImage image)
{
  // The null allocation marks the image as borrowed: the destructor releases the view but not the
  // image.
  auto texture = std::make_unique<VKTexture>(config, image, VK_NULL_HANDLE);
  return texture->CreateView() ? std::move(texture) : nullptr;
}

bool VKTexture::CreateView()
{
  const std::optional<VkImageViewType> type = GetViewType(m_config.type);
  if (!type)
    return false;

  const VkImageViewCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
      .image = m_image,
      .viewType = *type,
      .format = GetVkFormat(GetFormat()),
      .subresourceRange = {GetViewAspect(GetFormat()), 0, GetLevels(), 0, GetLayers()},
  };
  return CHECK_VULKAN(vkCreateImageView(GetDevice(), &info, nullptr, &m_view),
                      "vkCreateImageView failed: ");
}

VKTexture::~VKTexture()
{
  // The tracker must not keep a pointer to a destroyed texture. GetInstance may give null, hence
  // the check.
  if (StateTracker* const tracker = StateTracker::GetInstance())
    tracker->UnbindTexture(this);
  CommandBufferManager::DeferImageViewDestruction(m_view);
  if (m_allocation)
    CommandBufferManager::DeferImageDestruction(m_image, m_allocation);
}

VkImageLayout VKTexture::GetAttachmentLayout() const
{
  return IsDepthFormat(GetFormat()) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                    : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
}

VkImageSubresourceLayers VKTexture::GetSubresource(u32 level, u32 layer) const
{
  return {GetViewAspect(GetFormat()), level, layer, 1};
}

void VKTexture::MarkUsedInDrawBuffer() const
{
  // CopyFromBuffer compares this with the current counter; after a submission the two differ, so
  // the mark needs no reset.
  m_last_draw_fence_counter = g_command_buffer_mgr->GetRecordingFenceCounter();
}

void VKTexture::RecordBarrier(VkCommandBuffer commands, ImageUse after) const
{
  // A compute layout says more than the Vulkan layout does: GENERAL alone would not tell that a
  // compute shader wrote the image.
  const bool computed = m_compute_layout != ComputeImageLayout::Undefined;
  ImageUse before = {m_layout, computed ? GetAccess(m_compute_layout) : GetAccess(m_layout)};
  // Whatever drew the picture must be done before it is shown.
  if (after.layout == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
    before.access.stages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  RecordImageBarrier(commands, m_image, GetBarrierAspect(GetFormat()), before, after);

  // These follow the barrier because it is built from their old values. Clearing the compute
  // layout means that the compute overload of TransitionToLayout has to set it afterwards.
  m_layout = after.layout;
  m_compute_layout = ComputeImageLayout::Undefined;
  m_used_as_attachment = false;
}

void VKTexture::TransitionToLayout(VkCommandBuffer commands, VkImageLayout layout) const
{
  // The use counts even when no barrier is needed. Uses in the init command buffer do not count,
  // so further uploads can still go there.
  if (commands == GetDrawCommandBuffer())
    MarkUsedInDrawBuffer();
  if (m_layout != layout)
    RecordBarrier(commands, {layout, GetLayoutUse(layout).entering});
}

void VKTexture::TransitionToLayout(VkCommandBuffer commands, ComputeImageLayout layout)
{
  ASSERT(layout != ComputeImageLayout::Undefined);
  MarkUsedInDrawBuffer();
  // Compares the compute layout and not m_layout: a texture prepared for fragment sampling has the
  // same Vulkan layout as ReadOnly, but still needs a barrier for the compute stage.
  if (m_compute_layout == layout)
    return;

  RecordBarrier(commands,
                {layout == ComputeImageLayout::ReadOnly ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                                        : VK_IMAGE_LAYOUT_GENERAL,
                 GetAccess(layout)});
  m_compute_layout = layout;
}

void VKTexture::RestoreLayout(VkCommandBuffer commands, VkImageLayout layout) const
{
  // Vulkan forbids a transition to UNDEFINED, so an image without an earlier layout stays in its
  // transfer layout.
  if (layout != VK_IMAGE_LAYOUT_UNDEFINED)
    TransitionToLayout(commands, layout);
}

// Two transfers may write the same texels, so they are kept in order even if the layout stays.
void VKTexture::PrepareForTransferWrite(VkCommandBuffer commands)
{
  if (commands == GetDrawCommandBuffer())
    MarkUsedInDrawBuffer();
  RecordBarrier(commands, {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, TRANSFER_WRITE});
}

// A render pass waits for the one before, unless a transition has seen to that.
void VKTexture::PrepareForRenderPass(VkCommandBuffer commands)
{
  ASSERT(m_layout == GetAttachmentLayout());
  MarkUsedInDrawBuffer();
  // After a transition, the first pass records nothing here and sets the flag; a second pass in a
  // row finds it set and records a barrier that keeps the layout. The flag is set last because
  // RecordBarrier clears it.
  if (m_used_as_attachment)
    RecordBarrier(commands, {m_layout, GetAccess(m_layout)});
  m_used_as_attachment = true;
}

void VKTexture::FinishedRendering()
{
  if (m_layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
    return;
  // The barrier must be recorded outside a render pass.
  StateTracker::GetInstance()->EndRenderPass();
  TransitionToLayout(GetDrawCommandBuffer(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void VKTexture::CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                         u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                         u32 dst_layer, u32 dst_level)
{
  const bool src_fits = IsInside(src_rect, src->GetRect());
  const bool dst_fits = IsInside(dst_rect, GetRect());
  ASSERT_MSG(Video, src_fits, "Source rect is too large for CopyRectangleFromTexture");
  ASSERT_MSG(Video, dst_fits, "Dest rect is too large for CopyRectangleFromTexture");
  if (!src_fits || !dst_fits || src_rect.IsEmpty())
    return;

  const TransferScope transfer(src, *this);
  const VkImageCopy region = {transfer.source.GetSubresource(src_level, src_layer),
                              GetOffset(src_rect), GetSubresource(dst_level, dst_layer),
                              GetOffset(dst_rect), GetExtent(src_rect)};
  vkCmdCopyImage(transfer.commands, transfer.source.m_image, transfer.source.m_layout, m_image,
                 m_layout, 1, &region);
}

void VKTexture::ResolveFromTexture(const AbstractTexture* src, const Common::Rect& rect, u32 layer,
                                   u32 level)
{
  const TransferScope transfer(src, *this);
  const VkImageSubresourceLayers subresource = GetSubresource(level, layer);
  const VkImageResolve region = {subresource, GetOffset(rect), subresource, GetOffset(rect),
                                 GetExtent(rect)};
  vkCmdResolveImage(transfer.commands, transfer.source.m_image, transfer.source.m_layout, m_image,
                    m_layout, 1, &region);
}

void VKTexture::Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
                     u32 layer)
{
  VkBufferImageCopy region = {
      .bufferRowLength = row_length,
      .imageSubresource = GetSubresource(level, layer),
      .imageExtent = {std::clamp(width, 1u, m_config.GetMipWidth(level)),
                      std::clamp(height, 1u, m_config.GetMipHeight(level)), 1},
  };
  // Block formats store one row of bytes for each row of blocks: with 4x4 blocks, a height of 10
  // gives 3 rows.
  const u32 rows =
      Common::DivideRoundingUp(region.imageExtent.height, GetBlockSizeForFormat(GetFormat()));
  const size_t size = size_t{CalculateStrideForFormat(GetFormat(), row_length)} * rows;
  ASSERT(size <= data.size());
  if (size > data.size())
    return;

  if (size > MAX_STREAMED_UPLOAD_SIZE)
  {
    const auto buffer =
        StagingBuffer::Create(StagingBufferType::Upload, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (!buffer)
    {
      ALERT_WARNING("Failed to allocate staging texture for large texture upload.");
      return;
    }
    buffer->Write(0, data.first(size));
    CopyFromBuffer(buffer->GetBuffer(), region);
    return;
  }

  VKStreamBuffer& ring = g_object_cache->GetTextureUploadBuffer();
  // This may submit the draw command buffer and so change the recording counter. CopyFromBuffer
  // looks at the counter afterwards, so a texture used only by the submitted commands counts as
  // unused again.
  if (!ring.ReserveOrSubmit(
          u32(size), g_vulkan_context->GetDeviceInfo().textureUploadAlignment,
          "Executing command list while waiting for space in texture upload buffer"))
  {
    ALERT_WARNING("Failed to allocate space in texture upload buffer");
    return;
  }
  region.bufferOffset = ring.Append(data.first(size));
  CopyFromBuffer(ring.GetBuffer(), region);
}

// Picks the init command buffer where it can, so that an upload does not interrupt the render
// pass.
void VKTexture::CopyFromBuffer(VkBuffer buffer, const VkBufferImageCopy& region)
{
  // The init buffer runs first, which is too early for an image that has been used since.
  const bool in_use = m_last_draw_fence_counter == g_command_buffer_mgr->GetRecordingFenceCounter();
  if (in_use)
    StateTracker::GetInstance()->EndRenderPass();
  const VkCommandBuffer commands =
      in_use ? GetDrawCommandBuffer() : g_command_buffer_mgr->GetInitCommandBuffer();

  // The levels of one upload need not wait for each other.
  const VkImageSubresourceLayers& target = region.imageSubresource;
  // Take three levels uploaded in order: level 0 records a barrier, while levels 1 and 2 find the
  // transfer layout and skip it, as they write other texels.
  if (target.mipLevel == 0 || m_layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
    PrepareForTransferWrite(commands);
  vkCmdCopyBufferToImage(commands, buffer, m_image, m_layout, 1, &region);

  // The last level of the last layer ends the upload, so it must be loaded last. If it is never
  // loaded, the image stays in the transfer layout until something else transitions it.
  if (target.mipLevel == GetLevels() - 1 && target.baseArrayLayer == GetLayers() - 1)
    TransitionToLayout(commands, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}
}  // namespace Vulkan
