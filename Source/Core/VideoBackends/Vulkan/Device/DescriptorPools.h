// The descriptor sets of the two frames in flight. Sets are never freed one by one: a frame's pools
// are recycled as a whole, and a frame that needed several gets one large enough from then on.

#pragma once

#include <array>
#include <vector>

#include "VideoBackends/Vulkan/Device/Loader.h"

namespace Vulkan
{
class DescriptorPools
{
public:
  static constexpr u32 NUM_FRAMES = 2;

  DescriptorPools() = default;
  ~DescriptorPools();
  DescriptorPools(const DescriptorPools&) = delete;
  DescriptorPools& operator=(const DescriptorPools&) = delete;

  // Null on failure.
  VkDescriptorSet Allocate(u32 frame, VkDescriptorSetLayout layout);
  // The GPU must be done with the frame's sets.
  void Recycle(u32 frame);

private:
  static constexpr u32 SETS_PER_POOL = 1024;

  // Sets come from the last pool.
  std::array<std::vector<VkDescriptorPool>, NUM_FRAMES> m_frames;
  u32 m_consolidated_size = SETS_PER_POOL;
};
}  // namespace Vulkan
