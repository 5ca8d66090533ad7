// The logical device with its queues and its memory allocator, and the instance that it came from.
// Nothing in it changes after its creation, so every thread may read it.

#pragma once

#include <memory>
#include <string>

#include "VideoBackends/Vulkan/Device/Allocator.h"
#include "VideoBackends/Vulkan/Device/DeviceInfo.h"
#include "VideoBackends/Vulkan/Device/ExtensionList.h"
#include "VideoBackends/Vulkan/Device/Instance.h"

namespace Vulkan
{
class VulkanContext
{
public:
  struct Queue
  {
    VkQueue handle = VK_NULL_HANDLE;
    u32 family = VK_QUEUE_FAMILY_IGNORED;
  };

  // The surface may be null. It stays the caller's, except that a failure destroys it.
  static std::unique_ptr<VulkanContext> Create(std::unique_ptr<VulkanInstance> instance,
                                               VkPhysicalDevice gpu, VkSurfaceKHR surface);

  VulkanContext(std::unique_ptr<VulkanInstance> instance, VkPhysicalDevice gpu);
  ~VulkanContext();

  bool SupportsExclusiveFullscreen(const WindowInfo& window, VkSurfaceKHR surface) const;
  // For graphics debuggers.
  void SetObjectName(VkObjectType type, const void* handle, std::string_view name) const;

  VkInstance GetInstance() const { return m_instance->GetHandle(); }
  VkPhysicalDevice GetPhysicalDevice() const { return m_gpu; }
  VkDevice GetDevice() const { return m_device; }
  VmaAllocator GetAllocator() const { return m_allocator; }
  const Queue& GetGraphicsQueue() const { return m_graphics_queue; }
  // There is none without a surface.
  const Queue& GetPresentQueue() const { return m_present_queue; }
  const VulkanDeviceInfo& GetDeviceInfo() const { return m_device_info; }

private:
  bool SelectQueueFamilies(VkSurfaceKHR surface);
  bool SelectDeviceExtensions(bool has_surface);
  bool CreateDevice(VkSurfaceKHR surface);
  bool CreateAllocator();

  const std::unique_ptr<VulkanInstance> m_instance;
  const VkPhysicalDevice m_gpu;
  const VulkanDeviceInfo m_device_info;
  ExtensionList m_extensions;
  VkDevice m_device = VK_NULL_HANDLE;
  VmaAllocator m_allocator = VK_NULL_HANDLE;
  Queue m_graphics_queue;
  Queue m_present_queue;
};

extern std::unique_ptr<VulkanContext> g_vulkan_context;

inline VkDevice GetDevice()
{
  return g_vulkan_context->GetDevice();
}

inline VmaAllocator GetAllocator()
{
  return g_vulkan_context->GetAllocator();
}
}  // namespace Vulkan
