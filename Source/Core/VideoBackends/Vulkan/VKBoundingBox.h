// The bounding box, in a storage buffer that the pixel shaders update.

#pragma once

#include <memory>

#include "VideoBackends/Vulkan/Resources/StagingBuffer.h"
#include "VideoCommon/Gfx/BoundingBox.h"

namespace Vulkan
{
class VKBoundingBox final : public BoundingBox
{
public:
  ~VKBoundingBox() override;

  bool Initialize() override;

private:
  // Waits for the GPU to finish all that has been recorded.
  std::vector<s32> Read(u32 index, u32 count) override;
  void Write(u32 index, std::span<const s32> values) override;

  bool CreateGPUBuffer();

  VkBuffer m_gpu_buffer = VK_NULL_HANDLE;
  VmaAllocation m_allocation = VK_NULL_HANDLE;
  std::unique_ptr<StagingBuffer> m_readback_buffer;
};
}  // namespace Vulkan
