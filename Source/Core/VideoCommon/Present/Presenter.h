// Turns the guest's external framebuffer (XFB) into a frame in the window: fetches it, places it,
// draws it through the post-processor with the UI on top, and presents it at the right moment.

#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "Common/Rect.h"
#include "VideoCommon/Gfx/TextureConfig.h"
#include "VideoCommon/Present/FramePacer.h"
#include "VideoCommon/VideoEvents.h"

class AbstractTexture;
class PointerWrap;
struct TCacheEntry;

namespace VideoCommon
{
class OnScreenUI;
class PostProcessing;
struct PictureLayout;
struct PixelSize;

class Presenter
{
public:
  using TimePoint = PresentInfo::TimePoint;

  Presenter();
  virtual ~Presenter();

  bool Initialize();

  // The video interface scans out a field. The stride is in bytes.
  void SwapXFB(u32 xfb_address, u32 width, u32 stride, u32 height, u64 ticks,
               TimePoint presentation_time);
  // Shows an XFB as soon as it has been copied.
  void ImmediateSwap(u32 xfb_address, u32 width, u32 stride, u32 height);
  // When the video interface will scan out next, which is when an immediate swap is due.
  void SetNextSwapEstimate(u64 ticks, TimePoint host_time);
  // Without a record, presents at once and only to keep the window alive.
  void Present(PresentInfo* info = nullptr);

  // For the window's thread: has the back end rebuild its swap chain before the next frame.
  void ResizeSurface();

  // For the back ends.
  void SetBackbuffer(int width, int height);
  bool TestAndClearSurfaceResized() { return m_surface_resized.exchange(false); }
  bool TestAndClearSurfaceChanged() { return m_surface_changed.exchange(false); }
  void* GetNewSurfaceHandle();

  int GetBackbufferWidth() const { return m_backbuffer_width; }
  int GetBackbufferHeight() const { return m_backbuffer_height; }
  float GetBackbufferScale() const { return m_backbuffer_scale; }
  AbstractTextureFormat GetBackbufferFormat() const { return m_backbuffer_format; }
  // Where in the back buffer the picture goes.
  const Common::Rect& GetTargetRectangle() const { return m_target_rectangle; }
  // The EFB scale that suits the window.
  int GetAutoResolutionScale() const;
  u64 GetFrameCount() const { return m_frame_count; }
  // While there is one, a Dear ImGui frame is open between any two presents.
  bool HasOnScreenUI() const { return m_onscreen_ui != nullptr; }

  void DoState(PointerWrap& p);

protected:
  virtual void RenderXFBToScreen(const Common::Rect& target, const AbstractTexture* texture,
                                 const Common::Rect& source);

private:
  struct XFBRequest
  {
    u64 ticks = 0;
    u32 address = 0;
    u32 width = 0;
    u32 stride = 0;
    u32 height = 0;
  };

  void OnConfigChanged(u32 changes);
  PictureLayout GetLayout() const;
  void UpdateDrawRectangle();

  // True if it is the frame that was fetched last.
  bool FetchXFB(const XFBRequest& request);
  void ReleaseXFB();
  PresentInfo DescribePresent(PresentInfo::Reason reason, TimePoint target_time);
  void PresentAndAnnounce(PresentInfo& info);

  void DrawPicture();
  void PresentOnTime(PresentInfo* info);

  PixelSize GetFrameDumpSize() const;
  void ProcessFrameDumping();

  // Serialises presenting against the window's thread.
  std::mutex m_swap_mutex;

  int m_backbuffer_width = 0;
  int m_backbuffer_height = 0;
  float m_backbuffer_scale = 1.0f;
  AbstractTextureFormat m_backbuffer_format = AbstractTextureFormat::Undefined;

  void* m_new_surface_handle = nullptr;
  std::atomic<bool> m_surface_changed = false;
  std::atomic<bool> m_surface_resized = false;

  Common::Rect m_target_rectangle;
  int m_auto_resolution_scale = 1;

  // Locked in the texture cache for as long as it is held.
  std::shared_ptr<TCacheEntry> m_xfb_entry;
  std::optional<u64> m_xfb_id;
  Common::Rect m_xfb_rect = {0, 0, 720, 576};
  XFBRequest m_last_xfb;

  std::unique_ptr<PostProcessing> m_post_processor;
  std::unique_ptr<OnScreenUI> m_onscreen_ui;

  u64 m_frame_count = 0;
  u64 m_present_count = 0;

  FramePacer m_pacer;
  u64 m_next_swap_ticks = 0;
  TimePoint m_next_swap_time = std::chrono::steady_clock::now();
  std::atomic<bool> m_swapped_immediately_this_field = false;

  Common::EventHook m_config_changed_hook;
  Common::EventHook m_end_of_field_hook;
};
}  // namespace VideoCommon

extern std::unique_ptr<VideoCommon::Presenter> g_presenter;
