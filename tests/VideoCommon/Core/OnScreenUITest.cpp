/*
 * Checks what is drawn over the game's picture: statistics windows, the font texture, on-screen
 * messages and their icons, and the scissor capture that feeds one of the windows. Most tests
 * change settings or queue messages, start a recording device, present frames and then look at the
 * recorded draws, at Dear ImGui's windows or at the remaining message texts. Messages and
 * statistics are global, and messages may be queued before a device exists. The tests of message
 * lifetimes run on the real clock, so their durations leave room for slow machines.
 */
#include <thread>

#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Config/PlaybackSettings.h"
#include "Core/System.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/UI/ImGuiRenderer.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoFixture.h"

namespace
{
namespace Graphics = Config::Graphics;
using testing::ElementsAre;

// Long enough that a message with this duration cannot run out during a test.
constexpr u32 AN_HOUR_MS = 3'600'000;

class OnScreenUI : public VideoTest
{
protected:
  // The statistics are global, so the switches and scissors set by one test would otherwise carry
  // over into the next.
  ~OnScreenUI() override { g_video_stats = {}; }

  // A window that sizes itself stays hidden in its first frame.
  static void PresentUntilSettled(RecordingGfx& gfx)
  {
    for (int frame = 0; frame < 3; ++frame)
    {
      // Clearing before each frame leaves only the last frame's draws for the caller. The frame is
      // counted as well, so that the performance windows have something to show.
      gfx.draws.clear();
      Core::System::GetInstance().GetPerformanceMetrics().CountFrame();
      g_presenter->Present();
    }
  }

  // Changes the register and then records it, because RecordScissorState takes no arguments and
  // has to find the value in bpmem.
  static void RecordScissor(u32 bottom_right)
  {
    bpmem.scissor_bottom_right.hex = bottom_right;
    g_video_stats.RecordScissorState();
  }
};

TEST_F(OnScreenUI, EveryWindowIsDrawnOnScreen)
{
  for (const auto* setting :
       {&Graphics::ShowFPS, &Graphics::ShowFTimes, &Graphics::ShowVPS, &Graphics::ShowVTimes,
        &Graphics::ShowGraphs, &Graphics::ShowSpeed, &Graphics::ShowInternalResolution,
        &Graphics::OverlayStats, &Graphics::OverlayProjStats, &Graphics::OverlayScissorStats,
        &Config::Movie::ShowMovieWindow, &Config::General::ShowFrameCount})
  {
    SetVolatileSetting(*setting, true);
  }
  RecordingGfx& gfx = StartWithWindow();
  // The percent sign must be shown as text and not be taken as a format, which would look for an
  // argument that was never passed.
  OSD::AddMessage("100%s literal", AN_HOUR_MS);
  g_video_stats.show_viewports = true;
  g_video_stats.expected_scissor_count = 3;
  RecordScissor(0x27F1DF);
  RecordScissor(0x7FF7FF);
  // The window is drawn with different selections while two scissors are recorded, so 3 also tries
  // a number larger than that count. The checks below see the frames with selection 0.
  for (const size_t selected : {1, 3, 0})
  {
    g_video_stats.selected_scissor = selected;
    PresentUntilSettled(gfx);
  }

  const ImRect screen(0, 0, RecordingGfx::WIDTH, RecordingGfx::HEIGHT);
  for (const char* name :
       {"PerformanceGraphs", "SpeedStats", "FPSStats", "ResolutionStats", "VPSStats", "Statistics",
        "Projection Statistics", "Scissor Rectangles", "Movie", "osd_0"})
  {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    EXPECT_TRUE(window && window->WasActive && screen.Contains(window->Rect())) << name;
  }
  EXPECT_FALSE(ImGui::FindWindowByName("FPSStats")
                   ->Rect()
                   .Overlaps(ImGui::FindWindowByName("SpeedStats")->Rect()));
  EXPECT_GE(gfx.draws.size(), 10u);
}

TEST_F(OnScreenUI, TheFontTextureFollowsTheAtlas)
{
  RecordingGfx& gfx = StartWithWindow();
  // Each size makes the font atlas change, and the message has a type, so each new one replaces
  // the last instead of adding a window.
  for (const s32 size : {13, 40, 150, 0})
  {
    SetVolatileSetting(Config::Settings::OSDFontSize, size);
    OSD::AddTypedMessage(OSD::MessageType::NetPlayPing, "The quick brown fox", AN_HOUR_MS);
    PresentUntilSettled(gfx);

    const auto& texture = dynamic_cast<const MemoryTexture&>(*gfx.draws.at(0).texture);
    const ImTextureData& atlas = *ImGui::GetIO().Fonts->TexData;
    // The sizes have to agree before the comparison, since memcmp reads the atlas's full length
    // from both sides.
    ASSERT_EQ(texture.texels.size() * sizeof(u32), size_t(atlas.GetSizeInBytes()));
    EXPECT_EQ(std::memcmp(texture.texels.data(), atlas.Pixels, atlas.GetSizeInBytes()), 0) << size;
  }
  // After four sizes one texture is left, so those of earlier atlases have been released.
  EXPECT_EQ(MemoryTexture::s_alive, 1);
}

TEST_F(OnScreenUI, ADamagedFontFileGivesWayToTheBuiltInFont)
{
  // One file is far too short to be a font and the other has a plausible length but no valid
  // content. Either way text must still be drawn.
  for (const std::string& contents : {std::string("short"), std::string(4096, 'x')})
  {
    m_folder.Write("Load/OSD_Font.ttf", contents);
    RecordingGfx& gfx = StartWithWindow();
    OSD::AddMessage("Legible", AN_HOUR_MS);
    PresentUntilSettled(gfx);
    EXPECT_FALSE(gfx.draws.empty());
    // Stopping lets the next pass start a device again and meet the other file.
    Stop();
  }
}

TEST_F(OnScreenUI, AnEmptyDrawListDoesNotEndTheDrawing)
{
  RecordingGfx& gfx = StartWithWindow();
  // Presenting once first prepares Dear ImGui, whose shared data and foreground list are used
  // below.
  g_presenter->Present();
  VideoCommon::ImGuiRenderer renderer;
  ASSERT_TRUE(renderer.CreateVertexFormat() && renderer.CreatePipeline(AbstractTextureFormat{}));

  ImDrawList empty(ImGui::GetDrawListSharedData());
  ImDrawList* filled = ImGui::GetForegroundDrawList();
  // The clip rectangle has to be pushed before the shape is added, because it applies to what is
  // added afterwards. It comes back as the scissor of the draw.
  filled->PushClipRect({1, 2}, {30, 40});
  filled->AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE);
  ImDrawData data;
  // The empty list comes first, so a renderer that stopped there would miss the filled one.
  // CmdLists holds only pointers, so both lists must live until Draw returns.
  data.CmdLists.push_back(&empty);
  data.CmdLists.push_back(filled);

