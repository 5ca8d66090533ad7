// VK_EXT_depth_clamp_control, for Vulkan headers that are older than the extension.

#pragma once

#include <vulkan/vulkan_core.h>

#ifndef VK_EXT_depth_clamp_control
#define VK_EXT_DEPTH_CLAMP_CONTROL_EXTENSION_NAME "VK_EXT_depth_clamp_control"

// Drivers recognize a structure by these numbers, which are part of the extension's interface and
// must stay as they are.
constexpr auto VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLAMP_CONTROL_FEATURES_EXT =
    VkStructureType(1000582000);
constexpr auto VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_DEPTH_CLAMP_CONTROL_CREATE_INFO_EXT =
    VkStructureType(1000582001);

// The values, 0 and 1, follow from the order.
enum VkDepthClampModeEXT : uint32_t
{
  VK_DEPTH_CLAMP_MODE_VIEWPORT_RANGE_EXT,
  VK_DEPTH_CLAMP_MODE_USER_DEFINED_RANGE_EXT,
};

struct VkPhysicalDeviceDepthClampControlFeaturesEXT
{
  VkStructureType sType;
  void* pNext;
  VkBool32 depthClampControl;
};

struct VkDepthClampRangeEXT
{
  float minDepthClamp;
  float maxDepthClamp;
};

// Chained to the viewport state of a pipeline.
struct VkPipelineViewportDepthClampControlCreateInfoEXT
{
  VkStructureType sType;
  const void* pNext;
  VkDepthClampModeEXT depthClampMode;
  // Ignored in the viewport range mode.
  const VkDepthClampRangeEXT* pDepthClampRange;
};
#endif
