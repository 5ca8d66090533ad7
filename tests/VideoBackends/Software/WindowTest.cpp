#include <algorithm>

#include <gtest/gtest.h>

#include "Common/GL/GLEntryPoints.h"
#include "Support/AlertCapture.h"
#include "Support/TestWindow.h"
#include "VideoBackends/Software/SWGfx.h"
#include "VideoBackends/Software/SWTexture.h"
#include "VideoBackends/Software/SWVideoBackend.h"

namespace
{
using namespace SW;

TEST(SoftwareWindow, IsFilledWithTheImageTheRightWayUp)
{
  constexpr u32 WIDTH = 200, HEIGHT = 100;
  const Support::TestWindow window(WIDTH, HEIGHT);
  SWGfx gfx(SWOGLWindow::Create(window.GetInfo()));
  ASSERT_FALSE(gfx.IsHeadless());
  EXPECT_EQ(gfx.GetSurfaceInfo().width, WIDTH);

  const std::array<u32, 4> texels = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  SWTexture image({.width = 2, .height = 2});
  std::ranges::copy(texels, image.GetData(0, 0).begin());
  gfx.ShowImage(&image, image.GetRect());

  // What has been swapped to the front cannot be read everywhere, so the last draw is repeated.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  std::vector<u32> pixels(WIDTH * HEIGHT);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  for (u32 i = 0; i < pixels.size(); ++i)
  {
    const u32 row_from_top = HEIGHT - 1 - i / WIDTH;
    ASSERT_EQ(pixels[i] & 0xFFFFFF, texels[row_from_top * 2 / HEIGHT * 2 + i % WIDTH * 2 / WIDTH])
        << i;
  }
}

TEST(SoftwareWindow, AWindowSystemThatTheHostLacksIsReported)
{
  const WindowSystemType native = Support::TestWindow(16, 16).GetInfo().type;
  const WindowInfo foreign = {native == WindowSystemType::X11 ? WindowSystemType::Windows
                                                              : WindowSystemType::X11};
  const Support::AlertCapture alerts;
  EXPECT_FALSE(SWVideoBackend().Initialize(foreign));
  EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"Failed to create OpenGL window"});
}
}  // namespace
