// The Wii's system settings file, "/shared2/sys/SYSCONF" on the NAND: an ordered list of named
// entries of seven types. The byte layout is described in docs/sysconf.md.

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace IOS::HLE::FS
{
class FileSystem;
}

class SysConf
{
public:
  static constexpr size_t FILE_SIZE = 0x4000;
  static constexpr size_t MAX_NAME_LENGTH = 32;

  struct Entry
  {
    enum Type : u8
    {
      BigArray = 1,
      SmallArray = 2,
      Byte = 3,
      Short = 4,
      Long = 5,
      LongLong = 6,
      Bool = 7,
    };

    Type type;
    std::string name;
    std::vector<u8> bytes;
  };

  // Loads the file, or starts empty when it is missing or damaged.
  explicit SysConf(std::shared_ptr<IOS::HLE::FS::FileSystem> fs);
  // Saves.
  ~SysConf();
  SysConf(const SysConf&) = delete;
  SysConf& operator=(const SysConf&) = delete;

  Entry* GetEntry(std::string_view name);
  const Entry* GetEntry(std::string_view name) const;
  // A new entry of a fixed-size type is zero; a new array is empty.
  Entry& GetOrAddEntry(std::string_view name, Entry::Type type);
  const std::vector<Entry>& GetEntries() const { return m_entries; }

  // False when the entries do not fit the file or the NAND refuses it.
  bool Save() const;

  // The whole file image, or nothing when the entries do not fit.
  std::optional<std::vector<u8>> Serialize() const;
  // Nothing when the image is not a well-formed file.
  static std::optional<std::vector<Entry>> Parse(std::span<const u8> image);

private:
  std::shared_ptr<IOS::HLE::FS::FileSystem> m_fs;
  std::vector<Entry> m_entries;
};

// The size of an entry of a fixed-size type; 0 for the arrays.
size_t GetSysConfEntrySize(SysConf::Entry::Type type);

class SysConfFile;

// The settings' view of the SYSCONF of the configured Wii root, through a NAND-only kernel that
// lives as long as the view. Saving writes the user's backed-up pairings back first.
std::unique_ptr<SysConfFile> OpenSysConfOnNand();
