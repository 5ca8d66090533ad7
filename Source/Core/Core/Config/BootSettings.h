// Settings that shape the console a game is booted on: its memory, region and disc drive.

#pragma once

#include "Core/Config/DefaultLocale.h"
#include "Core/Config/DefineSetting.h"
#include "DiscIO/Enums.h"

namespace Config::Core
{
DEFINE_SETTING(bool, SkipIPL, true);
// The disc in the drive when something else is booted.
DEFINE_SETTING(std::string, DefaultISO, "");
// The IOS that a Wii disc starts under; a negative number leaves the choice to the disc.
DEFINE_SETTING(s32, OverrideBootIOS, -1);
DEFINE_SETTING(bool, EnableCheats, false);

// The region of software that names none.
DEFINE_COMPUTED_SETTING(DiscIO::Region, FallbackRegion, GetDefaultRegion);
// Keeps the language as set, even where the game's region does not have it.
DEFINE_SETTING(bool, OverrideRegionSettings, false);
// In the GameCube's own numbering.
DEFINE_SETTING(s32, SelectedLanguage, 0);

DEFINE_SETTING(bool, RAMOverrideEnable, false);
DEFINE_SETTING(u32, MEM1Size, 0x180'0000);
DEFINE_SETTING(u32, MEM2Size, 0x400'0000);

DEFINE_SETTING(bool, LoadGameIntoMemory, false);
DEFINE_SETTING(bool, AutoDiscChange, false);
DEFINE_SETTING(bool, FastDiscSpeed, false);

// The name of the video back end. The default is the first one that is available.
extern const SettingDef<std::string> GFXBackend;
}  // namespace Config::Core

inline bool GetEnableCheatsSetting()
{
  return GetSettingBool(Config::Core::EnableCheats);
}
