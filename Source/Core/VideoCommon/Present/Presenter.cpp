/*
 * Takes the guest's framebuffer from the texture cache to the window and the frame dumper.
 * Scanned-out fields enter by SwapXFB and finished copies by ImmediateSwap; both lock the XFB's
 * cache entry, fill in a PresentInfo and can lead on to Present, which draws, waits and swaps. The
 * entry and its rectangle stay until the next fetch, so a bare Present can draw the same picture
 * again. Headless, Initialize makes neither post-processor nor UI, so code that can run then has
 * to test for them.
 */
#include "VideoCommon/Present/Presenter.h"

#include <algorithm>
#include <utility>

#include "Common/Align.h"
#include "Common/PointerWrap.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/VideoInterface.h"
#include "Core/System.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/PostProcessing/PostProcessing.h"
#include "VideoCommon/Present/FrameDumper.h"
#include "VideoCommon/Present/PictureLayout.h"
#include "VideoCommon/Present/Widescreen.h"
#include "VideoCommon/Textures/TCacheEntry.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/UI/OnScreenUI.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"

std::unique_ptr<VideoCommon::Presenter> g_presenter;

namespace VideoCommon
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr ClearColor OPAQUE_BLACK = {0.0f, 0.0f, 0.0f, 1.0f};

VideoEvents& GetEvents()
{
  return Core::System::GetInstance().GetVideoEvents();
}

// The views point into the entries' own strings and must not outlive them.
std::vector<std::string_view> GetCopyNames(const TCacheEntry& xfb)
{
  std::vector<std::string_view> names;
  for (const TCacheEntry* copy : xfb.references)
    names.push_back(copy->texture_name);
  if (names.empty() && !xfb.texture_name.empty())
    names.push_back(xfb.texture_name);
  return names;
}

// A side of 0, as with a minimised window, becomes 1 before it is rounded up, so the dump is not
// empty: with an alignment of 4, 0 gives 4 and 853 gives 856.
u32 AlignDumpSide(s32 side, u32 alignment)
{
  return Common::AlignUp(std::max(u32(side), 1u), alignment);
}
}  // namespace

// The hooks are the last members of the class and so the first to be destroyed, while the members
// that their callbacks touch still exist.
Presenter::Presenter()
    : m_config_changed_hook(
          GetEvents().config_changed.Register([this](u32 changes) { OnConfigChanged(changes); })),
      m_end_of_field_hook(
          GetEvents().end_of_field.Register([this] { m_swapped_immediately_this_field = false; }))
{
}

Presenter::~Presenter()
{
  g_controller_interface.SetWindowAspectCorrection(1.0f);
  ReleaseXFB();
}

bool Presenter::Initialize()
{
  UpdateDrawRectangle();
  m_swapped_immediately_this_field = false;
  if (g_gfx->IsHeadless())
    return true;

  const SurfaceInfo surface = g_gfx->GetSurfaceInfo();
  m_backbuffer_scale = surface.scale;
  m_backbuffer_format = surface.format;
  SetBackbuffer(int(surface.width), int(surface.height));

  m_post_processor = std::make_unique<PostProcessing>();
  if (!m_post_processor->Initialize(m_backbuffer_format))
    return false;

  m_onscreen_ui = std::make_unique<OnScreenUI>();
  if (!m_onscreen_ui->Initialize(surface.width, surface.height, surface.scale))
    return false;

  // The window shows black, not whatever was there, until the game's first frame.
  g_gfx->BindBackbuffer(OPAQUE_BLACK);
  g_gfx->PresentBackbuffer();
  return true;
}

void Presenter::OnConfigChanged(u32 changes)
{
  // The GPU may still be drawing with the old shader, so it has to finish before that is replaced.
  if (m_post_processor && (changes & ConfigChange::POST_PROCESSING_SHADER))
  {
    g_gfx->WaitForGPUIdle();
    m_post_processor->RecompileShader();
  }

  if (changes & ConfigChange::STEREO_MODE)
  {
    if (m_onscreen_ui)
      m_onscreen_ui->RecompileImGuiPipeline();
    if (m_post_processor)
      m_post_processor->RecompilePipeline();
  }
}

void Presenter::ResizeSurface()
{
  // PresentOnTime holds this mutex through its wait and the swap, so the window's thread can be
  // held up here until the frame is out.
  std::lock_guard lock(m_swap_mutex);
  m_surface_resized = true;
}

