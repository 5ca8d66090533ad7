// What a physical device is and can do, and what follows from that for the video core.

#pragma once

#include <array>
#include <span>
#include <string>

#include "VideoBackends/Vulkan/Device/Loader.h"

struct BackendInfo;

namespace Vulkan
{
struct VulkanDeviceInfo
{
  static VulkanDeviceInfo Read(VkPhysicalDevice gpu);

  std::string deviceName;
  std::array<u8, VK_UUID_SIZE> pipelineCacheUUID = {};
  u32 apiVersion = VK_API_VERSION_1_0;
  u32 driverVersion = 0;
  u32 vendorID = 0;
  u32 deviceID = 0;
  // A VkDriverId, or 0 before Vulkan 1.2.
  u32 driverID = 0;
  VkPhysicalDeviceLimits limits = {};
  // Those of the device's features that the back end uses.
  VkPhysicalDeviceFeatures features = {};
  u32 uniformBufferAlignment = 1;
  u32 textureUploadAlignment = 1;
  u32 subgroupSize = 1;
  bool shaderSubgroupOperations = false;
};

// Tells the table of driver bugs which driver this is.
void DetectDriver(const VulkanDeviceInfo& device);

// What holds before anything is known about a device.
void FillBackendInfoDefaults(BackendInfo& info);
void FillBackendInfoAdapters(BackendInfo& info, std::span<const VkPhysicalDevice> gpus);
void FillBackendInfoFeatures(BackendInfo& info, const VulkanDeviceInfo& device);
void FillBackendInfoMultisampleModes(BackendInfo& info, VkPhysicalDevice gpu,
                                     const VulkanDeviceInfo& device);
}  // namespace Vulkan
