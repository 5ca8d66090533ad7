// Settings of the host's input back ends and of the free-look camera.

#pragma once

#include "Core/Config/DefineSetting.h"
#include "VideoCommon/VideoSettingTypes.h"

namespace Config::Input
{
inline constexpr Section SECTION{ConfigSystem::Main, "Input"};

DEFINE_SETTING(bool, BackgroundInput, false);
}  // namespace Config::Input

namespace Config::SDL_Hints
{
inline constexpr Section SECTION{ConfigSystem::Main, "SDL_Hints"};

// The SDL back end fills in those that are empty, and passes on every key of the section.
DEFINE_SETTING(std::string, SDL_JOYSTICK_ENHANCED_REPORTS, "");
DEFINE_SETTING(std::string, SDL_JOYSTICK_WGI, "");
DEFINE_SETTING(std::string, SDL_JOYSTICK_HIDAPI_PS5_PLAYER_LED, "");
DEFINE_SETTING(std::string, SDL_JOYSTICK_DIRECTINPUT, "");
DEFINE_SETTING(std::string, SDL_JOYSTICK_HIDAPI_COMBINE_JOY_CONS, "");
DEFINE_SETTING(std::string, SDL_JOYSTICK_HIDAPI_VERTICAL_JOY_CONS, "");
}  // namespace Config::SDL_Hints

namespace Config::DualShockUDPClient
{
inline constexpr Section SECTION{ConfigSystem::DualShockUDPClient, "Server"};

DEFINE_SETTING(bool, Enabled, false);
// "description:address:port;" for each server.
DEFINE_SETTING(std::string, Entries, "");
// The older form, for one server. The back end moves it into Entries.
DEFINE_SETTING(std::string, IPAddress, "");
DEFINE_SETTING(s32, Port, 0);
}  // namespace Config::DualShockUDPClient

namespace Config::FreeLook::inline General
{
inline constexpr Section SECTION{ConfigSystem::FreeLook, "General"};

DEFINE_SETTING(bool, Enabled, false);
}  // namespace Config::FreeLook::inline General

namespace Config::FreeLook::inline Camera1
{
inline constexpr Section SECTION{ConfigSystem::FreeLook, "Camera1"};

DEFINE_SETTING(::FreeLook::ControlType, ControlType, ::FreeLook::ControlType::SixAxis);
}  // namespace Config::FreeLook::inline Camera1
