// The counters that the video code keeps about its own work, and a capture of the scissors that a
// frame used. All of it belongs to the thread that runs GPU commands.

#pragma once

#include <array>
#include <utility>
#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Registers/Scissor.h"

struct Statistics
{
  struct FrameCounters
  {
    s32 num_bp_loads = 0;
    s32 num_cp_loads = 0;
    s32 num_xf_loads = 0;
    s32 num_bp_loads_in_dl = 0;
    s32 num_cp_loads_in_dl = 0;
    s32 num_xf_loads_in_dl = 0;
    s32 num_prims = 0;
    s32 num_dl_prims = 0;
    s32 num_shader_changes = 0;
    s32 num_primitive_joins = 0;
    s32 num_draw_calls = 0;
    s32 num_dlists_called = 0;

    s32 bytes_vertex_streamed = 0;
    s32 bytes_index_streamed = 0;
    s32 bytes_uniform_streamed = 0;

    // The software renderer's.
    s32 num_triangles_clipped = 0;
    s32 num_triangles_in = 0;
    s32 num_triangles_rejected = 0;
    s32 num_triangles_culled = 0;
    s32 num_drawn_objects = 0;
    s32 rasterized_pixels = 0;
    s32 num_triangles_drawn = 0;
    s32 num_vertices_loaded = 0;
    s32 tev_pixels_in = 0;
    s32 tev_pixels_out = 0;

    s32 num_efb_peeks = 0;
    s32 num_efb_pokes = 0;
    s32 num_draw_done = 0;
    s32 num_token = 0;
    s32 num_token_int = 0;
  };

  // Between these two, the frame counters restart with each frame and feed the usage analytics.
  static void Init();
  static void Shutdown();

  void ResetFrame();

  // Called before and after a display list, so that what it holds is counted apart.
  void SwapDisplayListCounters()
  {
    std::swap(frame_counters.num_prims, frame_counters.num_dl_prims);
    std::swap(frame_counters.num_xf_loads, frame_counters.num_xf_loads_in_dl);
    std::swap(frame_counters.num_cp_loads, frame_counters.num_cp_loads_in_dl);
    std::swap(frame_counters.num_bp_loads, frame_counters.num_bp_loads_in_dl);
  }

  // Captures the current scissor and viewport registers.
  void RecordScissorState();

  void DrawStatisticsWindow() const;
  void DrawProjectionWindow() const;
  void DrawScissorWindow();

  s32 num_pixel_shaders_created = 0;
  s32 num_pixel_shaders_alive = 0;
  s32 num_vertex_shaders_created = 0;
  s32 num_vertex_shaders_alive = 0;
  s32 num_textures_created = 0;
  s32 num_textures_uploaded = 0;
  s32 num_textures_alive = 0;
  s32 num_vertex_loaders = 0;

  // The last projections; the raw values are the orthographic one's.
  std::array<float, 6> raw_projection = {};
  std::array<float, 16> perspective_projection = {};
  std::array<float, 16> orthographic_projection = {};
  float average_perspective_viewport_ratio = 0.0f;
  float average_orthographic_viewport_ratio = 0.0f;

  std::vector<BPFunctions::ScissorResult> scissors;
  // The previous frame's last entry stays until this frame has one of its own.
  bool scissors_are_stale = false;
  // Counted from 1; 0 shows all.
  size_t selected_scissor = 0;
  s32 scissor_scale = 10;
  s32 expected_scissor_count = 0;
  bool allow_duplicate_scissors = false;
  bool show_scissors = true;
  bool show_raw_values = true;
  bool show_viewports = false;
  bool show_text = true;

  FrameCounters frame_counters;
};

extern Statistics g_video_stats;
