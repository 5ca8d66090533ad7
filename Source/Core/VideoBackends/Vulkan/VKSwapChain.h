// A window's surface and the images that are presented on it. The GPU must be done with the images
// before the swap chain is rebuilt. A rebuild that fails leaves none, and may be tried again.

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Common/WindowInfo.h"
#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Resources/VKFramebuffer.h"
#include "VideoBackends/Vulkan/Resources/VKTexture.h"

namespace Vulkan
{
struct SurfaceFormat
{
  AbstractTextureFormat format = AbstractTextureFormat::Undefined;
  VkColorSpaceKHR color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
};

// The lists are what a surface offers, and not empty.
std::optional<SurfaceFormat> ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats,
                                                 bool hdr);
VkPresentModeKHR ChoosePresentMode(std::span<const VkPresentModeKHR> modes, bool vsync);

class VKSwapChain
{
public:
  // Owns the surface from now on, even if it fails.
  static std::unique_ptr<VKSwapChain> Create(const WindowInfo& window, VkSurfaceKHR surface,
                                             bool vsync);

  VKSwapChain(const WindowInfo& window, VkSurfaceKHR surface, bool vsync);
  ~VKSwapChain();

  bool HasSurface() const { return m_surface != VK_NULL_HANDLE; }
  bool HasImages() const { return !m_images.empty(); }
  u32 GetImageCount() const { return u32(m_images.size()); }
  const TextureConfig& GetImageConfig() const { return m_image_config; }

  VkResult AcquireNextImage();
  // Null unless an image has been acquired.
  VKFramebuffer* GetCurrentFramebuffer() const;
  // Makes the acquired image, if there is one, ready to be presented and gives it up.
  PresentTarget FinishImage();

  bool IsFullscreen() const { return m_fullscreen; }
  void RequestFullscreen(bool enable) { m_next_fullscreen = enable && m_fullscreen_supported; }
  // A request that fails is dropped.
  void ApplyFullscreenRequest();

  bool RecreateSwapChain();
  // Lets the driver take over what it can from the old swap chain.
  bool ResizeSwapChain();
  bool SetVSync(bool enable);
  bool RecreateSurface(void* native_handle);

private:
  struct Image
  {
    std::unique_ptr<VKTexture> texture;
    std::unique_ptr<VKFramebuffer> framebuffer;
  };

  enum class BuildResult
  {
    Built,
    // A minimised window has no size.
    NoRoom,
    Failed,
  };

  BuildResult Build();
  std::optional<SurfaceFormat> SelectSurfaceFormat() const;
  std::optional<VkPresentModeKHR> SelectPresentMode() const;
  bool CreateSwapChain(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D extent);
  bool ReplaceSwapChain(VkSwapchainCreateInfoKHR info);
  bool SetupSwapChainImages();
  void SetFullscreenSupported(bool supported);
  bool SetFullscreenState(bool enable);

  void DestroySwapChainImages();
  void DestroySwapChain();
  void DestroySurface();

  WindowInfo m_window;
  VkSurfaceKHR m_surface;
  bool m_vsync;
  bool m_fullscreen_supported = false;
  bool m_fullscreen = false;
  bool m_next_fullscreen = false;

  VkSwapchainKHR m_swap_chain = VK_NULL_HANDLE;
  TextureConfig m_image_config;
  std::vector<Image> m_images;
  std::optional<u32> m_current_image;
};
}  // namespace Vulkan
