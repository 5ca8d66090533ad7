/*
 * Turns a physical device into a logical device with its queues and a memory allocator, all owned
 * by one context. Create hands the instance over, the constructor reads the device's properties,
 * and DetectDriver registers the driver before CreateDevice, whose choice of extensions depends on
 * known driver bugs. CreateDevice first settles queue families and extensions, then makes the
 * device from them; CreateAllocator runs last because it needs that device. Each step leaves its
 * result in members that later steps read. If a step fails, dropping the half-built context
 * releases what exists so far.
 */
#include "VideoBackends/Vulkan/Device/Context.h"

#include <algorithm>
#include <utility>

#include "VideoBackends/Vulkan/Device/DepthClampControl.h"
#include "VideoBackends/Vulkan/Device/WindowSystem.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/DriverBugs.h"

namespace Vulkan
{
std::unique_ptr<VulkanContext> g_vulkan_context;

namespace
{
// 64 << 20 is 67,108,864 bytes, or 64 MiB: the block size that the allocator prefers on large
// heaps.
constexpr VkDeviceSize MEMORY_BLOCK_SIZE = 64 << 20;

VkDeviceQueueCreateInfo DescribeQueue(u32 family)
{
  // Static because the returned structure keeps a pointer to it, which vkCreateDevice reads after
  // this function has returned.
  static constexpr float PRIORITY = 1.0f;
  return {
      .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
      .queueFamilyIndex = family,
      .queueCount = 1,
      .pQueuePriorities = &PRIORITY,
  };
}

// Neither feature is required: device creation goes on without them.
void WarnAboutMissingFeatures(const VkPhysicalDeviceFeatures& features)
{
  if (!features.largePoints)
    LOG_WARNING(Video, "Vulkan: Missing large points feature. CPU EFB writes will be slower.");
  if (!features.occlusionQueryPrecise)
    LOG_WARNING(Video,
                "Vulkan: Missing precise occlusion queries. Perf queries will be inaccurate.");
}
}  // namespace

std::unique_ptr<VulkanContext> VulkanContext::Create(std::unique_ptr<VulkanInstance> instance,
                                                     VkPhysicalDevice gpu, VkSurfaceKHR surface)
{
  // Done before the device exists, so that messages about its creation can already be logged, and
  // before the instance is moved away below.
  if (instance->GetOptions().debug_utils)
    instance->EnableDebugUtils();

  auto context = std::make_unique<VulkanContext>(std::move(instance), gpu);
  // Must precede CreateDevice, where SelectDeviceExtensions asks HasDriverBug about this driver.
  DetectDriver(context->m_device_info);
  if (context->CreateDevice(surface) && context->CreateAllocator())
    return context;

  // The surface belongs to the instance, which the context still holds here; returning destroys
  // both.
  if (surface)
    vkDestroySurfaceKHR(context->GetInstance(), surface, nullptr);
  return nullptr;
}

VulkanContext::VulkanContext(std::unique_ptr<VulkanInstance> instance, VkPhysicalDevice gpu)
    : m_instance(std::move(instance)), m_gpu(gpu), m_device_info(VulkanDeviceInfo::Read(gpu))
{
}

VulkanContext::~VulkanContext()
{
  // The allocator's memory comes from the device, so it goes first. Either handle is null if
  // creation stopped early. The instance is a member and is released after this body, hence after
  // the device.
  if (m_allocator)
    vmaDestroyAllocator(m_allocator);
  if (m_device && vkDestroyDevice)
    vkDestroyDevice(m_device, nullptr);
}

// Stops at the first family that does all that is needed.
bool VulkanContext::SelectQueueFamilies(VkSurfaceKHR surface)
{
  u32 count = 0;
  // The first call only asks for the number, the second fills the array.
  vkGetPhysicalDeviceQueueFamilyProperties(m_gpu, &count, nullptr);
  if (count == 0)
  {
    LOG_ERROR(Video, "No queue families found on specified vulkan physical device.");
    return false;
  }
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(m_gpu, &count, families.data());
  LOG_INFO(Video, "{} vulkan queue families", count);

  for (u32 family = 0; family < count; ++family)
  {
    const bool draws = families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT;
    VkBool32 presents = VK_FALSE;
    // Without a surface the query is skipped and presents stays false.
    if (surface &&
        !CHECK_VULKAN(vkGetPhysicalDeviceSurfaceSupportKHR(m_gpu, family, surface, &presents),
                      "vkGetPhysicalDeviceSurfaceSupportKHR failed: "))
    {
      return false;
    }

    // A later match replaces an earlier one, which lets a family that does both win. If family 0
    // only draws and family 1 draws and presents, graphics is first 0, then 1, and present becomes
    // 1 too. Without such a family the loop runs to the end and keeps the last match of each kind.
    if (draws)
      m_graphics_queue.family = family;
    if (presents)
      m_present_queue.family = family;
    if (draws && (presents || !surface))
      break;
  }

  // VK_QUEUE_FAMILY_IGNORED is the initial value, so it still being there means that no family
  // matched.
  if (m_graphics_queue.family == VK_QUEUE_FAMILY_IGNORED)
  {
    LOG_ERROR(Video, "Vulkan: Failed to find an acceptable graphics queue.");
    return false;
  }
  if (surface && m_present_queue.family == VK_QUEUE_FAMILY_IGNORED)
  {
    LOG_ERROR(Video, "Vulkan: Failed to find an acceptable present queue.");
    return false;
  }
  return true;
}

bool VulkanContext::SelectDeviceExtensions(bool has_surface)
{
  std::vector<VkExtensionProperties> offered;
  if (!CHECK_VULKAN(Enumerate(offered, vkEnumerateDeviceExtensionProperties, m_gpu, nullptr),
                    "vkEnumerateDeviceExtensionProperties failed: "))
  {
    return false;
  }
  if (offered.empty())
  {
    LOG_ERROR(Video, "Vulkan: No extensions supported by device.");
    return false;
  }
  // Has to come before any Add or Require, which search only what was offered.
  m_extensions.Offer(offered, "Available extension");

  if (has_surface)
  {
    if (!m_extensions.Require(VK_KHR_SWAPCHAIN_EXTENSION_NAME))
      return false;

    const char* const exclusive = WindowSystem::EXCLUSIVE_FULLSCREEN_EXTENSION;
    // A device without this extension is still accepted; SupportsExclusiveFullscreen looks in the
    // list again later.
    if (exclusive && m_extensions.Require(exclusive))
      LOG_INFO(Video, "Using {} for exclusive fullscreen.", exclusive);
  }

  m_extensions.Add(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
  // Optional, so the result is not tested here. CreateAllocator checks whether it was enabled.
  m_extensions.Add(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);

  // Depths may leave the usual range only if they can be clamped to the guest's afterwards.
  if (!HasDriverBug(DriverBug::BrokenDepthClampControl))
  {
    // The order counts: if clamp control is not offered, the second Add is never reached, so the
    // unrestricted range is not enabled alone.
    g_backend_info.bSupportsUnrestrictedDepthRange =
        m_extensions.Add(VK_EXT_DEPTH_CLAMP_CONTROL_EXTENSION_NAME) &&
        m_extensions.Add(VK_EXT_DEPTH_RANGE_UNRESTRICTED_EXTENSION_NAME);
  }
  return true;
}

bool VulkanContext::CreateDevice(VkSurfaceKHR surface)
{
  if (!SelectQueueFamilies(surface) || !SelectDeviceExtensions(surface != VK_NULL_HANDLE))
    return false;
  WarnAboutMissingFeatures(m_device_info.features);

  // Both entries are filled in even without a surface, when the present family is still
  // VK_QUEUE_FAMILY_IGNORED. The count given below keeps the driver from reading the second.
  const std::array queues = {DescribeQueue(m_graphics_queue.family),
                             DescribeQueue(m_present_queue.family)};
  // Vulkan wants each family at most once in the list. Graphics 0 and present 0 give one entry,
  // graphics 0 and present 2 give two.
  const bool separate_present = surface && m_present_queue.family != m_graphics_queue.family;
  // Enabling the extension does not turn its feature on; that takes this structure in the pNext
  // chain.
  const VkPhysicalDeviceDepthClampControlFeaturesEXT depth_clamp_control = {
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLAMP_CONTROL_FEATURES_EXT,
      .depthClampControl = VK_TRUE,
  };
  // The layer name is passed in any case, but a count of 0 makes Vulkan ignore it. The features
  // are those that VulkanDeviceInfo::Read kept, so one that it leaves out stays off.
  const VkDeviceCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
      .pNext = m_extensions.IsEnabled(VK_EXT_DEPTH_CLAMP_CONTROL_EXTENSION_NAME)
                   ? &depth_clamp_control
                   : nullptr,
      .queueCreateInfoCount = separate_present ? 2u : 1u,
      .pQueueCreateInfos = queues.data(),
      .enabledLayerCount = m_instance->GetOptions().validation ? 1u : 0u,
      .ppEnabledLayerNames = &VALIDATION_LAYER,
      .enabledExtensionCount = m_extensions.GetCount(),
      .ppEnabledExtensionNames = m_extensions.GetNames(),
      .pEnabledFeatures = &m_device_info.features,
  };
  if (!CHECK_VULKAN(vkCreateDevice(m_gpu, &info, nullptr, &m_device), "vkCreateDevice failed: ") ||
      !LoadDeviceEntryPoints(m_device))
  {
    return false;
  }

  // With a shared family both calls return queue 0 of it, so both handles are the same queue and
  // its use must be synchronized as one.
  vkGetDeviceQueue(m_device, m_graphics_queue.family, 0, &m_graphics_queue.handle);
  if (surface)
    vkGetDeviceQueue(m_device, m_present_queue.family, 0, &m_present_queue.handle);
  return true;
}

bool VulkanContext::CreateAllocator()
{
  // The allocator calls whatever belongs to the version that it is told, so both must have it.
  const u32 api_version = std::min(m_instance->GetAPIVersion(), m_device_info.apiVersion);

  // With the externally synchronized flag VMA takes no locks of its own, so callers must not use
  // the allocator from two threads at once.
  VmaAllocatorCreateInfo info = {
      .flags = VMA_ALLOCATOR_CREATE_EXTERNALLY_SYNCHRONIZED_BIT,
      .physicalDevice = m_gpu,
      .device = m_device,
      .preferredLargeHeapBlockSize = MEMORY_BLOCK_SIZE,
      .instance = GetInstance(),
      .vulkanApiVersion = api_version,
  };
  // VMA gets the budget through vkGetPhysicalDeviceMemoryProperties2, which is core only from
  // Vulkan 1.1 on.
  if (m_extensions.IsEnabled(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) &&
      api_version >= VK_API_VERSION_1_1)
  {
    info.flags |= VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT;
  }
  return CHECK_VULKAN(vmaCreateAllocator(&info, &m_allocator), "vmaCreateAllocator failed: ");
}

bool VulkanContext::SupportsExclusiveFullscreen(const WindowInfo& window,
                                                VkSurfaceKHR surface) const
{
  const char* const extension = WindowSystem::EXCLUSIVE_FULLSCREEN_EXTENSION;
  // The window system is asked last, and only for a real surface on a device with the extension
  // enabled.
  return surface && extension && m_extensions.IsEnabled(extension) &&
         WindowSystem::SupportsExclusiveFullscreen(m_gpu, window, surface);
}

void VulkanContext::SetObjectName(VkObjectType type, const void* handle,
                                  std::string_view name) const
{
  // The flag is set while the instance's extensions are selected. The entry point is a loaded
  // pointer, so it is tested as well.
  if (name.empty() || !g_backend_info.bSupportsSettingObjectNames || !vkSetDebugUtilsObjectNameEXT)
    return;

  // A string_view need not end in a null character, but Vulkan expects one, hence the copy.
  const std::string terminated(name);
  const VkDebugUtilsObjectNameInfoEXT info = {
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT,
      .objectType = type,
      .objectHandle = reinterpret_cast<u64>(handle),
      .pObjectName = terminated.c_str(),
  };
  vkSetDebugUtilsObjectNameEXT(m_device, &info);
}
}  // namespace Vulkan
