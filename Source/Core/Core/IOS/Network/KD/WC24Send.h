// The WiiConnect24 mail service's send list, wc24send.ctl: a header and 127 entries that index the
// outgoing mails, which lie in the VFF image wc24send.mbx beside it.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/IOS/Network/KD/NWC24Error.h"

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace IOS::HLE::NWC24::Mail
{
class WC24SendList final
{
public:
  static constexpr size_t FILE_SIZE = 16384;
  static constexpr size_t ENTRY_SIZE = 128;
  static constexpr u32 MAX_ENTRIES = 127;
  static constexpr u32 MAGIC = 0x57635466;  // "WcTf"
  static constexpr u32 VERSION = 4;
  // At most this many mails go out in one round.
  static constexpr u32 MAX_MAIL_TO_SEND = 16;

  explicit WC24SendList(std::shared_ptr<FS::FileSystem> fs);

  bool ReadSendList();
  void WriteSendList() const;
  bool IsDisabled() const { return m_is_disabled; }

  u32 GetNumberOfMail() const;
  u32 GetEntryId(u32 entry_index) const;
  u32 GetMailSize(u32 entry_index) const;
  std::span<const u8> GetMailFlag() const;
  std::string MailFileName(u32 entry_index) const;
  std::vector<u32> GetMailToSend() const;
  std::optional<u32> FindFreeEntry() const;
  // Deletes a sent mail from the image and its entry from the list, which is not written yet.
  ErrorCode DeleteMessage(u32 entry_index);

  const std::array<u8, FILE_SIZE>& GetBytes() const { return m_data; }

private:
  u32 HeaderWord(size_t offset) const;
  void SetHeaderWord(size_t offset, u32 value);
  u32 EntryWord(u32 entry_index, size_t offset) const;

  std::shared_ptr<FS::FileSystem> m_fs;
  std::array<u8, FILE_SIZE> m_data{};
  bool m_is_disabled = false;
};
}  // namespace IOS::HLE::NWC24::Mail
