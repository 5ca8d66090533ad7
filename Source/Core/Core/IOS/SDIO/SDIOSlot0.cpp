#include "Core/IOS/SDIO/SDIOSlot0.h"

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/SDCardUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/WiiSettings.h"

namespace IOS::HLE
{
std::optional<IPCReply> SDIOSlot0Device::Open(const OpenRequest& request)
{
  InsertCard();
  return Device::Open(request);
}

std::optional<IPCReply> SDIOSlot0Device::Close(u32 fd)
{
  m_card.Close();
  return Device::Close(fd);
}

void SDIOSlot0Device::InsertCard()
{
  m_card.Close();
  if (!Config::Core::WiiSDCard.Get())
    return;
  const std::string path = File::GetUserPath(UserPathIndex::WiiSDCardFile);
  const char* mode = Config::Core::WiiSDCardAllowWrites.Get() ? "r+b" : "rb";
  if (m_card.Open(path, mode))
    return;
  // A blank card takes the place only of an image that is not there: one that merely failed to
  // open is the player's, and is left as it is.
  if (File::Exists(path))
  {
    LOG_ERROR(IOS_SD, "The SD image {} could not be opened: the slot stays empty", path);
    return;
  }
  LOG_NOTICE(IOS_SD, "No SD image at {}; making a blank one of {} MiB", path, BLANK_CARD_MIB);
  if (!File::CreateFullPath(path) || !Common::CreateSDCardImage(BLANK_CARD_MIB, path) ||
      !m_card.Open(path, mode))
  {
    LOG_ERROR(IOS_SD, "Failed to open the SD image {}", path);
  }
}

// The card comes back with the slot: a state saved while the guest held the slot open reopens it.
void SDIOSlot0Device::DoState(PointerWrap& p)
{
  Device::DoState(p);
  if (p.IsReading())
  {
    if (m_is_active)
      InsertCard();
    else
      m_card.Close();
  }
}
}  // namespace IOS::HLE
