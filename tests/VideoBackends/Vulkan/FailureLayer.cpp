// A Vulkan layer that makes one named call fail, for tests of what happens when the driver refuses.
// The back end loads its entry points afresh at every start, so only a layer can stand between it
// and the driver from the first call on. Whoever loads this library as well can name the call.
// It also hears the errors of the layers below about the instance's creation and destruction,
// such as objects still alive, which come after the back end has stopped listening.

#include <atomic>
#include <cstring>
#include <span>
#include <string_view>

#include <X11/Xlib.h>
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan_xlib.h>

namespace
{
std::atomic<const char*> s_failing = nullptr;
std::atomic<void (*)(const char*)> s_report = nullptr;

bool IsFailing(const char* name)
{
  const char* const failing = s_failing.load();
  return failing && std::strcmp(failing, name) == 0;
}

// Every call this layer can fail returns VkResult, and this result is valid for all of them.
constexpr VkResult FAILURE = VK_ERROR_OUT_OF_HOST_MEMORY;

PFN_vkGetInstanceProcAddr s_next_instance_proc = nullptr;
PFN_vkGetDeviceProcAddr s_next_device_proc = nullptr;
VkInstance s_instance = VK_NULL_HANDLE;

template <typename Function>
struct Hook;

template <typename... Arguments>
struct Hook<VkResult(VKAPI_PTR*)(Arguments...)>
{
  static inline const char* name = nullptr;
  static inline VkResult(VKAPI_PTR* next)(Arguments...) = nullptr;

