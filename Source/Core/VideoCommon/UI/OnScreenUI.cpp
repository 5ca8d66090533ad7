/*
 * Owns the Dear ImGui context and takes each overlay frame from its opening to its drawing.
 * Initialize sets up the context, style, font and pipeline and opens the first frame. After that
 * the order is FinalizeFrame, DrawImGui, BeginImGuiFrame: the first lays out the windows, ends the
 * frame and passes texture requests to m_renderer, the second draws the result, and the third
 * opens the next frame. Frames are opened and ended under m_imgui_mutex, which a thread cannot
 * lock twice; Initialize already holds it and so calls the Unlocked variant.
 */
#include "VideoCommon/UI/OnScreenUI.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Timer.h"
#include "Common/TimingProfile.h"
#include "Common/UserPaths.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Config/PlaybackSettings.h"
#include "Core/Movie.h"
#include "Core/System.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
// Dear ImGui aborts on a font size that makes no sense.
constexpr s32 SMALLEST_FONT = 1;
constexpr s32 LARGEST_FONT = 256;
constexpr u64 SMALLEST_FONT_FILE = 128;

void DrawLine(const std::string& text)
{
  ImGui::TextUnformatted(text.c_str());
}

// Without a font file, Dear ImGui's own stays.
void LoadFont()
{
  std::string path = File::GetUserPath(UserPathIndex::LoadDir) + "OSD_Font.ttf";
  // A font in the user's folder goes before the bundled one. If it exists but does not load, the
  // bundled one is not tried.
  if (!File::Exists(path))
    path = File::GetSysDirectory() + "Resources/OSD_Font.ttf";
  if (!File::Exists(path))
    return;

  // Left to itself, Dear ImGui aborts on a file that is no font.
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigErrorRecoveryEnableAssert = false;
  // The size is checked first, so a file of less than 128 bytes never reaches the font loader.
  if (File::GetSize(path) < SMALLEST_FONT_FILE || !io.Fonts->AddFontFromFileTTF(path.c_str()))
    LOG_ERROR(Video, "Failed to load the font {}", path);
  io.ConfigErrorRecoveryEnableAssert = true;
}

void DrawMovieCounters(const Movie::MovieManager& movie)
{
  // During playback the counters appear whatever ShowFrameCount says, and with their totals.
  if (movie.IsPlayingInput())
  {
    DrawLine(fmt::format("Frame: {} / {}", movie.GetCurrentFrame(), movie.GetTotalFrames()));
    DrawLine(
        fmt::format("Input: {} / {}", movie.GetCurrentInputCount(), movie.GetTotalInputCount()));
  }
  else if (GetSetting(Config::General::ShowFrameCount))
  {
    DrawLine(fmt::format("Frame: {}", movie.GetCurrentFrame()));
    if (movie.IsRecordingInput())
      DrawLine(fmt::format("Input: {}", movie.GetCurrentInputCount()));
  }

  if (GetSetting(Config::General::ShowLag))
    DrawLine(fmt::format("Lag: {}\n", movie.GetCurrentLagCount()));
}

void DrawMovieWindow(float scale)
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float unit = ImGui::GetFontSize() * scale;
  // The pivot of (1, 0) makes this the top right corner: with a display 1920 wide and a unit of
  // 20, the right edge starts at 1900. After the first use the window stays where the user drags
  // it.
  ImGui::SetNextWindowPos({display.x - unit, 80 * scale}, ImGuiCond_FirstUseEver, {1.0f, 0.0f});
  ImGui::SetNextWindowSizeConstraints({5 * unit, 2.1f * unit}, display);
  if (ImGui::Begin("Movie", nullptr, ImGuiWindowFlags_NoFocusOnAppearing))
  {
    const Movie::MovieManager& movie = Core::System::GetInstance().GetMovie();
    DrawMovieCounters(movie);
    if (GetSetting(Config::Movie::ShowInputDisplay))
      DrawLine(movie.GetInputDisplay());
    if (GetSetting(Config::Movie::ShowRTC))
      DrawLine(movie.GetRTCDisplay());
    if (GetSetting(Config::Movie::ShowRerecord))
      DrawLine(movie.GetRerecords());
  }
  ImGui::End();
}
}  // namespace

OnScreenUI::~OnScreenUI()
{
  std::lock_guard lock(m_imgui_mutex);
  // An open frame is ended before its context goes. After a failed Initialize there may be a
  // context without a frame, or neither.
  if (m_is_frame_open)
    ImGui::EndFrame();
  if (m_context)
    ImGui::DestroyContext(m_context);
}

bool OnScreenUI::Initialize(u32 width, u32 height, float scale)
{
  std::lock_guard lock(m_imgui_mutex);
  if (!CreateContext())
    return false;

  ImGuiIO& io = ImGui::GetIO();
  // Null keeps Dear ImGui from reading or writing a settings file.
  io.IniFilename = nullptr;
  // The first flag allows lists with more vertices than 16-bit indices can reach, as the renderer
  // adds VtxOffset. The second makes Dear ImGui hand over its textures as requests, which
  // FinalizeFrame passes on.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_RendererHasTextures;
  SetScale(scale);
  LoadFont();
  if (!m_renderer.CreateVertexFormat() || !RecompileImGuiPipeline())
    return false;

  // Otherwise the first time step would be counted from a last time of 0.
  m_imgui_last_frame_time = Common::Timer::NowUs();
  BeginImGuiFrameUnlocked(width, height);
  return true;
}

