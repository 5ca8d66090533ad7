// The back end in a window of the host, as the presenter drives it.

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Common/GL/GLContext.h"
#include "Common/GL/GLEntryPoints.h"
#include "Support/ChosenBackend.h"
#include "Support/DriverChecks.h"
#include "Support/ScratchFolder.h"
#include "Support/TestWindow.h"
#include "VideoBackends/OGL/OGLVideoBackend.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoBackendBase.h"

namespace
{
constexpr u32 AN_HOUR_MS = 3'600'000;

// What has been swapped to the front cannot be read back everywhere, so each frame's back buffer
// is kept just before its swap.
class WatchedContext final : public GLContext
{
public:
  WatchedContext(std::unique_ptr<GLContext> real, std::vector<u32>& last_frame)
      : m_real(std::move(real)), m_last_frame(last_frame)
  {
    m_mode = m_real->GetMode();
    TakeSize();
  }

  bool IsHeadless() const override { return m_real->IsHeadless(); }
  std::unique_ptr<GLContext> CreateSharedContext() override
  {
    return m_real->CreateSharedContext();
  }
  bool MakeCurrent() override { return m_real->MakeCurrent(); }
  bool ClearCurrent() override { return m_real->ClearCurrent(); }
  void Update() override
  {
    m_real->Update();
    TakeSize();
  }
  void SwapInterval(int interval) override { m_real->SwapInterval(interval); }
  void* GetFuncAddress(const char* name) override { return m_real->GetFuncAddress(name); }

  void Swap() override
  {
    m_last_frame.resize(size_t{m_surface_width} * m_surface_height);
    glReadPixels(0, 0, GLsizei(m_surface_width), GLsizei(m_surface_height), GL_RGBA,
                 GL_UNSIGNED_BYTE, m_last_frame.data());
    m_real->Swap();
  }

private:
  void TakeSize()
  {
    m_surface_width = m_real->GetSurfaceWidth();
    m_surface_height = m_real->GetSurfaceHeight();
  }

  const std::unique_ptr<GLContext> m_real;
  std::vector<u32>& m_last_frame;
};

class OpenGLWindow : public testing::Test
{
protected:
  OpenGLWindow()
  {
    VideoBackendBase::ActivateBackend("OGL");
    GetBackend().SetContextWrapper([this](std::unique_ptr<GLContext> real) {
      return std::make_unique<WatchedContext>(std::move(real), m_last_frame);
    });
    m_started = m_backend.Start(m_window.GetInfo());
  }

  ~OpenGLWindow() override
  {
    m_backend.Stop();
    GetBackend().SetContextWrapper({});
  }

  static OGL::OGLVideoBackend& GetBackend()
  {
    return static_cast<OGL::OGLVideoBackend&>(*g_video_backend);
  }

  // The top rows of the last frame, from the left.
  std::vector<u32> GetTopRows(u32 width, u32 height, u32 rows) const
  {
    const auto first = m_last_frame.begin() + ptrdiff_t{height - rows} * width;
    return {first, first + ptrdiff_t{rows} * width};
  }

  Support::ScratchUserFolder m_folder;
  Support::DriverChecks m_checks;
  Support::TestWindow m_window{200, 100};
  std::vector<u32> m_last_frame;
  Support::ChosenBackend m_backend{"OGL"};
  bool m_started = false;
};

// Dear ImGui lays the frame out before the back buffer learns of a new size, in the same present.
TEST_F(OpenGLWindow, AMessageStaysWholeInTheFrameInWhichTheWindowGrows)
{
  ASSERT_TRUE(m_started);
  constexpr u32 MESSAGE_ROWS = 40;
  OSD::AddMessage("Something to read", AN_HOUR_MS);
  // A window that sizes itself stays hidden in its first frame.
  for (int frame = 0; frame < 3; ++frame)
    g_presenter->Present();
  const std::vector<u32> before = GetTopRows(200, 100, MESSAGE_ROWS);
  ASSERT_NE(std::ranges::count(before, before.front()), ptrdiff_t(before.size()));

  m_window.Resize(200, 160);
  g_presenter->ResizeSurface();
  g_presenter->Present();
  ASSERT_EQ(m_last_frame.size(), 200u * 160u);
  EXPECT_TRUE(GetTopRows(200, 160, MESSAGE_ROWS) == before);
}
}  // namespace
