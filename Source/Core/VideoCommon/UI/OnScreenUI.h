// Everything that is drawn over the picture: messages, performance figures and the debugging
// windows. One Dear ImGui frame is always open, and each present ends it and begins the next.

#pragma once

#include <mutex>

#include "Common/CommonTypes.h"
#include "VideoCommon/UI/ImGuiRenderer.h"

struct ImGuiContext;

namespace VideoCommon
{
class OnScreenUI
{
public:
  OnScreenUI() = default;
  ~OnScreenUI();

  bool Initialize(u32 width, u32 height, float scale);
  // The window's DPI factor.
  void SetScale(float scale);
  // For the presenter's back buffer and the active stereo mode.
  bool RecompileImGuiPipeline();

  void BeginImGuiFrame(u32 width, u32 height);
  // Lays out the windows and ends the frame.
  void FinalizeFrame();
  // Draws the ended frame into the bound back buffer.
  void DrawImGui();

private:
  bool CreateContext();
  void BeginImGuiFrameUnlocked(u32 width, u32 height);
  void DrawDebugText() const;

  std::mutex m_imgui_mutex;
  ImGuiContext* m_context = nullptr;
  bool m_is_frame_open = false;
  u64 m_imgui_last_frame_time = 0;
  ImGuiRenderer m_renderer;

  float m_backbuffer_scale = 1.0f;
};
}  // namespace VideoCommon
