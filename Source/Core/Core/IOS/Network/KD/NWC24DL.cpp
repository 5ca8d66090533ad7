/*
 * Keeps the download list as the raw bytes of its file and decodes a field when it is asked for,
 * so a write puts back the file's own layout with just the set words changed. Construction loads
 * and checks the list; a failure there disables the object for good, and the accessors and the
 * writer assert against that, so a caller tests IsDisabled first. Small helpers find a field in
 * its entry and convert it from big-endian. SetNextDownloadTime changes memory alone, and
 * WriteDlList must follow for the change to reach the NAND.
 */
#include "Core/IOS/Network/KD/NWC24DL.h"

#include <algorithm>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/Network/KD/NWC24Error.h"
#include "Core/IOS/Network/KD/WC24File.h"

namespace IOS::HLE::NWC24
{
namespace
{
constexpr std::string_view DL_LIST_PATH = "/shared2/wc24/nwc24dl.bin";

// The tables fill the file without gaps: 120 records of 16 bytes end at 0x80 + 0x780 = 0x800,
// where the entries start, and 120 entries of 512 bytes end at 63488, which is FILE_SIZE.
constexpr size_t RECORDS_OFFSET = 0x80;
constexpr size_t RECORD_SIZE = 16;
constexpr size_t ENTRIES_OFFSET = 0x800;
constexpr size_t ENTRY_SIZE = 512;

constexpr size_t RECORD_NEXT_DOWNLOAD = 0x04;

constexpr size_t ENTRY_FLAGS = 0x004;
constexpr size_t ENTRY_TITLE_LOW = 0x008;
constexpr size_t ENTRY_TITLE_HIGH = 0x00C;
constexpr size_t ENTRY_MARGIN = 0x01C;
constexpr size_t ENTRY_RETRY = 0x01E;
constexpr size_t ENTRY_SUBTASK_TYPE = 0x025;
constexpr size_t ENTRY_SUBTASK_FLAGS = 0x026;
constexpr size_t ENTRY_SUBTASK_BITMASK = 0x028;
constexpr size_t ENTRY_LAST_DOWNLOAD = 0x02C;
// The 32 subtask times of 4 bytes end at 0x0B4, where the address begins, and its 236 bytes end at
// 0x1A0, where the content name begins.
constexpr size_t ENTRY_SUBTASK_TIMES = 0x034;
constexpr size_t ENTRY_URL = 0x0B4;
constexpr size_t URL_SIZE = 236;
constexpr size_t ENTRY_CONTENT_NAME = 0x1A0;
constexpr size_t CONTENT_NAME_SIZE = 64;

constexpr u32 FLAG_NOT_RSA_SIGNED = 1 << 2;
constexpr u32 FLAG_ENCRYPTED = 1 << 3;
constexpr u32 FLAG_SKIP_SCHEDULER = 1 << 5;
constexpr u16 SUBTASK_DOWNLOADS_DISABLED = 1 << 9;
constexpr u32 SUBTASK_IN_URL = 1 << 1;
constexpr u32 SUBTASK_IN_CONTENT_NAME = 1 << 0;
constexpr u64 ONE_DAY = 86400;

bool IsValidList(const std::vector<u8>& bytes)
{
  if (Common::ReadBigEndian<u32>(&bytes[0]) != NWC24DL::MAGIC)
  {
    LOG_ERROR(IOS_WC24, "DL list magic mismatch");
    return false;
  }
  if (Common::ReadBigEndian<u32>(&bytes[4]) != NWC24DL::VERSION)
  {
    LOG_ERROR(IOS_WC24, "DL list version mismatch");
    return false;
  }
  return true;
}
}  // namespace

// A missing file is a failed read too, which is why NotFound is no error at the delete.
// m_is_disabled is never cleared, not even by a later ReadDlList that succeeds.
NWC24DL::NWC24DL(std::shared_ptr<FS::FileSystem> fs) : m_fs(std::move(fs))
{
  if (ReadDlList())
    return;
  LOG_ERROR(IOS_WC24, "There is an error in the DL list for WC24. WiiConnect24 downloading will "
                      "be unavailable for this current IOS session.");
  m_is_disabled = true;
  const FS::ResultCode deleted = m_fs->Delete(WC24_UID, WC24_GID, DL_LIST_PATH);
  if (deleted != FS::ResultCode::Success && deleted != FS::ResultCode::NotFound)
    LOG_ERROR(IOS_WC24, "Failed to delete the DL list.");
}

bool NWC24DL::ReadDlList()
{
  // Read into a scratch buffer first: a bad file must not replace a good list that is later
  // written back.
  const std::optional<std::vector<u8>> bytes =
      ReadNandFile(*m_fs, WC24_UID, WC24_GID, DL_LIST_PATH, FILE_SIZE);
  if (!bytes)
  {
    LOG_ERROR(IOS_WC24, "Failed to read the DL list");
    return false;
  }
  if (!IsValidList(*bytes))
    return false;
  std::ranges::copy(*bytes, m_data.begin());
  return true;
}

// A failed write is only logged, so the caller cannot tell it from a good one.
void NWC24DL::WriteDlList() const
{
  ASSERT(!IsDisabled());
  if (!WriteNandFile(*m_fs, WC24_UID, WC24_GID, DL_LIST_PATH, m_data))
    LOG_ERROR(IOS_WC24, "Failed to open or write WC24 DL list file");
}

u32 NWC24DL::Magic() const
{
  ASSERT(!IsDisabled());
  return Common::ReadBigEndian<u32>(&m_data[0]);
}

u32 NWC24DL::Version() const
{
  ASSERT(!IsDisabled());
  return Common::ReadBigEndian<u32>(&m_data[4]);
}

// An index past the end is clamped, which keeps the pointer inside m_data but answers for another
// task: index 500 reads entry 119. DoesEntryExist is the test that rules such an index out.
const u8* NWC24DL::Entry(u16 entry_index) const
{
  return &m_data[ENTRIES_OFFSET + ENTRY_SIZE * std::min<u16>(entry_index, MAX_ENTRIES - 1)];
}

u32 NWC24DL::RecordWord(u16 entry_index, size_t offset) const
{
  return Common::ReadBigEndian<u32>(
      &m_data[RECORDS_OFFSET + RECORD_SIZE * std::min<u16>(entry_index, MAX_ENTRIES - 1) + offset]);
}

u32 NWC24DL::EntryWord(u16 entry_index, size_t offset) const
{
  return Common::ReadBigEndian<u32>(Entry(entry_index) + offset);
}

u16 NWC24DL::EntryHalf(u16 entry_index, size_t offset) const
{
  return Common::ReadBigEndian<u16>(Entry(entry_index) + offset);
}

// The text ends at the first NUL, or at the field's full size when it holds none, so an
// unterminated field does not run on into the next.
std::string NWC24DL::EntryText(u16 entry_index, size_t offset, size_t size) const
{
  const char* start = reinterpret_cast<const char*>(Entry(entry_index) + offset);
  return std::string(start, std::find(start, start + size, '\0'));
}

bool NWC24DL::DoesEntryExist(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  // The range test comes first because Entry would turn index 200 into 119 and report on that one.
  // A zero upper title word marks a free slot.
  return entry_index < MAX_ENTRIES && EntryWord(entry_index, ENTRY_TITLE_HIGH) != 0;
}

u64 NWC24DL::GetNextDownloadTime(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  // Widened before the multiplication, since a 32-bit product would wrap from 71,582,789 minutes
  // on.
  return u64(RecordWord(entry_index, RECORD_NEXT_DOWNLOAD)) * 60;
}

// Seconds are cut down to whole minutes, so 3659 is kept as 60 and read back as 3600. Unlike the
// getters, this drops an index out of range, as a clamped write would overwrite the time of entry
// 119.
void NWC24DL::SetNextDownloadTime(u16 entry_index, u64 seconds, std::optional<u8> subtask_id)
{
  ASSERT(!IsDisabled());
  if (entry_index >= MAX_ENTRIES)
    return;
  const u32 minutes = u32(seconds / 60);
  Common::WriteBigEndian<u32>(
      &m_data[RECORDS_OFFSET + RECORD_SIZE * entry_index + RECORD_NEXT_DOWNLOAD], minutes);
  // The slot of a subtask 32 would be the first bytes of the address, so a number that large
  // changes the entry's record alone.
  if (subtask_id && *subtask_id < MAX_SUBTASKS)
  {
    Common::WriteBigEndian<u32>(
        &m_data[ENTRIES_OFFSET + ENTRY_SIZE * entry_index + ENTRY_SUBTASK_TIMES + 4 * *subtask_id],
        minutes);
  }
}

u64 NWC24DL::GetLastSubtaskDownloadTime(u16 entry_index, u8 subtask_id) const
{
  ASSERT(!IsDisabled());
  const u32 subtask_time =
      EntryWord(entry_index, ENTRY_SUBTASK_TIMES + 4 * std::min<u8>(subtask_id, MAX_SUBTASKS - 1));
  return (u64(EntryWord(entry_index, ENTRY_LAST_DOWNLOAD)) + subtask_time) * 60;
}

u64 NWC24DL::GetDownloadMargin(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  return u64(EntryHalf(entry_index, ENTRY_MARGIN)) * 60;
}

u64 NWC24DL::GetRetryTime(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  const u16 minutes = EntryHalf(entry_index, ENTRY_RETRY);
  // A stored 0 means one day, 86400 seconds; a stored 90 gives 5400.
  return minutes == 0 ? ONE_DAY : u64(minutes) * 60;
}

bool NWC24DL::HasSubtask(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  const u8 type = Entry(entry_index)[ENTRY_SUBTASK_TYPE];
  return type >= 1 && type <= 4;
}

bool NWC24DL::IsSubtaskDownloadDisabled(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  return (EntryHalf(entry_index, ENTRY_SUBTASK_FLAGS) & SUBTASK_DOWNLOADS_DISABLED) != 0;
}

// The subtask word is big-endian here too, as in the rest of the file.
bool NWC24DL::IsValidSubtask(u16 entry_index, u8 subtask_id) const
{
  ASSERT(!IsDisabled());
  return subtask_id < MAX_SUBTASKS &&
         ((EntryWord(entry_index, ENTRY_SUBTASK_BITMASK) >> subtask_id) & 1) != 0;
}

bool NWC24DL::IsEncrypted(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  return (EntryWord(entry_index, ENTRY_FLAGS) & FLAG_ENCRYPTED) != 0;
}

bool NWC24DL::IsRSASigned(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  // The flag is inverted: a clear bit means signed.
  return (EntryWord(entry_index, ENTRY_FLAGS) & FLAG_NOT_RSA_SIGNED) == 0;
}

bool NWC24DL::SkipSchedulerDownload(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  return (EntryWord(entry_index, ENTRY_FLAGS) & FLAG_SKIP_SCHEDULER) != 0;
}

std::string NWC24DL::GetDownloadURL(u16 entry_index, std::optional<u8> subtask_id) const
{
  ASSERT(!IsDisabled());
  std::string url = EntryText(entry_index, ENTRY_URL, URL_SIZE);
  // The number has at least two digits, so subtask 5 appends .05 to the address.
  if (subtask_id && (EntryWord(entry_index, ENTRY_SUBTASK_BITMASK) & SUBTASK_IN_URL))
    url += fmt::format(".{:02d}", *subtask_id);
  return url;
}

std::string NWC24DL::GetVFFContentName(u16 entry_index, std::optional<u8> subtask_id) const
{
  ASSERT(!IsDisabled());
  std::string name = EntryText(entry_index, ENTRY_CONTENT_NAME, CONTENT_NAME_SIZE);
  if (subtask_id && (EntryWord(entry_index, ENTRY_SUBTASK_BITMASK) & SUBTASK_IN_CONTENT_NAME))
    name += fmt::format(".{:02d}", *subtask_id);
  return name;
}

std::string NWC24DL::GetVFFPath(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  // Both words are padded to eight hex digits: an upper word of 0x00010001 gives the directory
  // 00010001, not 10001.
  return fmt::format("/title/{0:08x}/{1:08x}/data/wc24dl.vff",
                     EntryWord(entry_index, ENTRY_TITLE_HIGH),
                     EntryWord(entry_index, ENTRY_TITLE_LOW));
}

std::optional<std::vector<u8>> NWC24DL::GetWC24PubkMod(u16 entry_index) const
{
  ASSERT(!IsDisabled());
  const std::string path = fmt::format("/title/{0:08x}/{1:08x}/data/wc24pubk.mod",
                                       EntryWord(entry_index, ENTRY_TITLE_HIGH),
                                       EntryWord(entry_index, ENTRY_TITLE_LOW));
  return ReadNandFile(*m_fs, WC24_UID, WC24_GID, path, PUBLIC_KEY_MODULE_SIZE);
}
}  // namespace IOS::HLE::NWC24
