// The console's network connection settings: a 7004-byte block that the guest reads and writes as
// it is, kept in the NAND as config.dat.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

namespace Core
{
class System;
}
namespace IOS::HLE::FS
{
class FileSystem;
}

namespace IOS::HLE::Net
{
class WiiNetConfig final
{
public:
  static constexpr size_t SIZE = 7004;

  WiiNetConfig() = default;

  // A file that is missing or short is replaced by the default block.
  void Load(FS::FileSystem& fs);
  void Save(FS::FileSystem& fs) const;

  void CopyFromGuest(Core::System& system, u32 address);
  void CopyToGuest(Core::System& system, u32 address) const;

  const std::array<u8, SIZE>& GetBytes() const { return m_data; }

private:
  std::array<u8, SIZE> m_data{};
};
}  // namespace IOS::HLE::Net
