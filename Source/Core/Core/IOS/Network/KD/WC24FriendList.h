// The WiiConnect24 mail service's receive list, nwc24fl.bin, checked when the service starts.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace IOS::HLE::NWC24::Mail
{
class WC24FriendList final
{
public:
  static constexpr size_t FILE_SIZE = 32864;
  static constexpr u32 MAGIC = 0x5763466C;  // "WcFl"

  explicit WC24FriendList(std::shared_ptr<FS::FileSystem> fs);

private:
  std::shared_ptr<FS::FileSystem> m_fs;
};
}  // namespace IOS::HLE::NWC24::Mail