void* Presenter::GetNewSurfaceHandle()
{
  return std::exchange(m_new_surface_handle, nullptr);
}

// A call with an unchanged size only refreshes the rectangle. A new size also rebuilds the EFB if
// the resolution is automatic (0) and the scale differs; the first call just records the scale,
// having none to compare with.
void Presenter::SetBackbuffer(int width, int height)
{
  const bool is_first = m_backbuffer_width == 0 && m_backbuffer_height == 0;
  const bool is_resized = width != m_backbuffer_width || height != m_backbuffer_height;
  m_backbuffer_width = width;
  m_backbuffer_height = height;
  UpdateDrawRectangle();
  if (!is_first && !is_resized)
    return;

  const int scale = GetAutoResolutionScale();
  if (!is_first && g_active_video_config.InternalResolution == 0 &&
      scale != m_auto_resolution_scale)
  {
    g_framebuffer_manager->RecreateEFBFramebuffer(g_active_video_config.InternalResolution);
  }
  m_auto_resolution_scale = scale;
}

int Presenter::GetAutoResolutionScale() const
{
  const s32 scale =
      CalculateAutoResolutionScale({s32(m_last_xfb.width), s32(m_last_xfb.height)},
                                   {m_target_rectangle.GetWidth(), m_target_rectangle.GetHeight()});
  // The setting is the upper limit: with a limit of 4, a window that calls for 6 gets 4 and one
  // that calls for 3 gets 3. std::clamp needs a scale of at least 1.
  return std::clamp(GetSetting(Config::Graphics::MaxInternalResolution), 1, scale);
}

// Reads g_framebuffer_manager and g_widescreen unchecked, so both must exist before Initialize,
// whose first step leads here.
PictureLayout Presenter::GetLayout() const
{
  return {
      .config = g_active_video_config,
      .backbuffer = {m_backbuffer_width, m_backbuffer_height},
      .has_xfb = m_xfb_entry != nullptr,
      .xfb_size = {s32(m_last_xfb.width), s32(m_last_xfb.height)},
      .xfb_rect = m_xfb_rect,
      .efb_scale = s32(g_framebuffer_manager->GetEFBScale()),
      .picture_aspect_ratio = Core::System::GetInstance().GetVideoInterface().ComputeAspectRatio(),
      .is_game_widescreen = g_widescreen->IsGameWidescreen(),
  };
}

void Presenter::UpdateDrawRectangle()
{
  const PictureLayout layout = GetLayout();
  const ProjectionScale scale = layout.CalculateWidescreenHackScale();
  g_video_config.WidescreenHackWidthScale = scale.width;
  g_video_config.WidescreenHackHeightScale = scale.height;
  m_target_rectangle = layout.CalculateTargetRectangle();
  g_controller_interface.SetWindowAspectCorrection(layout.CalculateAspectRatioAdjustment());
}

// Frames are compared by cache id, and having no XFB counts as a value too: after some other
// frame, fetches of 7, 7, none, none, 8 return false, true, false, true, false. m_xfb_id starts
// out empty, so blank fields before the first picture are duplicates.
bool Presenter::FetchXFB(const XFBRequest& request)
{
  ReleaseXFB();
  m_last_xfb = request;
  if (request.width != 0 && request.height != 0)
  {
    m_xfb_entry = g_texture_cache->GetXFBTexture(request.address, request.width, request.height,
                                                 request.stride, &m_xfb_rect);
  }

  std::optional<u64> id;
  if (m_xfb_entry)
  {
    ++m_xfb_entry->lock_count;
    id = m_xfb_entry->id;
  }
  else
  {
    m_xfb_rect = {};
  }
  return std::exchange(m_xfb_id, id) == id;
}

// The lock is a plain count that dropping the pointer would not lower. The pointer is null
// afterwards, so a second call changes nothing.
void Presenter::ReleaseXFB()
{
  if (m_xfb_entry)
    --m_xfb_entry->lock_count;
  m_xfb_entry.reset();
}

