/*
 * Converts between a folder on the host and a FAT32 SD card image, in either direction, and
 * supplies the disk that the FAT volume reads and writes. A sync call installs its image callbacks
 * through RunWithFatFsCallbacks; CallbackDisk then passes the volume's sector requests to them,
 * and they seek in the image file. Packing scans and checks the host tree, sizes and formats a
 * temporary image, fills it recursively and renames it into place. Unpacking moves the old folder
 * aside, recreates it from the image, and puts the old one back on failure. Both walks rely on the
 * volume's current folder, so each step into a folder needs its step back.
 */
#include "Common/FatFsUtil.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Assert.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/ScopeGuard.h"
#include "Common/Text/Encoding.h"
#include "Common/Timer.h"
#include "Common/UserPaths.h"

namespace Common
{
namespace
{
constexpr u32 SECTOR_SIZE = Fat::SECTOR_SIZE;
// Serves as the size of the copy buffer and as the unit to which size estimates are rounded. It is
// 64-bit so that std::min can compare it with the bytes left in a file.
constexpr u64 COPY_CHUNK = 32 * 1024;
// An exclusive limit: the largest size accepted is 4294967295 bytes, the most that a 32-bit size
// can hold.
constexpr u64 MAX_FAT_FILE_SIZE = 4ull << 30;
constexpr size_t MAX_ENTRIES_PER_FOLDER = 65536;
// Counted in UTF-16 units, not in bytes of UTF-8.
constexpr size_t MAX_NAME_LENGTH = 255;
// Deeper than any card the guest makes, and shallow enough for the host's paths.
constexpr u32 MAX_UNPACK_DEPTH = 64;

// Held for the whole of a RunWithFatFsCallbacks call, so two conversions cannot swap each other's
// callbacks.
std::mutex s_fatfs_mutex;
// Null except while RunWithFatFsCallbacks runs its function; CallbackDisk tests for that before
// each use.
FatFsCallbacks* s_callbacks = nullptr;

// Indexed by the numeric value of Fat::Result, from Ok at 0 to InvalidParameter at 19, so the
// order must follow the enum.
constexpr std::array<const char*, 20> RESULT_TEXTS = {
    "Succeeded",
    "A hard error occurred in the low level disk I/O layer",
    "Assertion failed",
    "The physical drive cannot work",
    "Could not find the file",
    "Could not find the path",
    "The path name format is invalid",
    "Access denied due to prohibited access or directory full",
    "Access denied due to prohibited access",
    "The file/directory object is invalid",
    "The physical drive is write protected",
    "The logical drive number is invalid",
    "The volume has no work area",
    "There is no valid FAT volume",
    "The f_mkfs() aborted due to any problem",
    "Could not get a grant to access the volume within defined period",
    "The operation is rejected according to the file sharing policy",
    "LFN working buffer could not be allocated",
    "Number of open files > FF_FS_LOCK",
    "Given parameter is invalid",
};

u64 RoundUp(u64 value, u64 unit)
{
  // Integer division drops the remainder: with a unit of 32768, 32769 becomes 65536, while 32768
  // and 0 stay as they are. The unit must not be zero.
  return (value + unit - 1) / unit * unit;
}

size_t UTF16Length(std::string_view name)
{
  // FAT stores long names as UTF-16, so a character outside the basic plane counts as two.
  return UTF8ToUTF16(name).size();
}

// Orders each folder by name, down the whole tree. Pack creates entries in the order of the
// children, so a fixed order here gives a fixed layout in the image.
void SortTree(File::DirectoryTreeEntry& entry)
{
  std::ranges::sort(entry.children, {}, &File::DirectoryTreeEntry::virtual_name);
  for (File::DirectoryTreeEntry& child : entry.children)
    SortTree(child);
}

// Tests folder sizes, name lengths and file sizes before any image is created, and stops at the
// first entry that does not fit.
bool CheckTree(const File::DirectoryTreeEntry& folder)
{
  if (folder.children.size() > MAX_ENTRIES_PER_FOLDER)
  {
    LOG_ERROR(COMMON, "Directory {} has too many entries ({})", folder.physical_name,
              folder.children.size());
    return false;
  }
  for (const File::DirectoryTreeEntry& child : folder.children)
  {
    if (const size_t length = UTF16Length(child.virtual_name); length > MAX_NAME_LENGTH)
    {
      LOG_ERROR(COMMON, "Filename {0} (in directory {1}) is too long ({2})", child.virtual_name,
                folder.physical_name, length);
      return false;
    }
    if (child.is_directory)
    {
      if (!CheckTree(child))
        return false;
    }
    else if (child.size >= MAX_FAT_FILE_SIZE)
    {
      LOG_ERROR(COMMON, "File {0} (in directory {1}) is too large ({2})", child.virtual_name,
                folder.physical_name, child.size);
      return false;
    }
  }
  return true;
}

// Estimates the bytes that an entry and everything below it take in the image. Files and folder
// tables are each rounded up to COPY_CHUNK, which leaves room for the unused end of their last
// cluster.
u64 EstimateContents(const File::DirectoryTreeEntry& entry)
{
  if (!entry.is_directory)
    return RoundUp(entry.size, COPY_CHUNK);
  u64 folder_bytes = 0;
  u64 below = 0;
  for (const File::DirectoryTreeEntry& child : entry.children)
  {
    // One 32-byte entry for the short name plus one for each 13 units of the long name, rounded
    // up. A name of 8 units needs 32 + 32 = 64 bytes, one of 14 units 32 + 64 = 96.
    folder_bytes += 32 + 32 * ((UTF16Length(child.virtual_name) + 12) / 13);
    below += EstimateContents(child);
  }
  return RoundUp(folder_bytes, COPY_CHUNK) + below;
}

// What the FAT layer reports, as a caller of it reads the message.
bool Failed(Fat::Result result)
{
  return result != Fat::Result::Ok;
}

// Copies one host file into the volume's current folder, which Pack must have entered first, since
// the name is opened without a path. The buffer must hold at least COPY_CHUNK bytes.
bool PackFile(Fat::Volume& volume, const File::DirectoryTreeEntry& entry,
              const SDSyncCancel& cancel, std::vector<u8>& buffer)
{
  File::IOFile source(entry.physical_name, "rb");
  if (!source.IsOpen())
  {
    LOG_ERROR(COMMON, "Failed to open file {}", entry.physical_name);
    return false;
  }
  Fat::File target;
  if (const Fat::Result result =
          volume.Open(target, entry.virtual_name, Fat::Volume::OpenMode::CreateAlways);
      Failed(result))
  {
    LOG_ERROR(COMMON, "Failed to open file {} in SD image: {}", entry.virtual_name,
              FatFsResultText(result));
    return false;
  }
  // Covers the early returns, where the result of closing no longer matters. The successful path
  // closes the file itself, so that an error there is reported.
  const auto close_target = ScopeGuard([&] {
    if (target.IsOpen())
      volume.Close(target);
  });
  const u64 size = source.GetSize();
  // The image was sized from the scan, so a file that has grown or shrunk since then ends the
  // packing.
  if (size != entry.size)
  {
    LOG_ERROR(COMMON, "File at {} does not match previously read filesize ({} != {})",
              entry.physical_name, entry.size, size);
    return false;
  }
  if (size >= MAX_FAT_FILE_SIZE)
  {
    LOG_ERROR(COMMON, "File at {} is too large to fit into FAT ({} >= 4GiB)", entry.physical_name,
              size);
    return false;
  }
  // A file of 70000 bytes goes over in chunks of 32768, 32768 and 4464. An empty file skips the
  // loop and still exists in the image, because opening it created it.
  for (u64 done = 0; done < size;)
  {
    // An empty callback means the copy cannot be cancelled. Cancelling returns false as an error
    // does, but without a log line.
    if (cancel && cancel())
      return false;
    const u32 chunk = u32(std::min(COPY_CHUNK, size - done));
    if (!source.ReadBytes(buffer.data(), chunk))
    {
      LOG_ERROR(COMMON, "Failed to read data from file at {}", entry.physical_name);
      return false;
    }
    u32 written;
    if (const Fat::Result result = volume.Write(target, buffer.data(), chunk, &written);
        Failed(result))
    {
      LOG_ERROR(COMMON, "Failed to write file {} to SD image: {}", entry.virtual_name,
                FatFsResultText(result));
      return false;
    }
    // A write may report success and still take fewer bytes than asked, so the count is checked as
    // well.
    if (written != chunk)
    {
      LOG_ERROR(COMMON, "Failed to write bytes of file {} to SD image ({} != {})",
                entry.virtual_name, written, chunk);
      return false;
    }
    done += chunk;
  }
  if (const Fat::Result result = volume.Close(target); Failed(result))
  {
    LOG_ERROR(COMMON, "Failed to close file {} in SD image: {}", entry.virtual_name,
              FatFsResultText(result));
    return false;
  }
  if (!source.Close())
  {
    LOG_ERROR(COMMON, "Failed to close file {}", entry.physical_name);
    return false;
  }
  return true;
}

// Packs an entry into the volume's current folder and, on success, leaves that folder current
// again. After a failure the volume may be left deeper in the tree, so the caller has to give up
// on it.
bool Pack(Fat::Volume& volume, const File::DirectoryTreeEntry& entry, bool is_root,
          const SDSyncCancel& cancel, std::vector<u8>& buffer)
{
  if (cancel && cancel())
    return false;
  if (!entry.is_directory)
    return PackFile(volume, entry, cancel, buffer);

  // The root already exists in a freshly formatted volume and is already current, so it is neither
  // made nor entered.
  if (!is_root)
  {
    if (const Fat::Result result = volume.MakeDirectory(entry.virtual_name); Failed(result))
    {
      LOG_ERROR(COMMON, "Failed to make directory {} in SD image: {}", entry.virtual_name,
                FatFsResultText(result));
      return false;
    }
    if (const Fat::Result result = volume.ChangeDirectory(entry.virtual_name); Failed(result))
    {
      LOG_ERROR(COMMON, "Failed to entry directory {} in SD image: {}", entry.virtual_name,
                FatFsResultText(result));
      return false;
    }
  }
  for (const File::DirectoryTreeEntry& child : entry.children)
  {
    if (!Pack(volume, child, false, cancel, buffer))
      return false;
  }
  // Without this step back, the next sibling would be created inside the folder just finished.
  if (!is_root)
  {
    if (const Fat::Result result = volume.ChangeDirectory(".."); Failed(result))
    {
      LOG_ERROR(COMMON, "Failed to leave directory {} in SD image: {}", entry.virtual_name,
                FatFsResultText(result));
      return false;
    }
  }
  return true;
}

// A name that could lead out of the folder being unpacked, or that the host's files could not
// take as the guest wrote it.
bool IsUnsafeName(std::string_view name)
{
  // Names made of dots alone, such as "..", are refused, while "a..b" passes. The backslash counts
  // too, because Windows takes it as a separator.
  return name.empty() || name.find_first_not_of('.') == std::string_view::npos ||
         name.find_first_of("/\\") != std::string_view::npos;
}

// Copies a file from the volume's current folder to a host path. The name finds it in the image,
// and the path says where it goes on the host.
bool UnpackFile(Fat::Volume& volume, const std::string& path, const std::string& name,
                const SDSyncCancel& cancel, std::vector<u8>& buffer)
{
  Fat::File source;
  if (const Fat::Result result = volume.Open(source, name, Fat::Volume::OpenMode::Read);
      Failed(result))
  {
    LOG_ERROR(COMMON, "Failed to open file {} in SD image: {}", name, FatFsResultText(result));
    return false;
  }
  const auto close_source = ScopeGuard([&] {
    if (source.IsOpen())
      volume.Close(source);
  });
  File::IOFile target(path, "wb");
  if (!target.IsOpen())
  {
    LOG_ERROR(COMMON, "Failed to open file {}", path);
    return false;
  }
  const u64 size = source.GetSize();
  for (u64 done = 0; done < size;)
  {
    if (cancel && cancel())
      return false;
    const u32 chunk = u32(std::min(COPY_CHUNK, size - done));
    u32 read;
    if (const Fat::Result result = volume.Read(source, buffer.data(), chunk, &read); Failed(result))
    {
      LOG_ERROR(COMMON, "Failed to read from file {} in SD image: {}", name,
                FatFsResultText(result));
      return false;
    }
    // A short read without an error also fails, since the host file would otherwise be missing
    // bytes that the folder entry promises.
    if (read != chunk)
    {
      LOG_ERROR(COMMON, "Failed to read bytes of file {} in SD image ({} != {})", name, read,
                chunk);
      return false;
    }
    if (!target.WriteBytes(buffer.data(), chunk))
    {
      LOG_ERROR(COMMON, "Failed to write to file {}", path);
      return false;
    }
    done += chunk;
  }
  // Checked because buffered output can still fail to reach the disk when the file is closed.
  if (!target.Close())
  {
    LOG_ERROR(COMMON, "Failed to close file {}", path);
    return false;
  }
  if (const Fat::Result result = volume.Close(source); Failed(result))
  {
    LOG_ERROR(COMMON, "Failed to close file {} in SD image: {}", name, FatFsResultText(result));
    return false;
  }
  return true;
}

// Recreates one folder of the image at the host path and recurses into its children. The name is
// looked up in the volume's current folder, and on success that folder is current again. Failures
// return without stepping back, as the whole unpacking is then abandoned.
bool UnpackDirectory(Fat::Volume& volume, const std::string& path, const std::string& name,
                     const SDSyncCancel& cancel, std::vector<u8>& buffer, u32 depth)
{
  // The top call passes 0, so folders down to depth 64 are unpacked and depth 65 is refused. This
  // also ends the recursion on a damaged image in which a folder contains itself.
  if (depth > MAX_UNPACK_DEPTH)
  {
    LOG_ERROR(COMMON, "Directory {} in SD image lies too deep", path);
    return false;
  }
  if (!File::CreateDir(path))
  {
    LOG_ERROR(COMMON, "Failed to create directory {}", path);
    return false;
  }
  if (const Fat::Result result = volume.ChangeDirectory(name); Failed(result))
  {
    LOG_ERROR(COMMON, "Failed to enter directory {} in SD image: {}", name,
              FatFsResultText(result));
    return false;
  }
  Fat::Directory directory;
  // Opened as "." because the step above has just made the folder current.
  if (const Fat::Result result = volume.OpenDirectory(directory, "."); Failed(result))
  {
    LOG_ERROR(COMMON, "Failed to open directory {} in SD image: {}", name, FatFsResultText(result));
    return false;
  }
  while (true)
  {
    if (cancel && cancel())
      return false;
    Fat::DirectoryEntryInfo entry;
    if (const Fat::Result result = volume.ReadDirectory(directory, &entry); Failed(result))
    {
      LOG_ERROR(COMMON, "Failed to read directory {} in SD image: {}", name,
                FatFsResultText(result));
      return false;
    }
    if (entry.name.empty())
      break;
    // Such an entry is passed over. Otherwise the check for forbidden characters below would
    // refuse the "?" and end the whole unpacking.
    if (entry.name == "?" && entry.short_name.empty())
      continue;
    if (IsUnsafeName(entry.name))
    {
      LOG_ERROR(COMMON,
                "Path traversal attack detected in directory {} in SD image, child filename is {}",
                path, entry.name);
      return false;
    }
    // The guest may have written names that FAT forbids, which some hosts cannot hold either.
    if (!Fat::IsValidLongName(entry.name))
    {
      LOG_ERROR(COMMON, "Directory {} in SD image holds the name {}, which FAT forbids", path,
                entry.name);
      return false;
    }
    const std::string child = path + "/" + entry.name;
    // A subfolder changes the volume's current folder and returns here before the next entry is
    // read. The listing keeps its own folder and index, so it carries on where it was.
    const bool unpacked =
        entry.attributes & Fat::ATTRIBUTE_DIRECTORY
            ? UnpackDirectory(volume, child, entry.name, cancel, buffer, depth + 1)
            : UnpackFile(volume, child, entry.name, cancel, buffer);
    if (!unpacked)
      return false;
  }
  if (const Fat::Result result = volume.CloseDirectory(directory); Failed(result))
  {
    LOG_ERROR(COMMON, "Failed to close directory {} in SD image: {}", name,
              FatFsResultText(result));
    return false;
  }
  // The top call takes this step too, so it relies on ".." being accepted in the root.
  if (const Fat::Result result = volume.ChangeDirectory(".."); Failed(result))
  {
    LOG_ERROR(COMMON, "Failed to leave directory {} in SD image: {}", name,
              FatFsResultText(result));
    return false;
  }
  return true;
}
}  // namespace

FatFsCallbacks::~FatFsCallbacks() = default;

// The argument is the drive number, for which CallbackDisk passes 0. A subclass without its own
// version reports success.
u8 FatFsCallbacks::DiskInitialize(u8)
{
  return 0;
}

u8 FatFsCallbacks::DiskStatus(u8)
{
  return 0;
}

// Gives local time, or 0 when it cannot be determined. The additions are needed because std::tm
// counts years from 1900 and months from 0.
u32 FatFsCallbacks::GetCurrentTimeFAT()
{
  const std::optional<std::tm> now = ToLocalTime(std::time(nullptr));
  if (!now)
    return 0;
  return PackFatTime(now->tm_year + 1900, now->tm_mon + 1, now->tm_mday, now->tm_hour, now->tm_min,
                     now->tm_sec);
}

// Packs a date and time into 32 bits, the date in the upper half. 2024-03-05 12:30:44 gives year
// 44, month 3, day 5, hour 12, minute 30 and 22 half-seconds, or 0x586563D6. The year has seven
// bits, so it must lie from 1980 to 2107.
u32 PackFatTime(int year, int month, int day, int hours, int minutes, int seconds)
{
  // A leap second would give 30, beyond the format's highest value of 29, so it is stored as 58
  // seconds.
  const u32 half_seconds = seconds >= 60 ? 29 : u32(seconds) / 2;
  return u32(year - 1980) << 25 | u32(month) << 21 | u32(day) << 16 | u32(hours) << 11 |
         u32(minutes) << 5 | half_seconds;
}

// False when no callbacks are installed, as well as when they report a status other than 0.
bool CallbackDisk::IsReady()
{
  return s_callbacks && s_callbacks->DiskStatus(0) == 0;
}

bool CallbackDisk::ReadSectors(u8* buffer, u64 first_sector, u32 count)
{
  // The callbacks return 0 for success, which becomes true here.
  return s_callbacks && s_callbacks->DiskRead(0, buffer, first_sector, count) == 0;
}

bool CallbackDisk::WriteSectors(const u8* buffer, u64 first_sector, u32 count)
{
  return s_callbacks && s_callbacks->DiskWrite(0, buffer, first_sector, count) == 0;
}

// Returns 0 when no callbacks are installed or the request fails. The count is a u32 because
// command 1 writes exactly that type through the pointer.
u64 CallbackDisk::GetSectorCount()
{
  u32 count = 0;
  if (!s_callbacks || s_callbacks->DiskIOCtl(0, 1, &count) != 0)
    return 0;
  return count;
}

u32 CallbackDisk::GetTimestamp()
{
  return s_callbacks ? s_callbacks->GetCurrentTimeFAT() : 0;
}

// Installs the callbacks while the function runs; they must outlive the call. The mutex is not
// recursive, so the function must not call this again.
void RunWithFatFsCallbacks(FatFsCallbacks& callbacks, const std::function<void()>& function)
{
  std::lock_guard lock(s_fatfs_mutex);
  s_callbacks = &callbacks;
  // Declared after the lock and so destroyed before it: the pointer is cleared while the mutex is
  // still held, even if the function throws.
  const auto uninstall = ScopeGuard([] { s_callbacks = nullptr; });
  function();
}

const char* FatFsResultText(Fat::Result result)
{
  // A value past the end of the table gets a fallback text instead of an access out of range.
  const size_t code = size_t(result);
  return code < RESULT_TEXTS.size() ? RESULT_TEXTS[code] : "Unknown error";
}

int SDImageCallbacks::DiskRead(u8, u8* buffer, u64 sector, u32 count)
{
  const u64 offset = sector * SECTOR_SIZE;
  if (!m_image->Seek(s64(offset)))
  {
    LOG_ERROR(COMMON, "SD image seek failed (offset={})", offset);
    return 1;
  }
  const size_t size = size_t(count) * SECTOR_SIZE;
  size_t read = 0;
  // A read that stops at the end of the image counts as a failure, so the volume does not take a
  // partly filled buffer for sectors.
  if (!m_image->ReadBytes(buffer, size, &read) || read != size)
  {
    LOG_ERROR(COMMON, "SD image read failed (offset={}, size={})", offset, size);
    // Drops the error left by the failed read, so that it does not carry over to later requests on
    // the same image.
    m_image->ClearError();
    return 1;
  }
  return 0;
}

int SDImageCallbacks::DiskWrite(u8, const u8* buffer, u64 sector, u32 count)
{
  const u64 offset = sector * SECTOR_SIZE;
  if (!m_image->Seek(s64(offset)))
  {
    LOG_ERROR(COMMON, "SD image seek failed (offset={})", offset);
    return 1;
  }
  const size_t size = size_t(count) * SECTOR_SIZE;
  if (!m_image->WriteBytes(buffer, size))
  {
    LOG_ERROR(COMMON, "SD image write failed (offset={}, size={})", offset, size);
    m_image->ClearError();
    return 1;
  }
  return 0;
}

// Command 0 succeeds without doing anything, as writes are passed to the image at once. An unknown
// command is logged but still reported as a success.
int SDImageCallbacks::DiskIOCtl(u8, u8 command, void* buffer)
{
  switch (command)
  {
  case 0:
    return 0;
  // The buffer must point to a u32. Bytes after the last whole sector are not counted.
  case 1:
    *static_cast<u32*>(buffer) = u32(m_image->GetSize() / SECTOR_SIZE);
    return 0;
  default:
    LOG_WARNING(COMMON, "Unexpected SD image ioctl {}", command);
    return 0;
  }
}

u32 SDImageCallbacks::GetCurrentTimeFAT()
{
  // With the fixed time, entries are stamped 0 whenever the image is made, so equal contents do
  // not differ by their dates.
  return m_fixed_time ? 0 : FatFsCallbacks::GetCurrentTimeFAT();
}

// Adds free space of half the contents, but at least 512 MiB and at most 8 GiB: 100 MiB becomes
// 612 MiB, 4 GiB becomes 6 GiB and 32 GiB becomes 40 GiB.
u64 EstimateSDImageSize(u64 contents_estimate)
{
  constexpr u64 MIN_FREE = 512ull << 20;
  constexpr u64 MAX_FREE = 8ull << 30;
  return contents_estimate + std::clamp(contents_estimate / 2, MIN_FREE, MAX_FREE);
}

// Builds the image under a temporary name, so an existing image stays as it was if packing fails
// or is cancelled. An image size of 0 means that the size is estimated from the folder.
bool SyncSDFolderToImage(const SDSyncCancel& cancel, bool deterministic, u64 image_size)
{
  const std::string folder = File::GetUserPath(UserPathIndex::WiiSDSyncDir);
  const std::string image_path = File::GetUserPath(UserPathIndex::WiiSDCardFile);
  if (folder.empty() || image_path.empty())
    return false;
  LOG_INFO(COMMON, "Starting SD card conversion from folder {} to file {}", folder, image_path);
  if (!File::IsDirectory(folder))
  {
    LOG_ERROR(COMMON, "{} is not a directory, not converting", folder);
    return false;
  }
  File::DirectoryTreeEntry tree = File::ScanDirectoryTree(folder, true);
  if (deterministic)
    SortTree(tree);
  if (!CheckTree(tree))
    return false;
  // A size from the caller is rounded up as well, so the image consists of whole sectors.
  const u64 size = RoundUp(
      image_size != 0 ? image_size : EstimateSDImageSize(EstimateContents(tree)), COPY_CHUNK);

  const std::string temporary = File::TempPathForAtomicWrite(image_path);
  File::IOFile image;
  SDImageCallbacks callbacks(&image, deterministic);
  bool succeeded = false;
  RunWithFatFsCallbacks(callbacks, [&] {
    // Opened for reading too, because mounting reads back what formatting has written.
    if (!image.Open(temporary, "w+b"))
    {
      LOG_ERROR(COMMON, "Failed to create or overwrite SD image at {}", image_path);
      return;
    }
    // Set up only after the file is open, so there is something to delete. It is declared before
    // the volume and so runs after the volume is gone, which keeps the image open for as long as
    // the volume exists.
    const auto discard = ScopeGuard([&] {
      if (succeeded)
        return;
      image.Close();
      File::Delete(temporary);
    });
    // Must come before formatting, because the disk takes its sector count from the size of the
    // image file.
    if (!image.Resize(size))
    {
      LOG_ERROR(COMMON, "Failed to allocate {} bytes for SD image at {}", size, image_path);
      return;
    }
    CallbackDisk disk;
    if (const Fat::Result result = Fat::Volume::FormatFat32(disk); Failed(result))
    {
      LOG_ERROR(COMMON, "Failed to initialize SD image filesystem: {}", FatFsResultText(result));
      return;
    }
    Fat::Result result;
    std::optional<Fat::Volume> volume = Fat::Volume::Mount(disk, &result);
    if (!volume)
    {
      LOG_ERROR(COMMON, "Failed to mount SD image filesystem: {}", FatFsResultText(result));
      return;
    }
    std::vector<u8> buffer(COPY_CHUNK);
    if (!Pack(*volume, tree, true, cancel, buffer))
    {
      LOG_ERROR(COMMON, "Failed to pack folder {} to SD image at {}", folder, temporary);
      return;
    }
    // The allocation table is kept in memory until this point; without the flush, the image would
    // lack the cluster chains of the packed files.
    if (Failed(volume->Flush()))
      return;
    // The volume works through the image file, so it is destroyed before that file is closed.
    volume.reset();
    // Closed before the rename, since Windows normally refuses to rename an open file.
    if (!image.Close())
    {
      LOG_ERROR(COMMON, "Failed to close SD image at {}", temporary);
      return;
    }
    if (!File::Rename(temporary, image_path))
    {
      LOG_ERROR(COMMON, "Failed to rename SD image from {} to {}", temporary, image_path);
      return;
    }
    LOG_INFO(COMMON, "Successfully packed folder {} to SD image at {}", folder, image_path);
    // Set after the rename has succeeded, so every earlier return lets the guard delete the
    // temporary file.
    succeeded = true;
  });
  return succeeded;
}

// Replaces the sync folder with the contents of the image. The old folder is kept under another
// name until unpacking has finished, so an error or a cancellation can bring it back.
bool SyncSDImageToFolder(const SDSyncCancel& cancel)
{
  const std::string image_path = File::GetUserPath(UserPathIndex::WiiSDCardFile);
  const std::string folder = File::GetUserPath(UserPathIndex::WiiSDSyncDir);
  if (image_path.empty() || folder.empty())
    return false;

  File::IOFile image;
  SDImageCallbacks callbacks(&image, true);
  bool succeeded = false;
  RunWithFatFsCallbacks(callbacks, [&] {
    LOG_INFO(COMMON, "Starting SD card conversion from file {} to folder {}", image_path, folder);
    // This mode needs an existing file and does not empty it.
    if (!image.Open(image_path, "r+b"))
    {
      LOG_ERROR(COMMON, "Failed to open SD image at {}", image_path);
      return;
    }
    CallbackDisk disk;
    Fat::Result result = disk.IsReady() ? Fat::Result::Ok : Fat::Result::NotReady;
    std::optional<Fat::Volume> volume;
    if (result == Fat::Result::Ok)
      volume = Fat::Volume::Mount(disk, &result);
    if (!volume)
    {
      LOG_ERROR(COMMON, "Failed to mount SD image file system: {}", FatFsResultText(result));
      return;
    }
    // The folder path ends with its separator.
    const std::string target = folder.substr(0, folder.size() - 1);
    // Moving the old folder away, instead of unpacking over it, keeps files that are no longer in
    // the image from staying behind.
    const std::string moved_away = File::TempPathForAtomicWrite(target);
    const bool had_folder = File::IsDirectory(target);
    if (had_folder && !File::Rename(target, moved_away))
    {
      LOG_ERROR(COMMON, "Failed to move old SD folder to {}", moved_away);
      return;
    }
    std::vector<u8> buffer(COPY_CHUNK);
    if (!UnpackDirectory(*volume, target, "/", cancel, buffer, 0))
    {
      LOG_ERROR(COMMON, "Failed to unpack SD image {} to {}", image_path, target);
      // The partial folder has to go first, as it occupies the name that the old folder is about
      // to take back.
      File::DeleteDirRecursively(target);
      if (had_folder)
        File::Rename(moved_away, target);
      return;
    }
    volume.reset();
    if (had_folder)
      File::DeleteDirRecursively(moved_away);
    // The folder is already complete by now, so a failed close is logged without turning the
    // result into a failure.
    if (!image.Close())
      LOG_ERROR(COMMON, "Failed to close SD image {}", image_path);
    LOG_INFO(COMMON, "Successfully unpacked SD image {} to {}", image_path, target);
    succeeded = true;
  });
  return succeeded;
}
}  // namespace Common
