/*
 * Translates between the names in game INI files and setting locations, using the same two tables
 * in both directions. A lookup goes from the narrowest rule to the widest: single renamed keys,
 * then renamed sections, then the general form with a dot. Both functions need that same order, or
 * a setting could be saved under a name that leads elsewhere on the next load.
 */
#include "Core/ConfigLoaders/GameIniKeys.h"

#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"

namespace
{
struct RenamedSection
{
  std::string_view ini_section;
  ConfigSystem system;
  std::string_view section;
};

constexpr RenamedSection RENAMED_SECTIONS[] = {
    {"Core", ConfigSystem::Main, "Core"},
    {"DSP", ConfigSystem::Main, "DSP"},
    {"Display", ConfigSystem::Main, "Display"},
    {"Video_Hardware", ConfigSystem::Graphics, "Hardware"},
    {"Video_Settings", ConfigSystem::Graphics, "Settings"},
    {"Video_Enhancements", ConfigSystem::Graphics, "Enhancements"},
    {"Video_Stereoscopy", ConfigSystem::Graphics, "Stereoscopy"},
    {"Video_Hacks", ConfigSystem::Graphics, "Hacks"},
    {"Video", ConfigSystem::Graphics, "GameSpecific"},
    {"Controls", ConfigSystem::GameSettingsOnly, "Controls"},
};

// Keeps the location in pieces, and builds the SettingLocation when a lookup needs it.
struct RenamedKey
{
  SettingLocation GetLocation() const { return {system, section, key}; }

  const char* ini_section;
  const char* ini_key;
  ConfigSystem system;
  const char* section;
  const char* key;
};

// Rows must stay unique in both the INI name and the location, because either side serves as the
// search key and the first match wins. The INI side counts Wii Remotes from 0 and the sections
// count from 1: WiimoteSource0 is Wiimote1.
constexpr RenamedKey RENAMED_KEYS[] = {
    {"Core", "ProgressiveScan", ConfigSystem::SYSCONF, "IPL", "PGS"},
    {"Core", "PAL60", ConfigSystem::SYSCONF, "IPL", "E60"},
    {"Wii", "Widescreen", ConfigSystem::SYSCONF, "IPL", "AR"},
    {"Wii", "Language", ConfigSystem::SYSCONF, "IPL", "LNG"},
    {"Core", "HLE_BS2", ConfigSystem::Main, "Core", "SkipIPL"},
    {"Core", "GameCubeLanguage", ConfigSystem::Main, "Core", "SelectedLanguage"},
    {"Controls", "PadType0", ConfigSystem::Main, "Core", "SIDevice0"},
    {"Controls", "PadType1", ConfigSystem::Main, "Core", "SIDevice1"},
    {"Controls", "PadType2", ConfigSystem::Main, "Core", "SIDevice2"},
    {"Controls", "PadType3", ConfigSystem::Main, "Core", "SIDevice3"},
    {"Controls", "WiimoteSource0", ConfigSystem::Wiimote, "Wiimote1", "Source"},
    {"Controls", "WiimoteSource1", ConfigSystem::Wiimote, "Wiimote2", "Source"},
    {"Controls", "WiimoteSource2", ConfigSystem::Wiimote, "Wiimote3", "Source"},
    {"Controls", "WiimoteSource3", ConfigSystem::Wiimote, "Wiimote4", "Source"},
    {"Controls", "WiimoteSourceBB", ConfigSystem::Wiimote, "BalanceBoard", "Source"},
};
}  // namespace

std::optional<SettingLocation> MapIniKeyToSetting(const std::string& section,
                                                  const std::string& key)
{
  // Comes before the sections because [Core] and [Controls] appear in both tables: PAL60 under
  // [Core] is the SYSCONF setting E60, and the section rule would make it a key of Main.
  for (const RenamedKey& renamed : RENAMED_KEYS)
  {
    if (section == renamed.ini_section && key == renamed.ini_key)
      return renamed.GetLocation();
  }
  for (const RenamedSection& renamed : RENAMED_SECTIONS)
  {
    if (section == renamed.ini_section)
      return SettingLocation{renamed.system, std::string(renamed.section), key};
  }

  const std::vector<std::string> parts = SplitString(section, '.');
  // A section without a dot, or with an unknown group before it, falls through to the warning. So
  // does [Wii] for keys other than Widescreen and Language, as no row renames that whole section.
  if (const auto system = parts.size() >= 2 ? FindConfigSystemByName(parts[0]) : std::nullopt)
    return SettingLocation{*system, parts[1], key};

  LOG_WARNING(CORE, "Unknown game INI option in section {}: {}", section, key);
  return std::nullopt;
}

GameIniKey MapSettingToIniKey(const SettingLocation& location)
{
  for (const RenamedKey& renamed : RENAMED_KEYS)
  {
    if (location == renamed.GetLocation())
      return {renamed.ini_section, renamed.ini_key};
  }
  for (const RenamedSection& renamed : RENAMED_SECTIONS)
  {
    if (location.system == renamed.system && location.section == renamed.section)
      return {std::string(renamed.ini_section), location.key};
  }
  return {fmt::format("{}.{}", GetConfigSystemName(location.system), location.section),
          location.key};
}
