/*
 * Reads, writes and deletes files inside a VFF, a FAT volume kept in a NAND file behind a 32-byte
 * header. Each file operation goes through WithMountedImage, which opens the image, works out the
 * geometry from the header, mounts the volume and runs the operation's body on it; nothing stays
 * mounted between calls. The FAT code reaches the image through VFFFatFsCallbacks, which turns
 * volume sectors into file offsets. The operation chooses the error codes for a failed open or
 * mount, and a failed write can cost the image itself.
 */
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"

#include <algorithm>

#include "Common/FatFsUtil.h"
#include "Common/Logging/Log.h"
#include "Common/ScopeGuard.h"
#include "Common/Swap.h"
#include "Core/IOS/FS/FileSystem.h"

namespace IOS::HLE::NWC24
{
namespace
{
using Common::Fat::Result;

constexpr u32 SECTOR_SIZE = Common::Fat::SECTOR_SIZE;
// Volume sector n lies at 512 n - 480: the header takes the place of sector 0, in 32 bytes.
constexpr u32 SECTOR_OFFSET_BIAS = SECTOR_SIZE - VFF_HEADER_SIZE;
constexpr size_t WRITE_PIECE = 32768;
constexpr u32 ROOT_ENTRIES = 128;
// 128 entries of 32 bytes fill 4096 bytes, that is 8 sectors.
constexpr u32 ROOT_SECTORS = ROOT_ENTRIES * 32 / SECTOR_SIZE;

class VFFFatFsCallbacks final : public Common::FatFsCallbacks
{
public:
  // The handle is borrowed: it must be attached before the first disk call and stay open through
  // the last.
  void Attach(FS::FileHandle* image) { m_image = image; }

  u8 DiskInitialize(u8) override { return 0; }
  u8 DiskStatus(u8) override { return 0; }

  int DiskRead(u8, u8* buffer, u64 sector, u32 count) override
  {
    // Sector 0 has no place in the image, since its offset would be 0 - 480. Sector 1 lies at byte
    // 32, right behind the header.
    if (sector == 0)
    {
      LOG_ERROR(IOS_WC24, "Attempted to read the 0th sector in the VFF: Invalid VFF?");
      return 1;
    }
    const u64 offset = SECTOR_SIZE * sector - SECTOR_OFFSET_BIAS;
    if (!SeekTo(offset))
      return 1;
    const u64 size = u64(count) * SECTOR_SIZE;
    const FS::Result<u32> read = m_image->Read(std::span(buffer, size_t(size)));
    // A short read is a failure too, as the rest of the buffer would hold nothing from the image.
    if (!read || *read != size)
    {
      LOG_ERROR(IOS_WC24, "VFF read failed (offset={}, size={})", offset, size);
      return 1;
    }
    return 0;
  }

  int DiskWrite(u8, const u8* buffer, u64 sector, u32 count) override
  {
    if (sector == 0)
    {
      LOG_ERROR(IOS_WC24, "Attempted to write to the 0th sector in the VFF: Invalid VFF?");
      return 1;
    }
    const u64 offset = SECTOR_SIZE * sector - SECTOR_OFFSET_BIAS;
    if (!SeekTo(offset))
      return 1;
    const u64 size = u64(count) * SECTOR_SIZE;
    // A short write leaves a sector the volume believes written.
    const FS::Result<u32> written = m_image->Write(std::span(buffer, size_t(size)));
    if (!written || *written != size)
    {
      LOG_ERROR(IOS_WC24, "VFF write failed (offset={}, size={})", offset, size);
      return 1;
    }
    return 0;
  }

