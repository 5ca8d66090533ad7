/*
 * Maps a port number or a slot to the definition of the setting that belongs to it. The functions
 * return a reference to a definition and read no value; the caller passes it on to a getter, as
 * GetMemcardPath does. Ports index the setting arrays directly, while ForCardSlot picks between
 * the settings of the two memory card slots.
 */
#include "Core/Config/DeviceSettings.h"

#include "Common/Assert.h"

using ExpansionInterface::SlotId;

namespace
{
const SettingDef<std::string>& ForCardSlot(SlotId slot, const SettingDef<std::string>& a,
                                           const SettingDef<std::string>& b)
{
  // Slots other than B all get the first setting, so without this check a serial port slot would
  // quietly be given card A's path.
  ASSERT(ExpansionInterface::IsMemcardSlot(slot));
  return slot == SlotId::B ? b : a;
}
}  // namespace

const SettingDef<SerialInterface::SIDeviceType>& GetInfoForSIDevice(int port)
{
  return Config::Core::SIDevice[port];
}

const SettingDef<bool>& GetInfoForAdapterRumble(int port)
{
  return Config::Core::AdapterRumble[port];
}

const SettingDef<bool>& GetInfoForSimulateKonga(int port)
{
  return Config::Core::SimulateKonga[port];
}

const SettingDef<ExpansionInterface::EXIDeviceKind>& GetInfoForEXIDevice(SlotId slot)
{
  using namespace Config::Core;
  // Indexed by the slot's number, so the order must match the enumerators of SlotId. It holds
  // pointers because an array cannot hold references.
  static constexpr const SettingDef<EXIDeviceKind>* SLOTS[] = {&SlotA, &SlotB, &SerialPort1,
                                                               &SerialPort2};
  return *SLOTS[size_t(slot)];
}

const SettingDef<std::string>& GetInfoForMemcardPath(SlotId slot)
{
  return ForCardSlot(slot, Config::Core::MemcardAPath, Config::Core::MemcardBPath);
}

const SettingDef<std::string>& GetInfoForAGPCartPath(SlotId slot)
{
  return ForCardSlot(slot, Config::Core::AgpCartAPath, Config::Core::AgpCartBPath);
}

const SettingDef<std::string>& GetInfoForGCIPath(SlotId slot)
{
  return ForCardSlot(slot, Config::Core::GCIFolderAPath, Config::Core::GCIFolderBPath);
}

const SettingDef<std::string>& GetInfoForGCIPathOverride(SlotId slot)
{
  return ForCardSlot(slot, Config::Core::GCIFolderAPathOverride,
                     Config::Core::GCIFolderBPathOverride);
}
