// A FAT12, FAT16 or FAT32 volume read and written through a disk of 512-byte sectors: formatting,
// mounting from a boot sector or from a geometry the caller gives, files, folders and long names.
// It keeps the whole allocation table in memory while mounted and writes it back on Flush.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace Common::Fat
{
constexpr u32 SECTOR_SIZE = 512;

// Numbered as callers that report them expect.
enum class Result : u8
{
  Ok = 0,
  DiskError = 1,
  InternalError = 2,
  NotReady = 3,
  NoFile = 4,
  NoPath = 5,
  InvalidName = 6,
  Denied = 7,
  Exists = 8,
  InvalidObject = 9,
  WriteProtected = 10,
  InvalidDrive = 11,
  NotEnabled = 12,
  NoFileSystem = 13,
  FormatAborted = 14,
  Timeout = 15,
  Locked = 16,
  NotEnoughMemory = 17,
  TooManyOpenFiles = 18,
  InvalidParameter = 19,
};

class Disk
{
public:
  virtual ~Disk() = default;
  virtual bool ReadSectors(u8* buffer, u64 first_sector, u32 count) = 0;
  virtual bool WriteSectors(const u8* buffer, u64 first_sector, u32 count) = 0;
  virtual u64 GetSectorCount() = 0;
  // Packed as FAT stores it: years since 1980, month, day, hours, minutes, seconds / 2.
  virtual u32 GetTimestamp() = 0;
};

enum class FatType : u8
{
  Fat12,
  Fat16,
  Fat32,
};

// Where everything lies, in sectors of the disk.
struct Geometry
{
  FatType type = FatType::Fat32;
  u32 fat_count = 2;
  // FAT12 and FAT16 only: the entries of the fixed root folder.
  u32 root_entry_count = 0;
  u32 sectors_per_cluster = 1;
  u64 fat_start = 0;
  u32 sectors_per_fat = 0;
  // FAT12 and FAT16: the first sector of the root folder; FAT32: its first cluster.
  u64 root = 0;
  u64 data_start = 0;
  // Including the two reserved entries, so clusters run from 2 to this - 1.
  u32 fat_entry_count = 0;
};

// Attribute bits of a folder entry.
constexpr u8 ATTRIBUTE_READ_ONLY = 0x01;
constexpr u8 ATTRIBUTE_HIDDEN = 0x02;
constexpr u8 ATTRIBUTE_SYSTEM = 0x04;
constexpr u8 ATTRIBUTE_VOLUME_LABEL = 0x08;
constexpr u8 ATTRIBUTE_DIRECTORY = 0x10;
constexpr u8 ATTRIBUTE_ARCHIVE = 0x20;

struct DirectoryEntryInfo
{
  // The long name when there is one, else the short name; UTF-8.
  std::string name;
  // The 8.3 name, as "NAME.EXT".
  std::string short_name;
  u8 attributes = 0;
  u32 size = 0;
};

class Volume;

class File
{
public:
  File() = default;

  bool IsOpen() const { return m_volume != nullptr; }
  u32 GetSize() const { return m_size; }

private:
  friend class Volume;

  Volume* m_volume = nullptr;
  bool m_writable = false;
  // Where its folder entry lies: the folder's first cluster (0 for the root) and the entry's index.
  u32 m_folder = 0;
  u32 m_entry_index = 0;
  u32 m_first_cluster = 0;
  u32 m_size = 0;
  u32 m_position = 0;
  // The cluster that holds the position, or that ends the chain when the position is past it.
  u32 m_cluster = 0;
  u32 m_cluster_index = 0;
  bool m_modified = false;
};

class Directory
{
public:
  bool IsOpen() const { return m_volume != nullptr; }

private:
  friend class Volume;

  Volume* m_volume = nullptr;
  u32 m_folder = 0;
  u32 m_index = 0;
};

class Volume
{
public:
  enum class OpenMode
  {
    Read,
    // Creates the file, or empties the one that is there.
    CreateAlways,
  };

  // Writes an empty FAT32 volume over the whole disk, with one allocation table, as the
  // cluster size the disk's size suggests when none is given.
  static Result FormatFat32(Disk& disk, u32 sectors_per_cluster = 0);

  // Reads the boot sector.
  static std::optional<Volume> Mount(Disk& disk, Result* result = nullptr);
  // With the caller's geometry; the boot sector is never read.
  static std::optional<Volume> Mount(Disk& disk, const Geometry& geometry,
                                     Result* result = nullptr);

  Volume(Volume&&) noexcept;
  Volume& operator=(Volume&&) noexcept;
  ~Volume();

  const Geometry& GetGeometry() const { return m_geometry; }
  u32 CountFreeClusters() const;

  // Paths are relative to the current folder, with "/" between names; "." and ".." step as usual.
  Result Open(File& file, std::string_view path, OpenMode mode);
  Result Read(File& file, u8* buffer, u32 size, u32* read);
  Result Write(File& file, const u8* buffer, u32 size, u32* written);
  Result Close(File& file);
  Result Remove(std::string_view path);
  Result MakeDirectory(std::string_view path);
  Result ChangeDirectory(std::string_view path);
  Result OpenDirectory(Directory& directory, std::string_view path);
  // An entry with an empty name ends the listing. "." and ".." are not listed.
  Result ReadDirectory(Directory& directory, DirectoryEntryInfo* entry);
  Result CloseDirectory(Directory& directory);

  // Writes the allocation table's changed sectors to every copy.
  Result Flush();

private:
  struct Impl;
  explicit Volume(std::unique_ptr<Impl> impl);

  Geometry m_geometry;
  std::unique_ptr<Impl> m_impl;
};

// The names that FAT cannot hold: empty, too long, or with a character that it forbids.
bool IsValidLongName(std::string_view name);
}  // namespace Common::Fat
