/*
 * Builds, loads and saves the remote's EEPROM image. LoadEEPROMFile starts from the default image
 * and lays the file's bytes over it, so a missing, empty or short file still gives a full image.
 */
#include "Core/HW/WiimoteEmu/EEPROM.h"

#include <algorithm>
#include <numeric>

#include "Common/AtomicFile.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"

namespace WiimoteEmu
{
namespace
{
// The four reference points (0x07F, 0x05D), (0x380, 0x05D), (0x380, 0x2A2), (0x07F, 0x2A2), in
// the camera's packed form.
constexpr std::array<u8, 10> IR_CALIBRATION = {0x7F, 0x5D, 0x03, 0x80, 0x5D,
                                               0x80, 0xA2, 0xB8, 0x7F, 0xA2};
// Zero-g 0x80 and one-g 0x9A on each axis.
constexpr std::array<u8, 9> ACCEL_CALIBRATION = {0x80, 0x80, 0x80, 0x00, 0x9A,
                                                 0x9A, 0x9A, 0x00, 0x00};
constexpr u32 SECOND_MII_OFFSET = 0x12BA;
constexpr u32 TRAILER_OFFSET = 0x16D0;
constexpr std::array<u8, 24> TRAILER = {0x00, 0x00, 0x00, 0xFF, 0x11, 0xEE, 0x00, 0x00,
                                        0x33, 0xCC, 0x44, 0xBB, 0x00, 0x00, 0x66, 0x99,
                                        0x77, 0x88, 0x00, 0x00, 0x2B, 0x01, 0xE8, 0x13};

// Writes the data twice, back to back, each copy followed by its checksum, so the nine
// acceleration bytes fill 20 bytes in all.
template <std::size_t Size>
void PutCalibration(EEPROMImage& image, u32 offset, const std::array<u8, Size>& data)
{
  constexpr u32 BLOCK = Size + 1;
  for (u32 copy = 0; copy < 2; ++copy)
  {
    u8* block = image.data() + offset + copy * BLOCK;
    std::ranges::copy(data, block);
    block[Size] = CalibrationChecksum(data.data(), Size);
  }
}
}  // namespace

// Adds 0x55 to the sum of the bytes and keeps the low eight bits: the acceleration data sums to
// 0x34E, which makes 0x3A3 and so 0xA3.
u8 CalibrationChecksum(const u8* data, std::size_t size)
{
  return u8(std::accumulate(data, data + size, 0x55));
}

EEPROMImage MakeDefaultEEPROM(const std::string& mii_path)
{
  EEPROMImage image{};
  PutCalibration(image, IR_CALIBRATION_OFFSET, IR_CALIBRATION);
  PutCalibration(image, ACCEL_CALIBRATION_OFFSET, ACCEL_CALIBRATION);
  File::IOFile mii(mii_path, "rb");
  // Without the file both places stay zero; with it they receive the same block.
  if (mii.IsOpen())
  {
    std::array<u8, MII_SIZE> block{};
    mii.ReadBytes(block.data(), block.size());
    std::ranges::copy(block, image.begin() + MII_OFFSET);
    std::ranges::copy(block, image.begin() + SECOND_MII_OFFSET);
  }
  std::ranges::copy(TRAILER, image.begin() + TRAILER_OFFSET);
  return image;
}

EEPROMImage LoadEEPROMFile(const std::string& path, const std::string& mii_path)
{
  EEPROMImage image = MakeDefaultEEPROM(mii_path);
  File::IOFile file(path, "rb");
  // A file longer than the EEPROM is cut to its size, so the read cannot run past the image.
  const u64 size = file.IsOpen() ? std::min<u64>(file.GetSize(), EEPROM_SIZE) : 0;
  // A failed read is only logged, and the caller still gets an image.
  if (size != 0 && !file.ReadBytes(image.data(), size))
    LOG_ERROR(IOS_WIIMOTE, "Could not read the EEPROM from {}", path);
  return image;
}

bool SaveEEPROMFile(const std::string& path, const EEPROMImage& image)
{
  File::AtomicFile file(path);
  file.WriteBytes(image.data(), image.size());
  // The result of Commit decides what the caller is told.
  if (file.Commit())
    return true;
  LOG_ERROR(IOS_WIIMOTE, "Could not write the EEPROM to {}", path);
  return false;
}
}  // namespace WiimoteEmu