void Presenter::SwapXFB(u32 xfb_address, u32 width, u32 stride, u32 height, u64 ticks,
                        TimePoint presentation_time)
{
  using enum PresentInfo::Reason;

  const bool is_duplicate = FetchXFB({ticks, xfb_address, width, stride, height});
  PresentInfo info =
      DescribePresent(is_duplicate ? VideoInterfaceDuplicate : VideoInterface, presentation_time);
  if (m_xfb_entry)
    info.xfb_copy_names = GetCopyNames(*m_xfb_entry);

  // Listeners hear of a duplicate even if it is then skipped; after_present is left out in that
  // case.
  GetEvents().before_present.Trigger(info);
  if (!is_duplicate || !g_active_video_config.SkipPresentingDuplicateXFBs)
    PresentAndAnnounce(info);
}

void Presenter::ImmediateSwap(u32 xfb_address, u32 width, u32 stride, u32 height)
{
  // The exchange comes first so that the field is marked even with the cap off. With the cap on,
  // the first swap of a field passes and later ones stop here, before they fetch anything, until
  // the end of the field clears the flag.
  if (m_swapped_immediately_this_field.exchange(true) &&
      GetSetting(Config::Graphics::CapImmediateXFB))
  {
    return;
  }

  // The result is ignored: a swap that gets this far counts as a new frame, even with the same
  // XFB.
  FetchXFB({m_next_swap_ticks, xfb_address, width, stride, height});
  PresentInfo info = DescribePresent(PresentInfo::Reason::Immediate, m_next_swap_time);
  GetEvents().before_present.Trigger(info);
  PresentAndAnnounce(info);
}

void Presenter::SetNextSwapEstimate(u64 ticks, TimePoint host_time)
{
  m_next_swap_ticks = ticks;
  m_next_swap_time = host_time;
}

PresentInfo Presenter::DescribePresent(PresentInfo::Reason reason, TimePoint target_time)
{
  // The first new frame raises the count to 1 and is reported as frame 0; a duplicate after it
  // leaves the count at 1 and is reported as 0 again.
  if (reason != PresentInfo::Reason::VideoInterfaceDuplicate)
    ++m_frame_count;

  // Fields before the first frame count as duplicates of frame 0.
  return {.frame_count = std::max<u64>(m_frame_count, 1) - 1,
          .present_count = m_present_count++,
          .reason = reason,
          .emulated_ticks = m_last_xfb.ticks,
          .target_present_time = target_time};
}

// Present goes first: in a window it fills in the actual time that after_present reports, and
// brings up to date the target rectangle from which the dump may take its size.
void Presenter::PresentAndAnnounce(PresentInfo& info)
{
  Present(&info);
  ProcessFrameDumping();
  GetEvents().after_present.Trigger(info);
}

void Presenter::Present(PresentInfo* info)
{
  ++m_present_count;
  if (g_gfx->IsHeadless() || (!m_onscreen_ui && !m_xfb_entry))
    return;

  if (!g_gfx->SupportsUtilityDrawing())
  {
    if (m_xfb_entry)
      g_gfx->ShowImage(m_xfb_entry->texture.get(), GetLayout().GetCroppedXFBRectangle());
    return;
  }

  g_vertex_manager->Flush();
  UpdateDrawRectangle();
  g_gfx->BeginUtilityDrawing();

  // Without a back buffer nothing is drawn, but the UI's frame is still closed and the next one
  // opened below, since Dear ImGui needs the two in pairs.
  const bool is_bound = g_gfx->BindBackbuffer(OPAQUE_BLACK);
  if (is_bound && m_xfb_entry)
    DrawPicture();
  if (m_onscreen_ui)
  {
    m_onscreen_ui->FinalizeFrame();
    if (is_bound)
      m_onscreen_ui->DrawImGui();
  }

  PresentOnTime(info);

  if (m_onscreen_ui)
    m_onscreen_ui->BeginImGuiFrame(m_backbuffer_width, m_backbuffer_height);
  g_gfx->EndUtilityDrawing();
}

void Presenter::DrawPicture()
{
  // The target may reach beyond the window. If it spans -200 to 1400 in a window 1200 wide, an
  // eighth is lost on each side, so a source of 0 to 640 shrinks to 80 to 560.
  const auto [source, target] =
      ClipToBackbuffer({GetLayout().GetCroppedXFBRectangle(), m_target_rectangle},
                       {m_backbuffer_width, m_backbuffer_height});
  if (!source.IsEmpty() && !target.IsEmpty())
    RenderXFBToScreen(target, m_xfb_entry->texture.get(), source);
}

