// The windows that show the counters and the last projections.

#include <algorithm>
#include <array>
#include <initializer_list>

#include <imgui.h>

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Statistics.h"

namespace
{
struct Counter
{
  const char* label;
  s32 value;
};

// Expects a layout of two columns. The second NextColumn moves on to the first column of the next
// row, so each call must start and end there.
template <typename... Values>
void DrawRow(const char* label, const char* format, Values... values)
{
  ImGui::TextUnformatted(label);
  ImGui::NextColumn();
  ImGui::Text(format, values...);
  ImGui::NextColumn();
}

// The values are copied into the list when the call is made. Counters that need another format go
// through DrawRow directly.
void DrawRows(std::initializer_list<Counter> counters)
{
  for (const Counter& counter : counters)
    DrawRow(counter.label, "%d", counter.value);
}

// The caller adds these rows only when the backend's API type is None.
void DrawSoftwareRendererRows(const Statistics::FrameCounters& frame)
{
  DrawRows({
      {"Objects", frame.num_drawn_objects},
      {"Vertices Loaded", frame.num_vertices_loaded},
      {"Triangles Input", frame.num_triangles_in},
      {"Triangles Rejected", frame.num_triangles_rejected},
      {"Triangles Culled", frame.num_triangles_culled},
      {"Triangles Clipped", frame.num_triangles_clipped},
      {"Triangles Drawn", frame.num_triangles_drawn},
      {"Rasterized Pix", frame.rasterized_pixels},
      {"TEV Pix In", frame.tev_pixels_in},
      {"TEV Pix Out", frame.tev_pixels_out},
  });
}

void DrawCommonRows(const Statistics& stats)
{
  const Statistics::FrameCounters& frame = stats.frame_counters;
  DrawRows({
      {"Textures created", stats.num_textures_created},
      {"Textures uploaded", stats.num_textures_uploaded},
      {"Textures alive", stats.num_textures_alive},
      {"pshaders created", stats.num_pixel_shaders_created},
      {"pshaders alive", stats.num_pixel_shaders_alive},
      {"vshaders created", stats.num_vertex_shaders_created},
      {"vshaders alive", stats.num_vertex_shaders_alive},
      {"shaders changes", frame.num_shader_changes},
      {"dlists called", frame.num_dlists_called},
      {"Primitive joins", frame.num_primitive_joins},
      {"Draw calls", frame.num_draw_calls},
      {"Primitives", frame.num_prims},
      {"Primitives (DL)", frame.num_dl_prims},
      {"XF loads", frame.num_xf_loads},
      {"XF loads (DL)", frame.num_xf_loads_in_dl},
      {"CP loads", frame.num_cp_loads},
      {"CP loads (DL)", frame.num_cp_loads_in_dl},
      {"BP loads", frame.num_bp_loads},
      {"BP loads (DL)", frame.num_bp_loads_in_dl},
  });
  // Whole kilobytes, rounded down: 1535 bytes show as 1 kB.
  DrawRow("Vertex streamed", "%i kB", frame.bytes_vertex_streamed / 1024);
  DrawRow("Index streamed", "%i kB", frame.bytes_index_streamed / 1024);
  DrawRow("Uniform streamed", "%i kB", frame.bytes_uniform_streamed / 1024);
  DrawRows({
      {"Vertex Loaders", stats.num_vertex_loaders},
      {"EFB peeks:", frame.num_efb_peeks},
      {"EFB pokes:", frame.num_efb_pokes},
      {"Draw dones:", frame.num_draw_done},
  });
  DrawRow("Tokens:", "%d/%d", frame.num_token, frame.num_token_int);
}

// Shows one element of both matrices, the orthographic one in brackets, and adds the raw value if
// one lands there. The element must be a valid index into both arrays.
void DrawProjectionElement(const Statistics& stats, int element)
{
  // Where each of the six raw values lands in an orthographic matrix.
  constexpr std::array RAW_ELEMENTS = {0, 2, 5, 6, 10, 11};

  const float perspective = stats.perspective_projection[element];
  const float orthographic = stats.orthographic_projection[element];
  // The position in the list is the number of the raw value: element 10 is found at 4, so it is
  // Raw 4. Element 3 is not in the list, and the search then gives the list's size, 6.
  const int raw = int(std::ranges::find(RAW_ELEMENTS, element) - RAW_ELEMENTS.begin());
  // Must be tested before raw_projection is indexed, since 6 is no raw value's number.
  if (raw == std::ssize(RAW_ELEMENTS))
  {
    ImGui::Text("Projection %d: %f (%f)", element, perspective, orthographic);
    return;
  }
  ImGui::Text("Projection %d: %f (%f) Raw %d: %f", element, perspective, orthographic, raw,
              stats.raw_projection[raw]);
}
}  // namespace

void Statistics::DrawStatisticsWindow() const
{
  const ImGuiIO& io = ImGui::GetIO();
  const float scale = io.DisplayFramebufferScale.x;
  // Applies only when ImGui has no earlier position for the window, so one the user has moved
  // stays where it is.
  ImGui::SetNextWindowPos({10 * scale, 10 * scale}, ImGuiCond_FirstUseEver);
  // The first pair is the smallest size and the second the largest, which stops the window from
  // outgrowing the display.
  ImGui::SetNextWindowSizeConstraints({275 * scale, 400 * scale}, io.DisplaySize);
  if (ImGui::Begin("Statistics", nullptr, ImGuiWindowFlags_NoNavInputs))
  {
    ImGui::Columns(2, "Statistics", true);
    if (g_backend_info.api_type == APIType::None)
      DrawSoftwareRendererRows(frame_counters);
    DrawCommonRows(*this);
    // Goes back to a single column before End; the two-column layout has to be closed within the
    // window that opened it.
    ImGui::Columns(1);
  }
  ImGui::End();
}

void Statistics::DrawProjectionWindow() const
{
  if (ImGui::Begin("Projection Statistics", nullptr, ImGuiWindowFlags_NoNavInputs))
  {
    ImGui::TextUnformatted("Projection #: X for Raw 6=0 (X for Raw 6!=0)");
    ImGui::NewLine();
    // Runs over the perspective matrix's size and uses the same index for the orthographic one.
    for (int element = 0; element < std::ssize(perspective_projection); ++element)
      DrawProjectionElement(*this, element);
    ImGui::NewLine();
    ImGui::Text("Avg Projection Viewport Ratio Persp(3D): %f", average_perspective_viewport_ratio);
    ImGui::Text("Avg Projection Viewport Ratio Ortho(2D): %f", average_orthographic_viewport_ratio);
  }
  ImGui::End();
}
