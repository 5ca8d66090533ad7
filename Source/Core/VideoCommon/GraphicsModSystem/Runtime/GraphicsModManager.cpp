/*
 * Turns the configuration of graphics mods into tables that answer, for a texture name, a copy's
 * size and format or a projection type, which actions to run. Load works in two passes: it first
 * gathers the targets of all groups, then creates one action per feature and files it under each
 * target of the feature's group. The tables hold plain pointers into m_actions, which owns the
 * actions, so both are emptied and refilled together. Callers may keep looked-up lists between
 * draws, and the load number tells them when those lists are stale.
 */
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <variant>

#include <fmt/format.h>
#include <xxhash.h>

#include "Common/Hash.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/System.h"
#include "VideoCommon/Assets/DirectFilesystemAssetLibrary.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModGroup.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsTarget.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModActionFactory.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

std::unique_ptr<GraphicsModManager> g_graphics_mod_manager;

namespace
{
// Shared by the lookups that find nothing, so they can return a reference, and
// LookUpTextureActions can store an address that is not null.
const GraphicsModManager::ActionList NO_ACTIONS;

// Keeps a mod's action quiet while the mod, as it was at the load, is disabled.
class ModGatedAction final : public GraphicsModAction
{
public:
  // Copies the mod's configuration, so the gate neither depends on the configuration's lifetime
  // nor sees later changes to it.
  ModGatedAction(std::unique_ptr<GraphicsModAction> action, const GraphicsModConfig& mod)
      : m_action(std::move(action)), m_mod(mod)
  {
  }

  void OnDrawStarted(DrawStartedArgs* args) override
  {
    if (m_mod.enabled)
      m_action->OnDrawStarted(args);
  }
  void OnEFB(EFBArgs* args) override
  {
    if (m_mod.enabled)
      m_action->OnEFB(args);
  }
  void OnEFBCopyMaterial(VideoCommon::MaterialResource** material) override
  {
    if (m_mod.enabled)
      m_action->OnEFBCopyMaterial(material);
  }
  void OnProjection(ProjectionArgs* args) override
  {
    if (m_mod.enabled)
      m_action->OnProjection(args);
  }
  void OnProjectionAndTexture(ProjectionArgs* args) override
  {
    if (m_mod.enabled)
      m_action->OnProjectionAndTexture(args);
  }
  void OnTextureLoad(TextureLoadArgs* args) override
  {
    if (m_mod.enabled)
      m_action->OnTextureLoad(args);
  }
  void OnTextureCreate(TextureCreateArgs* args) override
  {
    if (m_mod.enabled)
      m_action->OnTextureCreate(args);
  }
  void OnFrameEnd() override
  {
    if (m_mod.enabled)
      m_action->OnFrameEnd();
  }

private:
  std::unique_ptr<GraphicsModAction> m_action;
  GraphicsModConfig m_mod;
};

// Paths relative to the mod's folder are made whole; absolute ones are kept, with a warning.
void RegisterAssets(const GraphicsModConfig& mod,
                    VideoCommon::DirectFilesystemAssetLibrary& library)
{
  std::string folder;
  SplitPath(mod.GetAbsolutePath(), &folder, nullptr, nullptr);
  for (const GraphicsModAssetConfig& asset : mod.assets)
  {
    // A copy, because the mod is const here and the relative paths are rewritten below.
    VideoCommon::AssetMap files = asset.map;
    for (auto& [role, path] : files)
    {
      if (path.is_absolute())
      {
        LOG_WARNING(Video,
                    "Specified graphics mod asset '{}' for mod '{}' has an absolute path, you "
                    "shouldn't release this to users.",
                    asset.name, mod.title);
      }
      else
      {
        path = std::filesystem::path(folder) / path;
      }
    }
    library.SetAssetIDMapData(asset.name, std::move(files));
  }
}

// Looks up without inserting. Name tables have a transparent hash and comparison, so a string_view
// is found without building a std::string for each draw. Both branches are const lvalues, so the
// result refers to the stored list and is not a copy of it.
template <typename Table, typename Key>
const GraphicsModManager::ActionList& Find(const Table& table, const Key& key)
{
  const auto found = table.find(key);
  return found == table.end() ? NO_ACTIONS : found->second;
}

}  // namespace

std::shared_ptr<GraphicsModGroupConfig> LoadRunningGameModConfig()
{
  auto config = std::make_shared<GraphicsModGroupConfig>(ConfigManager::GetInstance().GetGameID());
  config->Load();
  return config;
}

// Stored strings and looked-up views both arrive here as a string_view, so equal names hash alike,
// as the transparent lookup requires.
size_t GraphicsModManager::NameHash::operator()(std::string_view name) const
{
  return XXH3_64bits(name.data(), name.size());
}

GraphicsModManager::GraphicsModManager() = default;
GraphicsModManager::~GraphicsModManager() = default;

