/*
 * Tests how finished pictures reach the window, the dump files and the frame timing. The fixture
 * logs the events before and after each present, while the tests feed in fields or immediate swaps
 * and compare the log, the recorded draws or the written images. A derived fixture adds guest
 * memory, which must outlive the back end that reads pictures from it. The last tests feed index
 * counts to the widescreen heuristic and made-up time points to the frame pacer, which needs no
 * real waiting.
 */
#include "VideoCommon/Present/Presenter.h"

#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/PlaybackSettings.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "Support/AlertCapture.h"
#include "VideoCommon/PostProcessing/PostProcessingShaders.h"
#include "VideoCommon/Present/FrameDumper.h"
#include "VideoCommon/Present/FramePacer.h"
#include "VideoCommon/Present/Widescreen.h"
#include "VideoCommon/Textures/TCacheEntry.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Vertices/FlushStatistics.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoFixture.h"

namespace
{
namespace Graphics = Config::Graphics;
using testing::ElementsAre;

// Members are initialised in the order of declaration, so m_log and m_events exist before the
// hooks that use them, and the hooks are removed before the log is destroyed. In the logged lines,
// reason 0 comes from an immediate swap, 1 from a field with a new picture and 2 from a repeated
// one.
class Presenter : public VideoTest
{
protected:
  // The returned function keeps the view and the fixture's address, not copies, so the event name
  // must outlive the hook. The string literals passed below do.
  std::function<void(const PresentInfo&)> Log(std::string_view event)
  {
    return [this, event](const PresentInfo& info) {
      m_log.push_back(fmt::format("{} frame {} present {} reason {} at {}", event, info.frame_count,
                                  info.present_count, u32(info.reason), info.emulated_ticks));
    };
  }

