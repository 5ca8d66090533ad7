/*
 * Settles m_is_game_widescreen by the first source that has an answer: a forced ratio, the
 * suggested one, the Wii's own setting, and last a heuristic. The settings are read at
 * construction and again when the ratio changes. Except on a Wii, the end of a frame also runs the
 * heuristic, which keeps the last answer if the frame proves nothing and remembers its 2D result
 * for the next one.
 */
#include "VideoCommon/Present/Widescreen.h"

#include <utility>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Config/WiiSettings.h"
#include "Core/System.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

std::unique_ptr<WidescreenManager> g_widescreen;

namespace
{
std::optional<bool> IsWide(AspectMode mode)
{
  if (mode == AspectMode::ForceWide || mode == AspectMode::ForceStandard)
    return mode == AspectMode::ForceWide;
  return std::nullopt;
}

// With the widescreen hack the chosen ratio is the window's, and says nothing about the game.
std::optional<bool> GetForcedAnswer()
{
  if (g_active_video_config.wideScreenHack)
    return std::nullopt;
  return IsWide(g_active_video_config.AspectRatio);
}

// The comparison is strict: with a threshold of 3, 301 against 100 dominates and 300 does not. In
// a frame without draws 0 > 0 fails both ways, so neither side wins.
bool Dominates(u64 count, u64 other_count)
{
  return count > other_count * g_active_video_config.WidescreenHeuristicTransitionThreshold;
}

bool LooksAnamorphic(const ProjectionCounts& counts)
{
  return Dominates(counts.anamorphic_index_count, counts.normal_index_count);
}

bool LooksStandard(const ProjectionCounts& counts)
{
  return Dominates(counts.normal_index_count, counts.anamorphic_index_count);
}
}  // namespace

WidescreenManager::WidescreenManager()
    : m_is_game_widescreen(GetWidescreenOverride().value_or(false))
{
  if (u32(g_active_video_config.SuggestedAspectRatio) > u32(AspectMode::ForceStandard))
    LOG_WARNING(Video,
                "Invalid suggested aspect ratio mode: only Auto, 4:3 and 16:9 are supported");

  Core::System& system = Core::System::GetInstance();
  VideoEvents& events = system.GetVideoEvents();
  m_config_changed_hook =
      events.config_changed.Register([this](u32 changes) { OnConfigChanged(changes); });

  // A Wii title follows the console's own setting.
  if (!system.IsWii())
  {
    m_frame_end_hook = events.after_frame.Register([this](Core::System&) {
      UpdateWidescreenHeuristic(g_vertex_manager->ResetFlushAspectRatioCount());
    });
  }
}

std::optional<bool> WidescreenManager::GetWidescreenOverride() const
{
  if (const std::optional<bool> forced = GetForcedAnswer())
    return forced;
  if (const std::optional<bool> suggested = IsWide(g_active_video_config.SuggestedAspectRatio))
    return suggested;
  if (Core::System::GetInstance().IsWii())
    return GetSetting(Config::SYSCONF::AR);
  return std::nullopt;
}

void WidescreenManager::OnConfigChanged(u32 changes)
{
  if (changes & ConfigChange::ASPECT_RATIO)
  {
    // With nothing imposed, only a heuristic that last found anamorphic drawing gives widescreen;
    // an undecided or inactive one counts as 4:3 here.
    m_is_game_widescreen =
        GetWidescreenOverride().value_or(m_heuristic_state == HeuristicState::FoundAnamorphic);
  }
}

void WidescreenManager::UpdateWidescreenHeuristic(const FlushStatistics& frame)
{
  // Takes the last frame's result and clears it at once, so that the early returns below cannot
  // leave a stale one for a later frame.
  const bool was_anamorphic_in_2d = std::exchange(m_was_orthographically_anamorphic, false);
  m_heuristic_state = HeuristicState::Inactive;
  if (g_active_video_config.SuggestedAspectRatio != AspectMode::Auto)
    return;

  m_is_game_widescreen = GetWidescreenOverride().value_or(m_is_game_widescreen);
  if (GetForcedAnswer())
    return;

  g_video_stats.average_perspective_viewport_ratio = frame.perspective.average_ratio;
  g_video_stats.average_orthographic_viewport_ratio = frame.orthographic.average_ratio;
  m_was_orthographically_anamorphic = LooksAnamorphic(frame.orthographic);

  // Anamorphic is tested first, so finding it in either 3D or 2D outweighs standard drawing in the
  // other.
  if (LooksAnamorphic(frame.perspective) || LooksAnamorphic(frame.orthographic))
  {
    m_heuristic_state = HeuristicState::FoundAnamorphic;
    m_is_game_widescreen = true;
  }
  else if (LooksStandard(frame.perspective) || LooksStandard(frame.orthographic))
  {
    // Many widescreen games leave their 2D drawing at 4:3, so that alone proves little, unless the
    // game has just shown that it does adapt it.
    m_heuristic_state = HeuristicState::FoundStandard;
    // Without standard 3D, 2D that was anamorphic in the last frame and is standard in this one
    // switches to 4:3; if it was standard in both, the answer stays.
    if (LooksStandard(frame.perspective) || was_anamorphic_in_2d)
      m_is_game_widescreen = false;
  }
  else
  {
    m_heuristic_state = HeuristicState::Searching;
  }
}

void WidescreenManager::DoState(PointerWrap& p)
{
  p.Do(m_is_game_widescreen);
  if (p.IsReading())
  {
    // Both describe frames drawn before the load and say nothing of the restored game.
    m_was_orthographically_anamorphic = false;
    m_heuristic_state = HeuristicState::Inactive;
  }
}
