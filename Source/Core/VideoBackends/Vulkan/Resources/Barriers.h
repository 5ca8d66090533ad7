// Pipeline barriers, stated as the use that must finish and the use that waits for it.

#pragma once

#include "VideoBackends/Vulkan/Device/Loader.h"

namespace Vulkan
{
// The mask says which caches to flush or invalidate, and the stages say which work to wait for.
// Vulkan requires each access in the mask to be one that the stages can perform.
struct Access
{
  VkAccessFlags mask;
  VkPipelineStageFlags stages;
};

constexpr Access TRANSFER_READ = {VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
constexpr Access TRANSFER_WRITE = {VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};

struct ImageUse
{
  VkImageLayout layout;
  Access access;
};

// Covers the whole buffer from offset zero. No queue family takes over ownership. Vulkan forbids
// buffer barriers inside a render pass, so this has to be recorded outside one.
inline void RecordBufferBarrier(VkCommandBuffer commands, VkBuffer buffer, Access before,
                                Access after)
{
  const VkBufferMemoryBarrier barrier = {
      .sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
      .srcAccessMask = before.mask,
      .dstAccessMask = after.mask,
      .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
      .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
      .buffer = buffer,
      .size = VK_WHOLE_SIZE,
  };
  vkCmdPipelineBarrier(commands, before.stages, after.stages, 0, 0, nullptr, 1, &barrier, 0,
                       nullptr);
}

// Changes the layout of all mip levels and array layers together, so they must all be in the
// before layout. If that is VK_IMAGE_LAYOUT_UNDEFINED, the old contents may be lost.
inline void RecordImageBarrier(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect,
                               ImageUse before, ImageUse after)
{
  const VkImageMemoryBarrier barrier = {
      .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
      .srcAccessMask = before.access.mask,
      .dstAccessMask = after.access.mask,
      .oldLayout = before.layout,
      .newLayout = after.layout,
      .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
      .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
      .image = image,
      .subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS},
  };
  vkCmdPipelineBarrier(commands, before.access.stages, after.access.stages, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
}
}  // namespace Vulkan
