/*
 * Fills the base layer from the Wii's system settings and the INI files of GROUP_FILES, and writes
 * it back to the same places. Loading copies the files' keys into the layer under the group's
 * system, apart from the memory card size. Saving takes one snapshot of the layer's entries and
 * lets each group pick its own from it, as far as IsSettingSaveable allows. Files are edited
 * rather than replaced, so keys without an entry in the layer survive.
 */
#include "Core/ConfigLoaders/BaseConfigLoader.h"

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/WiiSettings.h"
#include "Core/ConfigLoaders/IniUpdate.h"
#include "Core/ConfigLoaders/SysConfSettings.h"

namespace
{
struct GroupFile
{
  ConfigSystem system;
  UserPathIndex path;
};

// The other groups are never kept in the Config folder.
constexpr GroupFile GROUP_FILES[] = {
    {ConfigSystem::Main, UserPathIndex::MainConfigFile},
    {ConfigSystem::GCPad, UserPathIndex::GCPadConfigFile},
    {ConfigSystem::Wiimote, UserPathIndex::WiimoteConfigFile},
    {ConfigSystem::GCKeyboard, UserPathIndex::GCKeyboardConfigFile},
    {ConfigSystem::Graphics, UserPathIndex::GraphicsConfigFile},
    {ConfigSystem::Logger, UserPathIndex::LoggerConfigFile},
    {ConfigSystem::DualShockUDPClient, UserPathIndex::DSUClientConfigFile},
    {ConfigSystem::FreeLook, UserPathIndex::FreeLookConfigFile},
    {ConfigSystem::Achievements, UserPathIndex::RetroAchievementsConfigFile},
};

void LoadGroup(const GroupFile& group, ConfigLayer& layer)
{
  // A smaller card is a single game's need; for all games it would hide the player's saves.
  const SettingLocation card_size = Config::Core::MemoryCardSize.GetLocation();

  const std::string path = File::GetUserPath(group.path);
  IniDocument document;
  if (document.Load(path) && !document.IsFullyUnderstood())
  {
    ALERT_WARNING("Part of {0} was not understood, so the settings that it holds may not all be "
                  "in force. The file is left as it is.",
                  path);
  }
  for (const IniDocument::Section& section : document.GetSections())
  {
    for (const auto& [key, value] : section.GetEntries())
    {
      // Names are taken as they stand, unlike in game INIs: SkipIPL under [Core] of the main file
      // becomes Main, Core, SkipIPL.
      const SettingLocation location{group.system, section.GetName(), key};
      if (location != card_size)
        layer.SetValue(location, value);
    }
  }
}

void SaveGroup(const GroupFile& group, const std::vector<ConfigLayer::Entry>& entries)
{
  // A file that holds nothing to save, such as the controllers' bindings, is not written at all.
  const auto saved_here = [&](const ConfigLayer::Entry& entry) {
    return entry.location.system == group.system && IsSettingSaveable(entry.location);
  };
  if (std::ranges::none_of(entries, saved_here))
    return;

  const std::string path = File::GetUserPath(group.path);
  // Nothing comes back when the file could not be rewritten without loss. This group's changes are
  // then not saved, but the other groups still are.
  std::optional<IniDocument> document = LoadIniForUpdate(path);
  if (!document)
    return;
  for (const ConfigLayer::Entry& entry : entries)
  {
    if (saved_here(entry))
      UpdateIniKey(*document, entry.location.section, entry.location.key, entry.text);
  }
  SaveUpdatedIni(*document, path);
}

void ReportUnknownGroups(const std::vector<ConfigLayer::Entry>& entries)
{
  for (const ConfigLayer::Entry& entry : entries)
  {
    const ConfigSystem system = entry.location.system;
    // The test relies on the order of ConfigSystem's enumerators. It only logs, one line for each
    // entry, and takes nothing out of the list.
    if (system < ConfigSystem::Main || system > ConfigSystem::Achievements)
      LOG_ERROR(COMMON, "Config can't map system '{}' to an INI file!", s32(system));
  }
}

class BaseConfigLoader final : public ConfigLayerLoader
{
public:
  BaseConfigLoader() : ConfigLayerLoader(ConfigLayerId::Base) {}

  void Load(ConfigLayer& layer) override
  {
    LoadLayerFromSYSCONF(layer);
    for (const GroupFile& group : GROUP_FILES)
      LoadGroup(group, layer);
  }

  void Save(const ConfigLayer& layer) override
  {
    SaveLayerToSYSCONF(layer);
    const std::vector<ConfigLayer::Entry> entries = layer.GetEntries();
    ReportUnknownGroups(entries);
    for (const GroupFile& group : GROUP_FILES)
      SaveGroup(group, entries);
  }
};
}  // namespace

std::unique_ptr<ConfigLayerLoader> CreateBaseConfigLoader()
{
  return std::make_unique<BaseConfigLoader>();
}

bool IsSettingSaveable(const SettingLocation& location)
{
  switch (location.system)
  {
  case ConfigSystem::GCPad:
  case ConfigSystem::GCKeyboard:
    return false;
  // This group's file can hold bindings as well as sources. Only the Source keys of the four Wii
  // Remotes and the balance board pass, so Wiimote1's Source is saved and its other keys are not.
  case ConfigSystem::Wiimote:
    return std::ranges::any_of(Config::Wiimote::Source, [&](const auto& source) {
      return source.GetLocation() == location;
    });
  // Session settings pass too, so GameConfigLoader excludes them by itself. SYSCONF settings pass
  // because a game INI can hold them, such as PAL60 under [Core].
  default:
    return true;
  }
}
