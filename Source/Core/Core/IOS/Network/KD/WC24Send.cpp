/*
 * Holds the send list as one block of big-endian bytes, from which the accessors decode words at
 * each call. The constructor loads the block from the NAND; if that fails, the list is disabled
 * and its file deleted, and the methods that work on mails then assert, so callers must ask
 * IsDisabled first. DeleteMessage changes the image at once but the list only in memory, until
 * WriteSendList stores it.
 */
#include "Core/IOS/Network/KD/WC24Send.h"

#include <algorithm>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"
#include "Core/IOS/Network/KD/WC24File.h"

namespace IOS::HLE::NWC24::Mail
{
namespace
{
constexpr std::string_view SEND_LIST_PATH = "/shared2/wc24/mbox/wc24send.ctl";
constexpr std::string_view SEND_BOX_PATH = "/shared2/wc24/mbox/wc24send.mbx";

constexpr size_t MAGIC_OFFSET = 0x00;
constexpr size_t VERSION_OFFSET = 0x04;
constexpr size_t MAIL_COUNT_OFFSET = 0x08;
constexpr size_t TOTAL_SIZE_OFFSET = 0x10;
constexpr size_t NEXT_ENTRY_ID_OFFSET = 0x18;
constexpr size_t NEXT_ENTRY_OFFSET = 0x1C;
constexpr size_t MAIL_FLAG_OFFSET = 0x58;
// The flags fill the header to its end: 0x58 + 40 = 128, where entry 0 begins.
constexpr size_t MAIL_FLAG_SIZE = 40;

constexpr size_t ENTRY_ID_OFFSET = 0x00;
constexpr size_t ENTRY_MAIL_SIZE_OFFSET = 0x08;

constexpr size_t HEADER_SIZE = WC24SendList::ENTRY_SIZE;
// Start of entry 126, the last one: 128 + 128 * 126 = 16256, and its 128 bytes end at 16384, the
// file size.
constexpr size_t LAST_ENTRY_OFFSET = HEADER_SIZE + WC24SendList::ENTRY_SIZE * 126;

constexpr u32 EntryOffset(u32 entry_index)
{
  return u32(HEADER_SIZE + WC24SendList::ENTRY_SIZE * entry_index);
}
}  // namespace

WC24SendList::WC24SendList(std::shared_ptr<FS::FileSystem> fs) : m_fs(std::move(fs))
{
  if (ReadSendList())
    return;
  LOG_ERROR(IOS_WC24, "There is an error in the Send List for WC24 mail. Mail will be "
                      "unavailable for this IOS session.");
  // Nothing clears this flag again, so even a later successful ReadSendList does not bring the
  // list back into use.
  m_is_disabled = true;
  const FS::ResultCode deleted = m_fs->Delete(WC24_UID, WC24_GID, SEND_LIST_PATH);
  if (deleted != FS::ResultCode::Success && deleted != FS::ResultCode::NotFound)
    LOG_ERROR(IOS_WC24, "Failed to delete the Send list.");
}

bool WC24SendList::ReadSendList()
{
  const FS::Result<FS::FileHandle> file =
      m_fs->OpenFile(WC24_UID, WC24_GID, SEND_LIST_PATH, FS::Mode::Read);
  std::array<u8, FILE_SIZE> bytes;
  // A failed open is turned into a read of zero bytes, so both failures end in the branch below.
  const FS::Result<u32> read = file ? file->Read(std::span(bytes)) : FS::Result<u32>(0);
  if (!read || *read != FILE_SIZE)
  {
    LOG_ERROR(IOS_WC24, "Failed to read the Send list");
    return false;
  }
  // The read proves only that the file is not too short; its status is needed to refuse a longer
  // one.
  if (const FS::Result<FS::FileStatus> status = file->GetStatus();
      !status || status->size != FILE_SIZE)
  {
    LOG_ERROR(IOS_WC24, "The WC24 Send list file is not the correct size.");
    return false;
  }
  // Copied only after both checks, so a failed read leaves the earlier contents in place.
  m_data = bytes;

  // The offset must be a multiple of 128 and at most 16256. A value such as 200 is replaced by the
  // first free entry, say entry 3 at 128 + 3 * 128 = 512, or by entry 0 at 128 when the list is
  // full. The search reads m_data, so it has to follow the copy above.
  const u32 next_entry = HeaderWord(NEXT_ENTRY_OFFSET);
  if (next_entry % ENTRY_SIZE != 0 || next_entry > LAST_ENTRY_OFFSET)
    SetHeaderWord(NEXT_ENTRY_OFFSET, EntryOffset(FindFreeEntry().value_or(0)));

  // A list of another kind or version is still used.
  if (const u32 magic = HeaderWord(MAGIC_OFFSET); magic != MAGIC)
  {
    LOG_ERROR(IOS_WC24, "Send List magic mismatch ({} != {})", magic, MAGIC);
    LOG_ERROR(IOS_WC24, "There is an error in the Send List for WC24 mail");
  }
  else if (HeaderWord(VERSION_OFFSET) != VERSION)
  {
    LOG_ERROR(IOS_WC24, "Send List version mismatch");
    LOG_ERROR(IOS_WC24, "There is an error in the Send List for WC24 mail");
  }
  return true;
}

void WC24SendList::WriteSendList() const
{
  ASSERT(!IsDisabled());
  if (!WriteNandFile(*m_fs, WC24_UID, WC24_GID, SEND_LIST_PATH, m_data))
    LOG_ERROR(IOS_WC24, "Failed to open or write WC24 Send list file");
}

u32 WC24SendList::HeaderWord(size_t offset) const
{
  return Common::ReadBigEndian<u32>(&m_data[offset]);
}

void WC24SendList::SetHeaderWord(size_t offset, u32 value)
{
  Common::WriteBigEndian<u32>(&m_data[offset], value);
}

u32 WC24SendList::EntryWord(u32 entry_index, size_t offset) const
{
  // Entry 127 would begin at 16384, just past the end of the block.
  if (entry_index >= MAX_ENTRIES)
    return 0;
  return Common::ReadBigEndian<u32>(&m_data[EntryOffset(entry_index) + offset]);
}

u32 WC24SendList::GetNumberOfMail() const
{
  ASSERT(!IsDisabled());
  return HeaderWord(MAIL_COUNT_OFFSET);
}

u32 WC24SendList::GetEntryId(u32 entry_index) const
{
  ASSERT(!IsDisabled());
  return EntryWord(entry_index, ENTRY_ID_OFFSET);
}

u32 WC24SendList::GetMailSize(u32 entry_index) const
{
  ASSERT(!IsDisabled());
  return EntryWord(entry_index, ENTRY_MAIL_SIZE_OFFSET);
}

std::span<const u8> WC24SendList::GetMailFlag() const
{
  ASSERT(!IsDisabled());
  return std::span(m_data).subspan(MAIL_FLAG_OFFSET, MAIL_FLAG_SIZE);
}

std::string WC24SendList::MailFileName(u32 entry_index) const
{
  ASSERT(!IsDisabled());
  // The name comes from the entry's ID, not its index: ID 42 gives "mb/s0000042.msg".
  return fmt::format("mb/s{:07d}.msg", GetEntryId(entry_index));
}

std::vector<u32> WC24SendList::GetMailToSend() const
{
  ASSERT(!IsDisabled());
  // The header's count is only an upper limit: with a count of 20 the result stops at 16, and with
  // a count above the entries in use the loop ends after entry 126. The result holds indices, not
  // IDs.
  const u32 wanted = std::min(GetNumberOfMail(), MAX_MAIL_TO_SEND);
  std::vector<u32> mails;
  for (u32 index = 0; index < MAX_ENTRIES && mails.size() < wanted; ++index)
  {
    if (EntryWord(index, ENTRY_ID_OFFSET) != 0)
      mails.push_back(index);
  }
  return mails;
}

std::optional<u32> WC24SendList::FindFreeEntry() const
{
  ASSERT(!IsDisabled());
  for (u32 index = 0; index < MAX_ENTRIES; ++index)
  {
    // An ID of 0 marks a free entry, which is why DeleteMessage can free one by zeroing it.
    if (EntryWord(index, ENTRY_ID_OFFSET) == 0)
      return index;
  }
  return std::nullopt;
}

ErrorCode WC24SendList::DeleteMessage(u32 entry_index)
{
  ASSERT(!IsDisabled());
  if (entry_index >= MAX_ENTRIES)
    return WC24_ERR_FATAL;
  // The file goes first, while the entry still holds the ID that names it. If that fails, the list
  // stays unchanged.
  const ErrorCode deleted =
      DeleteFileFromVFF(std::string(SEND_BOX_PATH), MailFileName(entry_index), *m_fs);
  if (deleted != WC24_OK)
    return deleted;
  // The header is updated before the entry is wiped, because the ID and the mail size are still
  // read from it. Deleting entry 3 leaves the header pointing at offset 512 with the ID just
  // freed.
  SetHeaderWord(MAIL_COUNT_OFFSET, HeaderWord(MAIL_COUNT_OFFSET) - 1);
  SetHeaderWord(NEXT_ENTRY_ID_OFFSET, EntryWord(entry_index, ENTRY_ID_OFFSET));
  SetHeaderWord(NEXT_ENTRY_OFFSET, EntryOffset(entry_index));
  SetHeaderWord(TOTAL_SIZE_OFFSET,
                HeaderWord(TOTAL_SIZE_OFFSET) - EntryWord(entry_index, ENTRY_MAIL_SIZE_OFFSET));
  std::fill_n(&m_data[EntryOffset(entry_index)], ENTRY_SIZE, u8(0));
  return WC24_OK;
}
}  // namespace IOS::HLE::NWC24::Mail
