/*
 * Turns a window's surface into a set of images to draw on, and rebuilds them when the size, the
 * present mode or the window changes. Build reads the surface's limits, picks a size, format and
 * present mode, creates the swap chain and wraps each of its images in a texture and a
 * framebuffer. A frame then passes through AcquireNextImage, GetCurrentFramebuffer and
 * FinishImage, which share m_current_image. Teardown goes images, exclusive fullscreen, swap
 * chain, surface, because each of these depends on the next.
 */
#include "VideoBackends/Vulkan/VKSwapChain.h"

#include <algorithm>
#include <utility>

#include "Common/Assert.h"
#include "Core/Config/InterfaceSettings.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Device/WindowSystem.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoConfig.h"

namespace Vulkan
{
namespace
{
// The best first. The first is only for HDR output.
constexpr SurfaceFormat PREFERRED_FORMATS[] = {
    {AbstractTextureFormat::RGBA16F, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
    {AbstractTextureFormat::RGB10_A2},
    {AbstractTextureFormat::RGBA8},
    {AbstractTextureFormat::BGRA8},
};

// As its current width, a surface thus leaves the size to the swap chain.
constexpr u32 ANY_EXTENT = 0xFFFF'FFFF;

// The upper limit is applied last and so wins. A surface whose maxImageExtent is 0 gives 0 even
// though the wanted size was raised to 1, and Build takes that as NoRoom.
VkExtent2D ChooseExtent(const VkSurfaceCapabilitiesKHR& capabilities)
{
  VkExtent2D extent = capabilities.currentExtent;
  if (extent.width == ANY_EXTENT)
  {
    const s32 width =
        g_presenter ? g_presenter->GetBackbufferWidth() : Config::Display::RenderWindowWidth.Get();
    const s32 height = g_presenter ? g_presenter->GetBackbufferHeight()
                                   : Config::Display::RenderWindowHeight.Get();
    // Raised to 1 before the cast, since a negative s32 would turn into a huge u32: -1 would
    // become 4294967295.
    extent = {u32(std::max(width, 1)), u32(std::max(height, 1))};
  }

  const VkExtent2D least = capabilities.minImageExtent;
  const VkExtent2D most = capabilities.maxImageExtent;
  // With limits of 1 and 4096, a width of 5000 becomes 4096 and a width of 800 stays.
  return {std::min(std::max(extent.width, least.width), most.width),
          std::min(std::max(extent.height, least.height), most.height)};
}

// One more than the least, so that drawing need not wait for the display to give one back.
u32 ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities)
{
  const u32 count = capabilities.minImageCount + 1;
  // A maxImageCount of 0 means that there is no upper limit. A least of 2 gives 3 with no limit,
  // but 2 if the most is 2 as well.
  return capabilities.maxImageCount == 0 ? count : std::min(count, capabilities.maxImageCount);
}
}  // namespace

// The order of PREFERRED_FORMATS decides, not the order in which the surface lists its formats,
// and the colour space has to match too. With hdr set, a surface without the float format falls
// through to the entries that serve normal output. No match gives nullopt, which stops the build.
std::optional<SurfaceFormat> ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats,
                                                 bool hdr)
{
  // The surface then takes anything.
  if (formats.front().format == VK_FORMAT_UNDEFINED)
    return SurfaceFormat{AbstractTextureFormat::RGBA8};

  // What is drawn is in sRGB already, so an sRGB format stands for its linear twin.
  for (const SurfaceFormat& wanted : std::span(PREFERRED_FORMATS).subspan(hdr ? 0 : 1))
  {
    for (const auto [format, color_space] : formats)
    {
      if (VKTexture::ToLinearFormat(format) == VKTexture::GetVkFormat(wanted.format) &&
          color_space == wanted.color_space)
      {
        return wanted;
      }
    }
  }
  return std::nullopt;
}

