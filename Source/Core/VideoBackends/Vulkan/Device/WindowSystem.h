// What differs between the hosts' window systems: how a surface is made, and exclusive fullscreen,
// which only Windows has.

#pragma once

#include "Common/WindowInfo.h"
#include "VideoBackends/Vulkan/Device/Loader.h"

namespace Vulkan::WindowSystem
{
extern const char* const SURFACE_EXTENSION;
// Null on a host without exclusive fullscreen.
extern const char* const EXCLUSIVE_FULLSCREEN_EXTENSION;

// Null on failure, and for a window of another system.
VkSurfaceKHR CreateSurface(VkInstance instance, const WindowInfo& window);

// These need the device extension.
bool SupportsExclusiveFullscreen(VkPhysicalDevice gpu, const WindowInfo& window,
                                 VkSurfaceKHR surface);
VkResult CreateExclusiveSwapChain(VkDevice device, const WindowInfo& window,
                                  VkSwapchainCreateInfoKHR info, VkSwapchainKHR* swap_chain);
VkResult AcquireExclusiveFullscreen(VkDevice device, VkSwapchainKHR swap_chain);
VkResult ReleaseExclusiveFullscreen(VkDevice device, VkSwapchainKHR swap_chain);
}  // namespace Vulkan::WindowSystem
