// Game INI files have their own names for the common sections and for a few keys. Any other section
// is written as "Group.Section".

#pragma once

#include <optional>
#include <string>

#include "Common/Config/SettingLocation.h"

struct GameIniKey
{
  std::string section;
  std::string key;

  bool operator==(const GameIniKey&) const = default;
};

// Gives nothing, after a warning in the log, for a section that holds no settings.
std::optional<SettingLocation> MapIniKeyToSetting(const std::string& section,
                                                  const std::string& key);
GameIniKey MapSettingToIniKey(const SettingLocation& location);
