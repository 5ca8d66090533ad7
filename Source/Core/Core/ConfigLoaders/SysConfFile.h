// What the settings need of the Wii's SYSCONF file, which lives on the emulated NAND.

#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

class SysConfFile
{
public:
  // The file's own type codes.
  enum class EntryType : u8
  {
    BigArray = 1,
    Byte = 3,
    Long = 5,
  };

  virtual ~SysConfFile() = default;

  // Null when there is no such entry.
  virtual const std::vector<u8>* GetEntry(std::string_view name) const = 0;
  // A new entry is zero, and empty if it is an array.
  virtual std::vector<u8>& GetOrAddEntry(std::string_view name, EntryType type) = 0;
  // Restores the paired Bluetooth devices from their backup, and writes the file.
  virtual void Save() = 0;
};

// Tells the settings how to reach the NAND. Without an opener there is no file: the system
// settings load as their defaults and are not saved.
void SetSysConfOpener(std::function<std::unique_ptr<SysConfFile>()> opener);
