// A Vulkan instance with its debug messenger. The module must stay loaded for as long as it lives.

#pragma once

#include <memory>
#include <vector>

#include "Common/WindowInfo.h"
#include "VideoBackends/Vulkan/Device/Loader.h"

namespace Vulkan
{
constexpr const char* VALIDATION_LAYER = "VK_LAYER_KHRONOS_validation";

class VulkanInstance
{
public:
  struct Options
  {
    WindowSystemType window_system = WindowSystemType::Headless;
    bool debug_utils = false;
    bool validation = false;
  };

  // Whether there is a validation layer, and a way for it to report.
  static bool IsValidationLayerAvailable();
  static std::unique_ptr<VulkanInstance> Create(const Options& options);

  VulkanInstance(VkInstance instance, u32 api_version, const Options& options)
      : m_instance(instance), m_api_version(api_version), m_options(options)
  {
  }
  ~VulkanInstance();
  VulkanInstance(const VulkanInstance&) = delete;
  VulkanInstance& operator=(const VulkanInstance&) = delete;

  // These need the instance's entry points.
  std::vector<VkPhysicalDevice> EnumerateGPUs() const;
  // Sends the messages of the driver and the layers to the log.
  void EnableDebugUtils();

  VkInstance GetHandle() const { return m_instance; }
  u32 GetAPIVersion() const { return m_api_version; }
  const Options& GetOptions() const { return m_options; }

private:
  const VkInstance m_instance;
  const u32 m_api_version;
  const Options m_options;
  VkDebugUtilsMessengerEXT m_debug_messenger = VK_NULL_HANDLE;
};
}  // namespace Vulkan