bool OnScreenUI::CreateContext()
{
  // Compares the version and struct sizes that this code was compiled with to those of the
  // library.
  if (!IMGUI_CHECKVERSION())
  {
    ALERT_WARNING("ImGui version check failed");
    return false;
  }

  m_context = ImGui::CreateContext();
  if (!m_context)
  {
    ALERT_WARNING("Creating ImGui context failed");
    return false;
  }
  // CreateContext makes the new context current only if there was none before.
  ImGui::SetCurrentContext(m_context);
  return true;
}

void OnScreenUI::SetScale(float scale)
{
  m_backbuffer_scale = scale > 0.0f ? scale : 1.0f;
  ImGui::GetIO().DisplayFramebufferScale = {m_backbuffer_scale, m_backbuffer_scale};

  // Scaling compounds, so it starts from the defaults each time.
  ImGuiStyle& style = ImGui::GetStyle();
  // This also resets FontSizeBase, which FinalizeFrame sets again.
  style = {};
  style.FontScaleMain = m_backbuffer_scale;
  style.WindowRounding = 7.0f;
  // Comes after the rounding, so that 7 becomes 14 at a scale of 2. It leaves fonts alone, which
  // is why FontScaleMain is set separately.
  style.ScaleAllSizes(m_backbuffer_scale);
}

bool OnScreenUI::RecompileImGuiPipeline()
{
  return m_renderer.CreatePipeline(g_presenter->GetBackbufferFormat());
}

void OnScreenUI::BeginImGuiFrame(u32 width, u32 height)
{
  std::lock_guard lock(m_imgui_mutex);
  BeginImGuiFrameUnlocked(width, height);
}

void OnScreenUI::BeginImGuiFrameUnlocked(u32 width, u32 height)
{
  // Dear ImGui insists that some time has passed.
  const u64 now = Common::Timer::NowUs();
  // For 16667 us since the last frame, DeltaTime becomes 0.016667 s. Two calls within the same
  // microsecond give 1 us instead of 0.
  const u64 elapsed_us = std::max<u64>(now - std::exchange(m_imgui_last_frame_time, now), 1);

  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {float(width), float(height)};
  io.DeltaTime = float(double(elapsed_us) / 1'000'000);
  ImGui::NewFrame();
  m_is_frame_open = true;
}

void OnScreenUI::FinalizeFrame()
{
  std::lock_guard lock(m_imgui_mutex);
  Core::System::GetInstance().GetPerformanceMetrics().DrawImGuiStats(m_backbuffer_scale);
  DrawDebugText();
  OSD::DrawMessages();
  // Render ends the frame itself. Clearing the flag keeps the destructor from ending it a second
  // time.
  ImGui::Render();
  m_is_frame_open = false;

  // Set between two frames, so it counts from the next one. A setting of 0 gives 1, and one of
  // 1000 gives 256.
  ImGui::GetStyle().FontSizeBase =
      float(std::clamp(GetSetting(Config::Settings::OSDFontSize), SMALLEST_FONT, LARGEST_FONT));

  // Laying out text can add glyphs to the font atlas, so the textures are brought up to date after
  // the layout and before DrawImGui uses them.
  for (ImTextureData* texture : *ImGui::GetDrawData()->Textures)
    m_renderer.UpdateImguiTexture(texture);
}

void OnScreenUI::DrawDebugText() const
{
  if (GetSetting(Config::Movie::ShowMovieWindow))
    DrawMovieWindow(m_backbuffer_scale);
  if (g_active_video_config.OverlayStats)
    g_video_stats.DrawStatisticsWindow();
  if (g_active_video_config.OverlayProjStats)
    g_video_stats.DrawProjectionWindow();
  if (g_active_video_config.OverlayScissorStats)
    g_video_stats.DrawScissorWindow();

  // No window is open at this point, so the text goes to Dear ImGui's default debug window.
  if (const std::string report = WriteTimingProfileReport(); !report.empty())
    DrawLine(report);
}

// The window may have been resized since the frame began. Dear ImGui places everything in pixels
// from the top left, so the frame is drawn to the size that the back buffer has now: the clip
// rectangles are turned to the framebuffer's origin at that size, and the viewport must agree.
void OnScreenUI::DrawImGui()
{
  // Null before the first Render and again after NewFrame, so this call belongs between
  // FinalizeFrame and BeginImGuiFrame.
  const ImDrawData* data = ImGui::GetDrawData();
  const AbstractFramebuffer* backbuffer = g_gfx->GetCurrentFramebuffer();
  if (data && backbuffer)
    m_renderer.Draw(*data, backbuffer->GetWidth(), backbuffer->GetHeight());
}
}  // namespace VideoCommon
