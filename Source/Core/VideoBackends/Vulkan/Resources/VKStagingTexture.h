// A staging texture, kept as rows of texels in a buffer that stays mapped.

#pragma once

#include <memory>

#include "VideoBackends/Vulkan/Resources/StagingBuffer.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"

namespace Vulkan
{
class VKTexture;

class VKStagingTexture final : public AbstractStagingTexture
{
public:
  // Null if the buffer cannot be created.
  static std::unique_ptr<VKStagingTexture> Create(StagingTextureType type,
                                                  const TextureConfig& config);

  VKStagingTexture(StagingTextureType type, const TextureConfig& config,
                   std::unique_ptr<StagingBuffer> buffer);
  ~VKStagingTexture() override;

  void CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect, u32 src_layer,
                       u32 src_level, const Common::Rect& dst_rect) override;
  void CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                     const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level) override;
  // Nothing to do, as the pointer is taken once in the constructor. Being mapped does not mean
  // that a copy has finished: Flush sees to that.
  bool Map() override { return true; }
  void Unmap() override {}
  void Flush() override;

private:
  void CreateLinearImage();
  // The source must already be in a transfer source layout.
  void CopyToLinearImage(const VKTexture& src, VkBufferImageCopy& region);
  bool CheckRectangles(const Common::Rect& own, const AbstractTexture& texture,
                       const Common::Rect& other) const;
  VkBufferImageCopy DescribeCopy(const Common::Rect& own, VkImageSubresourceLayers subresource,
                                 const Common::Rect& other) const;
  // Called once a copy is recorded, in either direction, so that the next Flush waits for it.
  void NoteCopy();

  const std::unique_ptr<StagingBuffer> m_buffer;
  // Only for drivers that are slow to copy a tiled image into a buffer.
  VkImage m_linear_image = VK_NULL_HANDLE;
  VmaAllocation m_linear_image_allocation = VK_NULL_HANDLE;
  // Names the command buffer that holds the latest copy. NoteCopy sets it together with
  // m_needs_flush, and Flush reads it only if that was set.
  u64 m_copy_fence_counter = 0;
};
}  // namespace Vulkan
