// The Vulkan API as the back end sees it. Nothing links against the system's loader: it is opened
// at run time, and each Vulkan function is a pointer of the same name in this namespace.

#pragma once

#include <vector>

#include <vulkan/vulkan_core.h>

#include "Common/CommonTypes.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/Vulkan/Device/EntryPoints.h"

namespace Vulkan
{
#define DECLARE_ENTRY_POINT(name) extern PFN_##name name;
VULKAN_MODULE_ENTRY_POINTS(DECLARE_ENTRY_POINT, DECLARE_ENTRY_POINT)
VULKAN_INSTANCE_ENTRY_POINTS(DECLARE_ENTRY_POINT, DECLARE_ENTRY_POINT)
VULKAN_DEVICE_ENTRY_POINTS(DECLARE_ENTRY_POINT, DECLARE_ENTRY_POINT)
#undef DECLARE_ENTRY_POINT

// These run only while no other thread uses Vulkan.
bool LoadVulkanModule();
bool LoadInstanceEntryPoints(VkInstance instance);
bool LoadDeviceEntryPoints(VkDevice device);
void UnloadVulkanModule();

const char* VulkanResultName(VkResult result);
[[gnu::cold]] void LogVulkanResult(Common::Log::LogLevel level, const char* function, int line,
                                   VkResult result, const char* message);

inline bool CheckVulkanResult(const char* function, int line, VkResult result, const char* message)
{
  if (result != VK_SUCCESS)
    LogVulkanResult(Common::Log::LogLevel::Error, function, line, result, message);
  return result == VK_SUCCESS;
}

#define LOG_VULKAN_ERROR(result, message)                                                          \
  ::Vulkan::LogVulkanResult(::Common::Log::LogLevel::Error, __func__, __LINE__, result, message)

// Whether a call succeeded. If not, the message and the result are logged.
#define CHECK_VULKAN(result, message)                                                              \
  ::Vulkan::CheckVulkanResult(__func__, __LINE__, result, message)

// Runs one of the queries that are asked twice, for the count and then for the items. The list is
// left empty on failure.
template <typename Item, typename Query, typename... Arguments>
VkResult Enumerate(std::vector<Item>& items, Query query, Arguments... arguments)
{
  u32 count = 0;
  VkResult result = query(arguments..., &count, nullptr);
  if (result == VK_SUCCESS)
  {
    items.resize(count);
    result = query(arguments..., &count, items.data());
  }
  items.resize(result == VK_SUCCESS ? count : 0);
  return result;
}
}  // namespace Vulkan
