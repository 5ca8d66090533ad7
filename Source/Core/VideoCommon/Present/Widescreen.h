// Decides whether the game squeezes a 16:9 picture into its 4:3 frame: by the settings where they
// say so, else by the projections that it draws with.

#pragma once

#include <memory>
#include <optional>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"

class PointerWrap;
struct FlushStatistics;

class WidescreenManager
{
public:
  WidescreenManager();

  bool IsGameWidescreen() const { return m_is_game_widescreen; }

  // Judges by the draws of one frame. Without a clear majority the last answer holds.
  void UpdateWidescreenHeuristic(const FlushStatistics& frame);

  void DoState(PointerWrap& p);

private:
  enum class HeuristicState : u32
  {
    Inactive,
    Searching,
    FoundStandard,
    FoundAnamorphic,
  };

  std::optional<bool> GetWidescreenOverride() const;
  void OnConfigChanged(u32 changes);

  bool m_is_game_widescreen = false;
  bool m_was_orthographically_anamorphic = false;
  HeuristicState m_heuristic_state = HeuristicState::Inactive;

  Common::EventHook m_frame_end_hook;
  Common::EventHook m_config_changed_hook;
};

extern std::unique_ptr<WidescreenManager> g_widescreen;