// The outer search runs over the wanted modes, so the earliest wanted mode that the surface has is
// taken. With vsync off, FIFO is skipped: a surface with FIFO and MAILBOX gives MAILBOX, and one
// with FIFO alone gets FIFO through modes.front(). That fallback is why the list must not be
// empty.
VkPresentModeKHR ChoosePresentMode(std::span<const VkPresentModeKHR> modes, bool vsync)
{
  constexpr VkPresentModeKHR PREFERRED_MODES[] = {
      VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
  const auto wanted = std::span(PREFERRED_MODES).subspan(vsync ? 0 : 1);
  const auto best = std::ranges::find_first_of(wanted, modes);
  return best != wanted.end() ? *best : modes.front();
}

std::unique_ptr<VKSwapChain> VKSwapChain::Create(const WindowInfo& window, VkSurfaceKHR surface,
                                                 bool vsync)
{
  auto swap_chain = std::make_unique<VKSwapChain>(window, surface, vsync);
  // NoRoom counts as success here, so a window that starts minimised still gets a swap chain
  // object, with no images until a later rebuild. On Failed the object is destroyed, and its
  // destructor takes the surface with it.
  return swap_chain->Build() != BuildResult::Failed ? std::move(swap_chain) : nullptr;
}

VKSwapChain::VKSwapChain(const WindowInfo& window, VkSurfaceKHR surface, bool vsync)
    : m_window(window), m_surface(surface), m_vsync(vsync),
      m_fullscreen_supported(g_vulkan_context->SupportsExclusiveFullscreen(window, surface))
{
}

VKSwapChain::~VKSwapChain()
{
  DestroySurface();
}

// A null surface, as RecreateSurface leaves it after a failure, ends here as Failed before the
// driver is asked. Build does not tidy up after itself: on Failed or NoRoom a swap chain or some
// images may remain, and the caller has to destroy them.
VKSwapChain::BuildResult VKSwapChain::Build()
{
  VkSurfaceCapabilitiesKHR capabilities;
  if (!m_surface ||
      !CHECK_VULKAN(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_vulkan_context->GetPhysicalDevice(),
                                                              m_surface, &capabilities),
                    "vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed: "))
  {
    return BuildResult::Failed;
  }

  const VkExtent2D extent = ChooseExtent(capabilities);
  if (extent.width != 0 && extent.height != 0)
  {
    // The order matters, as SetupSwapChainImages reads the m_swap_chain and m_image_config that
    // CreateSwapChain sets.
    const bool built = CreateSwapChain(capabilities, extent) && SetupSwapChainImages();
    return built ? BuildResult::Built : BuildResult::Failed;
  }

  // Pipelines are made for the format even while there are no images.
  const std::optional<SurfaceFormat> format = SelectSurfaceFormat();
  if (!format)
    return BuildResult::Failed;
  m_image_config.format = format->format;
  return BuildResult::NoRoom;
}

std::optional<SurfaceFormat> VKSwapChain::SelectSurfaceFormat() const
{
  std::vector<VkSurfaceFormatKHR> formats;
  const VkResult result = Enumerate(formats, vkGetPhysicalDeviceSurfaceFormatsKHR,
                                    g_vulkan_context->GetPhysicalDevice(), m_surface);
  // The list is tested rather than the result, because ChooseSurfaceFormat reads its first element
  // without a check.
  if (formats.empty())
  {
    LOG_VULKAN_ERROR(result, "vkGetPhysicalDeviceSurfaceFormatsKHR failed: ");
    return std::nullopt;
  }

  const auto format = ChooseSurfaceFormat(formats, g_active_video_config.HDROutput);
  if (!format)
    ALERT_WARNING("Failed to find a suitable format for swap chain buffers.");
  return format;
}