  gfx.BindBackbuffer({});
  renderer.Draw(data, 100, 50);
  ASSERT_EQ(gfx.draws.size(), 1u);
  // A filled rectangle is two triangles, hence six indices. After drawing, the scissor must again
  // cover the full 100x50 target.
  EXPECT_EQ(gfx.draws[0].index_count, 6u);
  EXPECT_EQ(gfx.draws[0].scissor, (Common::Rect{1, 2, 30, 40}));
  EXPECT_EQ(gfx.state.scissor, (Common::Rect{0, 0, 100, 50}));
}

TEST_F(OnScreenUI, MessagesReplaceTheirTypeAndAreSeenAtLeastOnce)
{
  OSD::AddTypedMessage(OSD::MessageType::NetPlayPing, "old ping", AN_HOUR_MS);
  OSD::AddMessage("lasting", AN_HOUR_MS);
  OSD::AddMessage("instant", 0);
  OSD::AddTypedMessage(OSD::MessageType::NetPlayPing, "new ping", AN_HOUR_MS);
  // The second ping takes the place of the first, while untyped messages stand side by side. The
  // one with no duration is still listed, since it has not been shown yet.
  EXPECT_THAT(OSD::GetMessageTexts(), ElementsAre("new ping", "lasting", "instant"));

  RecordingGfx& gfx = StartWithWindow();
  PresentUntilSettled(gfx);
  // Once it has been on screen, the message without a duration is gone and the two long ones
  // remain.
  EXPECT_THAT(OSD::GetMessageTexts(), ElementsAre("new ping", "lasting"));
  EXPECT_FALSE(gfx.draws.empty());

  SetVolatileSetting(Config::Interface::OnScreenDisplayMessages, false);
  PresentUntilSettled(gfx);
  EXPECT_TRUE(gfx.draws.empty());
}

TEST_F(OnScreenUI, IconsOutliveTheDeviceButTheirTexturesDoNot)
{
  // The icon is 2x1 texels of four bytes each, which read as the little-endian words 1 and 2.
  const OSD::Icon icon = {2, 1, {1, 0, 0, 0, 2, 0, 0, 0}};
  OSD::AddMessage("", AN_HOUR_MS, OSD::Color::RED, &icon);
  // The message is added once but shown by two devices in turn, so the icon's pixels must survive
  // Stop and be uploaded again. No texture may survive it.
  for (int run = 0; run < 2; ++run)
  {
    RecordingGfx& gfx = StartWithWindow();
    PresentUntilSettled(gfx);
    ASSERT_FALSE(gfx.draws.empty());
    EXPECT_THAT(dynamic_cast<const MemoryTexture&>(*gfx.draws.back().texture).texels,
                ElementsAre(1, 2));
    Stop();
    EXPECT_EQ(MemoryTexture::s_alive, 0);
  }
}

