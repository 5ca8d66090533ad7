/*
 * Builds the per-game layers from merged INI files, and writes the user's layer back. Loading
 * merges the files from general to specific, translates their keys into settings and then copies
 * in the controller profiles that the layer names. Saving checks the target file, merges the files
 * again, puts the layer's entries into the result and writes it to a single file. DefaultGame and
 * LocalGame share one class; they differ in the folder, and only LocalGame is saved.
 */
#include "Core/ConfigLoaders/GameConfigLoader.h"

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/ConfigLoaders/BaseConfigLoader.h"
#include "Core/ConfigLoaders/GameIniKeys.h"
#include "Core/ConfigLoaders/IniUpdate.h"

namespace
{
struct ProfileKind
{
  ConfigSystem system;
  // Names the folder of the profiles, and the controllers' sections.
  std::string_view name;
  std::string_view key_prefix;
};

constexpr ProfileKind PROFILE_KINDS[] = {
    {ConfigSystem::GCPad, "GCPad", "Pad"},
    {ConfigSystem::GCPad, "GBA", "GBA"},
    {ConfigSystem::Wiimote, "Wiimote", "Wiimote"},
};
constexpr int CONTROLLERS_OF_A_KIND = 4;

std::string GetGameIniFolder(ConfigLayerId layer)
{
  if (layer == ConfigLayerId::DefaultGame)
    return File::GetSysDirectory() + "GameSettings/";
  return File::GetUserPath(UserPathIndex::GameSettingsDir);
}

// Does nothing when the layer names no profile. With the kind GCPad, number 2 and a profile called
// Race, the keys of Profiles/GCPad/Race.ini go to the section GCPad2. A GBA profile goes to GBA2
// in the same system, so the two stay apart.
void CopyProfile(ConfigLayer& layer, const ProfileKind& kind, int number)
{
  const std::optional<std::string> profile = layer.GetValue(
      {kind.system, "Controls", fmt::format("{}Profile{}", kind.key_prefix, number)});
  if (!profile)
    return;

  const std::string path = fmt::format(
      "{}Profiles/{}/{}.ini", File::GetUserPath(UserPathIndex::ConfigDir), kind.name, *profile);
  if (!File::Exists(path))
  {
    ALERT_WARNING("Selected controller profile does not exist");
    return;
  }

  IniDocument document;
  document.Load(path);
  for (const auto& [key, value] : document.GetOrCreateSection("Profile")->GetEntries())
    layer.SetValue({kind.system, fmt::format("{}{}", kind.name, number), key}, value);
}

class GameConfigLoader final : public ConfigLayerLoader
{
public:
  GameConfigLoader(ConfigLayerId id, std::string game_id, u16 revision)
      : ConfigLayerLoader(id), m_game_id(std::move(game_id)), m_revision(revision)
  {
  }

  void Load(ConfigLayer& layer) override
  {
    const IniDocument document = LoadGameInis({GetId()}, m_game_id, m_revision);
    for (const IniDocument::Section& section : document.GetSections())
    {
      for (const auto& [key, value] : section.GetEntries())
      {
        const std::optional<SettingLocation> location = MapIniKeyToSetting(section.GetName(), key);
        // No file holds Session settings, so a section that leads to that system is passed over,
        // here and in Save.
        if (location && location->system != ConfigSystem::Session)
          layer.SetValue(*location, value);
      }
    }

    if (m_game_id == ConfigManager::NO_GAME_ID)
      return;
    // Profiles come last because their names are read from the layer that was filled above.
    for (const ProfileKind& kind : PROFILE_KINDS)
    {
      for (int number = 1; number <= CONTROLLERS_OF_A_KIND; ++number)
        CopyProfile(layer, kind, number);
    }
  }

  // The target receives the merged contents of all the game's files.
  void Save(const ConfigLayer& layer) override
  {
    if (GetId() != ConfigLayerId::LocalGame)
      return;
    const std::string path = ChooseTargetFile();
    // Only the answer matters: the loaded contents are dropped, and a target that can't be
    // rewritten without loss stops the save.
    if (!LoadIniForUpdate(path))
      return;

    // Starting from the files keeps what has no place in the layer, such as sections that map to
    // no setting.
    IniDocument document = LoadGameInis({GetId()}, m_game_id, m_revision);
    for (const auto& [location, text] : layer.GetEntries())
    {
      if (!IsSettingSaveable(location) || location.system == ConfigSystem::Session)
        continue;
      const auto [section, key] = MapSettingToIniKey(location);
      UpdateIniKey(document, section, key, text);
    }
    SaveUpdatedIni(document, path);
  }

private:
  std::string ChooseTargetFile() const
  {
    const std::string stem = GetGameIniFolder(GetId()) + m_game_id;
    const std::string for_revision = fmt::format("{}r{}.ini", stem, m_revision);
    // The revision's file is the last to be loaded, so it is the target when it exists. Otherwise
    // the file for all revisions is written, and no revision file is created.
    return File::Exists(for_revision) ? for_revision : stem + ".ini";
  }

  const std::string m_game_id;
  const u16 m_revision;
};
}  // namespace

std::unique_ptr<ConfigLayerLoader> CreateDefaultGameConfigLoader(std::string game_id, u16 revision)
{
  return std::make_unique<GameConfigLoader>(ConfigLayerId::DefaultGame, std::move(game_id),
                                            revision);
}

std::unique_ptr<ConfigLayerLoader> CreateLocalGameConfigLoader(std::string game_id, u16 revision)
{
  return std::make_unique<GameConfigLoader>(ConfigLayerId::LocalGame, std::move(game_id), revision);
}

std::vector<std::string> GetGameIniFileNames(const std::string& game_id,
                                             std::optional<u16> revision)
{
  // For GXYE01 and revision 2 the names are G.ini, GXY.ini, GXYE01.ini and GXYE01r2.ini. An ID of
  // another length gets only the last two kinds.
  std::vector<std::string> names;
  if (game_id.empty())
    return names;

  // A disc ID starts with a letter for the system, and two for the game in all its regions.
  if (game_id.size() == DISC_ID_LENGTH)
    names = {game_id.substr(0, 1) + ".ini", game_id.substr(0, 3) + ".ini"};
  names.push_back(game_id + ".ini");
  if (revision)
    names.push_back(fmt::format("{}r{}.ini", game_id, *revision));
  return names;
}

IniDocument LoadGameInis(std::initializer_list<ConfigLayerId> layers, const std::string& game_id,
                         u16 revision)
{
  IniDocument document;
  for (const ConfigLayerId layer : layers)
  {
    // The second argument makes Load add to the document, which the merge depends on.
    for (const std::string& name : GetGameIniFileNames(game_id, revision))
      document.Load(GetGameIniFolder(layer) + name, true);
  }
  return document;
}
