// Many USB Bluetooth adapters with Realtek chips work only once the host has loaded a patch into
// them. The chip is identified by its version answer, the patch for its ROM version is cut out of
// the user's EPATCH firmware file, and it is sent in vendor commands of 252 bytes.

#pragma once

#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

namespace IOS::HLE
{
class LibUSBBluetoothAdapter;

// Where missing firmware could be fetched from; with none, no download is offered.
inline constexpr char REALTEK_FIRMWARE_HOST[] = "";

bool IsRealtekVendor(u16 vendor_id);
bool IsKnownRealtekAdapter(u16 vendor_id, u16 product_id);

// True also when the chip needs no firmware.
bool InitRealtekAdapter(LibUSBBluetoothAdapter& adapter);

// The 9 return bytes of Read Local Version Information.
using LocalVersion = std::span<const u8, 9>;
// Empty on any error.
std::vector<u8> BuildPatch(std::span<const u8> firmware, std::span<const u8> config,
                           LocalVersion version, u8 rom_version);
bool SendPatchToAdapter(LibUSBBluetoothAdapter& adapter, std::span<const u8> patch);
// Both files from the host into the firmware folder; false when the firmware could not be had.
bool FetchFirmwareFiles(const std::string& firmware_name, const std::string& config_name);
}  // namespace IOS::HLE
