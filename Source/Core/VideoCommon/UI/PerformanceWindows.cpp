// The performance figures as small windows in the top right corner.

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>

#include "Core/Config/GraphicsSettings.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/UI/FrameTimeGraph.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
double ToMs(PerformanceMetrics::Duration duration)
{
  return std::chrono::duration<double, std::milli>(duration).count();
}

// From red through yellow and green to cyan at full speed.
ImVec4 GetSpeedColor(double speed)
{
  if (!g_active_video_config.ShowSpeedColors)
    return {0.0f, 1.0f, 1.0f, 1.0f};

  const auto channel = [](double value) { return float(std::clamp(value, 0.0, 1.0)); };
  // A speed of 0.4 gives (1, 0.5, 0), 0.8 gives yellow (1, 1, 0), 0.9 gives (0.5, 1, 0) and 1.0
  // gives cyan (0, 1, 1).
  return {channel(1.0 - (speed - 0.8) / 0.2), channel(speed / 0.8), channel((speed - 0.9) / 0.1),
          1.0f};
}

// Places windows from the top right corner: in a column, or in a row under the graph.
class WindowStack
{
public:
  WindowStack(float scale, bool display_changed)
      : m_scale(scale), m_padding(8 * scale), m_display(ImGui::GetIO().DisplaySize),
        m_position(m_display.x - m_padding, m_padding)
  {
    const bool is_movable = GetSetting(Config::Graphics::MovablePerformanceMetrics);
    // Always puts the windows back in each frame, while FirstUseEver leaves them where the user
    // dragged them. When the display size changes, movable windows return to their places as well.
    m_condition = is_movable && !display_changed ? ImGuiCond_FirstUseEver : ImGuiCond_Always;
    if (!is_movable)
      m_flags |= ImGuiWindowFlags_NoMove;

    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14 * scale);
  }

  // Pops the two style variables of the constructor, so the object has to outlive its last window.
  ~WindowStack() { ImGui::PopStyleVar(2); }

  void AddGraph(const auto& draw)
  {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 4 * m_scale});
    // A quarter of the display with a lower limit. At scale 1, a display of 1920 by 1080 gives 480
    // by 270, while a width of 640 gives max(160, 216) = 216.
    ImGui::SetNextWindowSize({std::max(m_display.x / 4, 2 * m_padding + 200 * m_scale),
                              std::max(m_display.y / 4, 2 * m_padding + 144 * m_scale)},
                             m_condition);
    m_position.y += AddWindow("PerformanceGraphs", m_flags, draw).y + m_padding;
    ImGui::PopStyleVar();
    // Text windows added from here on go to the left instead of down, so the graph has to be added
    // before them.
    m_forms_row = true;
  }

  void AddText(const char* name, const auto& draw)
  {
    // At scale 1, a window 100 wide with its right edge at 1912 puts the next right edge in the
    // row at 1912 - 108 = 1804.
    const ImVec2 size = AddWindow(name, m_flags | ImGuiWindowFlags_AlwaysAutoResize, draw);
    if (m_forms_row)
      m_position.x -= size.x + m_padding;
    else
      m_position.y += size.y + m_padding;
  }

private:
  ImVec2 AddWindow(const char* name, ImGuiWindowFlags flags, const auto& draw)
  {
    // The pivot of (1, 0) makes m_position the top right corner of the window, so its width need
    // not be known yet.
    ImGui::SetNextWindowPos(m_position, m_condition, {1.0f, 0.0f});
    ImGui::SetNextWindowBgAlpha(0.7f);
    if (ImGui::Begin(name, nullptr, flags))
    {
      KeepOnScreen();
      draw();
    }
    // Read before End, after which this window is no longer the current one. End is due even when
    // Begin returns false.
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::End();
    return size;
  }

  void KeepOnScreen() const
  {
    const ImVec2 position = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 limit = {m_display.x - m_padding - size.x, m_display.y - m_padding - size.y};
    // std::clamp must not get a lower bound above the upper one, so a window too large for the
    // display is left where it is.
    if (limit.x < m_padding || limit.y < m_padding)
      return;

    // With a display 1920 wide, a padding of 8 and a window 200 wide, the limit is 1712, so a
    // window dragged to 1800 goes back to 1712.
    const ImVec2 confined = {std::clamp(position.x, m_padding, limit.x),
                             std::clamp(position.y, m_padding, limit.y)};
    if (confined.x != position.x || confined.y != position.y)
      ImGui::SetWindowPos(confined, ImGuiCond_Always);
  }

  const float m_scale;
  const float m_padding;
  const ImVec2 m_display;
  // Initialized from m_display and m_padding, so it has to be declared after them.
  ImVec2 m_position;
  bool m_forms_row = false;
  ImGuiCond m_condition;
  ImGuiWindowFlags m_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
};

