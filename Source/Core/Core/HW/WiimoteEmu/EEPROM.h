// The remote's memory: the calibration of its camera and accelerometer, two copies of a Mii, and
// what else the guest keeps there. Each remote has a file of it in the Wii root.

#pragma once

#include <array>
#include <string>

#include "Common/CommonTypes.h"

namespace WiimoteEmu
{
constexpr u32 EEPROM_SIZE = 0x1700;
using EEPROMImage = std::array<u8, EEPROM_SIZE>;

constexpr u32 IR_CALIBRATION_OFFSET = 0x0000;
constexpr u32 ACCEL_CALIBRATION_OFFSET = 0x0016;
constexpr u32 MII_OFFSET = 0x0FCA;
constexpr u32 MII_SIZE = 0x2F0;

// The image of a new remote, with the Mii blocks taken from `mii_path` when that file exists.
EEPROMImage MakeDefaultEEPROM(const std::string& mii_path);
// The bytes that the file lacks keep the defaults.
EEPROMImage LoadEEPROMFile(const std::string& path, const std::string& mii_path);
// Replaces the file as a whole; false, after a logged error, when that failed.
bool SaveEEPROMFile(const std::string& path, const EEPROMImage& image);

// 0x55 plus the sum of the bytes, as the calibration blocks end.
u8 CalibrationChecksum(const u8* data, std::size_t size);
}  // namespace WiimoteEmu
