// The graphics device's dealings with the window. No trouble with the swap chain is fatal: the
// frame goes unseen, and the next one tries again.

#include "VideoBackends/Vulkan/StateTracker.h"
#include "VideoBackends/Vulkan/VKGfx.h"
#include "VideoBackends/Vulkan/VKSwapChain.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace Vulkan
{
SurfaceInfo VKGfx::GetSurfaceInfo() const
{
  if (!m_swap_chain)
    return {1, 0, m_backbuffer_scale, AbstractTextureFormat::Undefined};
  const TextureConfig& image = m_swap_chain->GetImageConfig();
  return {image.width, image.height, m_backbuffer_scale, image.format};
}

void VKGfx::SetFullscreen(bool enable)
{
  // This only leaves a request. BindBackbuffer applies it once the submission thread is idle and
  // the swap chain has images.
  if (m_swap_chain)
    m_swap_chain->RequestFullscreen(enable);
}

bool VKGfx::IsFullscreen() const
{
  return m_swap_chain && m_swap_chain->IsFullscreen();
}

bool VKGfx::BindBackbuffer(const ClearColor& color)
{
  m_tracker.EndRenderPass();
  // The submission thread may still be presenting the last frame.
  g_command_buffer_mgr->WaitForWorkerThreadIdle();

  // The window comes first, as following it can create the images that are tested next, or lose
  // them.
  FollowWindow();
  if (!m_swap_chain || !m_swap_chain->HasImages())
    return false;

  m_swap_chain->ApplyFullscreenRequest();
  AcquireImage();
  // A failed acquisition shows up here as a null framebuffer, and the frame is skipped.
  VKFramebuffer* const framebuffer = m_swap_chain->GetCurrentFramebuffer();
  if (!framebuffer)
    return false;

  SetAndClearFramebuffer(framebuffer, color, 0.0f);
  return true;
}

void VKGfx::PresentBackbuffer()
{
  m_tracker.EndRenderPass();
  // Without a swap chain the empty target still lets the frame end. As after any submission, the
  // tracker must then forget what was bound.
  g_command_buffer_mgr->SubmitFrame(m_swap_chain ? m_swap_chain->FinishImage() : PresentTarget{});
  m_tracker.InvalidateCachedState();
}

template <typename Rebuild>
bool VKGfx::RebuildSwapChain(Rebuild rebuild)
{
  // Without images there is nothing the GPU could still be using, so a retry does not stall.
  // Otherwise the recorded commands are submitted too, as they may refer to the old images.
  if (m_swap_chain->HasImages())
  {
    WaitForGPUIdle();
    // No fence covers the last present.
    g_command_buffer_mgr->WaitForDeviceIdle();
  }
  // Whatever went wrong was about the old swap chain.
  g_command_buffer_mgr->TakePresentFailure();

  if (!std::invoke(rebuild, *m_swap_chain))
    return false;
  const TextureConfig& image = m_swap_chain->GetImageConfig();
  // The presenter hears of the size only after a success, because the new images may differ from
  // the old ones.
  g_presenter->SetBackbuffer(image.width, image.height);
  return true;
}

void VKGfx::FollowWindow()
{
  // Both flags are taken up front, so neither lingers into the next frame. If both are set, the
  // new surface wins, and its rebuild covers the resize as well.
  const bool changed = g_presenter->TestAndClearSurfaceChanged();
  const bool resized = g_presenter->TestAndClearSurfaceResized();
  if (!m_swap_chain)
  {
    if (resized)
      LOG_WARNING(Video, "Surface resize event received without active surface, ignoring");
    return;
  }

  if (changed)
  {
    void* const handle = g_presenter->GetNewSurfaceHandle();
    if (!RebuildSwapChain([handle](VKSwapChain& chain) { return chain.RecreateSurface(handle); }))
      LOG_ERROR(Video, "Failed to recreate Vulkan surface");
  }
  else if (resized)
  {
    if (!RebuildSwapChain(&VKSwapChain::RecreateSwapChain))
      LOG_WARNING(Video, "Failed to recreate swap chain after surface resize");
  }
  else if (m_swap_chain->HasSurface() && !m_swap_chain->HasImages())
  {
    // An earlier rebuild left a surface without images. This can repeat every frame until it
    // works, so a failure is not logged.
    RebuildSwapChain(&VKSwapChain::RecreateSwapChain);
  }
}

void VKGfx::AcquireImage()
{
  // Some drivers report the loss of a screen that was never ours.
  const auto is_harmless = [this](VkResult result) {
    return result == VK_SUCCESS ||
           (result == VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT && !IsFullscreen());
  };

  // A present runs on another thread, so its failure is picked up here, a frame later. If the last
  // one reported out-of-date, the first acquisition is skipped, the swap chain is resized, and an
  // image is then acquired once.
  VkResult result = g_command_buffer_mgr->TakePresentFailure().value_or(VK_SUCCESS);
  if (is_harmless(result))
    result = m_swap_chain->AcquireNextImage();
  if (is_harmless(result))
    return;

  RecoverSwapChain(result);
  result = m_swap_chain->AcquireNextImage();
  if (result == VK_ERROR_OUT_OF_DATE_KHR)
  {
    LOG_INFO(Video, "Swapchain still out of date, will try again next frame...");
  }
  else if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR)
  {
    // Suboptimal is no error at this point: an image was acquired and can be drawn to. There is no
    // second recovery in the same frame.
    LOG_ERROR(Video, "Failed to grab image from swap chain: {:#010X} {}", u32(result),
              VulkanResultName(result));
  }
}

void VKGfx::RecoverSwapChain(VkResult result)
{
  // The surface is still good in these cases, so new sizes suffice. Everything else takes the full
  // recreation at the end.
  if (result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR)
  {
    LOG_INFO(Video, "Resizing swap chain due to suboptimal/out-of-date");
    RebuildSwapChain(&VKSwapChain::ResizeSwapChain);
    return;
  }

  if (result == VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT)
  {
    LOG_INFO(Video, "Lost exclusive fullscreen.");
  }
  else
  {
    LOG_ERROR(Video, "Unknown present error {:#010X} {}, please report.", u32(result),
              VulkanResultName(result));
  }
  RebuildSwapChain(&VKSwapChain::RecreateSwapChain);
}

void VKGfx::ReconfigureSwapChain(u32 changes)
{
  if (changes & ConfigChange::VSYNC)
  {
    // The results are ignored here. If a surface is left without images, FollowWindow tries again
    // at the next BindBackbuffer.
    RebuildSwapChain(
        [](VKSwapChain& chain) { return chain.SetVSync(g_active_video_config.VSyncActive); });
  }
  if (changes & (ConfigChange::STEREO_MODE | ConfigChange::HDR))
    RebuildSwapChain(&VKSwapChain::RecreateSwapChain);
}
}  // namespace Vulkan