void DrawIntervals(const FrameTimeTracker& tracker)
{
  ImGui::Text("dt:%6.2lfms", ToMs(tracker.GetAverageInterval()));
  ImGui::Text(" ±:%6.2lfms", ToMs(tracker.GetDeviation()));
}

void DrawResolution()
{
  // Shown as 0x0 while there is no framebuffer manager.
  u32 width = 0;
  u32 height = 0;
  if (g_framebuffer_manager)
  {
    width = g_framebuffer_manager->GetEFBWidth();
    height = g_framebuffer_manager->GetEFBHeight();
  }
  ImGui::Text("Res: %ux%u", width, height);
}
}  // namespace

// Leaves room above both lines, and follows them slowly enough to stay readable.
void PerformanceMetrics::UpdateGraphRange()
{
  // Fields at 16.7 ms with a deviation of 0.5 and frames at 16.7 ms with a deviation of 1 give
  // 16.7 + 1 + 16.7 + 2 = 36.4 ms.
  const double wanted = ToMs(m_vblanks.GetAverageInterval() + 2 * m_vblanks.GetDeviation() +
                             m_frames.GetAverageInterval() + 2 * m_frames.GetDeviation());
  // The step depends on the time passed and not on the number of frames. An interval of 16 ms in a
  // window of 1000 ms gives 1 - exp(-0.064), about 0.06; after a whole window about exp(-4), or 2
  // percent, of the difference is left.
  const double weight =
      1.0 - std::exp(-4.0 * ToMs(m_frames.GetLastInterval()) / ToMs(m_frames.GetWindow()));
  m_graph_max_ms += (wanted - m_graph_max_ms) * weight;
}

void PerformanceMetrics::DrawImGuiStats(float scale)
{
  m_frames.Update();
  m_vblanks.Update();

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Both sizes have to be stored, so the exchanges are separate: joined by ||, the second would be
  // skipped when the width has changed. The stored sizes start at 0, so the first call counts as a
  // change.
  const bool width_changed = std::exchange(m_last_display_width, display.x) != display.x;
  const bool height_changed = std::exchange(m_last_display_height, display.y) != display.y;
  WindowStack stack(scale, width_changed || height_changed);

  const VideoConfig& config = g_active_video_config;
  if (config.ShowGraphs)
  {
    UpdateGraphRange();
    stack.AddGraph([&] { DrawFrameTimeGraph(m_vblanks, m_frames, m_graph_max_ms, scale); });
  }

  // Pushed after the graph, so that only the text windows take the color of the speed.
  ImGui::PushStyleColor(ImGuiCol_Text, GetSpeedColor(GetSpeed()));
  if (config.ShowSpeed)
  {
    stack.AddText("SpeedStats", [&] {
      ImGui::Text("Speed:%4.0lf%%", 100 * GetSpeed());
      ImGui::Text("Max:%6.0lf%%", 100 * GetMaxSpeed());
    });
  }
  if (config.ShowFPS || config.ShowFTimes)
    stack.AddText("FPSStats", [this] { DrawFrameFigures(); });
  if (config.ShowInternalResolution)
    stack.AddText("ResolutionStats", DrawResolution);
  if (config.ShowVPS || config.ShowVTimes)
    stack.AddText("VPSStats", [this] { DrawVBlankFigures(); });
  ImGui::PopStyleColor();
}

void PerformanceMetrics::DrawFrameFigures() const
{
  if (g_active_video_config.ShowFPS)
    ImGui::Text("FPS:%7.2lf", GetFPS());
  if (g_active_video_config.ShowFTimes)
  {
    DrawIntervals(m_frames);
    ImGui::Text("ofs:%5.1lfms", ToMs(m_present_offset));
  }
}

void PerformanceMetrics::DrawVBlankFigures() const
{
  if (g_active_video_config.ShowVPS)
    ImGui::Text("VPS:%7.2lf", GetVPS());
  if (g_active_video_config.ShowVTimes)
    DrawIntervals(m_vblanks);
}