  int DiskIOCtl(u8, u8 command, void* buffer) override
  {
    // Each command reports success, even an unknown one. Command 0 has nothing to do, for this
    // class holds back no writes; command 1 stores the image's size in whole sectors, or 0 when
    // the status cannot be had.
    switch (command)
    {
    case 0:
      break;
    case 1:
    {
      const FS::Result<FS::FileStatus> status = m_image->GetStatus();
      *static_cast<u32*>(buffer) = status ? status->size / SECTOR_SIZE : 0;
      break;
    }
    default:
      LOG_WARNING(IOS_WC24, "Unexpected FAT ioctl {}", command);
      break;
    }
    return 0;
  }

private:
  bool SeekTo(u64 offset)
  {
    // Seek takes a 32-bit offset, so a larger one is refused here: the cast would wrap it to a
    // wrong place in the image.
    if (offset > 0xFFFF'FFFF || !m_image->Seek(u32(offset), FS::SeekMode::Set))
    {
      LOG_ERROR(IOS_WC24, "VFF seek failed (offset={})", offset);
      return false;
    }
    return true;
  }

  FS::FileHandle* m_image = nullptr;
};

std::optional<Common::Fat::Volume> Mount(FS::FileHandle& image, const std::string& path,
                                         Common::CallbackDisk& disk)
{
  std::array<u8, VFF_HEADER_SIZE> header;
  // A failed seek is turned into a read of 0 bytes, so that both failures meet in the one test
  // below.
  const FS::Result<u32> read =
      image.Seek(0, FS::SeekMode::Set) ? image.Read(std::span(header)) : FS::Result<u32>(0);
  if (!read || *read != header.size())
  {
    LOG_ERROR(IOS_WC24, "Failed to read VFF header.");
    LOG_ERROR(IOS_WC24, "Failed to mount VFF at: {}", path);
    return std::nullopt;
  }
  const std::optional<Common::Fat::Geometry> geometry = GetVFFGeometry(header);
  std::optional<Common::Fat::Volume> volume;
  if (geometry)
    volume = Common::Fat::Volume::Mount(disk, *geometry);
  if (!volume)
    LOG_ERROR(IOS_WC24, "Failed to mount VFF at: {}", path);
  return volume;
}

// Runs the body on the mounted image, or gives `open_error` or `mount_error` when it cannot.
template <typename Body>
ErrorCode WithMountedImage(const std::string& path, FS::FileSystem& fs, ErrorCode open_error,
                           ErrorCode mount_error, bool* opened, Body body)
{
  // The handle lives only in this function, so it is gone by the time WriteToVFF may delete the
  // image.
  FS::Result<FS::FileHandle> image = fs.OpenFile(WC24_UID, WC24_GID, path, FS::Mode::ReadWrite);
  if (!image)
  {
    LOG_ERROR(IOS_WC24, "Failed to open VFF at: {}", path);
    return open_error;
  }
  *opened = true;
  VFFFatFsCallbacks callbacks;
  callbacks.Attach(&*image);
  // Stays the result unless the volume mounts and the body replaces it.
  ErrorCode result = mount_error;
  Common::RunWithFatFsCallbacks(callbacks, [&] {
    Common::CallbackDisk disk;
    std::optional<Common::Fat::Volume> volume = Mount(*image, path, disk);
    if (volume)
      result = body(*volume);
  });
  return result;
}
}  // namespace

// For a size of 2097152 and a cluster field of 32, the cluster size is 32 * 16 = 512, which gives
// 4096 clusters and so FAT16 with 8192 bytes, or 16 sectors, a table. The data then starts at
// sector 2 * 16 + 1 + 8 = 41, and the table has 4096 - 41 + 2 = 4057 entries.
std::optional<Common::Fat::Geometry> GetVFFGeometry(const std::array<u8, VFF_HEADER_SIZE>& header)
{
  // The opposite byte order is refused without a message of its own; Mount logs the failure.
  if (header[4] == 0xFF && header[5] == 0xFE)
    return std::nullopt;
  if (header[4] != 0xFE || header[5] != 0xFF)
  {
    LOG_ERROR(IOS_WC24, "VFF has no known byte-order mark ({:02x} {:02x})", header[4], header[5]);
    return std::nullopt;
  }
  const u16 cluster_size = u16(Common::ReadBigEndian<u16>(&header[0x0C]) * 16);
  // The product is cut to 16 bits, so a field of 0x1000 also comes out as 0. The division below
  // needs a divisor other than 0.
  if (cluster_size == 0)
  {
    LOG_ERROR(IOS_WC24, "VFF has a cluster size of 0");
    return std::nullopt;
  }
  const u16 clusters = u16(Common::ReadBigEndian<u32>(&header[0x08]) / cluster_size);

  Common::Fat::Geometry geometry;
  u32 fat_bytes;
  if (clusters < 4085)
  {
    geometry.type = Common::Fat::FatType::Fat12;
    // Two 12-bit entries share 3 bytes, and an odd count is rounded up: 5 clusters take 9 bytes.
    fat_bytes = 3 * ((clusters + 1) / 2);
  }
  else if (clusters < 65525)
  {
    geometry.type = Common::Fat::FatType::Fat16;
    fat_bytes = 2 * u32(clusters);
  }
  else
  {
    LOG_ERROR(IOS_WC24, "VFF not FAT12 or 16! Cluster size: {}", cluster_size);
    return std::nullopt;
  }
  // Rounds the table up to whole clusters before counting sectors: 3075 bytes with 512-byte
  // clusters become 3584, or 7 sectors.
  const u32 rounding = cluster_size + fat_bytes - 1;
  const u32 fat_sectors = (rounding - rounding % cluster_size) / SECTOR_SIZE;
  const u32 data_start = 2 * fat_sectors + 1 + ROOT_SECTORS;
  // A volume too small to hold its own tables would give a negative number of entries.
  if (fat_sectors < 1 || clusters <= data_start)
  {
    LOG_ERROR(IOS_WC24, "VFF is too small for its tables ({} clusters, {} sectors a table)",
              clusters, fat_sectors);
    return std::nullopt;
  }
  geometry.fat_count = 2;
  geometry.root_entry_count = ROOT_ENTRIES;
  // A cluster is one sector, whatever the header says.
  geometry.sectors_per_cluster = 1;
  // Sector 0 is the header's, so the two tables start at 1, with the root directory and then the
  // data behind them.
  geometry.fat_start = 1;
  geometry.sectors_per_fat = fat_sectors;
  geometry.root = 2 * fat_sectors + 1;
  geometry.data_start = data_start;
  // FAT numbers its data clusters from 2, so the table has two more entries than there are
  // clusters of data.
  geometry.fat_entry_count = clusters - data_start + 2;
  return geometry;
}

// An image that cannot be opened gives not found, while a failed mount and a failed removal both
// give broken.
ErrorCode DeleteFileFromVFF(const std::string& image_path, const std::string& file_name,
                            FS::FileSystem& fs)
{
  bool opened = false;
  return WithMountedImage(image_path, fs, WC24_ERR_NOT_FOUND, WC24_ERR_BROKEN, &opened,
                          [&](Common::Fat::Volume& volume) {
                            if (const Result result = volume.Remove(file_name);
                                result != Result::Ok)
                            {
                              LOG_ERROR(IOS_WC24, "Failed to delete file {} in VFF at: {} Code: {}",
                                        file_name, image_path, int(result));
                              return WC24_ERR_BROKEN;
                            }
                            return WC24_OK;
                          });
}

// The caller sets the length by sizing the buffer; a file with fewer bytes is an error, and the
// buffer may then be partly filled.
ErrorCode ReadFromVFF(const std::string& image_path, const std::string& file_name,
                      FS::FileSystem& fs, std::vector<u8>& buffer)
{
  bool opened = false;
  return WithMountedImage(
      image_path, fs, WC24_ERR_NOT_FOUND, WC24_ERR_BROKEN, &opened,
      [&](Common::Fat::Volume& volume) {
        Common::Fat::File file;
        if (volume.Open(file, file_name, Common::Fat::Volume::OpenMode::Read) != Result::Ok)
        {
          LOG_ERROR(IOS_WC24, "Failed to open file {} in VFF", file_name);
          return WC24_ERR_FILE_OPEN;
        }
        u32 read;
        const Result result = volume.Read(file, buffer.data(), u32(buffer.size()), &read);
        if (result != Result::Ok || read != buffer.size())
        {
          if (result != Result::Ok)
            LOG_ERROR(IOS_WC24, "Failed to read file {} in VFF: {}", file_name, int(result));
          else
            LOG_ERROR(IOS_WC24, "Failed to read bytes of file {} to VFF ({} != {})", file_name,
                      read, buffer.size());
          volume.Close(file);
          return WC24_ERR_FILE_READ;
        }
        if (volume.Close(file) != Result::Ok)
        {
          LOG_ERROR(IOS_WC24, "Failed to close file {} in VFF", file_name);
          return WC24_ERR_FILE_CLOSE;
        }
        return WC24_OK;
      });
}

ErrorCode WriteToVFF(const std::string& image_path, const std::string& file_name,
                     FS::FileSystem& fs, std::span<const u8> data)
{
  bool opened = false;
  ErrorCode result = WC24_ERR_FILE_WRITE;
  // An image that could not even be opened is left where it is.
  const auto delete_failed_image = Common::ScopeGuard([&] {
    // The guard runs as the function returns, when result holds the final code. An image that
    // opened but would not mount is deleted as well, with everything else in it.
    if (opened && result != WC24_OK)
      fs.Delete(WC24_UID, WC24_GID, image_path);
  });
  result = WithMountedImage(
      image_path, fs, WC24_ERR_FILE_OPEN, WC24_ERR_FILE_READ, &opened,
      [&](Common::Fat::Volume& volume) {
        Common::Fat::File file;
        // An older file of the same name is replaced, and empty data leaves an empty file, as the
        // loop then does not run.
        if (volume.Open(file, file_name, Common::Fat::Volume::OpenMode::CreateAlways) != Result::Ok)
        {
          LOG_ERROR(IOS_WC24, "Failed to open file {} in VFF", file_name);
          return WC24_ERR_FILE_OPEN;
        }
        for (size_t done = 0; done < data.size();)
        {
          // 70000 bytes go out as 32768, 32768 and 4464.
          const size_t piece = std::min(WRITE_PIECE, data.size() - done);
          u32 written;
          const Result status = volume.Write(file, &data[done], u32(piece), &written);
          if (status != Result::Ok)
          {
            LOG_ERROR(IOS_WC24, "Failed to write file {} to VFF: {}", file_name, int(status));
            volume.Close(file);
            return WC24_ERR_FILE_WRITE;
          }
          if (written != piece)
          {
            LOG_ERROR(IOS_WC24, "Failed to write bytes of file {} to VFF ({} != {})", file_name,
                      written, piece);
            volume.Close(file);
            return WC24_ERR_FILE_WRITE;
          }
          done += piece;
        }
        if (volume.Close(file) != Result::Ok)
        {
          LOG_ERROR(IOS_WC24, "Failed to close file {} in VFF", file_name);
          return WC24_ERR_FILE_CLOSE;
        }
        return WC24_OK;
      });
  return result;
}
}  // namespace IOS::HLE::NWC24
