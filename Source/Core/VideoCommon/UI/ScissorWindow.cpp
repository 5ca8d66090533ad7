// The window that draws a frame's scissors and viewports to scale, among the repetitions of the EFB
// in screen space, and lists their numbers.

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include <imgui.h>

#include "Common/Rect.h"
#include "VideoCommon/Registers/RenderEnums.h"
#include "VideoCommon/Statistics.h"

namespace
{
using BPFunctions::ScissorRect;
using BPFunctions::ScissorResult;

// Screen coordinates repeat with this period; the canvas shows three of them.
constexpr int PERIOD = 1024;
// The canvas runs from -1024 to 2048, 3072 units each way, with the unshifted period in the
// middle.
constexpr int DRAW_START = -PERIOD;
constexpr int DRAW_END = 2 * PERIOD;

constexpr ImU32 GREY = IM_COL32(128, 128, 128, 255);
constexpr u8 FAINT = 0x40;
constexpr u8 STRONG = 0x80;

// The table's colours have an alpha of zero so that the caller's alpha can be ORed in. They repeat
// after six entries: index 7 gets the yellow of index 1.
ImU32 GetEntryColor(size_t index, u8 alpha = 0xFF)
{
  constexpr std::array<ImU32, 6> COLORS = {
      IM_COL32(255, 0, 0, 0),   IM_COL32(255, 255, 0, 0), IM_COL32(0, 255, 0, 0),
      IM_COL32(0, 255, 255, 0), IM_COL32(0, 0, 255, 0),   IM_COL32(255, 0, 255, 0),
  };
  // The alpha is widened to unsigned first, since 0x80 shifted up by 24 bits does not fit a signed
  // int.
  return COLORS[index % COLORS.size()] | ImU32{alpha} << IM_COL32_A_SHIFT;
}

// The guest may put anything into a viewport.
int Truncate(float coordinate)
{
  // NaN needs its own test because std::clamp passes it through, and converting NaN or a value out
  // of range to int is undefined. An input of 3e9 becomes 1000000.
  return std::isnan(coordinate) ? 0 : int(std::clamp(coordinate, -1e6f, 1e6f));
}

// The offset register's fields with the top bit that the hardware ignores.
u32 RawOffsetX(ScissorOffset offset)
{
  return offset.Bits<0, 10>();
}

u32 RawOffsetY(ScissorOffset offset)
{
  return offset.Bits<10, 10>();
}

// Must be created and used between Begin and End of one window, as it keeps that window's draw
// list. The origin is fixed on construction, so widgets laid out later do not move the drawing.
class Canvas
{
public:
  // Takes its place in the window.
  explicit Canvas(int scale)
      : m_list(*ImGui::GetWindowDrawList()), m_origin(ImGui::GetCursorScreenPos()), m_scale(scale)
  {
    // Integer division, so the scale must not be zero: 3072 units at a scale of 10 give 307
    // pixels.
    const float size = float((DRAW_END - DRAW_START) / scale);
    // Drawing through the list takes no room in the layout. Without this item the tables would
    // land on top of the canvas and the window would not grow to fit it.
    ImGui::Dummy({size, size});
    for (int line = DRAW_START; line <= DRAW_END; line += PERIOD)
    {
      m_list.AddLine(At(line, DRAW_START), At(line, DRAW_END), GREY);
      m_list.AddLine(At(DRAW_START, line), At(DRAW_END, line), GREY);
    }
  }

