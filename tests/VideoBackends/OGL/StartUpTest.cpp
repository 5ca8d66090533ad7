// Contexts, and what the back end makes of the driver behind them.

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "Common/GL/GLContext.h"
#include "Common/GL/GLExtensions.h"
#include "DriverDisguise.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/TestWindow.h"
#include "VideoBackends/OGL/DriverDetection.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace
{
using namespace Support;

TEST(GLContext, HasTheSizeOfItsWindowAndSharesWithOtherThreads)
{
  const TestWindow window(200, 100);
  const std::unique_ptr<GLContext> context = GLContext::Create(window.GetInfo());
  // The order matters: a null context stops the test before Init can dereference it.
  ASSERT_TRUE(context && GLExtensions::Init(*context));
  EXPECT_FALSE(context->IsHeadless());
  EXPECT_EQ(context->GetSurfaceWidth(), 200u);
  EXPECT_EQ(context->GetSurfaceHeight(), 100u);
  EXPECT_TRUE(GLExtensions::Meets("VERSION_GL VERSION_3_2 !VERSION_GLES_3"));
  // Words side by side must hold together, "!" negates one and "|" opens an alternative. Here the
  // alternative rescues two false words; in the next line it does not help, because GL_ARB_SYNC
  // differs in case from the real name and is not found.
  EXPECT_TRUE(GLExtensions::Meets("GL_nothing !VERSION_GL |GL_ARB_sync"));
  EXPECT_FALSE(GLExtensions::Meets("GL_nothing |GL_ARB_sync GL_ARB_SYNC"));

  const std::unique_ptr<GLContext> shared = context->CreateSharedContext();
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->IsHeadless());
  GLuint shader = 0;
  // The first context stays current on this thread while the shared one is made current on
  // another. The shader is created there and queried here, which works only if the two share
  // objects. If MakeCurrent fails, the assertion leaves just the lambda, shader stays 0 and the
  // type check below fails as well.
  std::thread([&] {
    ASSERT_TRUE(shared->MakeCurrent());
    shader = glCreateShader(GL_FRAGMENT_SHADER);
    shared->ClearCurrent();
  }).join();

  GLint type = 0;
  glGetShaderiv(shader, GL_SHADER_TYPE, &type);
  EXPECT_EQ(type, GL_FRAGMENT_SHADER);
}

// Only the core path asks WGL for its extensions.
TEST(GLContext, ALegacyContextServesWithWhatItHas)
{
  const TestWindow window(64, 32);
  // The capture has to exist before the context does, because SwapInterval returns nothing and the
  // log is the only sign of whether it worked.
  const LogCapture log(Common::Log::LogType::Video);
  const std::unique_ptr<GLContext> context = GLContext::Create(window.GetInfo(), false, false);
  ASSERT_TRUE(context && GLExtensions::Init(*context));
  EXPECT_EQ(context->GetMode(), GLContext::Mode::DesktopGL);
  EXPECT_EQ(context->GetSurfaceWidth(), 64u);
  context->SwapInterval(1);
  const std::unique_ptr<GLContext> shared = context->CreateSharedContext();
#ifdef _WIN32
  EXPECT_FALSE(shared);
  EXPECT_TRUE(log.Contains("Missing WGL_ARB_pbuffer extension"));
  EXPECT_TRUE(log.Contains("No support for SwapInterval"));
#else
  EXPECT_TRUE(shared && shared->IsHeadless());
  EXPECT_FALSE(log.Contains("No support for SwapInterval"));
#endif
}

