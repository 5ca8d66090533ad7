/*
 * Chooses the active video back end and carries requests from the CPU thread to the GPU thread.
 * PopulateBackendInfo activates the configured back end, lets it describe itself in g_backend_info
 * and then corrects g_video_config to match. While a game runs, the Video_ methods queue work for
 * the presenter, or synchronise with the GPU and wait for an answer. They use the shared global
 * video objects, so those must exist by then.
 */
#include "VideoCommon/VideoBackendBase.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/Config/BootSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/VideoInterface.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoConfig.h"

VideoBackendBase* g_video_backend = nullptr;

namespace
{
// The refresh rate is a fraction, so 486000000 ticks at 60000 / 1001 Hz give 486000000 * 1001 /
// 60000 = 8108100. Multiplying first keeps the precision, and needs 64 bits. A numerator of 0 is
// taken as 1 to avoid dividing by zero.
s64 GetTicksPerField(Core::System& system)
{
  const auto& video_interface = system.GetVideoInterface();
  return s64{system.GetSystemTimers().GetTicksPerSecond()} *
         video_interface.GetTargetRefreshRateDenominator() /
         std::max(video_interface.GetTargetRefreshRateNumerator(), 1u);
}

// The flags are static, so each message appears at most once in the life of the process, however
// often a game reads the box.
void WarnIfBoundingBoxIsNotEmulated()
{
  static bool s_logged_disabled = false;
  static bool s_alerted_unsupported = false;

  if (!g_video_config.BBoxEnable)
  {
    if (!std::exchange(s_logged_disabled, true))
    {
      LOG_ERROR(Video, "BBox shall be used but it is disabled. Please use a gameini to enable it "
                       "for this game.");
    }
  }
  else if (!g_backend_info.bSupportsBBox && !std::exchange(s_alerted_unsupported, true))
  {
    ALERT_WARNING("This game requires bounding box emulation to run properly but your graphics "
                  "card or its drivers do not support it. As a result you will experience bugs or "
                  "freezes while running this game.");
  }
}
}  // namespace

// Works without an active back end too: the name is then empty, and prefix "ps" with counter 3
// ends in "bad_ps__3.txt".
std::string MakeBadShaderDumpFilename(std::string_view prefix, s32 counter)
{
  return fmt::format("{}bad_{}_{}_{}.txt", File::GetUserPath(UserPathIndex::DumpDir), prefix,
                     g_video_backend ? g_video_backend->GetName() : "", counter);
}

// Needs a list with at least one back end.
std::string VideoBackendBase::GetDefaultBackendName()
{
  return GetBackendList().front()->GetName();
}

void VideoBackendBase::ActivateBackend(std::string_view name)
{
  const auto backends = GetBackendList();
  const auto match = std::ranges::find_if(
      backends, [name](const auto& backend) { return name.empty() || backend->GetName() == name; });
  if (match != backends.end())
    g_video_backend = match->get();
}

void VideoBackendBase::PopulateBackendInfo(const WindowInfo& window)
{
  // The GPU thread may be reading it.
  if (!Core::IsUninitialized())
    return;

  g_video_config.Refresh();
  g_backend_info = {};
  ActivateBackend(GetSetting(Config::Core::GFXBackend));
  g_backend_info.DisplayName = g_video_backend->GetDisplayName();
  g_video_backend->InitBackendInfo(window);
  // Has to come last, because it compares the settings with what InitBackendInfo filled in.
  g_video_config.VerifyValidity();
}

void VideoBackendBase::Video_OutputXFB(u32 xfb_address, u32 width, u32 stride, u32 height,
                                       u64 ticks)
{
  if (!m_initialized || !g_presenter)
    return;

  Core::System& system = Core::System::GetInstance();
  GpuThreadRequests& requests = GpuThreadRequests::GetInstance();
  if (!g_video_config.ImmediateXFBEnable)
  {
    system.GetFifo().SyncGPU();
    const auto time = system.GetCoreTiming().GetTargetHostTime(ticks);
    // Captures by value, since the request can run after this call has returned.
    requests.PushRequest(
        [=] { g_presenter->SwapXFB(xfb_address, width, stride, height, ticks, time); });
  }

  // The estimate is sent in immediate mode too, where the swap above is left out.
  const u64 next_ticks = ticks + GetTicksPerField(system);
  const auto next_time = system.GetCoreTiming().GetTargetHostTime(next_ticks);
  requests.PushRequest([=] { g_presenter->SetNextSwapEstimate(next_ticks, next_time); });
}

u32 VideoBackendBase::Video_GetQueryResult(PerfQueryType type)
{
  if (!g_video_config.PerfQueriesEnable)
    return 0;

  Core::System::GetInstance().GetFifo().SyncGPU();
  // The flush belongs on the GPU thread. Blocking until it is done lets the result be read here
  // straight afterwards.
  if (!g_perf_query->IsFlushed())
    GpuThreadRequests::GetInstance().RunBlocking([] { g_perf_query->FlushResults(); });
  return g_perf_query->GetQueryResult(type);
}

u16 VideoBackendBase::Video_GetBoundingBox(int index)
{
  CorvaneAnalytics::Instance().ReportQuirk(QuirkId::ReadsBoundingBox);
  WarnIfBoundingBoxIsNotEmulated();

  // Commands already in the FIFO may still change the box, so they come before the read.
  Core::System::GetInstance().GetFifo().SyncGPU();
  return GpuThreadRequests::GetInstance().RunBlocking(
      [index] { return g_bounding_box->Get(index); });
}
