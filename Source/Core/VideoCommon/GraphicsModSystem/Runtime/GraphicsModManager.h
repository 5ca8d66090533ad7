// Files the actions of the running game's graphics mods under the keys that the video core asks
// for: texture names at draws, texture creation and binding, EFB and XFB copies by size and format,
// and projections by type. It has no lock: loads, lookups and the end-of-frame call all run on the
// thread that processes GPU commands.

#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "VideoCommon/GraphicsModSystem/Config/FBInfo.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModAction.h"
#include "VideoCommon/GraphicsModSystem/Runtime/TextureActions.h"

class GraphicsModGroupConfig;
struct DrawStartedTextureTarget;
struct LoadTextureTarget;
struct CreateTextureTarget;
struct EFBTarget;
struct XFBTarget;
struct ProjectionTarget;
using GraphicsTargetConfig =
    std::variant<DrawStartedTextureTarget, LoadTextureTarget, CreateTextureTarget, EFBTarget,
                 XFBTarget, ProjectionTarget>;

class GraphicsModManager
{
public:
  // Plain pointers into the manager's own actions, in mod-weight order and, within a mod, in
  // feature order. Valid until the next Load.
  using ActionList = GraphicsModActionList;

  GraphicsModManager();
  ~GraphicsModManager();
  GraphicsModManager(const GraphicsModManager&) = delete;
  GraphicsModManager& operator=(const GraphicsModManager&) = delete;

  // With mods on, loads the running game's configuration into the active video configuration and
  // from it, and joins the end of every frame. Always succeeds.
  bool Initialize();
  // Replaces everything with what the configuration's enabled mods ask for.
  void Load(const GraphicsModGroupConfig& config);

  const ActionList& GetProjectionActions(u32 projection_type) const;
  const ActionList& GetProjectionTextureActions(u32 projection_type,
                                                std::string_view texture_name) const;
  const ActionList& GetDrawStartedActions(std::string_view texture_name) const;
  const ActionList& GetTextureLoadActions(std::string_view texture_name) const;
  const ActionList& GetTextureCreateActions(std::string_view texture_name) const;
  // Brings a texture's actions up to date with the last load, for the draws and projections of it.
  void LookUpTextureActions(std::string_view texture_name,
                            GraphicsModTextureActions& actions) const;
  const ActionList& GetEFBActions(const FBInfo& key) const;
  const ActionList& GetXFBActions(const FBInfo& key) const;

  void EndOfFrame();

  static bool KeyEquals(const FBInfo& a, const FBInfo& b);
  // Adler-32 of the three fields as little-endian words; only for choosing buckets.
  static u32 KeyHash(const FBInfo& key);

private:
  // Names are hashed at every draw, so with a hash that is quick for their length.
  struct NameHash
  {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  struct FBInfoHash
  {
    size_t operator()(const FBInfo& key) const { return KeyHash(key); }
  };
  struct FBInfoEquals
  {
    bool operator()(const FBInfo& a, const FBInfo& b) const { return KeyEquals(a, b); }
  };
  using NameTable = std::unordered_map<std::string, ActionList, NameHash, std::equal_to<>>;
  using CopyTable = std::unordered_map<FBInfo, ActionList, FBInfoHash, FBInfoEquals>;

  void Reset();
  void AddTarget(const GraphicsTargetConfig& target, GraphicsModAction* action);

  std::vector<std::unique_ptr<GraphicsModAction>> m_actions;
  // By projection type: perspective, then orthographic. Then by texture name.
  std::array<ActionList, 2> m_projection_actions;
  std::array<NameTable, 2> m_projection_texture_actions;
  NameTable m_draw_started_actions;
  NameTable m_load_texture_actions;
  NameTable m_create_texture_actions;
  CopyTable m_efb_actions;
  CopyTable m_xfb_actions;
  std::unordered_set<std::string> m_groups;
  // Counts the loads of every manager, so that looked-up actions never outlive theirs.
  u64 m_load = 0;
  Common::EventHook m_end_of_frame;
};

extern std::unique_ptr<GraphicsModManager> g_graphics_mod_manager;

// The running game's graphics-mod configuration, freshly loaded.
std::shared_ptr<GraphicsModGroupConfig> LoadRunningGameModConfig();