TEST(OpenGLStartUp, AnUnusableDriverIsExplainedAndTheBootFails)
{
  // Each driver fails at a different requirement. Sampler objects joined the core in 3.3, so 320
  // lacks them unless they are listed; the third driver lists them and gets as far as the missing
  // uniform buffers.
  const std::pair<Driver, const char*> cases[] = {
      {{.version = 210}, "Need OpenGL version 3."},
      {{.version = 320}, "Need GL_ARB_sampler_objects."},
      {{.version = 300, .extensions = {"GL_ARB_sampler_objects"}}, "Need GL_ARB_uniform_buffer"},
      {{.missing_function = "glClipControl"}, "Does your video card support OpenGL 2.0?"},
  };
  for (const auto& [driver, message] : cases)
  {
    // The disguise must be in place before the machine starts, and it ends with each pass so that
    // the next driver does not inherit it.
    const DriverDisguise disguise(driver);
    const AlertCapture alerts;
    EXPECT_ANY_THROW(Machine({.video = "OGL"})) << message;
    EXPECT_TRUE(alerts.Contains(message)) << message;
  }
}

// The driver is probed for the settings before the run and again by the run itself.
TEST(OpenGLStartUp, ARunNamesItsDriverOnce)
{
  // Messages left by earlier tests in the process would spoil the count.
  OSD::ClearMessages();
  const Machine machine({.video = "OGL"});
  const std::vector<std::string> texts = OSD::GetMessageTexts();
  EXPECT_EQ(std::ranges::count_if(
                texts, [](const std::string& text) { return text.starts_with("Video Info: "); }),
            1);
}

TEST(OpenGLStartUp, DriversAreKnownByTheirStrings)
{
  struct Case
  {
    const char *vendor, *renderer, *version;
    DriverVendor expected_vendor;
    // A row that omits these expects that nothing was recognised: version 0, an unknown driver,
    // any family.
    double expected_version = 0;
    DriverKind expected_driver = DriverKind::Unknown;
    DriverFamily expected_family = DriverFamily::Any;
  };
  using enum DriverVendor;
  // The version becomes one number, by rules that differ between vendors. 537.58 gives 537 * 100 +
  // 58 = 53758. Build 27.20.100.8681 gives 27 * 10000 + 20 * 100 + 100 = 272100, with 8681 as the
  // fraction. Mesa 10.6.4 gives 1064, and 1.8@4693462 gives 108.4693462.
  const Case cases[] = {
      {"NVIDIA Corporation", "GeForce", "4.6.0 NVIDIA 537.58", NVIDIA, 53758},
      {"NVIDIA Corporation", "NVIDIA Tegra", "4.6.0 NVIDIA 537.58", Tegra},
      {"ATI Technologies Inc.", "Radeon", "4.6.0 Core Profile Context", ATI},
      {"Intel", "Intel HD Graphics 4000", "4.0.0 - Build 10.18.10.3907", Intel, 101810.3907,
       DriverKind::Unknown, DriverFamily::IvyBridge},
      {"Intel", "Iris", "4.6.0 - Build 27.20.100.8681", Intel, 272100.8681},
      {"Intel Open Source Technology Center", "Mesa DRI Sandybridge",
       "3.3 (Core Profile) Mesa 10.6.4", Mesa, 1064, DriverKind::MesaIntel,
       DriverFamily::SandyBridge},
      {"X.Org", "AMD CEDAR", "3.0 Mesa 11.1.2", Mesa, 0, DriverKind::MesaRadeon},
      {"Qualcomm", "Adreno", "OpenGL ES 3.2 V@415.0", Qualcomm, 415, DriverKind::Qualcomm},
      {"Imagination Technologies", "PowerVR", "OpenGL ES 3.1 build 1.8@4693462", Imagination,
       108.4693462, DriverKind::Imagination},
      {"Somebody", "", "", Unknown},
  };
  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.version);
    const DriverInfo info = OGL::IdentifyDriver(test.vendor, test.renderer, test.version);
    EXPECT_EQ(info.vendor, test.expected_vendor);
    EXPECT_DOUBLE_EQ(info.version, test.expected_version);
    EXPECT_EQ(info.driver, test.expected_driver);
    EXPECT_EQ(info.family, test.expected_family);
  }
}
}  // namespace