void Presenter::RenderXFBToScreen(const Common::Rect& target, const AbstractTexture* texture,
                                  const Common::Rect& source)
{
  const auto blit = [&](const Common::Rect& rect, int layer) {
    m_post_processor->BlitFromTexture(rect, source, texture, layer);
  };

  const StereoMode mode = g_active_video_config.StereoMode;
  if (mode == StereoMode::QuadBuffer && g_backend_info.bUsesExplicitQuadBuffering)
  {
    g_gfx->SelectLeftBuffer();
    blit(target, 0);
    g_gfx->SelectRightBuffer();
    blit(target, 1);
    // Otherwise the UI, which is drawn next, would still go to the right eye's buffer.
    g_gfx->SelectMainBuffer();
  }
  else if (mode == StereoMode::SideBySide || mode == StereoMode::TopAndBottom)
  {
    const auto split = mode == StereoMode::SideBySide ? SplitSideBySide : SplitTopAndBottom;
    const auto [left_eye, right_eye] = split(target, {m_backbuffer_width, m_backbuffer_height});
    blit(left_eye, 0);
    blit(right_eye, 1);
  }
  else
  {
    blit(target, PostProcessing::ALL_LAYERS);
  }
}

void Presenter::PresentOnTime(PresentInfo* info)
{
  std::lock_guard lock(m_swap_mutex);
  if (info)
  {
    Core::System& system = Core::System::GetInstance();
    // A core that is not running has no deadline to keep, so its frame goes out at once.
    if (Core::IsRunning(system))
    {
      const FramePacer::Options pacing = {
          .smooth_early_presentation = GetSetting(Config::Core::SmoothEarlyPresentation),
          .rush = g_active_video_config.ImmediateXFBEnable ||
                  GetSetting(Config::Core::RushFramePresentation),
      };
      system.GetCoreTiming().WaitUntilHostTime(
          m_pacer.GetWakeUpTime(info->target_present_time, Clock::now(), pacing));
    }
    info->actual_present_time = Clock::now();
    info->time_accuracy = PresentInfo::TimeAccuracy::HandedToDevice;
  }
  g_gfx->PresentBackbuffer();
}

PixelSize Presenter::GetFrameDumpSize() const
{
  const auto type = GetSetting(Config::Graphics::FrameDumpsResolutionType);
  if (type == FrameDumpResolutionType::Raw)
    return {m_xfb_rect.GetWidth(), m_xfb_rect.GetHeight()};
  // Headless there is no window whose picture could be measured, so the corrected size stands in.
  if (type == FrameDumpResolutionType::AspectCorrected || g_gfx->IsHeadless())
    return GetLayout().CalculateAspectCorrectedSize();
  return {m_target_rectangle.GetWidth(), m_target_rectangle.GetHeight()};
}

void Presenter::ProcessFrameDumping()
{
  if (!m_xfb_entry || !g_frame_dumper->IsFrameDumping())
    return;

  const auto [width, height] = GetFrameDumpSize();
  const u32 alignment = g_frame_dumper->GetDumpSizeAlignment();
  g_frame_dumper->CaptureFrame(
      m_xfb_entry->texture.get(), m_xfb_rect,
      Common::Rect::FromSize(AlignDumpSide(width, alignment), AlignDumpSide(height, alignment)));
}

void Presenter::DoState(PointerWrap& p)
{
  // The same calls save and load, so their order and types are the layout of the saved state.
  p.Do(m_frame_count, m_last_xfb.ticks);
  p.Do(m_last_xfb.address, m_last_xfb.width, m_last_xfb.stride, m_last_xfb.height);
  // A stride of 0 is the initial value: no frame had been requested yet.
  if (!p.IsReading() || m_last_xfb.stride == 0)
    return;

  // The restored frame is shown at once, even if the emulation stays paused.
  Core::System& system = Core::System::GetInstance();
  system.GetVideoEvents().after_frame.Trigger(system);
  // ImmediateSwap takes its ticks and target time from this estimate, and the old one belongs to
  // the time before the load. Clearing the flag next keeps the cap from dropping the swap.
  SetNextSwapEstimate(m_last_xfb.ticks, Clock::now());
  m_swapped_immediately_this_field = false;
  ImmediateSwap(m_last_xfb.address, m_last_xfb.width, m_last_xfb.stride, m_last_xfb.height);
}
}  // namespace VideoCommon