  // The index must be that of an existing entry; the callers check it. It also picks the colour,
  // which matches the number in the table's rows.
  void DrawEntry(const Statistics& stats, size_t index)
  {
    const ScissorResult& entry = stats.scissors[index];
    const ImU32 color = GetEntryColor(index);
    DrawEFBRepetitions(entry.offset, color);

    if (stats.show_scissors)
    {
      // The bottom right corner is the last pixel inside, while a Rect ends one past it: corners 0
      // and 639 make a width of 640.
      DrawOutlineOrMarkers({entry.top_left.X(), entry.top_left.Y(), entry.bottom_right.X() + 1,
                            entry.bottom_right.Y() + 1},
                           color);
    }
    if (stats.show_viewports)
    {
      DrawOutlineOrMarkers({Truncate(entry.viewport_left), Truncate(entry.viewport_top),
                            Truncate(entry.viewport_right), Truncate(entry.viewport_bottom)},
                           color);
    }

    for (const ScissorRect& candidate : entry.candidates)
    {
      // The candidate's rectangle is in EFB coordinates and its offsets bring it into screen
      // space. DrawAffectedCell uses the same rectangle unmoved.
      const Common::Rect rect = candidate.rect.Moved(candidate.x_offset, candidate.y_offset);
      // Compares addresses to find the last candidate, so the loop has to iterate by reference; a
      // copy would never match.
      const bool is_used = &candidate == &entry.candidates.back();
      m_list.AddRectFilled(At(rect.left, rect.top), At(rect.right, rect.bottom),
                           GetEntryColor(index, is_used ? FAINT : STRONG));
    }
  }

private:
  static Common::Rect Clamp(const Common::Rect& rect)
  {
    return rect.ClampedTo({DRAW_START, DRAW_START, DRAW_END, DRAW_END});
  }

  // The nudge is in pixels of the window.
  ImVec2 At(int x, int y, int nudge_x = 0, int nudge_y = 0) const
  {
    // At a scale of 4, x = 0 lies (0 + 1024) / 4 = 256 pixels from the left edge. The nudge is
    // added after the division, which keeps markers the same size at every scale.
    return {m_origin.x + float((x - DRAW_START) / m_scale + nudge_x),
            m_origin.y + float((y - DRAW_START) / m_scale + nudge_y)};
  }

  // False if the rectangle is empty or inside out.
  bool DrawOutline(const Common::Rect& rect, ImU32 color)
  {
    const auto [left, top, right, bottom] = Clamp(rect);
    if (left >= right || top >= bottom)
      return false;
    m_list.AddRect(At(left, top), At(right, bottom), color);
    return true;
  }

  // An empty or inverted rectangle still shows where its corners are. The first corner's arms
  // point right and down, the second's left and up, so the two can be told apart.
  void DrawOutlineOrMarkers(const Common::Rect& rect, ImU32 color)
  {
    constexpr int MARKER_LENGTH = 8;
    if (DrawOutline(rect, color))
      return;

    const auto [left, top, right, bottom] = Clamp(rect);
    m_list.AddLine(At(left, top), At(left, top, MARKER_LENGTH, 0), color);
    m_list.AddLine(At(left, top), At(left, top, 0, MARKER_LENGTH), color);
    m_list.AddLine(At(right, bottom), At(right, bottom, -MARKER_LENGTH, 0), color);
    m_list.AddLine(At(right, bottom), At(right, bottom, 0, -MARKER_LENGTH), color);
  }

  void DrawEFBRepetitions(ScissorOffset offset, ImU32 color)
  {
    // Starting two periods back covers the canvas's left and top edges too. With an offset of 100
    // the steps are -1948, -924, 100 and 1124; DrawOutline drops a repetition that misses the
    // canvas.
    for (int y = offset.Y() - 2 * PERIOD; y < DRAW_END; y += PERIOD)
    {
      for (int x = offset.X() - 2 * PERIOD; x < DRAW_END; x += PERIOD)
        DrawOutline(Common::Rect::FromSize(EFB_WIDTH, EFB_HEIGHT).Moved(x, y), color);
    }

    // The register counts in steps of two pixels. Ten bits give at most 1023 * 2 = 2046, which is
    // still on the canvas, so the cross needs no clamping.
    const int x = int(RawOffsetX(offset)) * 2;
    const int y = int(RawOffsetY(offset)) * 2;
    m_list.AddLine(At(x, y, -4, -4), At(x, y, 5, 5), color);
    m_list.AddLine(At(x, y, -4, 4), At(x, y, 5, -5), color);
  }

