// Settings of the window, alerts, on-screen texts, the user's folders and host services.

#pragma once

#include "Common/Version.h"
#include "Core/Config/DefineSetting.h"

namespace Config::Display
{
inline constexpr Section SECTION{ConfigSystem::Main, "Display"};

DEFINE_SETTING(bool, Fullscreen, false);
DEFINE_SETTING(bool, DisableScreenSaver, true);
DEFINE_SETTING(s32, RenderWindowWidth, 1556);
DEFINE_SETTING(s32, RenderWindowHeight, 934);
// A negative position leaves the placing to the host.
DEFINE_SETTING(s32, RenderWindowXPos, -1);
DEFINE_SETTING(s32, RenderWindowYPos, -1);
DEFINE_SETTING(bool, RenderToMain, false);
}  // namespace Config::Display

namespace Config::Interface
{
inline constexpr Section SECTION{ConfigSystem::Main, "Interface"};

DEFINE_SETTING(bool, UsePanicHandlers, true);
DEFINE_SETTING(bool, AbortOnPanicAlert, false);
DEFINE_SETTING(bool, OnScreenDisplayMessages, true);
DEFINE_SETTING(bool, ShowActiveTitle, true);
DEFINE_SETTING(bool, UseBuiltinTitleDatabase, true);
DEFINE_SETTING(bool, DebugModeEnabled, false);
// Controller input needs the window's full focus.
DEFINE_SETTING(bool, LockCursor, false);
}  // namespace Config::Interface

namespace Config::General
{
inline constexpr Section SECTION{ConfigSystem::Main, "General"};

// Each moves an entry of the user folder elsewhere.
DEFINE_SETTING(std::string, DumpPath, "");
DEFINE_SETTING(std::string, LoadPath, "");
DEFINE_SETTING(std::string, NANDRootPath, "");
DEFINE_SETTING(std::string, WFSPath, "");
DEFINE_SETTING(std::string, ResourcePackPath, "");
DEFINE_SETTING(std::string, WiiSDCardImagePath, "");
DEFINE_SETTING(std::string, WiiSDCardSyncFolderPath, "");

DEFINE_SETTING(std::string, WirelessMac, "");
DEFINE_SETTING(bool, ShowFrameCount, false);
DEFINE_SETTING(bool, ShowLag, false);
// Above 0, a boot waits for a debugger on this port. The stub listens on every address and asks for
// no password: whoever reaches the port controls the guest. Breakpoints need DebugModeEnabled.
DEFINE_SETTING(s32, GDBPort, -1);
DEFINE_SETTING(bool, UseDiscordPresence, true);
DEFINE_SETTING(bool, EnablePlayTimeTracking, true);
}  // namespace Config::General

namespace Config::Settings
{
inline constexpr Section SECTION{ConfigSystem::Main, "Settings"};

DEFINE_SETTING(s32, OSDFontSize, 13);
}  // namespace Config::Settings

namespace Config::Analytics
{
inline constexpr Section SECTION{ConfigSystem::Main, "Analytics"};

DEFINE_SETTING(bool, Enabled, false);
DEFINE_SETTING(std::string, ID, "");
}  // namespace Config::Analytics

namespace Config::AutoUpdate
{
inline constexpr Section SECTION{ConfigSystem::Main, "AutoUpdate"};

DEFINE_COMPUTED_SETTING(std::string, UpdateTrack, [] { return GetUpdateTrack(); });
}  // namespace Config::AutoUpdate

inline bool IsDebugModeEnabled()
{
  return GetSettingBool(Config::Interface::DebugModeEnabled);
}
