/*
 * Draws the intervals of two trackers as stepped lines over a common time axis, using the window's
 * draw list directly. DrawFrameTimeGraph reserves the space and fixes the scales in a Plot,
 * through which the helpers turn milliseconds into screen positions. The axis comes first, then
 * the two series clipped to the plot, and the legend on top.
 */
#include "VideoCommon/UI/FrameTimeGraph.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "VideoCommon/UI/FrameTimeTracker.h"

namespace
{
using Milliseconds = std::chrono::duration<double, std::milli>;

// The vertical axis is marked at the intervals of these rates.
constexpr std::array MARKED_RATES = {360.0, 240.0, 180.0, 120.0, 90.0, 59.94, 40.0, 29.97,
                                     24.0,  20.0,  15.0,  10.0,  5.0,  2.0,   1.0,  0.5};

constexpr ImU32 GRID_COLOR = IM_COL32(255, 255, 255, 64);
constexpr ImU32 VBLANK_COLOR = IM_COL32(80, 160, 255, 255);
constexpr ImU32 FRAME_COLOR = IM_COL32(255, 160, 64, 255);

struct Plot
{
  // Age 0 is at the right edge. With a span of 1000 ms between x = 100 and x = 500, an age of 250
  // ms lies at 400.
  float GetX(double age_ms) const { return max.x - float(age_ms / span_ms) * (max.x - min.x); }
  // Screen coordinates grow downwards, so 0 ms is at max.y.
  float GetY(double value_ms) const { return max.y - float(value_ms / top_ms) * (max.y - min.y); }

  ImDrawList& list;
  ImVec2 min;
  ImVec2 max;
  double span_ms;
  double top_ms;
};

void DrawMark(const Plot& plot, double value_ms, float gap)
{
  const float y = plot.GetY(value_ms);
  plot.list.AddLine({plot.min.x, y}, {plot.max.x, y}, GRID_COLOR);

  const std::string label = fmt::format("{:.1f}", value_ms);
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  plot.list.AddText({plot.min.x - gap - size.x, y - size.y / 2}, ImGui::GetColorU32(ImGuiCol_Text),
                    label.c_str());
}

// Marks that would be written over one another are left out.
void DrawAxis(const Plot& plot, float gap)
{
  DrawMark(plot, 0.0, gap);
  float last_y = plot.max.y;
  for (const double rate : MARKED_RATES)
  {
    const double value_ms = 1000.0 / rate;
    // The rates fall, so the marks climb from the bottom. With 50 ms over 200 pixels and a 13
    // pixel font, 360 Hz lies 11 pixels up and is skipped, 240 Hz is drawn at 17, 180 Hz at 22 is
    // too close to it, and 120 Hz at 33 fits.
    if (value_ms > plot.top_ms || last_y - plot.GetY(value_ms) < ImGui::GetFontSize())
      continue;
    DrawMark(plot, value_ms, gap);
    last_y = plot.GetY(value_ms);
  }
}

void DrawSeries(const Plot& plot, const FrameTimeTracker& tracker, ImU32 color, float thickness)
{
  // Each interval is a level stretch as long as it lasted.
  double age_ms = 0.0;
  const auto& intervals = tracker.GetIntervals();
  for (auto it = intervals.rbegin(); it != intervals.rend(); ++it)
  {
    const double interval_ms = Milliseconds(*it).count();
    // Twice the top is outside the clip rectangle, so a long stall visibly leaves the plot, yet
    // its coordinate stays bounded.
    const float y = plot.GetY(std::min(interval_ms, 2 * plot.top_ms));
    plot.list.PathLineTo({plot.GetX(age_ms), y});
    age_ms += interval_ms;
    // The oldest interval may begin before the window does, so its stretch is cut at the left
    // edge.
    plot.list.PathLineTo({plot.GetX(std::min(age_ms, plot.span_ms)), y});
  }
  // This also empties the path, so the next series starts afresh.
  plot.list.PathStroke(color, ImDrawFlags_None, thickness);
}

void DrawLegend(const Plot& plot, float gap)
{
  const float line = ImGui::GetFontSize();
  plot.list.AddText({plot.min.x + gap, plot.min.y}, VBLANK_COLOR, "V-Blank (ms)");
  plot.list.AddText({plot.min.x + gap, plot.min.y + line}, FRAME_COLOR, "Frame (ms)");
}
}  // namespace

void DrawFrameTimeGraph(const FrameTimeTracker& vblanks, const FrameTimeTracker& frames,
                        double top_ms, float scale)
{
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  // Drawing through the draw list does not advance the layout, so the area is claimed here.
  ImGui::Dummy(size);

  const float gap = 4 * scale;
  // Wide enough for the longest label, "2000.0" at 0.5 Hz.
  const float label_width = ImGui::CalcTextSize("0000.0").x + gap;
  const float half_line = ImGui::GetFontSize() / 2;
  // The half lines leave room for labels centred on the top and bottom marks. The floor under
  // `top_ms` keeps GetY from dividing by 0.
  const Plot plot = {
      .list = *ImGui::GetWindowDrawList(),
      .min = {origin.x + label_width, origin.y + half_line},
      .max = {origin.x + size.x - 2 * gap, origin.y + size.y - half_line},
      .span_ms = Milliseconds(std::max(vblanks.GetWindow(), frames.GetWindow())).count(),
      .top_ms = std::max(top_ms, 1.0),
  };

  DrawAxis(plot, gap);
  plot.list.PushClipRect(plot.min, plot.max, true);
  DrawSeries(plot, vblanks, VBLANK_COLOR, 1.5f * scale);
  DrawSeries(plot, frames, FRAME_COLOR, 1.5f * scale);
  plot.list.PopClipRect();
  DrawLegend(plot, gap);
}