  std::vector<std::string> m_log;
  VideoEvents& m_events = Core::System::GetInstance().GetVideoEvents();
  Common::EventHook m_before = m_events.before_present.Register(Log("before"));
  Common::EventHook m_after = m_events.after_present.Register(Log("after"));
};

TEST_F(Presenter, FieldsWithoutAPictureAreDuplicatesOfFrameZero)
{
  StartNullBackend();
  // This field is announced but not shown, so it has no "after" line. With skipping turned off the
  // next ones are shown too. A skipped field moves the next present number on by one and a shown
  // one by two, hence 0, 1, 3.
  g_presenter->SwapXFB(0, 0, 0, 0, 100, {});
  g_active_video_config.SkipPresentingDuplicateXFBs = false;
  g_presenter->SwapXFB(0, 0, 0, 0, 200, {});
  g_presenter->SwapXFB(0, 0, 0, 0, 300, {});
  EXPECT_THAT(m_log, ElementsAre("before frame 0 present 0 reason 2 at 100",
                                 "before frame 0 present 1 reason 2 at 200",
                                 "after frame 0 present 1 reason 2 at 200",
                                 "before frame 0 present 3 reason 2 at 300",
                                 "after frame 0 present 3 reason 2 at 300"));
}

TEST_F(Presenter, ImmediateSwapsCanBeCappedToOneAField)
{
  SetVolatileSetting(Graphics::CapImmediateXFB, true);
  StartNullBackend();
  // Leaves only the "after" lines, one for each present that was carried through.
  m_before.reset();
  for (const u64 ticks : {100, 200})
  {
    g_presenter->SetNextSwapEstimate(ticks, {});
    g_presenter->ImmediateSwap(0, 0, 0, 0);
    // This second swap in the same field adds nothing to the log; end_of_field then allows the
    // next one. The estimate set above supplies the ticks in the log.
    g_presenter->ImmediateSwap(0, 0, 0, 0);
    m_events.end_of_field.Trigger();
  }
  EXPECT_THAT(m_log, ElementsAre("after frame 0 present 0 reason 0 at 100",
                                 "after frame 1 present 2 reason 0 at 200"));
}

TEST_F(Presenter, ALoadedStateIsShownAtOnce)
{
  // Looks up g_presenter on each call, so the same function saves from the first presenter and
  // loads into the one created after the restart.
  const auto do_state = [](PointerWrap& p) { g_presenter->DoState(p); };
  StartNullBackend();
  g_presenter->SetNextSwapEstimate(100, {});
  g_presenter->ImmediateSwap(0, 0, 1280, 0);
  const std::vector<u8> state = SaveState(do_state);
  Stop();

  const RecordingGfx& gfx = StartWithWindow();
  // Starting with a window already presents once, so loading the state has to bring the count to
  // two.
  EXPECT_EQ(gfx.presents, 1);
  EXPECT_TRUE(LoadState(state, do_state));
  EXPECT_EQ(gfx.presents, 2);
  // No estimate was set after the restart, so the 100 can only come from the saved state.
  EXPECT_EQ(m_log.back(), "after frame 1 present 0 reason 0 at 100");
}

TEST_F(Presenter, TheTargetFollowsTheWindowThroughMinimising)
{
  SetVolatileSetting(Graphics::wideScreenHack, true);
  SetVolatileSetting(Graphics::AspectRatio, AspectMode::Stretch);
  StartWithWindow();
  g_presenter->ResizeSurface();
  EXPECT_TRUE(g_presenter->TestAndClearSurfaceResized());
  EXPECT_FALSE(g_presenter->TestAndClearSurfaceResized());

  // A size of zero stands for the minimised window. Presenting must then leave an empty target and
  // a scale of 1 instead of dividing by the height.
  g_presenter->SetBackbuffer(0, 0);
  g_presenter->Present();
  g_presenter->Present();
  EXPECT_EQ(g_presenter->GetTargetRectangle(), Common::Rect{});
  EXPECT_EQ(g_video_config.WidescreenHackWidthScale, 1.0f);

  g_presenter->SetBackbuffer(800, 300);
  // Ends a frame so that the new size reaches the active configuration. The scale is 4:3 over
  // 800:300, or 1.333 / 2.667 = 0.5.
  EndFrame();
  EXPECT_EQ(g_presenter->GetTargetRectangle(), (Common::Rect{0, 0, 800, 300}));
  EXPECT_FLOAT_EQ(g_active_video_config.WidescreenHackWidthScale, 0.5f);
}

// Pictures that the game leaves in guest memory, 64 by 8 pixels.
class XfbPresenter : public Presenter
{
protected:
  static constexpr u32 XFB = 0x0010'0000;
  // In bytes: 64 pixels at two bytes each.
  static constexpr u32 STRIDE = 128;
  // Beyond the end of MEM1.
  static constexpr u32 NOWHERE = 0x0180'0000;

  XfbPresenter() { Core::System::GetInstance().GetMemory().Init(); }
  // The back end goes first because its texture cache reads guest memory. Several tests have
  // already called Stop by then, so calling it again must do no harm.
  ~XfbPresenter() override
  {
    Stop();
    Core::System::GetInstance().GetMemory().Shutdown();
  }

  // SwapXFB takes the stride before the height, while GetXFBTexture in Cached takes the height
  // first; mixing them up would still compile.
  static void Field(u32 address, u64 ticks)
  {
    g_presenter->SwapXFB(address, 64, STRIDE, 8, ticks, {});
  }

