// A Wii title's ticket, which carries the key to its data.

#pragma once

#include "DiscIO/Titles/IOSC.h"
#include "DiscIO/Titles/SignedBlobReader.h"

namespace IOS::HLE
{
class TicketReader final : public SignedBlobReader
{
public:
  static constexpr size_t TICKET_SIZE = 0x2A4;
  static constexpr size_t TITLE_ID_OFFSET = 0x1DC;

  using SignedBlobReader::SignedBlobReader;

  bool IsValid() const { return !m_bytes.empty() && m_bytes.size() % TICKET_SIZE == 0; }

  u64 GetTitleId() const { return Field<u64>(TITLE_ID_OFFSET); }
  u8 GetCommonKeyIndex() const { return Field<u8>(COMMON_KEY_INDEX_OFFSET); }
  void SetCommonKeyIndex(u8 index);

  // Nothing when the ticket is invalid or its common key has not been supplied.
  std::optional<AESKey> DecryptTitleKey() const;

private:
  static constexpr size_t TITLE_KEY_OFFSET = 0x1BF;
  static constexpr size_t COMMON_KEY_INDEX_OFFSET = 0x1F1;
};
}  // namespace IOS::HLE
