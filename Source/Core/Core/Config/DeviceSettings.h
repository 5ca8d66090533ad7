// Settings of the devices in the console's ports and slots.

#pragma once

#include "Core/Config/DefineSetting.h"
#include "Core/HW/EXI/EXIDeviceKind.h"
#include "Core/HW/HSP/HSPDeviceType.h"
#include "Core/HW/SI/SIDeviceType.h"

namespace Config::Core
{
using ExpansionInterface::EXIDeviceKind;
using SerialInterface::SIDeviceType;

// GetInfoForSIDevice uses the port as the index, so element 2 must carry the key "SIDevice2".
// DEFINE_SETTING makes the variable and its key from one token and cannot fill an array, hence the
// direct calls to Define. By default only port 0 has a controller.
inline constinit const SettingDef<SIDeviceType> SIDevice[] = {
    SECTION.Define<SIDeviceType>("SIDevice0", SIDeviceType::Controller),
    SECTION.Define<SIDeviceType>("SIDevice1", SIDeviceType::None),
    SECTION.Define<SIDeviceType>("SIDevice2", SIDeviceType::None),
    SECTION.Define<SIDeviceType>("SIDevice3", SIDeviceType::None),
};
inline constinit const SettingDef<bool> AdapterRumble[] = {
    SECTION.Define<bool>("AdapterRumble0", true),
    SECTION.Define<bool>("AdapterRumble1", true),
    SECTION.Define<bool>("AdapterRumble2", true),
    SECTION.Define<bool>("AdapterRumble3", true),
};
inline constinit const SettingDef<bool> SimulateKonga[] = {
    SECTION.Define<bool>("SimulateKonga0", false),
    SECTION.Define<bool>("SimulateKonga1", false),
    SECTION.Define<bool>("SimulateKonga2", false),
    SECTION.Define<bool>("SimulateKonga3", false),
};

// GetInfoForEXIDevice lists these four in the order of the slots; a new slot needs an entry there
// too.
DEFINE_SETTING(EXIDeviceKind, SlotA, EXIDeviceKind::GCIFolder);
DEFINE_SETTING(EXIDeviceKind, SlotB, EXIDeviceKind::None);
DEFINE_SETTING(EXIDeviceKind, SerialPort1, EXIDeviceKind::None);
DEFINE_SETTING(EXIDeviceKind, SerialPort2, EXIDeviceKind::None);

// An empty path stands for the default place in the user folder.
DEFINE_SETTING(std::string, MemcardAPath, "");
DEFINE_SETTING(std::string, MemcardBPath, "");
// A configured folder gets a region's directory name as its last part. With "Saves/USA" and a
// request for PAL, GetGCIFolderPath returns "Saves/EUR".
DEFINE_SETTING(std::string, GCIFolderAPath, "");
DEFINE_SETTING(std::string, GCIFolderBPath, "");
// The folders of a netplay session.
DEFINE_SETTING(std::string, GCIFolderAPathOverride, "");
DEFINE_SETTING(std::string, GCIFolderBPathOverride, "");
// 0 to 4 stand for 4 to 64 megabits, any other number for 128.
DEFINE_SETTING(s32, MemoryCardSize, -1);
DEFINE_SETTING(std::string, AgpCartAPath, "");
DEFINE_SETTING(std::string, AgpCartBPath, "");

DEFINE_SETTING(HSP::HSPDeviceType, HSPDevice, HSP::HSPDeviceType::None);
// Equal to 4 * 1024 * 1024.
DEFINE_SETTING(u32, ARAMExpansionSize, 0x40'0000);
}  // namespace Config::Core

// Ports count from 0 to 3.
const SettingDef<SerialInterface::SIDeviceType>& GetInfoForSIDevice(int port);
// The port is the array index as it stands, so callers must keep it within the range above.
const SettingDef<bool>& GetInfoForAdapterRumble(int port);
const SettingDef<bool>& GetInfoForSimulateKonga(int port);

// Takes all four slots, unlike the path functions below. The references that these functions
// return are to objects with static storage, so they may be kept.
const SettingDef<ExpansionInterface::EXIDeviceKind>&
GetInfoForEXIDevice(ExpansionInterface::SlotId slot);

// For the two memory card slots only.
const SettingDef<std::string>& GetInfoForMemcardPath(ExpansionInterface::SlotId slot);
const SettingDef<std::string>& GetInfoForAGPCartPath(ExpansionInterface::SlotId slot);
const SettingDef<std::string>& GetInfoForGCIPath(ExpansionInterface::SlotId slot);
const SettingDef<std::string>& GetInfoForGCIPathOverride(ExpansionInterface::SlotId slot);