  ImDrawList& m_list;
  const ImVec2 m_origin;
  // Screen units per pixel, so a larger value makes a smaller picture.
  const int m_scale;
};

// On false the caller must leave without calling EndTable, which ImGui allows only after a
// successful BeginTable.
bool BeginTable(const char* name, std::initializer_list<const char*> columns)
{
  if (!ImGui::BeginTable(name, int(columns.size())))
    return false;
  for (const char* column : columns)
    ImGui::TableSetupColumn(column);
  ImGui::TableHeadersRow();
  return true;
}

void BeginRow(size_t index, bool raw = false)
{
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::PushStyleColor(ImGuiCol_Text, GetEntryColor(index));
  if (raw)
    ImGui::TextUnformatted("Raw");
  else
    ImGui::Text("%d", int(index + 1));
  // Popped before the other cells are drawn, so that only the row's label has the entry's colour.
  ImGui::PopStyleColor();
}

// Puts each value in a cell of its own, from left to right. They share one format, so every value
// passed in a call must suit it.
template <typename... Values>
void DrawCells(const char* format, Values... values)
{
  ((ImGui::TableNextColumn(), ImGui::Text(format, values)), ...);
}

// A thumbnail of the EFB with the parts that the scissor lets through.
void DrawAffectedCell(const ScissorResult& entry, size_t index, float height)
{
  ImGui::TableNextColumn();
  const float scale = height / EFB_HEIGHT;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const auto at = [&](int x, int y) {
    return ImVec2(origin.x + float(x) * scale, origin.y + float(y) * scale);
  };

  // Reserves the width alone. With raw values shown, the thumbnail is taller than this row and
  // reaches into the raw row below, where DrawRawScissorCells leaves the last column blank.
  ImGui::Dummy({EFB_WIDTH * scale, 1});
  ImDrawList& list = *ImGui::GetWindowDrawList();
  for (const ScissorRect& candidate : entry.candidates)
  {
    const bool is_used = &candidate == &entry.candidates.back();
    list.AddRectFilled(at(candidate.rect.left, candidate.rect.top),
                       at(candidate.rect.right, candidate.rect.bottom),
                       GetEntryColor(index, is_used ? STRONG : FAINT));
  }
  list.AddRect(origin, at(EFB_WIDTH, EFB_HEIGHT), GREY);
  ImGui::SameLine();
  ImGui::Text("%d", int(entry.candidates.size()));
}

// The coordinates are counted from the viewport's top left corner.
void DrawScissorCells(const Statistics& stats, size_t index)
{
  const ScissorResult& entry = stats.scissors[index];
  // Subtracts as float and truncates last, so odd viewport values go through the same guard. A
  // corner at 400 with the viewport's left at 342 shows as 58.
  const auto x = [&](int value) { return Truncate(float(value) - entry.viewport_left); };
  const auto y = [&](int value) { return Truncate(float(value) - entry.viewport_top); };
  DrawCells("%d", x(entry.top_left.X()), y(entry.top_left.Y()), x(entry.bottom_right.X()),
            y(entry.bottom_right.Y()), x(entry.offset.X()), y(entry.offset.Y()));

  const float raw_row_height = stats.show_raw_values ? ImGui::GetTextLineHeightWithSpacing() : 0;
  DrawAffectedCell(entry, index, ImGui::GetFontSize() + raw_row_height);
}

void DrawRawScissorCells(const ScissorResult& entry)
{
  // In a corner X is the upper field and Y the lower one; in the offset it is the other way round.
  for (const ScissorCorner corner : {entry.top_left, entry.bottom_right})
    DrawCells("%d", corner.Bits<12, 12>(), corner.Bits<0, 12>());
  DrawCells("%d", RawOffsetX(entry.offset), RawOffsetY(entry.offset));
}

// Rows beyond the last entry stay blank, which keeps the window from changing its size.
void DrawScissorTable(const Statistics& stats, size_t first, size_t end)
{
  if (!BeginTable("Scissors", {"#", "x0", "y0", "x1", "y1", "xOff", "yOff", "Affected"}))
    return;

  for (size_t index = first; index < end; ++index)
  {
    const bool exists = index < stats.scissors.size();
    BeginRow(index);
    if (exists)
      DrawScissorCells(stats, index);

    // The raw row is added for a missing entry as well, so the table's height depends on the
    // number of rows and not on what they hold.
    if (!stats.show_raw_values)
      continue;
    BeginRow(index, true);
    if (exists)
      DrawRawScissorCells(stats.scissors[index]);
  }
  ImGui::EndTable();
}

void DrawViewportTable(const Statistics& stats, size_t first, size_t end)
{
  if (!BeginTable("Viewports", {"#", "vx0", "vy0", "vx1", "vy1"}))
    return;

  for (size_t index = first; index < end; ++index)
  {
    BeginRow(index);
    if (index >= stats.scissors.size())
      continue;
    const ScissorResult& entry = stats.scissors[index];
    DrawCells("%.1f", entry.viewport_left, entry.viewport_top, entry.viewport_right,
              entry.viewport_bottom);
  }
  ImGui::EndTable();
}

// Writes straight into the statistics object. As it runs before the canvas is made, a change shows
// in the same frame.
void DrawOptions(Statistics& stats)
{
  // A closed node pushes nothing, so TreePop must be skipped on this path.
  if (!ImGui::TreeNode("Options"))
    return;

  ImGui::Checkbox("Allow Duplicates", &stats.allow_duplicate_scissors);
  ImGui::Checkbox("Show Scissors", &stats.show_scissors);
  ImGui::BeginDisabled(!stats.show_scissors);
  ImGui::Checkbox("Show Raw Values", &stats.show_raw_values);
  ImGui::EndDisabled();
  ImGui::Checkbox("Show Viewports", &stats.show_viewports);
  ImGui::Checkbox("Show Text", &stats.show_text);
  // The clamp flag holds typed numbers to the range as well as dragged ones, which matters because
  // Canvas divides by the scale.
  ImGui::DragInt("Scale", &stats.scissor_scale, 0.2f, 1, 16, "%d", ImGuiSliderFlags_AlwaysClamp);
  ImGui::DragInt("Expected Scissor Count", &stats.expected_scissor_count, 0.2f, 0, 16, "%d",
                 ImGuiSliderFlags_AlwaysClamp);
  ImGui::TreePop();
}

bool DrawArrow(const char* id, ImGuiDir direction, bool enabled)
{
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::ArrowButton(id, direction);
  ImGui::EndDisabled();
  ImGui::SameLine();
  return pressed;
}

// Zero selects all entries and n selects entry n - 1. The selection can exceed the count when a
// later frame has fewer scissors; the left arrow then still works.
void DrawSelector(size_t& selected, size_t count)
{
  // A disabled button never reports a press, so this condition is what keeps the unsigned
  // selection from wrapping below zero.
  if (DrawArrow("##left", ImGuiDir_Left, selected > 0))
    --selected;
  if (DrawArrow("##right", ImGuiDir_Right, selected < count))
    ++selected;

  if (selected == 0)
  {
    ImGui::Text("Displaying all %d rectangle(s)", int(count));
    return;
  }
  ImGui::Text("Displaying rectangle %d / %d%s", int(selected), int(count),
              selected > count ? " (OoB)" : "");
}

void DrawAllEntries(const Statistics& stats, Canvas& canvas)
{
  for (size_t index = 0; index < stats.scissors.size(); ++index)
    canvas.DrawEntry(stats, index);

  // With two entries and an expected count of four, the tables get four rows, the last two blank.
  const size_t rows = std::max(stats.scissors.size(), size_t(stats.expected_scissor_count));
  if (stats.show_text && stats.show_scissors)
    DrawScissorTable(stats, 0, rows);
  if (stats.show_text && stats.show_viewports)
    DrawViewportTable(stats, 0, rows);
}

void DrawOneEntry(const Statistics& stats, Canvas& canvas, size_t index)
{
  // Reached when the selection outlives its entry. The grid is already drawn by then and stays
  // empty.
  if (index >= stats.scissors.size())
  {
    if (stats.show_text && stats.show_scissors)
      ImGui::Text("Scissor %d: Does not exist", int(index + 1));
    if (stats.show_text && stats.show_viewports)
      ImGui::Text("Viewport %d: Does not exist", int(index + 1));
    return;
  }

  canvas.DrawEntry(stats, index);
  if (stats.show_text && stats.show_scissors)
  {
    DrawScissorTable(stats, index, index + 1);
    DrawViewportTable(stats, index, index + 1);
  }
}
}  // namespace

void Statistics::DrawScissorWindow()
{
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  ImGui::SetNextWindowPos({10 * scale, 10 * scale}, ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Scissor Rectangles", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
  {
    DrawOptions(*this);
    DrawSelector(selected_scissor, scissors.size());

    // Made after the controls and before the tables, because it takes its place at the current
    // cursor position.
    Canvas canvas(scissor_scale);
    if (selected_scissor == 0)
      DrawAllEntries(*this, canvas);
    else
      DrawOneEntry(*this, canvas, selected_scissor - 1);
  }
  // ImGui wants End after every Begin, even one that returned false for a collapsed window.
  ImGui::End();
}