std::optional<VkPresentModeKHR> VKSwapChain::SelectPresentMode() const
{
  std::vector<VkPresentModeKHR> modes;
  const VkResult result = Enumerate(modes, vkGetPhysicalDeviceSurfacePresentModesKHR,
                                    g_vulkan_context->GetPhysicalDevice(), m_surface);
  if (modes.empty())
  {
    LOG_VULKAN_ERROR(result, "vkGetPhysicalDeviceSurfacePresentModesKHR failed: ");
    return std::nullopt;
  }
  return ChoosePresentMode(modes, m_vsync);
}

// Whatever can rule out the new swap chain is looked at before ReplaceSwapChain, so these early
// returns leave m_swap_chain untouched.
bool VKSwapChain::CreateSwapChain(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D extent)
{
  const std::optional<SurfaceFormat> format = SelectSurfaceFormat();
  const std::optional<VkPresentModeKHR> present_mode = SelectPresentMode();
  if (!format || !present_mode)
    return false;
  if (!(capabilities.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT))
  {
    LOG_ERROR(Video, "Vulkan: Swap chain does not support usage as color attachment");
    return false;
  }

  // Quad-buffered stereo needs one layer for each eye, and with it an array texture.
  const bool quad_buffered = g_active_video_config.StereoMode == StereoMode::QuadBuffer;
  const TextureConfig config = {
      .width = extent.width,
      .height = extent.height,
      .layers = quad_buffered ? 2u : 1u,
      .format = format->format,
      .flags = TextureConfig::RENDER_TARGET,
      .type = quad_buffered ? AbstractTextureType::Texture2DArray : AbstractTextureType::Texture2D,
  };
  // The create info only points at this array, so it must live until ReplaceSwapChain returns. If
  // graphics is family 0 and present is family 2, both are listed and the images are concurrent,
  // which spares an ownership transfer between the queues. If the families are equal, the images
  // are exclusive and the count is 0.
  const std::array families = {g_vulkan_context->GetGraphicsQueue().family,
                               g_vulkan_context->GetPresentQueue().family};
  const bool shared = families[0] != families[1];
  // The transform passed must be one that the surface supports, so its current one is used where
  // identity is not offered.
  constexpr auto UNTRANSFORMED = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;

  if (!ReplaceSwapChain({
          .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
          .surface = m_surface,
          .minImageCount = ChooseImageCount(capabilities),
          .imageFormat = VKTexture::GetVkFormat(config.format),
          .imageColorSpace = format->color_space,
          .imageExtent = extent,
          .imageArrayLayers = config.layers,
          .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
          .imageSharingMode = shared ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE,
          .queueFamilyIndexCount = shared ? 2u : 0u,
          .pQueueFamilyIndices = families.data(),
          .preTransform = (capabilities.supportedTransforms & UNTRANSFORMED)
                              ? UNTRANSFORMED
                              : capabilities.currentTransform,
          .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
          .presentMode = *present_mode,
          .clipped = VK_TRUE,
      }))
  {
    return false;
  }
  // Stored only once the swap chain exists, so it does not describe images that could not be made.
  m_image_config = config;
  return true;
}

// Any attempt retires the old swap chain, whether it succeeds or not.
bool VKSwapChain::ReplaceSwapChain(VkSwapchainCreateInfoKHR info)
{
  const auto attempt = [&](bool exclusive) {
    // Read anew on each attempt. After a failed exclusive attempt m_swap_chain is null, so the
    // second attempt does not name a swap chain that is already retired and destroyed.
    info.oldSwapchain = m_swap_chain;
    VkSwapchainKHR created;
    const VkResult result =
        exclusive ? WindowSystem::CreateExclusiveSwapChain(GetDevice(), m_window, info, &created)
                  : vkCreateSwapchainKHR(GetDevice(), &info, nullptr, &created);
    // This has to stand between the create call, which still needs the old handle, and the
    // assignment below, which would otherwise have the new swap chain destroyed in place of the
    // old.
    DestroySwapChain();
    if (result == VK_SUCCESS)
      m_swap_chain = created;
    return result;
  };

  // A retired swap chain can no longer give up the screen.
  SetFullscreenState(false);
  // m_next_fullscreen is left alone by the release above, so after a rebuild the next
  // ApplyFullscreenRequest takes the screen again. If the exclusive attempt fails,
  // SetFullscreenSupported drops the request, and later rebuilds go straight to the plain call
  // until RecreateSurface asks again.
  if (m_fullscreen_supported)
  {
    if (attempt(/*exclusive=*/true) == VK_SUCCESS)
      return true;
    LOG_WARNING(Video, "Failed to create exclusive fullscreen swapchain, trying without.");
    SetFullscreenSupported(false);
  }
  return CHECK_VULKAN(attempt(/*exclusive=*/false), "vkCreateSwapchainKHR failed: ");
}