TEST_F(OnScreenUI, ScissorsAreCapturedFrameByFrame)
{
  StartNullBackend();
  // Starts a new frame, records the given values and returns what the statistics hold afterwards.
  const auto capture = [](std::initializer_list<u32> corners) {
    Core::System::GetInstance().GetVideoEvents().before_frame.Trigger();
    std::ranges::for_each(corners, RecordScissor);
    std::vector<u32> captured;
    for (const auto& entry : g_video_stats.scissors)
      captured.push_back(entry.bottom_right.hex);
    return captured;
  };

  // By default a value already captured in the frame is skipped, so 1, 1, 2, 1 leaves 1 and 2. A
  // frame without any records keeps the last entry captured before, here 2, until a new record
  // replaces it.
  EXPECT_THAT(capture({1, 1, 2, 1}), ElementsAre(1, 2));
  EXPECT_THAT(capture({}), ElementsAre(2));
  g_video_stats.allow_duplicate_scissors = true;
  // With duplicates allowed, only an immediate repeat is dropped, so the final 1 is kept. With the
  // window switched off, only the first scissor of the frame is kept.
  EXPECT_THAT(capture({1, 1, 2, 1}), ElementsAre(1, 2, 1));
  g_video_stats.show_scissors = false;
  EXPECT_THAT(capture({3, 4}), ElementsAre(3));
}

// A window that sizes itself is hidden in the frame in which it appears, so that frame does not
// count as the message being seen.
TEST_F(OnScreenUI, AMessageShorterThanAFrameIsStillSeenOnce)
{
  RecordingGfx& gfx = StartWithWindow();
  // Anything else that needs a few frames to appear is settled first, so the counts below come
  // from the message alone.
  PresentUntilSettled(gfx);
  OSD::AddMessage("instant", 0);
  std::vector<size_t> draws;
  for (int frame = 0; frame < 3; ++frame)
  {
    gfx.draws.clear();
    g_presenter->Present();
    draws.push_back(gfx.draws.size());
  }
  EXPECT_THAT(draws, ElementsAre(0u, testing::Gt(0u), 0u));
  EXPECT_TRUE(OSD::GetMessageTexts().empty());
}

// A message waits 5 s past its end for a chance to be seen, also while messages are switched off.
TEST_F(OnScreenUI, AnUnseenMessageIsDroppedFiveSecondsAfterItsEnd)
{
  SetVolatileSetting(Config::Interface::OnScreenDisplayMessages, false);
  RecordingGfx& gfx = StartWithWindow();
  OSD::AddMessage("unseen", 0);
  PresentUntilSettled(gfx);
  EXPECT_THAT(OSD::GetMessageTexts(), ElementsAre("unseen"));

  std::this_thread::sleep_for(std::chrono::milliseconds(5100));
  // No frame is presented between the sleep and this check, so the message must be gone without
  // help from the drawing.
  EXPECT_TRUE(OSD::GetMessageTexts().empty());
  SetVolatileSetting(Config::Interface::OnScreenDisplayMessages, true);
  PresentUntilSettled(gfx);
  EXPECT_TRUE(gfx.draws.empty());
}

// The opacity of a message's text in the last frame, from 0 to 255.
u32 OpacityOfMessage(int index)
{
  const ImGuiWindow* window = ImGui::FindWindowByName(fmt::format("osd_{}", index).c_str());
  u32 opacity = 0;
  // A window that does not exist gives an empty list and so an opacity of 0. Otherwise the most
  // opaque vertex decides.
  for (const ImDrawVert& vertex : window ? window->DrawList->VtxBuffer : ImVector<ImDrawVert>{})
    opacity = std::max(opacity, vertex.col >> IM_COL32_A_SHIFT);
  return opacity;
}

TEST_F(OnScreenUI, MessagesFadeOutOverTheirLastSecond)
{
  const auto start = std::chrono::steady_clock::now();
  OSD::AddMessage("long", 5000, OSD::Color::RED);
  OSD::AddMessage("short", 600, OSD::Color::RED);
  RecordingGfx& gfx = StartWithWindow();
  PresentUntilSettled(gfx);
  EXPECT_EQ(OpacityOfMessage(0), 255u);
  // Well over half of the short one's time is left.
  EXPECT_GT(OpacityOfMessage(1), 128u);

  // Waiting until a fixed time, rather than for a fixed span, makes the time spent on starting and
  // presenting count towards the 300 ms.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(300));
  g_presenter->Present();
  EXPECT_EQ(OpacityOfMessage(0), 255u);
  // At most half of the short one's time is left.
  EXPECT_LE(OpacityOfMessage(1), 128u);
}
}  // namespace
