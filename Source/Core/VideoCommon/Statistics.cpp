/*
 * Restarts the frame counters before each frame, reports a few of them after it, and gathers the
 * different scissor results met in between. Init ties both steps to the frame events through
 * hooks, and Shutdown cuts them. The scissor list is emptied late: ResetFrame trims it to its last
 * entry and marks it stale, and the first RecordScissorState that follows clears it.
 */
#include "VideoCommon/Statistics.h"

#include <algorithm>

#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/System.h"
#include "VideoCommon/UI/PerformanceMetrics.h"
#include "VideoCommon/VideoEvents.h"

Statistics g_video_stats;

namespace
{
using BPFunctions::ScissorResult;

Common::EventHook s_before_frame_hook;
Common::EventHook s_after_frame_hook;

void ReportFrame(Core::System& system)
{
  const Statistics::FrameCounters& frame = g_video_stats.frame_counters;
  CorvaneAnalytics::Instance().ReportPerformanceInfo({system.GetPerformanceMetrics().GetSpeed(),
                                                      u32(frame.num_prims + frame.num_dl_prims),
                                                      u32(frame.num_draw_calls)});
}

bool HaveSameScissor(const ScissorResult& a, const ScissorResult& b)
{
  return a.top_left == b.top_left && a.bottom_right == b.bottom_right && a.offset == b.offset;
}

bool HaveSameViewport(const ScissorResult& a, const ScissorResult& b)
{
  return a.viewport_left == b.viewport_left && a.viewport_right == b.viewport_right &&
         a.viewport_top == b.viewport_top && a.viewport_bottom == b.viewport_bottom;
}
}  // namespace

void Statistics::Init()
{
  VideoEvents& events = Core::System::GetInstance().GetVideoEvents();
  s_before_frame_hook = events.before_frame.Register([] { g_video_stats.ResetFrame(); });
  s_after_frame_hook = events.after_frame.Register(ReportFrame);
}

void Statistics::Shutdown()
{
  s_before_frame_hook.reset();
  s_after_frame_hook.reset();
}

void Statistics::ResetFrame()
{
  frame_counters = {};
  scissors_are_stale = true;
  // An empty list has no last entry to keep, and end() - 1 would be undefined for it.
  if (scissors.size() > 1)
    scissors.erase(scissors.begin(), scissors.end() - 1);
}

void Statistics::RecordScissorState()
{
  if (std::exchange(scissors_are_stale, false))
    scissors.clear();

  ScissorResult result = BPFunctions::ComputeScissorRects();
  // What is not shown counts as equal. With both switched off everything matches, and the list
  // stops at one entry.
  const auto matches = [&](const ScissorResult& other) {
    return (!show_scissors || HaveSameScissor(result, other)) &&
           (!show_viewports || HaveSameViewport(result, other));
  };

  // With duplicates allowed, the last entry alone is compared: A, B, A gives three entries,
  // otherwise two.
  const bool is_known = allow_duplicate_scissors ? !scissors.empty() && matches(scissors.back())
                                                 : std::ranges::any_of(scissors, matches);
  if (!is_known)
    scissors.push_back(std::move(result));
}