bool VKSwapChain::SetupSwapChainImages()
{
  ASSERT(m_images.empty());
  std::vector<VkImage> images;
  if (!CHECK_VULKAN(Enumerate(images, vkGetSwapchainImagesKHR, GetDevice(), m_swap_chain),
                    "vkGetSwapchainImagesKHR failed: "))
  {
    return false;
  }

  // The driver's order is kept, because the index from vkAcquireNextImageKHR is used directly on
  // m_images.
  for (const VkImage image : images)
  {
    // The VkImage belongs to the swap chain and goes with it, so these textures must be gone
    // before the swap chain is destroyed.
    auto texture = VKTexture::CreateAdopted(m_image_config, image);
    if (!texture)
      return false;
    auto framebuffer = VKFramebuffer::Create(texture.get(), nullptr);
    if (!framebuffer)
    {
      LOG_ERROR(Video, "Failed to get swap chain render passes");
      return false;
    }
    m_images.push_back({std::move(texture), std::move(framebuffer)});
  }
  return true;
}

// Having no swap chain is reported as out of date, so a caller can treat both the same way. The
// current image is cleared first, so a failed acquire leaves no framebuffer from an earlier frame.
VkResult VKSwapChain::AcquireNextImage()
{
  m_current_image.reset();
  if (!m_swap_chain)
    return VK_ERROR_OUT_OF_DATE_KHR;

  u32 index;
  const VkResult result =
      vkAcquireNextImageKHR(GetDevice(), m_swap_chain, UINT64_MAX,
                            g_command_buffer_mgr->GetWaitSemaphore(), VK_NULL_HANDLE, &index);
  // A suboptimal result still hands over an image and signals the semaphore, so it must be handled
  // as a success. After any other result nothing signals the semaphore, and a submit that waited
  // on it would hang.
  if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR)
  {
    g_command_buffer_mgr->MarkWaitSemaphoreUsed();
    m_current_image = index;
    m_images[index].texture->DiscardContents();
  }
  else if (result != VK_ERROR_OUT_OF_DATE_KHR)
  {
    LOG_VULKAN_ERROR(result, "vkAcquireNextImageKHR failed: ");
  }
  return result;
}

VKFramebuffer* VKSwapChain::GetCurrentFramebuffer() const
{
  return m_current_image ? m_images[*m_current_image].framebuffer.get() : nullptr;
}

