/*
 * Makes Xlib surfaces and refuses exclusive fullscreen throughout. The null extension name and the
 * false from the support query tell a caller not to try, and the remaining functions return an
 * error without touching their arguments.
 */
#include "VideoBackends/Vulkan/Device/WindowSystem.h"

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace Vulkan::WindowSystem
{
const char* const SURFACE_EXTENSION = VK_KHR_XLIB_SURFACE_EXTENSION_NAME;
const char* const EXCLUSIVE_FULLSCREEN_EXTENSION = nullptr;

VkSurfaceKHR CreateSurface(VkInstance instance, const WindowInfo& window)
{
  const auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
      vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
  if (window.type != WindowSystemType::X11 || !create)
    return VK_NULL_HANDLE;

  // The display is a real pointer, but an X11 window is an integer ID carried in a pointer-sized
  // field, hence the different casts.
  const VkXlibSurfaceCreateInfoKHR info = {
      .sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR,
      .dpy = static_cast<Display*>(window.display),
      .window = reinterpret_cast<Window>(window.render_surface),
  };
  VkSurfaceKHR surface;
  if (!CHECK_VULKAN(create(instance, &info, nullptr, &surface), "vkCreateXlibSurfaceKHR failed: "))
    return VK_NULL_HANDLE;
  return surface;
}

bool SupportsExclusiveFullscreen(VkPhysicalDevice, const WindowInfo&, VkSurfaceKHR)
{
  return false;
}

// Nothing is written to the swap chain pointer, so its target must not be used after this result.
VkResult CreateExclusiveSwapChain(VkDevice, const WindowInfo&, VkSwapchainCreateInfoKHR,
                                  VkSwapchainKHR*)
{
  return VK_ERROR_EXTENSION_NOT_PRESENT;
}

VkResult AcquireExclusiveFullscreen(VkDevice, VkSwapchainKHR)
{
  return VK_ERROR_EXTENSION_NOT_PRESENT;
}

VkResult ReleaseExclusiveFullscreen(VkDevice, VkSwapchainKHR)
{
  return VK_ERROR_EXTENSION_NOT_PRESENT;
}
}  // namespace Vulkan::WindowSystem
