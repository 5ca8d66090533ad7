// An image with its view. It remembers the layout that it is in, so that whoever needs it in
// another gets exactly one barrier.

#pragma once

#include <memory>
#include <string_view>

#include "VideoBackends/Vulkan/Device/Allocator.h"
#include "VideoBackends/Vulkan/Resources/Barriers.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace Vulkan
{
// How a compute shader has the image bound.
enum class ComputeImageLayout : u32
{
  Undefined,
  ReadOnly,
  WriteOnly,
  ReadWrite,
};

class VKTexture final : public AbstractTexture
{
public:
  static VkFormat GetVkFormat(AbstractTextureFormat format);
  // The twin without sRGB conversion, if the format has one.
  static VkFormat ToLinearFormat(VkFormat format);

  static std::unique_ptr<VKTexture> Create(const TextureConfig& config, std::string_view name = "");
  // For an image of the swap chain, which keeps owning it.
  static std::unique_ptr<VKTexture> CreateAdopted(const TextureConfig& config, VkImage image);

  VKTexture(const TextureConfig& config, VkImage image, VmaAllocation allocation)
      : AbstractTexture(config), m_image(image), m_allocation(allocation)
  {
  }
  ~VKTexture() override;

  void CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                u32 dst_layer, u32 dst_level) override;
  void ResolveFromTexture(const AbstractTexture* src, const Common::Rect& rect, u32 layer,
                          u32 level) override;
  void Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
            u32 layer) override;
  void FinishedRendering() override;

  VkImage GetImage() const { return m_image; }
  VkImageView GetView() const { return m_view; }
  VkImageLayout GetLayout() const { return m_layout; }
  VkImageLayout GetAttachmentLayout() const;
  VkImageSubresourceLayers GetSubresource(u32 level, u32 layer) const;

  // Barriers cannot be recorded into a render pass.
  void TransitionToLayout(VkCommandBuffer commands, VkImageLayout layout) const;
  void TransitionToLayout(VkCommandBuffer commands, ComputeImageLayout layout);
  // Goes back to an earlier layout, unless the image had no contents then.
  void RestoreLayout(VkCommandBuffer commands, VkImageLayout layout) const;
  void PrepareForTransferWrite(VkCommandBuffer commands);
  void PrepareForRenderPass(VkCommandBuffer commands);
  void DiscardContents() { m_layout = VK_IMAGE_LAYOUT_UNDEFINED; }

  // From now on an upload must not overtake the draw command buffer being recorded.
  void MarkUsedInDrawBuffer() const;

private:
  bool CreateView();
  void RecordBarrier(VkCommandBuffer commands, ImageUse after) const;
  void CopyFromBuffer(VkBuffer buffer, const VkBufferImageCopy& region);

  const VkImage m_image;
  const VmaAllocation m_allocation;
  VkImageView m_view = VK_NULL_HANDLE;

  // Reading a texture may change these too.
  mutable VkImageLayout m_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  mutable ComputeImageLayout m_compute_layout = ComputeImageLayout::Undefined;
  // Since the last barrier.
  mutable bool m_used_as_attachment = false;
  mutable u64 m_last_draw_fence_counter = 0;
};
}  // namespace Vulkan