bool GraphicsModManager::Initialize()
{
  if (!g_active_video_config.EnableMods)
    return true;

  std::shared_ptr<GraphicsModGroupConfig>& config = g_active_video_config.graphics_mod_config;
  // Has to be read before the next line replaces the configuration that holds it.
  const u32 old_change_count = config ? config->GetChangeCount() : 0;
  config = LoadRunningGameModConfig();
  // Otherwise the first check for changed settings would load the mods a second time.
  config->SetChangeCount(old_change_count);
  Load(*config);

  // The callback keeps a pointer to this manager, which can be neither copied nor moved.
  m_end_of_frame = Core::System::GetInstance().GetVideoEvents().after_frame.Register(
      [this](Core::System&) { EndOfFrame(); });
  return true;
}

// Empties the tables before m_actions, so that no list is left pointing at a destroyed action. The
// load number stays; Load moves it on right afterwards.
void GraphicsModManager::Reset()
{
  for (ActionList& actions : m_projection_actions)
    actions.clear();
  for (NameTable& table : m_projection_texture_actions)
    table.clear();
  m_draw_started_actions.clear();
  m_load_texture_actions.clear();
  m_create_texture_actions.clear();
  m_efb_actions.clear();
  m_xfb_actions.clear();
  m_groups.clear();
  m_actions.clear();
}

void GraphicsModManager::Load(const GraphicsModGroupConfig& config)
{
  static std::atomic<u64> s_loads = 0;
  Reset();
  // The first load gets 1, so a GraphicsModTextureActions that was never filled, with load 0,
  // cannot match a loaded manager.
  m_load = ++s_loads;

  // Shared by the actions that need assets; their edits on disk reach the assets that use them.
  const auto library = std::make_shared<VideoCommon::DirectFilesystemAssetLibrary>();
  library->Watch(File::GetSysDirectory() + "Load/GraphicMods/");
  library->Watch(File::GetUserPath(UserPathIndex::GraphicModsDir));

  // A group is known by its own name, which gathers the targets of that name from every mod, and
  // by the mod's title with its name.
  std::map<std::string, std::vector<GraphicsTargetConfig>> targets_by_group;
  // Groups and assets of all mods are gathered before the first action is made, so a feature can
  // use a group of a mod that comes later. Whether a mod is enabled is not tested here;
  // ModGatedAction does that at each call.
  for (const GraphicsModConfig& mod : config.GetMods())
  {
    RegisterAssets(mod, *library);
    for (const GraphicsTargetGroupConfig& group : mod.groups)
    {
      if (!m_groups.insert(group.name).second)
      {
        LOG_WARNING(Video,
                    "Specified graphics mod group '{}' for mod '{}' is already specified by "
                    "another mod.",
                    group.name, mod.title);
      }
      // Both references stay valid because inserting into a std::map moves no elements. With a
      // group "HUD" in mods A and B, "HUD" collects the targets of both, while "A.HUD" and "B.HUD"
      // hold their own.
      std::vector<GraphicsTargetConfig>& by_name = targets_by_group[group.name];
      std::vector<GraphicsTargetConfig>& by_mod =
          targets_by_group[fmt::format("{}.{}", mod.title, group.name)];
      for (const GraphicsTargetConfig& target : group.targets)
      {
        by_name.push_back(target);
        by_mod.push_back(target);
      }
    }
  }

  for (const GraphicsModConfig& mod : config.GetMods())
  {
    for (const GraphicsModFeatureConfig& feature : mod.features)
    {
      // The mod's own group wins over the shared one. For mod A, "HUD" is tried as "A.HUD" and
      // then as "HUD"; "B.HUD" fails as "A.B.HUD" and is then found as the group of mod B.
      auto targets = targets_by_group.find(fmt::format("{}.{}", mod.title, feature.group));
      if (targets == targets_by_group.end())
        targets = targets_by_group.find(feature.group);
      if (targets == targets_by_group.end())
      {
        LOG_WARNING(Video, "Specified graphics mod group '{}' was not found for mod '{}'",
                    feature.group, mod.title);
        continue;
      }

      std::unique_ptr<GraphicsModAction> action =
          CreateGraphicsModAction(feature.action, feature.action_data, library);
      if (!action)
      {
        LOG_WARNING(Video, "Failed to create action '{}' for group '{}'.", feature.action,
                    feature.group);
        continue;
      }
      // The pointer outlasts growth of m_actions, since only the owning unique_ptrs move. One
      // action serves all targets of the group, so its state is shared among them.
      GraphicsModAction* const gated =
          m_actions.emplace_back(std::make_unique<ModGatedAction>(std::move(action), mod)).get();
      for (const GraphicsTargetConfig& target : targets->second)
        AddTarget(target, gated);
    }
  }
}

