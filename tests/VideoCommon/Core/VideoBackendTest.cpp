/*
 * Starts, stops, saves and configures the video back end through the shared fixture, with no real
 * device behind it. Most tests start the null back end, change a setting or a global such as bpmem
 * or texMem, and then look at the globals, the on-screen messages or the captured alerts. A
 * setting changed after the start is looked at once EndFrame has passed it on. The fixture's
 * destructor stops the back end and resets the configuration globals; what else a test alters,
 * such as the host's core count, it puts back itself.
 */
#include <utility>

#include <gmock/gmock.h>

#include "Common/UserPaths.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/InputSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/System.h"
#include "Support/AlertCapture.h"
#include "VideoBackends/Null/NullObjects.h"
#include "VideoCommon/FreeLook/FreeLookCamera.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Textures/TextureMemory.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoFixture.h"

namespace
{
namespace Graphics = Config::Graphics;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using VideoBackend = VideoTest;

// Looks up g_video_backend on each call, so one function serves SaveState before a restart and
// LoadState after it.
void DoVideoState(PointerWrap& p)
{
  g_video_backend->DoState(p);
}

TEST_F(VideoBackend, IsChosenByItsExactName)
{
  VideoBackendBase::ActivateBackend("");
  EXPECT_EQ(g_video_backend->GetName(), VideoBackendBase::GetDefaultBackendName());
  VideoBackendBase::ActivateBackend("Null");
  // The lowercase name matches no back end, so the choice made just before must stand: the file
  // name below still carries "Null".
  VideoBackendBase::ActivateBackend("vulkan");
  EXPECT_EQ(MakeBadShaderDumpFilename("ps", 3),
            File::GetUserPath(UserPathIndex::DumpDir) + "bad_ps_Null_3.txt");
}

TEST_F(VideoBackend, StartsAfreshEachTime)
{
  // Each start with this setting on puts one message on the screen, so the two messages at the end
  // stand for the two starts.
  SetVolatileSetting(Graphics::DumpTextures, true);
  StartNullBackend();
  texMem[5] = 1;
  Stop();
  EXPECT_FALSE(g_presenter || g_bounding_box || g_gfx);
  // The presenter, bounding box and device are gone by now, so this copy has to return without
  // reaching for them.
  g_video_backend->Video_OutputXFB(0x1000, 640, 1280, 480, 0);

  StartNullBackend();
  EXPECT_EQ(texMem[5], 0);
  EXPECT_THAT(OSD::GetMessageTexts(),
              ElementsAre(HasSubstr("Texture Dumping"), HasSubstr("Texture Dumping")));
}

TEST_F(VideoBackend, AFailedStartLeavesNothingBehind)
{
  // Fails after a working device and vertex manager have been handed over in the same call, so
  // that InitializeShared has objects to take down again.
  struct BrokenQuery final : PerfQueryBase
  {
    bool Initialize() override { return false; }
  };
  struct BrokenBackend final : VideoBackendBase
  {
    bool Initialize(const WindowInfo&) override
    {
      using namespace Null;
      return InitializeShared(std::make_unique<NullGfx>(), std::make_unique<NullVertexManager>(),
                              std::make_unique<BrokenQuery>(), std::make_unique<NullBoundingBox>(),
                              std::make_unique<NullEFBInterface>(),
                              std::make_unique<NullTextureCache>());
    }
    void Shutdown() override { ShutdownShared(); }
    std::string GetName() const override { return "Broken"; }
    void InitBackendInfo(const WindowInfo&) override {}
  };

  Support::AlertCapture alerts;
  // The test does not call Shutdown, so the null globals below are what the failed Initialize left
  // by itself.
  EXPECT_FALSE(BrokenBackend().Initialize({}));
  EXPECT_THAT(alerts.Texts(), ElementsAre("Failed to initialize renderer classes"));
  EXPECT_FALSE(g_presenter || g_vertex_manager || g_gfx);
  // No hook is left that would reach for them.
  EndFrame();
}

TEST_F(VideoBackend, AStateRestoresRegistersAndTextureMemory)
{
  StartNullBackend();
  bpmem.constant_alpha.hex = 0x123;
  texMem.back() = 0x45;
  g_bounding_box->Set(3, 67);
  std::vector<u8> state = SaveState(DoVideoState);

  // A flag byte, the BP registers and their marker.
  EXPECT_EQ(state[0], 0);
  // Registers take four bytes each and follow the flag byte, so register n starts at 1 + 4 * n. On
  // a little-endian host the first byte of 0x123 is 0x23.
  EXPECT_EQ(state[1 + 4 * BPAddress::CONSTANT_ALPHA], 0x23);
  EXPECT_EQ(state[1 + 1024], PointerWrap::DEFAULT_MARKER);

  Stop();
  StartNullBackend();
  // A changed flag byte has to fail the load before texture memory is read: the last byte must
  // keep the zero that the restart gave it.
  state[0] = 1;
  EXPECT_FALSE(LoadState(state, DoVideoState));
  EXPECT_EQ(texMem.back(), 0);

  state[0] = 0;
  EXPECT_TRUE(LoadState(state, DoVideoState));
  EXPECT_EQ(bpmem.constant_alpha.hex, 0x123u);
  EXPECT_EQ(texMem.back(), 0x45);
  EXPECT_EQ(g_bounding_box->Get(3), 67);
}

TEST_F(VideoBackend, AnUnsupportedBoundingBoxIsReportedOnceAndStillRead)
{
  // Once in the program's life, so a repeated run of this test sees no report.
  static bool reported = false;
  SetVolatileSetting(Graphics::BBoxEnable, true);
  StartNullBackend();
  g_backend_info.bSupportsBBox = false;
  g_bounding_box->Set(1, 9);

  Support::AlertCapture alerts;
  // Two reads may give one message at most, and each still returns what the bounding box holds:
  // the 9 set above and an untouched 0.
  EXPECT_EQ(g_video_backend->Video_GetBoundingBox(1), 9);
  EXPECT_EQ(g_video_backend->Video_GetBoundingBox(0), 0);
  // The exchange returns the old value and sets the flag in one step: false on the first run in
  // the process, true on later ones.
  if (std::exchange(reported, true))
    EXPECT_THAT(alerts.Texts(), IsEmpty());
  else
    EXPECT_THAT(alerts.Texts(), ElementsAre(HasSubstr("requires bounding box emulation")));
}

TEST_F(VideoBackend, TheRecordsDefaultsAreTheSettings)
{
  VideoConfig config;
  // With nothing set, Refresh fills the record from the settings' own defaults. A new field
  // therefore needs the same default in the record and in its setting.
  config.Refresh();
  EXPECT_TRUE(config == VideoConfig{});
}

TEST_F(VideoBackend, WhatTheDeviceCannotDoIsSwitchedOff)
{
  g_backend_info = {.Adapters = {"one", "two"}, .AAModes = {1, 2, 4}};
  VideoConfig possible = {.MSAA = 4, .Adapter = 1};
  possible.VerifyValidity();
  EXPECT_TRUE(possible == (VideoConfig{.MSAA = 4, .Adapter = 1}));

  // 8 is not among the modes, 2 is one past the last adapter, and stereo is not offered, so all
  // three return to their defaults. Stereo alone is reported on the screen.
  VideoConfig impossible = {.MSAA = 8, .StereoMode = StereoMode::Anaglyph, .Adapter = 2};
  impossible.VerifyValidity();
  EXPECT_TRUE(impossible == VideoConfig{});
  EXPECT_THAT(OSD::GetMessageTexts(), ElementsAre(HasSubstr("Stereoscopic 3D isn't supported")));
}

TEST_F(VideoBackend, CompilerThreadsSuitTheHost)
{
  const s32 real_cores = cpu_info.core_count;
  const VideoConfig config = {.WaitForShadersBeforeStarting = true, .ShaderCompilerThreads = -1};
  EXPECT_EQ(config.GetShaderCompilerThreads() + config.GetShaderPrecompilerThreads(), 0);

  g_backend_info.bSupportsBackgroundCompiling = true;
  // The rows fit cores - 3 compilers, held between 1 and 4, and cores - 2 precompilers, at least
  // 1: 6 cores give 3 and 4, 16 cores give 4 and 14.
  for (const auto [cores, compilers, precompilers] : {std::array{2, 1, 1}, {6, 3, 4}, {16, 4, 14}})
  {
    cpu_info.core_count = cores;
    EXPECT_EQ(config.GetShaderCompilerThreads(), compilers);
    EXPECT_EQ(config.GetShaderPrecompilerThreads(), precompilers);
  }
  // The fixture does not reset this process-wide value. The checks above are EXPECT, which lets a
  // failing test still get here.
  cpu_info.core_count = real_cores;
}

TEST_F(VideoBackend, ChangedSettingsAreReportedAtTheEndOfTheFrame)
{
  StartNullBackend();
  g_backend_info.AAModes = {1, 2};
  u32 reported = 0;
  const auto hook = Core::System::GetInstance().GetVideoEvents().config_changed.Register(
      [&](u32 changes) { reported = changes; });
  const auto change = [&](const auto& setting, auto value) {
    SetVolatileSetting(setting, value);
    // Cleared after the setting is changed, so the result holds what this frame reported, or 0 if
    // the hook was not called.
    reported = 0;
    EndFrame();
    return reported;
  };

  using namespace ConfigChange;
  EXPECT_EQ(change(Graphics::ShowFPS, true), 0u);
  EXPECT_TRUE(g_active_video_config.ShowFPS);
  EXPECT_EQ(change(Graphics::PostProcessingShader, "sepia"), POST_PROCESSING_SHADER);
  EXPECT_EQ(change(Graphics::wideScreenHack, true), ASPECT_RATIO);
  EXPECT_EQ(change(Graphics::InternalResolution, 2), TARGET_SIZE);
  EXPECT_EQ(change(Graphics::VSync, true), VSYNC);
  // The VSync setting stays on, but at half speed it is no longer active, and that counts as a
  // VSYNC change.
  EXPECT_EQ(change(Config::Core::EmulationSpeed, 0.5f), VSYNC);
  EXPECT_FALSE(g_active_video_config.VSyncActive);
  // The device offers only 1 and 2, so 8 falls back to the mode in use and no change is left to
  // report.
  EXPECT_EQ(change(Graphics::MSAA, 8u), 0u);
  EXPECT_THAT(OSD::GetMessageTexts(), testing::IsEmpty());

  // HOST_CONFIG is masked out, so the check holds with or without that bit.
  EXPECT_EQ(change(Graphics::MSAA, 2u) & ~HOST_CONFIG, MULTISAMPLES);
  EXPECT_THAT(OSD::GetMessageTexts(), ElementsAre("Video config changed, reloading shaders."));

  change(Config::FreeLook::Enabled, true);
  EXPECT_TRUE(g_freelook_camera.IsEnabled());
}
}  // namespace
