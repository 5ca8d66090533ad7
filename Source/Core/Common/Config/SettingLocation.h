// The address of a setting: its file group, its section and its key.

#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

enum class ConfigSystem : s32
{
  Main,
  SYSCONF,
  GCPad,
  Wiimote,
  GCKeyboard,
  Graphics,
  Logger,
  DualShockUDPClient,
  FreeLook,
  Session,
  GameSettingsOnly,
  Achievements,
};

// Throws std::out_of_range for a number that is no group.
std::string_view GetConfigSystemName(ConfigSystem system);
std::optional<ConfigSystem> FindConfigSystemByName(std::string_view name);

// Sections and keys compare without regard to the case of ASCII letters.
struct SettingLocation
{
  ConfigSystem system{};
  std::string section;
  std::string key;

  std::weak_ordering operator<=>(const SettingLocation& other) const;
  bool operator==(const SettingLocation& other) const { return (*this <=> other) == 0; }
};
