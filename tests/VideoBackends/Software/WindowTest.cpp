/*
 * Exercises the software renderer's window at three depths: drawing an image into an OpenGL
 * window, refusing contexts that are too old, and running the whole back end with its presenter.
 * The refusals wrap the host's context in one that answers version queries from variables of this
 * file. Those variables are shared, so the last wrapper made decides what every wrapper reports.
 * Alerts and log lines are captured to match each failure with its messages.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "Common/GL/GLEntryPoints.h"
#include "Support/AlertCapture.h"
#include "Support/ChosenBackend.h"
#include "Support/LogCapture.h"
#include "Support/TestWindow.h"
#include "VideoBackends/Software/SWGfx.h"
#include "VideoBackends/Software/SWTexture.h"
#include "VideoBackends/Software/SWVideoBackend.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoBackendBase.h"

namespace
{
using namespace SW;

// A plain function handed out as a GL entry point has no object to look at, so its state lives
// here.
PFNGLGETINTEGERVPROC s_real_get_integer;
u32 s_version;

void GetInteger(GLenum name, GLint* value)
{
  // 310 is split into 310 / 100 = 3 and 310 / 10 % 10 = 1.
  if (name == GL_MAJOR_VERSION)
    *value = GLint(s_version / 100);
  else if (name == GL_MINOR_VERSION)
    *value = GLint(s_version / 10 % 10);
  else
    s_real_get_integer(name, value);
}

// The host's context, passing for another version of OpenGL or lacking one function.
class OlderContext final : public GLContext
{
public:
  OlderContext(std::unique_ptr<GLContext> real, u32 version, std::string_view missing)
      : m_real(std::move(real)), m_missing(missing)
  {
    // m_mode is an inherited field, which the forwarding functions below would not carry over.
    m_mode = m_real->GetMode();
    // Asked of the real context: this wrapper would hand back GetInteger, which would then call
    // itself without end.
    s_real_get_integer =
        reinterpret_cast<PFNGLGETINTEGERVPROC>(m_real->GetFuncAddress("glGetIntegerv"));
    s_version = version;
  }

  bool IsHeadless() const override { return m_real->IsHeadless(); }

  void* GetFuncAddress(const char* name) override
  {
    // Tested first, so that glGetIntegerv can be withheld as well as replaced.
    if (name == m_missing)
      return nullptr;
    if (std::string_view(name) == "glGetIntegerv")
      return reinterpret_cast<void*>(GetInteger);
    return m_real->GetFuncAddress(name);
  }

private:
  const std::unique_ptr<GLContext> m_real;
  // Only a view, so the name must outlive the context. The cases below pass literals.
  const std::string_view m_missing;
};

TEST(SoftwareWindow, IsFilledWithTheImageTheRightWayUp)
{
  constexpr u32 WIDTH = 200, HEIGHT = 100;
  const Support::TestWindow window(WIDTH, HEIGHT);
  SWGfx gfx(SWOGLWindow::Create(window.GetInfo()));
  ASSERT_FALSE(gfx.IsHeadless());
  EXPECT_EQ(gfx.GetSurfaceInfo().width, WIDTH);

  const std::array<u32, 4> texels = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  SWTexture image({.width = 2, .height = 2});
  // The lowest byte is red, so the image reads red, green in the top row and blue, white in the
  // bottom one.
  std::ranges::copy(texels, image.GetData(0, 0).begin());
  gfx.ShowImage(&image, image.GetRect());

  // What has been swapped to the front cannot be read everywhere, so the last draw is repeated.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  std::vector<u32> pixels(WIDTH * HEIGHT);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  for (u32 i = 0; i < pixels.size(); ++i)
  {
    // OpenGL reads from the bottom row up. Pixel 0 is in row 99 from the top, and 99 * 2 / 100 * 2
    // = 2 selects the blue texel at the lower left.
    const u32 row_from_top = HEIGHT - 1 - i / WIDTH;
    ASSERT_EQ(pixels[i] & 0xFFFFFF, texels[row_from_top * 2 / HEIGHT * 2 + i % WIDTH * 2 / WIDTH])
        << i;
  }
}

TEST(SoftwareWindow, AnOpenGLOlderThan31IsRefused)
{
  const struct
  {
    const char* name;
    u32 version;
    std::string_view missing;
    std::string_view error;
  } cases[] = {
      {"3.1", 310, "", ""},
      {"3.0", 300, "", "OpenGL Version 300 detected, but at least 3.1 is required."},
      {"no version query", 450, "glGetIntegerv",
       "GLExtensions::Init failed!Does your video card support OpenGL 2.0?"},
  };
  const Support::TestWindow window(16, 16);
  for (const auto& test : cases)
  {
    // Made anew for each case, so that the counts below leave out what earlier cases reported.
    const Support::LogCapture log;
    const Support::AlertCapture alerts;
    const std::unique_ptr<SWOGLWindow> created = SWOGLWindow::Create(std::make_unique<OlderContext>(
        GLContext::Create(window.GetInfo()), test.version, test.missing));
    if (test.error.empty())
    {
      EXPECT_NE(created, nullptr) << test.name;
      EXPECT_TRUE(alerts.Texts().empty()) << test.name;
      continue;
    }
    EXPECT_EQ(created, nullptr) << test.name;
    EXPECT_EQ(log.Count(test.error), 1u) << test.name;
    EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"Failed to create OpenGL window"})
        << test.name;
  }
}

TEST(SoftwareWindow, AWindowSystemThatTheHostLacksIsReported)
{
  const WindowSystemType native = Support::TestWindow(16, 16).GetInfo().type;
  // Any type but the host's own will do, so X11 hosts get Windows and all others get X11.
  const WindowInfo foreign = {native == WindowSystemType::X11 ? WindowSystemType::Windows
                                                              : WindowSystemType::X11};
  const Support::AlertCapture alerts;
  EXPECT_FALSE(SWVideoBackend().Initialize(foreign));
  EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"Failed to create OpenGL window"});
}
// The whole back end in a window, as the runner starts it.
class SoftwareBackendInAWindow : public testing::Test
{
protected:
  static std::pair<int, int> GetBackbufferSize()
  {
    return {g_presenter->GetBackbufferWidth(), g_presenter->GetBackbufferHeight()};
  }

  Support::TestWindow m_window{200, 100};
  Support::ChosenBackend m_backend{"Software Renderer"};
  // Members are initialized in order of declaration, so the window exists before the start and is
  // destroyed after the back end. The result is kept for the test to assert.
  bool m_is_started = m_backend.Start(m_window.GetInfo());
};

TEST_F(SoftwareBackendInAWindow, TheBackBufferTakesANewSizeOnlyWhenItIsToldOfIt)
{
  ASSERT_TRUE(m_is_started);
  EXPECT_EQ(GetBackbufferSize(), std::pair(200, 100));

  m_window.Resize(300, 150);
  EXPECT_TRUE(g_gfx->BindBackbuffer());
  EXPECT_EQ(GetBackbufferSize(), std::pair(200, 100));
  // Binding alone kept 200 x 100 above. The new size is taken by the first bind after this call,
  // which also uses up the request.
  g_presenter->ResizeSurface();
  EXPECT_TRUE(g_gfx->BindBackbuffer());
  EXPECT_EQ(GetBackbufferSize(), std::pair(300, 150));
  EXPECT_FALSE(g_presenter->TestAndClearSurfaceResized());
}
}  // namespace