  // What the texture cache has for the picture when the presenter does not hold it.
  static TCacheEntryPtr Cached()
  {
    Common::Rect shown;
    return g_texture_cache->GetXFBTexture(XFB, 64, 8, STRIDE, &shown);
  }
};

TEST_F(XfbPresenter, APictureIsHeldWhileItIsShownAndABadAddressShowsNothing)
{
  const RecordingGfx& gfx = StartWithWindow();
  // The test keeps its own reference, so it can still read the lock count after the presenter has
  // let the picture go.
  const TCacheEntryPtr picture = Cached();
  ASSERT_NE(picture, nullptr);

  Field(XFB, 100);
  EXPECT_EQ(picture->lock_count, 1u);
  ASSERT_FALSE(gfx.draws.empty());
  EXPECT_EQ(gfx.draws.back().texture, picture->texture.get());
  // The same picture again is held once, not twice.
  Field(XFB, 200);
  EXPECT_EQ(picture->lock_count, 1u);

  const size_t draws = gfx.draws.size();
  const Support::AlertCapture alerts;
  // The change to a bad address counts as a new frame, but it draws nothing and releases the old
  // picture. The second such field is a duplicate and is only announced. Going back to the real
  // picture afterwards is again a new frame, so the frame numbers run 0, 0, 1, 1, 2.
  Field(NOWHERE, 300);
  Field(NOWHERE, 400);
  EXPECT_EQ(picture->lock_count, 0u);
  EXPECT_EQ(gfx.draws.size(), draws);
  Field(XFB, 500);
  EXPECT_THAT(
      m_log,
      ElementsAre(
          "before frame 0 present 0 reason 1 at 100", "after frame 0 present 0 reason 1 at 100",
          "before frame 0 present 2 reason 2 at 200", "before frame 1 present 3 reason 1 at 300",
          "after frame 1 present 3 reason 1 at 300", "before frame 1 present 5 reason 2 at 400",
          "before frame 2 present 6 reason 1 at 500", "after frame 2 present 6 reason 1 at 500"));
}

TEST_F(XfbPresenter, EachEyeIsDrawnFromItsLayerIntoItsHalfOfTheWindow)
{
  // Gives the layer of each eye, then whether the left eye's area ends before the right one's
  // begins, first across and then down. Side by side gives "true false", because both halves span
  // the full height.
  const auto halves = [](const RecordedDraw& left, const RecordedDraw& right) {
    const auto layer = [](const RecordedDraw& draw) {
      return draw.Uniform<s32>(offsetof(VideoCommon::PostProcessingUniforms, src_layer));
    };
    return fmt::format("{} {} {} {}", layer(left), layer(right),
                       left.scissor.right <= right.scissor.left,
                       left.scissor.bottom <= right.scissor.top);
  };
  for (const auto& [mode, expected] : {std::pair{StereoMode::SideBySide, "0 1 true false"},
                                       {StereoMode::TopAndBottom, "0 1 false true"}})
  {
    SetVolatileSetting(Graphics::StereoMode, mode);
    const RecordingGfx& gfx = StartWithWindow();
    // Start-up may already have drawn something, so only the draws after this point are counted.
    const size_t before = gfx.draws.size();
    Field(XFB, 100);
    ASSERT_EQ(gfx.draws.size(), before + 2);
    EXPECT_EQ(halves(gfx.draws[before], gfx.draws[before + 1]), expected);
    Stop();
  }
}

// With buffers of its own for each eye the device is told which one is drawn to; without, one draw
// fills both layers of the back buffer.
TEST_F(XfbPresenter, QuadBufferedEyesGoToTheirBuffersOrLayers)
{
  SetVolatileSetting(Graphics::StereoMode, StereoMode::QuadBuffer);
  for (const bool has_buffers : {true, false})
  {
    RecordingGfx& gfx = StartWithWindow();
    g_backend_info.bUsesExplicitQuadBuffering = has_buffers;
    // The capability was changed after start-up, so this event has to reach its listeners before
    // the next field is drawn.
    m_events.config_changed.Trigger(ConfigChange::STEREO_MODE);
    const size_t before = gfx.draws.size();
    Field(XFB, 100);

    std::vector<std::string> eyes;
    for (size_t i = before; i < gfx.draws.size(); ++i)
    {
      const RecordedDraw& draw = gfx.draws[i];
      eyes.push_back(
          fmt::format("{} layer {}{}", draw.buffer,
                      draw.Uniform<s32>(offsetof(VideoCommon::PostProcessingUniforms, src_layer)),
                      draw.pipeline.geometry_shader ? " through a geometry shader" : ""));
    }
    if (has_buffers)
      EXPECT_THAT(eyes, ElementsAre("left layer 0", "right layer 1"));
    else
      EXPECT_THAT(eyes, ElementsAre("main layer 0 through a geometry shader"));
    // After the right eye has been drawn, the main buffer must be selected again for whatever
    // follows.
    EXPECT_EQ(gfx.state.buffer, "main");
    Stop();
  }
}

// The picture is 64 by 8; at a ratio of 5:1 its pixels are square at 64 by 12.8.
TEST_F(XfbPresenter, DumpsHaveTheSizeThatTheirSettingAsksFor)
{
  using enum FrameDumpResolutionType;
  // Only the width is set below; the ratio of 5:1 relies on the custom height keeping its default
  // of 1.
  SetVolatileSetting(Graphics::AspectRatio, AspectMode::CustomStretch);
  SetVolatileSetting(Graphics::CustomAspectRatioWidth, 5);
  // Window size gives 1280 by 1280 / 5 = 256. Square pixels give 12.8 lines, rounded to 13, which
  // a video raises to 16. Without a window, the window setting falls back to square pixels.
  const struct
  {
    const char* name;
    FrameDumpResolutionType type;
    bool has_window;
    bool is_video;
    std::pair<u32, u32> expected;
  } cases[] = {
      {"the picture's own", Raw, true, false, {64, 8}},
      {"the window's", Window, true, false, {1280, 256}},
      {"of square pixels", AspectCorrected, true, false, {64, 13}},
      {"of square pixels, as there is no window", Window, false, false, {64, 13}},
      {"in whole blocks for a video encoder", AspectCorrected, true, true, {64, 16}},
  };
  const std::string screenshot = m_folder.Path() + "shot.png";
  const std::string video_frame =
      File::GetUserPath(UserPathIndex::DumpFramesDir) + "framedump_1.png";
  File::CreateFullPath(File::GetUserPath(UserPathIndex::DumpFramesDir));
  for (const auto& test : cases)
  {
    SetVolatileSetting(Graphics::FrameDumpsResolutionType, test.type);
    SetVolatileSetting(Config::Movie::DumpFrames, test.is_video);
    if (test.has_window)
      StartWithWindow();
    else
      StartNullBackend();
    // The request has to come before the field that it is meant to capture.
    if (!test.is_video)
      g_frame_dumper->RequestScreenshot(screenshot);
    Field(XFB, 100);
    // The file is read only after this, as the test relies on Stop to finish the dump.
    Stop();

    const Picture dump = ReadPicture(test.is_video ? video_frame : screenshot);
    EXPECT_EQ(std::pair(dump.width, dump.height), test.expected) << test.name;
    // Otherwise a later case that wrote nothing could pass on the picture left by an earlier one.
    File::Delete(screenshot);
  }
}

// Standard and anamorphic indices in 3D, then in 2D.
using Counts = std::array<u64, 4>;

// Starts with a fresh manager, so no history carries over between cases; within a case each frame
// builds on the answer of the one before.
bool IsWidescreenAfter(const std::vector<Counts>& frames)
{
  WidescreenManager manager;
  for (const Counts& counts : frames)
  {
    manager.UpdateWidescreenHeuristic(
        {{.normal_index_count = counts[0], .anamorphic_index_count = counts[1]},
         {.normal_index_count = counts[2], .anamorphic_index_count = counts[3]}});
  }
  return manager.IsGameWidescreen();
}

TEST_F(Presenter, WidescreenGamesAreToldByTheirProjections)
{
  // One kind has to exceed three times the other: 301 against 100 decides, while 300 against 100
  // does not.
  constexpr Counts WIDE_3D = {100, 301}, STANDARD_3D = {301, 100}, NOTHING = {};
  constexpr Counts WIDE_2D = {0, 0, 0, 1}, STANDARD_2D = {0, 0, 1, 0};
  // With 2D alone, the frame just before matters: standard 2D overturns the answer right after
  // anamorphic 2D, but not once an empty frame lies between them.
  const struct
  {
    const char* name;
    bool expected;
    std::vector<Counts> frames;
    VideoConfig config = {};
  } cases[] = {
      {"a clear majority", true, {WIDE_3D}},
      {"exactly at the threshold", false, {{100, 300}}},
      {"no majority keeps the answer", true, {WIDE_3D, {200, 100}, NOTHING}},
      {"standard 3D takes it back", false, {WIDE_3D, STANDARD_3D}},
      {"standard 2D alone proves nothing", true, {WIDE_2D, NOTHING, STANDARD_2D}},
      {"unless the 2D was just anamorphic", false, {WIDE_2D, STANDARD_2D}},
      {"a forced ratio", false, {WIDE_3D}, {.AspectRatio = AspectMode::ForceStandard}},
      {"a suggested ratio", true, {STANDARD_3D}, {.SuggestedAspectRatio = AspectMode::ForceWide}},
      {"an invalid suggestion", false, {WIDE_3D}, {.SuggestedAspectRatio = AspectMode::Stretch}},
      {"the hack forces nothing",
       false,
       {STANDARD_3D},
       {.wideScreenHack = true, .AspectRatio = AspectMode::ForceWide}},
  };
  for (const auto& c : cases)
  {
    g_active_video_config = c.config;
    EXPECT_EQ(IsWidescreenAfter(c.frames), c.expected) << c.name;
  }
}

TEST_F(Presenter, AForcedRatioIsForgottenWithItsSetting)
{
  SetVolatileSetting(Graphics::AspectRatio, AspectMode::ForceWide);
  StartNullBackend();
  EXPECT_TRUE(g_widescreen->IsGameWidescreen());
  SetVolatileSetting(Graphics::AspectRatio, AspectMode::Auto);
  // The changed setting takes effect at the end of a frame. No indices were drawn, so nothing but
  // the setting could have kept the answer wide.
  EndFrame();
  EXPECT_FALSE(g_widescreen->IsGameWidescreen());
}
// Frames ready 10 ms before they are due, twice, and then one 5 ms late.
TEST(FramePacer, EarlyFramesWaitForTheirTimeOrMoveItSlowly)
{
  using namespace std::chrono_literals;
  using VideoCommon::FramePacer;
  const FramePacer::Clock::time_point due{10s};
  const FramePacer::Clock::time_point early = due - 10ms, late = due + 5ms;

  FramePacer plain;
  // An early frame waits until it is due, or goes out when ready if rushed. A late one also gets
  // the due time, which has already passed and so causes no wait.
  EXPECT_EQ(plain.GetWakeUpTime(due, early, {}), due);
  EXPECT_EQ(plain.GetWakeUpTime(due, early, {.rush = true}), early);
  EXPECT_EQ(plain.GetWakeUpTime(due, late, {}), due);

  // One pacer serves all three frames because the offset builds up. Each early frame moves it 1%
  // of the way towards its ready time: -10 ms gives -100 µs, then -100 - 99 = -199 µs. The late
  // frame halves it to -99.5 µs. Smoothing takes precedence over rush, which is set as well.
  FramePacer smooth;
  std::vector<std::chrono::nanoseconds> offsets;
  for (const FramePacer::Clock::time_point ready : {early, early, late})
  {
    offsets.push_back(
        smooth.GetWakeUpTime(due, ready, {.smooth_early_presentation = true, .rush = true}) - due);
  }
  EXPECT_THAT(offsets, ElementsAre(-100'000ns, -199'000ns, -99'500ns));
}
}  // namespace