// Call it after the last draw to the image and before the draw command buffer is submitted, since
// the layout change is recorded there. The exchange makes a second call return an empty target.
PresentTarget VKSwapChain::FinishImage()
{
  const std::optional<u32> index = std::exchange(m_current_image, std::nullopt);
  if (!index)
    return {};
  m_images[*index].texture->TransitionToLayout(GetDrawCommandBuffer(),
                                               VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  return {m_swap_chain, *index};
}

void VKSwapChain::SetFullscreenSupported(bool supported)
{
  m_fullscreen_supported = supported;
  // RequestFullscreen checked the request against the old value, so it no longer holds.
  m_next_fullscreen = false;
  g_backend_info.bSupportsExclusiveFullscreen = supported;
}

void VKSwapChain::ApplyFullscreenRequest()
{
  // Setting the request back to the present state keeps a failed acquire from being tried again on
  // each call.
  if (!SetFullscreenState(m_next_fullscreen))
    m_next_fullscreen = m_fullscreen;
}

bool VKSwapChain::SetFullscreenState(bool enable)
{
  if (m_fullscreen == enable)
    return true;

  // A failed release is only logged and the state still becomes false, so teardown can go on. A
  // failed acquire leaves the state as it was.
  if (!enable)
  {
    CHECK_VULKAN(WindowSystem::ReleaseExclusiveFullscreen(GetDevice(), m_swap_chain),
                 "vkReleaseFullScreenExclusiveModeEXT failed:");
  }
  else if (!CHECK_VULKAN(WindowSystem::AcquireExclusiveFullscreen(GetDevice(), m_swap_chain),
                         "vkAcquireFullScreenExclusiveModeEXT failed:"))
  {
    return false;
  }

  LOG_INFO(Video, "Exclusive fullscreen {}.", enable ? "acquired" : "released");
  m_fullscreen = enable;
  return true;
}

// Destroying first means that Build passes a null oldSwapchain, so nothing carries over from the
// old one. ResizeSwapChain on its own keeps the handle to pass on.
bool VKSwapChain::RecreateSwapChain()
{
  DestroySwapChain();
  return ResizeSwapChain();
}

bool VKSwapChain::ResizeSwapChain()
{
  DestroySwapChainImages();
  const BuildResult result = Build();
  if (result == BuildResult::Failed)
    LOG_ERROR(Video, "Failed to re-configure swap chain images");
  // This also drops the old swap chain of a window that has no size now, so AcquireNextImage
  // reports out of date. NoRoom returns false like a failure, but without an error in the log.
  if (result != BuildResult::Built)
    DestroySwapChain();
  return result == BuildResult::Built;
}

bool VKSwapChain::SetVSync(bool enable)
{
  // The new value is stored before the rebuild, where SelectPresentMode reads it. No change
  // returns true without touching the swap chain.
  return std::exchange(m_vsync, enable) == enable || RecreateSwapChain();
}

bool VKSwapChain::RecreateSurface(void* native_handle)
{
  DestroySurface();
  m_window.render_surface = native_handle;
  m_surface = WindowSystem::CreateSurface(g_vulkan_context->GetInstance(), m_window);
  if (!m_surface)
    return false;

  // Starts as false, so a query that fails takes the same way out as a surface that cannot
  // present.
  VkBool32 presents = VK_FALSE;
  const VkResult result = vkGetPhysicalDeviceSurfaceSupportKHR(
      g_vulkan_context->GetPhysicalDevice(), g_vulkan_context->GetPresentQueue().family, m_surface,
      &presents);
  if (CHECK_VULKAN(result, "vkGetPhysicalDeviceSurfaceSupportKHR failed: ") && !presents)
    LOG_ERROR(Video, "Recreated surface does not support presenting");
  if (!presents)
  {
    DestroySurface();
    return false;
  }

  // Must come before the rebuild, as ReplaceSwapChain decides by this flag whether to try an
  // exclusive swap chain.
  SetFullscreenSupported(g_vulkan_context->SupportsExclusiveFullscreen(m_window, m_surface));
  return RecreateSwapChain();
}

void VKSwapChain::DestroySwapChainImages()
{
  m_current_image.reset();
  m_images.clear();
}

void VKSwapChain::DestroySwapChain()
{
  DestroySwapChainImages();
  SetFullscreenState(false);
  // Vulkan ignores a null handle here, and the exchange leaves one behind, so this may be called
  // repeatedly.
  vkDestroySwapchainKHR(GetDevice(), std::exchange(m_swap_chain, VK_NULL_HANDLE), nullptr);
}

void VKSwapChain::DestroySurface()
{
  DestroySwapChain();
  vkDestroySurfaceKHR(g_vulkan_context->GetInstance(), std::exchange(m_surface, VK_NULL_HANDLE),
                      nullptr);
}
}  // namespace Vulkan
