/*
 * Makes Win32 surfaces and runs exclusive fullscreen in the mode where the application, not the
 * driver, decides when to enter and leave. The support query and the swap chain both name the
 * window's monitor, through the same helper. SupportsExclusiveFullscreen comes first, then
 * CreateExclusiveSwapChain, and acquiring and releasing work only on a swap chain made that way.
 * Extension entry points are fetched by name, and a missing one is reported as a failure instead
 * of being called.
 */
#include "VideoBackends/Vulkan/Device/WindowSystem.h"

#include <windows.h>

#include <vulkan/vulkan_win32.h>

namespace Vulkan::WindowSystem
{
namespace
{
// Names the monitor that the window is on.
VkSurfaceFullScreenExclusiveWin32InfoEXT MakeExclusiveFullscreenInfo(const WindowInfo& window)
{
  // The monitor is looked up anew on each call, so a window that has moved gives its new monitor.
  // A window that is on no monitor gives the primary one.
  return {
      .sType = VK_STRUCTURE_TYPE_SURFACE_FULL_SCREEN_EXCLUSIVE_WIN32_INFO_EXT,
      .hmonitor =
          MonitorFromWindow(static_cast<HWND>(window.render_surface), MONITOR_DEFAULTTOPRIMARY),
  };
}

// Acquiring and releasing have the same signature.
VkResult ChangeMode(const char* function_name, VkDevice device, VkSwapchainKHR swap_chain)
{
  // A null pointer here means that the device was created without the extension. The caller then
  // gets an error code, as for a failed call.
  const auto function = reinterpret_cast<PFN_vkAcquireFullScreenExclusiveModeEXT>(
      reinterpret_cast<void*>(vkGetDeviceProcAddr(device, function_name)));
  return function ? function(device, swap_chain) : VK_ERROR_EXTENSION_NOT_PRESENT;
}
}  // namespace

const char* const SURFACE_EXTENSION = VK_KHR_WIN32_SURFACE_EXTENSION_NAME;
const char* const EXCLUSIVE_FULLSCREEN_EXTENSION = VK_EXT_FULL_SCREEN_EXCLUSIVE_EXTENSION_NAME;

VkSurfaceKHR CreateSurface(VkInstance instance, const WindowInfo& window)
{
  const auto create = reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(
      vkGetInstanceProcAddr(instance, "vkCreateWin32SurfaceKHR"));
  // The type is tested before render_surface is used, since only a window of this type holds an
  // HWND there.
  if (window.type != WindowSystemType::Windows || !create)
    return VK_NULL_HANDLE;

  const VkWin32SurfaceCreateInfoKHR info = {
      .sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR,
      .hwnd = static_cast<HWND>(window.render_surface),
  };
  VkSurfaceKHR surface;
  if (!CHECK_VULKAN(create(instance, &info, nullptr, &surface), "vkCreateWin32SurfaceKHR failed: "))
    return VK_NULL_HANDLE;
  return surface;
}

bool SupportsExclusiveFullscreen(VkPhysicalDevice gpu, const WindowInfo& window,
                                 VkSurfaceKHR surface)
{
  if (!vkGetPhysicalDeviceSurfaceCapabilities2KHR)
    return false;

  const VkSurfaceFullScreenExclusiveWin32InfoEXT monitor = MakeExclusiveFullscreenInfo(window);
  const VkPhysicalDeviceSurfaceInfo2KHR info = {
      .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SURFACE_INFO_2_KHR,
      .pNext = &monitor,
      .surface = surface,
  };
  // Preset to true, so a driver that succeeds but leaves this structure untouched counts as
  // supporting exclusive mode.
  VkSurfaceCapabilitiesFullScreenExclusiveEXT exclusive = {
      .sType = VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_FULL_SCREEN_EXCLUSIVE_EXT,
      .fullScreenExclusiveSupported = VK_TRUE,
  };
  VkSurfaceCapabilities2KHR capabilities = {
      .sType = VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_2_KHR,
      .pNext = &exclusive,
  };
  return CHECK_VULKAN(vkGetPhysicalDeviceSurfaceCapabilities2KHR(gpu, &info, &capabilities),
                      "vkGetPhysicalDeviceSurfaceCapabilities2KHR failed:") &&
         exclusive.fullScreenExclusiveSupported;
}

VkResult CreateExclusiveSwapChain(VkDevice device, const WindowInfo& window,
                                  VkSwapchainCreateInfoKHR info, VkSwapchainKHR* swap_chain)
{
  VkSurfaceFullScreenExclusiveWin32InfoEXT monitor = MakeExclusiveFullscreenInfo(window);
  const VkSurfaceFullScreenExclusiveInfoEXT exclusive = {
      .sType = VK_STRUCTURE_TYPE_SURFACE_FULL_SCREEN_EXCLUSIVE_INFO_EXT,
      .pNext = &monitor,
      .fullScreenExclusive = VK_FULL_SCREEN_EXCLUSIVE_APPLICATION_CONTROLLED_EXT,
  };
  // The chain runs from info to exclusive to monitor, all of which live until the call returns. It
  // replaces whatever the caller had put in pNext; info is a copy, so the caller's own stays as it
  // was.
  info.pNext = &exclusive;
  return vkCreateSwapchainKHR(device, &info, nullptr, swap_chain);
}

VkResult AcquireExclusiveFullscreen(VkDevice device, VkSwapchainKHR swap_chain)
{
  return ChangeMode("vkAcquireFullScreenExclusiveModeEXT", device, swap_chain);
}

VkResult ReleaseExclusiveFullscreen(VkDevice device, VkSwapchainKHR swap_chain)
{
  return ChangeMode("vkReleaseFullScreenExclusiveModeEXT", device, swap_chain);
}
}  // namespace Vulkan::WindowSystem
