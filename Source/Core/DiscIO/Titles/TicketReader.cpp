#include "DiscIO/Titles/TicketReader.h"

#include <algorithm>

#include "Common/Alert.h"

namespace IOS::HLE
{
void TicketReader::SetCommonKeyIndex(u8 index)
{
  if (IsValid())
    m_bytes[COMMON_KEY_INDEX_OFFSET] = index;
}

std::optional<AESKey> TicketReader::DecryptTitleKey() const
{
  if (!IsValid())
    return std::nullopt;

  u8 index = GetCommonKeyIndex();
  if (index >= IOSC::COMMON_KEY_COUNT)
  {
    ALERT_WARNING("Bad common key index for title {:016x}: {} -- using common key 0", GetTitleId(),
                  index);
    index = 0;
  }

  AESKey encrypted;
  std::copy_n(&m_bytes[TITLE_KEY_OFFSET], encrypted.size(), encrypted.begin());
  return IOSC::DecryptTitleKey(IOSC::CommonKey(index), GetTitleId(), encrypted);
}
}  // namespace IOS::HLE
