#include "Core/Config/GraphicsSettings.h"
#include "Support/AlertCapture.h"
#include "Support/TestWindow.h"
#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoConfig.h"
#include "VulkanFixture.h"

namespace
{
using namespace Vulkan;

class VulkanWindow : public VulkanTest
{
protected:
  void SetUp() override { ASSERT_TRUE(Start(m_window.GetInfo())); }
  void TearDown() override { Stop(); }

  // Returns how many of them have reached the window.
  static int PresentFrames(int count)
  {
    int presented = 0;
    const Intercept<vkQueuePresentKHR> watch(presented);
    for (int frame = 0; frame < count; ++frame)
    {
      OSD::AddMessage("Something to draw");
      g_presenter->Present();
    }
    g_command_buffer_mgr->WaitForWorkerThreadIdle();
    return presented;
  }

  Support::TestWindow m_window{200, 100};
};

TEST_F(VulkanWindow, SettingsThatRebuildThingsLoseNoFrame)
{
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 200u);
  const std::function<void()> changes[] = {
      [] { SetVolatileSetting(Config::Graphics::MSAA, 4); },
      [] { SetVolatileSetting(Config::Graphics::InternalResolution, 2); },
      [] {
        SetVolatileSetting(Config::Graphics::MaxAnisotropy, AnisotropicFilteringMode::Force4x);
      },
      [] { SetVolatileSetting(Config::Graphics::StereoMode, StereoMode::SideBySide); },
      [] { SetVolatileSetting(Config::Graphics::HDROutput, true); },
      [] { SetVolatileSetting(Config::Graphics::VSync, true); },
  };
  for (const auto& change : changes)
  {
    EXPECT_EQ(PresentFrames(3), 3);
    const VideoConfig before = g_active_video_config;
    change();
    g_video_config.Refresh();
    EndFrame();
    EXPECT_NE(g_active_video_config, before);
  }
  EXPECT_EQ(PresentFrames(3), 3);
}

TEST_F(VulkanWindow, APictureIsShownOnlyOnceEverythingThatDrewItIsDone)
{
  const ImageBarrierWatch watch;
  EXPECT_EQ(PresentFrames(2), 2);
  std::vector<VkPipelineStageFlags> waits;
  for (const ImageBarrier& barrier : watch.GetBarriers())
  {
    if (barrier.to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
      waits.push_back(barrier.source_stages);
  }
  EXPECT_EQ(waits, std::vector<VkPipelineStageFlags>(2, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
}

TEST_F(VulkanWindow, AMinimisedWindowIsSkippedUntilItIsBack)
{
  EXPECT_EQ(PresentFrames(2), 2);
  {
    const Intercept<vkGetPhysicalDeviceSurfaceCapabilitiesKHR> minimise(
        [](auto real, auto gpu, auto surface, auto capabilities) {
          const VkResult result = real(gpu, surface, capabilities);
          capabilities->currentExtent = capabilities->maxImageExtent = {};
          return result;
        });
    g_presenter->ResizeSurface();
    EXPECT_EQ(PresentFrames(10), 0);
  }

  // It comes back with more images than there were.
  const Intercept<vkCreateSwapchainKHR> enlarge(
      [](auto real, auto device, auto info, auto... rest) {
        VkSwapchainCreateInfoKHR larger = *info;
        larger.minImageCount += 3;
        return real(device, &larger, rest...);
      });
  EXPECT_EQ(PresentFrames(20), 20);
}

TEST_F(VulkanWindow, FailuresToAcquireOrRebuildCostOnlyTheirFrames)
{
  {
    const Intercept<vkAcquireNextImageKHR> fail(VK_ERROR_OUT_OF_DATE_KHR);
    EXPECT_EQ(PresentFrames(2), 0);
  }
  EXPECT_EQ(PresentFrames(2), 2);
  {
    const Intercept<vkCreateSwapchainKHR> fail(VK_ERROR_OUT_OF_DEVICE_MEMORY);
    g_presenter->ResizeSurface();
    EXPECT_EQ(PresentFrames(2), 0);
  }
  EXPECT_EQ(PresentFrames(2), 2);
}

TEST_F(VulkanWindow, ASuboptimalPresentGetsANewSwapChain)
{
  {
    const Intercept<vkQueuePresentKHR> suboptimal([](auto real, auto... arguments) {
      real(arguments...);
      return VK_SUBOPTIMAL_KHR;
    });
    g_presenter->Present();
    g_command_buffer_mgr->WaitForWorkerThreadIdle();
  }
  int created = 0;
  const Intercept<vkCreateSwapchainKHR> count(created);
  EXPECT_EQ(PresentFrames(3), 3);
  EXPECT_EQ(created, 1);
}

TEST_F(VulkanWindow, AWindowOfAnotherSystemIsReported)
{
  Stop();
  const bool is_x11 = m_window.GetInfo().type == WindowSystemType::X11;
  const Support::AlertCapture alerts;
  EXPECT_FALSE(Start({is_x11 ? WindowSystemType::Windows : WindowSystemType::X11}));
  EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"Failed to create Vulkan surface."});
}
}  // namespace
