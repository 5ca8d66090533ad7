/*
 * Writes an empty FAT32 volume from its first sector to its last. CreateSDCardImage picks a
 * cluster size for the volume, derives the FAT and data sizes, builds the few sectors that are not
 * blank in memory, and then writes everything in disk order with zeros between. The sizes recorded
 * in the boot sector must agree with the number of sectors written.
 */
#include "Common/SDCardUtil.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/Timer.h"

namespace Common
{
namespace
{
constexpr u32 SECTOR_SIZE = 512;
constexpr u32 RESERVED_SECTORS = 32;
constexpr u32 BACKUP_BOOT_SECTOR = 6;
constexpr u32 MAX_ZERO_CHUNK = 64 * 1024;

using Sector = std::array<u8, SECTOR_SIZE>;

struct ClusterRule
{
  u64 max_size_mib;
  u8 sectors_per_cluster;
  // A FAT sector holds 128 four-byte entries, one for each cluster. The divisor is the data
  // sectors those cover plus the FAT sector itself: 4 sectors a cluster give 128 * 4 + 1 = 513.
  u32 fat_divisor;
};

// Must stay in ascending order of size, since the first rule that fits is taken.
constexpr std::array CLUSTER_RULES = {
    //          up to MiB   sectors a cluster   FAT divisor
    ClusterRule{259, 1, 129},     ClusterRule{8191, 4, 513},    ClusterRule{16383, 8, 1025},
    ClusterRule{32767, 16, 2049}, ClusterRule{32768, 32, 4097},
};

// FAT fields are little-endian. Bits above the lowest 16 are dropped, which Put32 relies on for
// its low half.
void Put16(Sector& sector, size_t offset, u32 value)
{
  sector[offset] = u8(value);
  sector[offset + 1] = u8(value >> 8);
}

void Put32(Sector& sector, size_t offset, u32 value)
{
  Put16(sector, offset, value);
  Put16(sector, offset + 2, value >> 16);
}

// Mixes the current date and time, so images made within the same second share a number. If the
// conversion fails, a zeroed time is used.
u32 VolumeSerialNumber()
{
  const std::tm utc = ToUniversalTime(std::time(nullptr)).value_or(std::tm{});
  const u16 high = u16(utc.tm_hour * 256 + utc.tm_min + utc.tm_year + 1900);
  const u16 low = u16((utc.tm_sec + utc.tm_mon + 1) * 256 + utc.tm_mday);
  return u32(high) << 16 | low;
}

Sector BootSector(u32 total, u32 fat_size, u8 sectors_per_cluster)
{
  Sector boot{};
  const u8 jump[] = {0xEB, 0x5A, 0x90};
  std::memcpy(&boot[0], jump, sizeof(jump));
  std::memcpy(&boot[3], "MSWIN4.1", 8);
  Put16(boot, 11, SECTOR_SIZE);
  boot[13] = sectors_per_cluster;
  Put16(boot, 14, RESERVED_SECTORS);
  boot[16] = 2;
  boot[21] = 0xF8;
  Put16(boot, 24, 9);
  Put16(boot, 26, 2);
  Put32(boot, 32, total);
  Put32(boot, 36, fat_size);
  // The root directory starts at cluster 2, the first one in the data area; the third entry of the
  // FAT marks it as in use.
  Put32(boot, 44, 2);
  Put16(boot, 48, 1);
  Put16(boot, 50, BACKUP_BOOT_SECTOR);
  boot[64] = 0x80;
  boot[66] = 0x29;
  Put32(boot, 67, VolumeSerialNumber());
  // Eleven bytes, the label's nine and two zeros.
  std::memcpy(&boot[71], "DUVEZODOZ", 9);
  std::memcpy(&boot[82], "FAT32   ", 8);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

Sector InfoSector(u32 data_sectors)
{
  Sector info{};
  Put32(info, 0, 0x41615252);
  Put32(info, 484, 0x61417272);
  Put32(info, 488, data_sectors);
  Put32(info, 492, 3);
  Put32(info, 508, 0xAA550000);
  return info;
}

bool WriteZeroSectors(File::IOFile& file, u64 count)
{
  static const std::vector<u8> zeros(MAX_ZERO_CHUNK);
  for (u64 bytes = count * SECTOR_SIZE; bytes > 0;)
  {
    const size_t piece = size_t(std::min<u64>(bytes, zeros.size()));
    if (!file.WriteBytes(zeros.data(), piece))
      return false;
    bytes -= piece;
  }
  return true;
}
}  // namespace

bool CreateSDCardImage(u64 size_mib, const std::string& path)
{
  const ClusterRule* rule = nullptr;
  for (const ClusterRule& candidate : CLUSTER_RULES)
  {
    if (size_mib >= 8 && size_mib <= candidate.max_size_mib)
    {
      rule = &candidate;
      break;
    }
  }
  if (!rule)
  {
    LOG_ERROR(COMMON, "Trying to create SD Card image of size {}MB is out of range (8MB-32GB)",
              size_mib);
    return false;
  }

  const u32 total = u32(size_mib * 2048);
  // Rounds up, so that a partly used FAT sector is counted. For 8 MiB, 16384 sectors give (16352 +
  // 128) / 129 = 127 sectors a FAT and 16384 - 254 - 32 = 16098 for data.
  const u32 fat_size = (total - RESERVED_SECTORS + rule->fat_divisor - 1) / rule->fat_divisor;
  const u32 data_sectors = total - 2 * fat_size - RESERVED_SECTORS;
  const Sector boot = BootSector(total, fat_size, rule->sectors_per_cluster);
  const Sector info = InfoSector(data_sectors);
  Sector first_fat{};
  // The first two entries are reserved, and the first repeats the media byte 0xF8 of the boot
  // sector. The third ends the root directory's chain after one cluster.
  Put32(first_fat, 0, 0x0FFFFFF8);
  Put32(first_fat, 4, 0x0FFFFFFF);
  Put32(first_fat, 8, 0x0FFFFFFF);

  File::IOFile file(path, "wb");
  if (!file.IsOpen())
  {
    LOG_ERROR(COMMON, "Could not create file '{}', aborting...", path);
    return false;
  }
  // Fills the reserved sectors: boot and info at 0 and 1, zeros at 2 to 5, the backups at 6 and 7,
  // then 24 more zeros. The backup must land on BACKUP_BOOT_SECTOR.
  bool written =
      file.WriteArray(boot.data(), boot.size()) && file.WriteArray(info.data(), info.size()) &&
      WriteZeroSectors(file, 4) && file.WriteArray(boot.data(), boot.size()) &&
      file.WriteArray(info.data(), info.size()) && WriteZeroSectors(file, RESERVED_SECTORS - 8);
  for (int copy = 0; copy < 2 && written; ++copy)
  {
    written =
        file.WriteArray(first_fat.data(), first_fat.size()) && WriteZeroSectors(file, fat_size - 1);
  }
  written = written && WriteZeroSectors(file, data_sectors);
  // The last bytes may reach the disk only as the file is closed, so a failed close is a failed
  // write too.
  written = file.Close() && written;
  if (!written)
  {
    LOG_ERROR(COMMON, "Could not write to '{}', aborting...", path);
    if (!File::Delete(path))
    {
      LOG_ERROR(COMMON, "unlink({}) failed: {}", path,
                std::error_code(errno, std::generic_category()).message());
    }
    return false;
  }
  return true;
}
}  // namespace Common
