/*
 * Hands out descriptor sets from pools kept per frame and adds a pool when the newest one cannot
 * serve a request. Recycle resets a frame's only pool, or replaces several by one whose size
 * reflects the growth so far. Pools are made and destroyed through the global context, which must
 * therefore outlive them.
 */
#include "VideoBackends/Vulkan/Device/DescriptorPools.h"

#include "VideoBackends/Vulkan/Device/Context.h"

namespace Vulkan
{
namespace
{
bool CreateDescriptorPool(std::vector<VkDescriptorPool>& pools, u32 sets)
{
  // These are totals for the whole pool, not per set: 1024 sets give 3072 dynamic uniform buffers
  // and 32,768 samplers.
  const VkDescriptorPoolSize sizes[] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3 * sets},
      {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 32 * sets},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2 * sets},
      {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 3 * sets},
      {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sets},
  };
  const VkDescriptorPoolCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
      .maxSets = sets,
      .poolSizeCount = std::size(sizes),
      .pPoolSizes = sizes,
  };
  VkDescriptorPool pool;
  if (!CHECK_VULKAN(vkCreateDescriptorPool(GetDevice(), &info, nullptr, &pool),
                    "vkCreateDescriptorPool failed: "))
  {
    return false;
  }
  pools.push_back(pool);
  return true;
}

void DestroyPools(std::vector<VkDescriptorPool>& pools)
{
  for (const VkDescriptorPool pool : pools)
    vkDestroyDescriptorPool(GetDevice(), pool, nullptr);
  pools.clear();
}

VkDescriptorSet AllocateFrom(VkDescriptorPool pool, VkDescriptorSetLayout layout)
{
  const VkDescriptorSetAllocateInfo info = {
      .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
      .descriptorPool = pool,
      .descriptorSetCount = 1,
      .pSetLayouts = &layout,
  };
  VkDescriptorSet set;
  // Not logged, because a full pool is a normal reason for the first attempt in Allocate to fail.
  return vkAllocateDescriptorSets(GetDevice(), &info, &set) == VK_SUCCESS ? set : VK_NULL_HANDLE;
}
}  // namespace

DescriptorPools::~DescriptorPools()
{
  for (std::vector<VkDescriptorPool>& pools : m_frames)
    DestroyPools(pools);
}

VkDescriptorSet DescriptorPools::Allocate(u32 frame, VkDescriptorSetLayout layout)
{
  std::vector<VkDescriptorPool>& pools = m_frames[frame];
  if (!pools.empty())
  {
    if (const VkDescriptorSet set = AllocateFrom(pools.back(), layout))
      return set;
  }

  if (!CreateDescriptorPool(pools, SETS_PER_POOL))
    return VK_NULL_HANDLE;
  // Counts new pools of both frames. From 1024, two pools bring it to 3072, the size that the next
  // consolidation uses.
  m_consolidated_size += SETS_PER_POOL;
  return AllocateFrom(pools.back(), layout);
}

void DescriptorPools::Recycle(u32 frame)
{
  std::vector<VkDescriptorPool>& pools = m_frames[frame];
  // A frame without pools goes on below and gets its first one there.
  if (pools.size() == 1)
  {
    CHECK_VULKAN(vkResetDescriptorPool(GetDevice(), pools.front(), 0),
                 "vkResetDescriptorPool failed: ");
    return;
  }

  DestroyPools(pools);
  // If this fails the list stays empty, and the next Allocate tries again with a pool of the
  // normal size.
  CreateDescriptorPool(pools, m_consolidated_size);
}
}  // namespace Vulkan