// Appends without looking for duplicates: a target listed twice makes the action run twice. A new
// kind of target needs its own overload in Filer, or std::visit does not compile.
void GraphicsModManager::AddTarget(const GraphicsTargetConfig& target, GraphicsModAction* action)
{
  struct Filer
  {
    GraphicsModManager& manager;
    GraphicsModAction* action;

    void operator()(const DrawStartedTextureTarget& t)
    {
      manager.m_draw_started_actions[t.texture_info_string].push_back(action);
    }
    void operator()(const LoadTextureTarget& t)
    {
      manager.m_load_texture_actions[t.texture_info_string].push_back(action);
    }
    void operator()(const CreateTextureTarget& t)
    {
      manager.m_create_texture_actions[t.texture_info_string].push_back(action);
    }
    void operator()(const EFBTarget& t) { manager.m_efb_actions[t.texture_info].push_back(action); }
    void operator()(const XFBTarget& t) { manager.m_xfb_actions[t.texture_info].push_back(action); }
    void operator()(const ProjectionTarget& t)
    {
      const size_t type = size_t(t.projection_type);
      // Without a texture name the action goes to the list for the whole projection type; with one
      // it goes only to that name's list.
      if (!t.texture_info_string)
      {
        manager.m_projection_actions[type].push_back(action);
        return;
      }
      manager.m_projection_texture_actions[type][*t.texture_info_string].push_back(action);
    }
  };
  std::visit(Filer{*this, action}, target);
}

const GraphicsModManager::ActionList&
GraphicsModManager::GetProjectionActions(u32 projection_type) const
{
  // The type comes as a plain number, so one past the table, such as 2, gets the empty list.
  return projection_type < m_projection_actions.size() ? m_projection_actions[projection_type]
                                                       : NO_ACTIONS;
}

const GraphicsModManager::ActionList&
GraphicsModManager::GetProjectionTextureActions(u32 projection_type,
                                                std::string_view texture_name) const
{
  if (projection_type >= m_projection_texture_actions.size())
    return NO_ACTIONS;
  return Find(m_projection_texture_actions[projection_type], texture_name);
}

const GraphicsModManager::ActionList&
GraphicsModManager::GetDrawStartedActions(std::string_view texture_name) const
{
  return Find(m_draw_started_actions, texture_name);
}

const GraphicsModManager::ActionList&
GraphicsModManager::GetTextureLoadActions(std::string_view texture_name) const
{
  return Find(m_load_texture_actions, texture_name);
}

const GraphicsModManager::ActionList&
GraphicsModManager::GetTextureCreateActions(std::string_view texture_name) const
{
  return Find(m_create_texture_actions, texture_name);
}

void GraphicsModManager::LookUpTextureActions(std::string_view texture_name,
                                              GraphicsModTextureActions& actions) const
{
  // Current only if the load number matches and the pointers were filled; the second test matters
  // for a manager that has loaded nothing, whose number is 0 like that of fresh actions. The name
  // is not remembered, so one actions object must always be used with the same texture name.
  if (actions.load == m_load && actions.draw_started)
    return;
  actions = {.load = m_load,
             .draw_started = &GetDrawStartedActions(texture_name),
             .projections = {
                 &GetProjectionTextureActions(u32(ProjectionType::Perspective), texture_name),
                 &GetProjectionTextureActions(u32(ProjectionType::Orthographic), texture_name)}};
}

const GraphicsModManager::ActionList& GraphicsModManager::GetEFBActions(const FBInfo& key) const
{
  return Find(m_efb_actions, key);
}

const GraphicsModManager::ActionList& GraphicsModManager::GetXFBActions(const FBInfo& key) const
{
  return Find(m_xfb_actions, key);
}

// Walks the owned actions and not the tables, so an action with many targets still gets one call
// per frame.
void GraphicsModManager::EndOfFrame()
{
  for (const std::unique_ptr<GraphicsModAction>& action : m_actions)
    action->OnFrameEnd();
}

// Has to compare the same fields that KeyHash reads, or equal keys could land in different
// buckets.
bool GraphicsModManager::KeyEquals(const FBInfo& a, const FBInfo& b)
{
  return a.height == b.height && a.width == b.width && a.texture_format == b.texture_format;
}

u32 GraphicsModManager::KeyHash(const FBInfo& key)
{
  // Built by shifts, so the bytes are the same on any host. A height of 480 (0x1E0) gives E0 01 00
  // 00 in bytes 0 to 3, a width of 640 (0x280) gives 80 02 00 00 in bytes 4 to 7, and the format
  // fills the rest.
  std::array<u8, 12> bytes;
  const std::array<u32, 3> fields = {key.height, key.width, key.texture_format};
  for (size_t i = 0; i < fields.size(); ++i)
  {
    for (size_t b = 0; b < 4; ++b)
      bytes[i * 4 + b] = u8(fields[i] >> (8 * b));
  }
  return ComputeAdler32(bytes);
}
