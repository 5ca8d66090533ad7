// A title's save as a whole: its banner header, its backup header and its files, read from or
// written to one place. `NandStorage` is a save in the title's data folder of a NAND.

#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Lazy.h"
#include "Common/Swap.h"

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace WiiSave
{
using Common::BigEndian;

constexpr u32 BANNER_SIZE = 61600;
constexpr u32 BK_HEADER_SIZE = 0x70;
constexpr u32 BK_HEADER_MAGIC = 0x426B'0001;
// Stands where a console's own identifier would be.
constexpr u32 NG_ID = 0x0403'AC68;

struct Header
{
  BigEndian<u64> tid;
  BigEndian<u32> banner_size;
  u8 permissions;
  u8 unk1;
  std::array<u8, 16> md5;
  BigEndian<u16> unk2;
  std::array<u8, BANNER_SIZE> banner;
};
static_assert(sizeof(Header) == 0xF0C0);

struct BkHeader
{
  BigEndian<u32> size;
  BigEndian<u32> magic;
  BigEndian<u32> ngid;
  BigEndian<u32> number_of_files;
  BigEndian<u32> size_of_files;
  BigEndian<u32> unk1;
  BigEndian<u32> unk2;
  BigEndian<u32> total_size;
  std::array<u8, 64> unk3;
  BigEndian<u64> tid;
  std::array<u8, 6> mac_address;
};
static_assert(sizeof(BkHeader) == 0x6E);

struct SaveFile
{
  enum class Type : u8
  {
    File = 1,
    Folder = 2,
  };

  u8 mode = 0;
  u8 attributes = 0;
  Type type = Type::File;
  // Inside the save, without a leading slash.
  std::string path;
  // Read on first use; null for a folder, or when the contents could not be read.
  const std::vector<u8>* GetData() const { return data && **data ? &***data : nullptr; }

  std::shared_ptr<Common::Lazy<std::optional<std::vector<u8>>>> data;
};

class Storage
{
public:
  virtual ~Storage() = default;
  virtual bool SaveExists() const = 0;
  virtual std::optional<Header> ReadHeader() = 0;
  virtual std::optional<BkHeader> ReadBkHeader() = 0;
  virtual std::optional<std::vector<SaveFile>> ReadFiles() = 0;
  virtual bool WriteHeader(const Header& header) = 0;
  virtual bool WriteBkHeader(const BkHeader& bk_header) = 0;
  virtual bool WriteFiles(const std::vector<SaveFile>& files) = 0;
};

std::unique_ptr<Storage> MakeNandStorage(IOS::HLE::FS::FileSystem* fs, u64 tid);
}  // namespace WiiSave
