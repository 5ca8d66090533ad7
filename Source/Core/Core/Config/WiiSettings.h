// The Wii's system settings, and the settings of its peripherals.

#pragma once

#include <set>
#include <utility>

#include "Core/Config/DefaultLocale.h"
#include "Core/Config/DefineSetting.h"

enum class WiimoteSource
{
  None,
  Emulated,
  Real,
};

namespace Config::SYSCONF::inline IPL
{
inline constexpr Section SECTION{ConfigSystem::SYSCONF, "IPL"};

// Screen saver.
DEFINE_SETTING(bool, SSV, false);
// Language and country.
DEFINE_COMPUTED_SETTING(u32, LNG, [] { return u32(GetDefaultLanguage()); });
DEFINE_COMPUTED_SETTING(u32, SADR, [] { return u32{GetDefaultCountry()}; });
// Widescreen, progressive scan and PAL at 60 Hz.
DEFINE_SETTING(bool, AR, true);
DEFINE_SETTING(bool, PGS, true);
DEFINE_SETTING(bool, E60, true);
// Sound mode.
DEFINE_SETTING(u32, SND, 1);
}  // namespace Config::SYSCONF::inline IPL

namespace Config::SYSCONF::inline BT
{
inline constexpr Section SECTION{ConfigSystem::SYSCONF, "BT"};

// The sensor bar's position (non-zero is above the screen) and its sensitivity.
DEFINE_SETTING(u32, BAR, 1);
DEFINE_SETTING(u32, SENS, 3);
// The Wii Remotes' speaker volume and rumble.
DEFINE_SETTING(u32, SPKV, 88);
DEFINE_SETTING(bool, MOT, true);
}  // namespace Config::SYSCONF::inline BT

namespace Config::Wiimote
{
inline constinit const SettingDef<WiimoteSource> Source[] = {
    {ConfigSystem::Wiimote, "Wiimote1", "Source", WiimoteSource::Emulated},
    {ConfigSystem::Wiimote, "Wiimote2", "Source", WiimoteSource::None},
    {ConfigSystem::Wiimote, "Wiimote3", "Source", WiimoteSource::None},
    {ConfigSystem::Wiimote, "Wiimote4", "Source", WiimoteSource::None},
    {ConfigSystem::Wiimote, "BalanceBoard", "Source", WiimoteSource::None},
};
}  // namespace Config::Wiimote

namespace Config::Core
{
DEFINE_SETTING(bool, WiiSDCard, true);
DEFINE_SETTING(bool, WiiSDCardAllowWrites, true);
DEFINE_SETTING(bool, WiiSDCardEnableFolderSync, false);
// 0 sizes the image from the folder's contents.
DEFINE_SETTING(u64, WiiSDCardFilesize, 0);
DEFINE_SETTING(bool, WiiKeyboard, false);
DEFINE_SETTING(bool, EnableWiiLink, false);

DEFINE_SETTING(bool, WiimoteContinuousScanning, false);
DEFINE_SETTING(bool, WiimoteEnableSpeaker, false);
DEFINE_SETTING(bool, ConnectWiimotesForControllerInterface, false);
DEFINE_SETTING(bool, RealWiiRemoteRepeatReports, true);
DEFINE_SETTING(s32, BBDumpPort, -1);
}  // namespace Config::Core

namespace Config::BluetoothPassthrough
{
inline constexpr Section SECTION{ConfigSystem::Main, "BluetoothPassthrough"};

DEFINE_SETTING(bool, Enabled, false);
// The adapter is searched for unless both are set.
DEFINE_SETTING(s32, VID, -1);
DEFINE_SETTING(s32, PID, -1);
// Comma-separated "address=key" pairs.
DEFINE_SETTING(std::string, LinkKeys, "");
}  // namespace Config::BluetoothPassthrough

namespace Config::USBPassthrough
{
inline constexpr Section SECTION{ConfigSystem::Main, "USBPassthrough"};

// Read it through GetUSBPassthroughDevices.
DEFINE_SETTING(std::string, Devices, "");
DEFINE_SETTING(bool, DisguisePlayStationAsWii, true);
}  // namespace Config::USBPassthrough

namespace Config::EmulatedUSBDevices
{
inline constexpr Section SECTION{ConfigSystem::Main, "EmulatedUSBDevices"};

DEFINE_SETTING(bool, EmulateSkylanderPortal, false);
DEFINE_SETTING(bool, EmulateInfinityBase, false);

DEFINE_SETTING(bool, EmulateWiiSpeak, false);
DEFINE_SETTING(std::string, WiiSpeakMicrophone, "");
DEFINE_SETTING(bool, WiiSpeakMuted, true);
DEFINE_SETTING(s16, WiiSpeakVolumeModifier, 0);

inline constinit const SettingDef<bool> EmulateLogitechMic[] = {
    SECTION.Define<bool>("EmulateLogitechMic1", false),
    SECTION.Define<bool>("EmulateLogitechMic2", false),
    SECTION.Define<bool>("EmulateLogitechMic3", false),
    SECTION.Define<bool>("EmulateLogitechMic4", false),
};
inline constinit const SettingDef<std::string> LogitechMicMicrophone[] = {
    SECTION.Define<std::string>("LogitechMic1Microphone", ""),
    SECTION.Define<std::string>("LogitechMic2Microphone", ""),
    SECTION.Define<std::string>("LogitechMic3Microphone", ""),
    SECTION.Define<std::string>("LogitechMic4Microphone", ""),
};
inline constinit const SettingDef<bool> LogitechMicMuted[] = {
    SECTION.Define<bool>("LogitechMic1Muted", false),
    SECTION.Define<bool>("LogitechMic2Muted", false),
    SECTION.Define<bool>("LogitechMic3Muted", false),
    SECTION.Define<bool>("LogitechMic4Muted", false),
};
inline constinit const SettingDef<s16> LogitechMicVolumeModifier[] = {
    SECTION.Define<s16>("LogitechMic1VolumeModifier", 0),
    SECTION.Define<s16>("LogitechMic2VolumeModifier", 0),
    SECTION.Define<s16>("LogitechMic3VolumeModifier", 0),
    SECTION.Define<s16>("LogitechMic4VolumeModifier", 0),
};
}  // namespace Config::EmulatedUSBDevices

// Slots 0 to 3 are the Wii Remotes, slot 4 is the balance board.
inline const SettingDef<WiimoteSource>& GetInfoForWiimoteSource(int slot)
{
  return Config::Wiimote::Source[slot];
}

// Vendor and product IDs.
std::set<std::pair<u16, u16>> GetUSBPassthroughDevices();
