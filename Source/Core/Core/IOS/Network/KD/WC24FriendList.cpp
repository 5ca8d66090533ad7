#include "Core/IOS/Network/KD/WC24FriendList.h"

#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/Network/KD/NWC24Error.h"
#include "Core/IOS/Network/KD/WC24File.h"

namespace IOS::HLE::NWC24::Mail
{
WC24FriendList::WC24FriendList(std::shared_ptr<FS::FileSystem> fs) : m_fs(std::move(fs))
{
  // A list that cannot be read is no error: the service has simply never written one.
  const std::optional<std::vector<u8>> bytes =
      ReadNandFile(*m_fs, WC24_UID, WC24_GID, "/shared2/wc24/nwc24fl.bin", FILE_SIZE);
  if (!bytes)
    return;
  if (const u32 magic = Common::ReadBigEndian<u32>(bytes->data()); magic != MAGIC)
  {
    LOG_ERROR(IOS_WC24, "Receive List magic mismatch ({} != {})", magic, MAGIC);
    LOG_ERROR(IOS_WC24, "There is an error in the Receive List for WC24 mail");
  }
}
}  // namespace IOS::HLE::NWC24::Mail