  static VKAPI_ATTR VkResult VKAPI_CALL Call(Arguments... arguments)
  {
    return IsFailing(name) ? FAILURE : next(arguments...);
  }
};

struct HookedCall
{
  const char* name;
  PFN_vkVoidFunction call;
  PFN_vkVoidFunction* next;
};

template <typename Function>
HookedCall MakeHook(const char* name)
{
  Hook<Function>::name = name;
  return {name, reinterpret_cast<PFN_vkVoidFunction>(&Hook<Function>::Call),
          reinterpret_cast<PFN_vkVoidFunction*>(&Hook<Function>::next)};
}

const HookedCall INSTANCE_HOOKS[] = {
    MakeHook<PFN_vkEnumeratePhysicalDevices>("vkEnumeratePhysicalDevices"),
    MakeHook<PFN_vkCreateXlibSurfaceKHR>("vkCreateXlibSurfaceKHR"),
};
const HookedCall DEVICE_HOOKS[] = {
    MakeHook<PFN_vkCreateCommandPool>("vkCreateCommandPool"),
    MakeHook<PFN_vkCreateDescriptorSetLayout>("vkCreateDescriptorSetLayout"),
    MakeHook<PFN_vkCreateImage>("vkCreateImage"),
    MakeHook<PFN_vkCreateSwapchainKHR>("vkCreateSwapchainKHR"),
};

// The layer's own function in place of the next one's, for the calls it can fail.
PFN_vkVoidFunction StandIn(std::span<const HookedCall> hooks, const char* name,
                           PFN_vkVoidFunction next)
{
  for (const HookedCall& hook : hooks)
  {
    if (next && std::strcmp(hook.name, name) == 0)
    {
      *hook.next = next;
      return hook.call;
    }
  }
  return next;
}

// The loader hands each layer the next one's look-up in the creation information.
template <typename LinkInfo>
LinkInfo* FindLink(const void* chain, VkStructureType type)
{
  for (auto* info = static_cast<const VkBaseInStructure*>(chain); info; info = info->pNext)
  {
    auto* link = reinterpret_cast<LinkInfo*>(const_cast<VkBaseInStructure*>(info));
    if (info->sType == type && link->function == VK_LAYER_LINK_INFO)
      return link;
  }
  return nullptr;
}

VKAPI_ATTR VkBool32 VKAPI_CALL Report(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                      VkDebugUtilsMessageTypeFlagsEXT,
                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
  if (const auto report = s_report.load())
    report(data->pMessage);
  return VK_FALSE;
}

bool HasDebugUtils(const VkInstanceCreateInfo& info)
{
  for (const char* extension : std::span(info.ppEnabledExtensionNames, info.enabledExtensionCount))
  {
    if (std::string_view(extension) == VK_EXT_DEBUG_UTILS_EXTENSION_NAME)
      return true;
  }
  return false;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* original_info,
                                              const VkAllocationCallbacks* allocator,
                                              VkInstance* instance)
{
  const VkDebugUtilsMessengerCreateInfoEXT listener = {
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
      .pNext = original_info->pNext,
      .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
      .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT,
      .pfnUserCallback = &Report,
  };
  VkInstanceCreateInfo listened_info = *original_info;
  if (HasDebugUtils(*original_info))
    listened_info.pNext = &listener;
  const VkInstanceCreateInfo* const info = &listened_info;

  auto* link = FindLink<VkLayerInstanceCreateInfo>(info->pNext,
                                                   VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
  if (!link)
    return VK_ERROR_INITIALIZATION_FAILED;
  s_next_instance_proc = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;

  const auto create =
      reinterpret_cast<PFN_vkCreateInstance>(s_next_instance_proc(nullptr, "vkCreateInstance"));
  const VkResult result = create(info, allocator, instance);
  if (result == VK_SUCCESS)
    s_instance = *instance;
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice gpu, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks* allocator,
                                            VkDevice* device)
{
  if (IsFailing("vkCreateDevice"))
    return FAILURE;
  auto* link =
      FindLink<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
  if (!link)
    return VK_ERROR_INITIALIZATION_FAILED;
  const PFN_vkGetInstanceProcAddr next_instance_proc =
      link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  s_next_device_proc = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;

  const auto create =
      reinterpret_cast<PFN_vkCreateDevice>(next_instance_proc(s_instance, "vkCreateDevice"));
  return create(gpu, info, allocator, device);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name)
{
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(&GetDeviceProcAddr);
  if (!s_next_device_proc)
    return nullptr;
  return StandIn(DEVICE_HOOKS, name, s_next_device_proc(device, name));
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char* name)
{
  const std::string_view wanted = name;
  if (wanted == "vkGetInstanceProcAddr")
    return reinterpret_cast<PFN_vkVoidFunction>(&GetInstanceProcAddr);
  if (wanted == "vkCreateInstance")
    return reinterpret_cast<PFN_vkVoidFunction>(&CreateInstance);
  if (wanted == "vkCreateDevice")
    return reinterpret_cast<PFN_vkVoidFunction>(&CreateDevice);
  if (wanted == "vkGetDeviceProcAddr")
    return reinterpret_cast<PFN_vkVoidFunction>(&GetDeviceProcAddr);
  if (!s_next_instance_proc)
    return nullptr;
  return StandIn(INSTANCE_HOOKS, name, s_next_instance_proc(instance, name));
}
}  // namespace

// Gets every error message about the instance until it is null again.
extern "C" VK_LAYER_EXPORT void ReportVulkanErrors(void (*report)(const char* message))
{
  s_report.store(report);
}

// Null lets every call through again.
extern "C" VK_LAYER_EXPORT void FailVulkanCall(const char* name)
{
  s_failing.store(name);
}

extern "C" VK_LAYER_EXPORT VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* interface)
{
  if (interface->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT ||
      interface->loaderLayerInterfaceVersion < 2)
    return VK_ERROR_INITIALIZATION_FAILED;
  interface->loaderLayerInterfaceVersion = 2;
  interface->pfnGetInstanceProcAddr = &GetInstanceProcAddr;
  interface->pfnGetDeviceProcAddr = &GetDeviceProcAddr;
  interface->pfnGetPhysicalDeviceProcAddr = nullptr;
  return VK_SUCCESS;
}
