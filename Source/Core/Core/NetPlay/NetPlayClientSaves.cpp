// The client's side of the save-data synchronisation: the host's memory cards, Wii saves and GBA
// saves are written into temporary files of the user folder, which the netplay settings layer
// points the emulated devices at, and the host hears whether every one was written.
//
// Everything here is a stranger's input. A name becomes at most one entry inside the folder made
// for it, and a message that ends early is a failure, whatever it managed to write.

#include <algorithm>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/WiiSave/WiiSave.h"
#include "Core/NetPlay/NetPlayClient.h"
#include "Core/NetPlay/NetPlayCommon.h"

namespace NetPlay
{
namespace
{
namespace FS = IOS::HLE::FS;

// The region becomes part of a file name, so ReceiveRawMemcard accepts these four strings and
// nothing else.
constexpr std::array CARD_REGIONS = {"JAP", "USA", "EUR", "DEV"};
constexpr const char* MII_FOLDER = "/shared2/menu/FaceLib/";
// Has to lie inside MII_FOLDER, which is the folder created before this file is written.
constexpr const char* MII_DATABASE_PATH = "/shared2/menu/FaceLib/RFL_DB.dat";
constexpr FS::Modes READ_WRITE{FS::Mode::ReadWrite, FS::Mode::ReadWrite, FS::Mode::ReadWrite};

// Replies use the same message id as the host's save data; the step byte tells the host whether it
// means Done or Failed.
sf::Packet SaveReply(SaveSyncStep step)
{
  sf::Packet packet = MakeMessage(MessageID::SyncSaveData);
  packet << u8(step);
  return packet;
}

// Removes the file when it is there, and makes its folder; false when it stays.
bool RemoveOldFile(const std::string& path)
{
  // The order matters: a file that cannot be deleted stops the chain before the folder is made. A
  // missing file counts as removed.
  return (!File::Exists(path) || File::Delete(path)) && File::CreateFullPath(path);
}

bool RemoveOldFolder(const std::string& path)
{
  // Unlike RemoveOldFile this does not make the folder again, so after success nothing exists at
  // the path.
  return !File::Exists(path) || File::DeleteDirRecursively(path);
}

// Inside the title's data folder, whatever the host says.
bool IsSafeSavePath(std::string_view path)
{
  // The explicit length of 2 keeps the NUL in the search set; without it the view would end before
  // that character.
  if (path.empty() || path.starts_with('/') ||
      path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
  {
    return false;
  }
  // Walks the names between slashes and refuses "..": "a/../b" yields "a" and then "..", and
  // fails, while "a..b/c" passes because no whole name equals "..". The <= lets a trailing slash
  // produce one last empty name, after which begin passes the size and the loop ends.
  for (size_t begin = 0; begin <= path.size();)
  {
    const size_t end = std::min(path.find('/', begin), path.size());
    const std::string_view name = path.substr(begin, end - begin);
    if (name == "..")
      return false;
    begin = end + 1;
  }
  return true;
}

template <size_t N>
bool ReadArray(sf::Packet& packet, std::array<u8, N>& bytes)
{
  // A failed sf::Packet ignores further reads, so one check after the loop covers all the bytes.
  for (u8& byte : bytes)
    packet >> byte;
  return bool(packet);
}

// The fields are read in the order they travel, with the banner last because its length comes
// earlier in the message.
bool ReadHeader(sf::Packet& packet, WiiSave::Header& header)
{
  sf::Uint64 tid = 0;
  u32 banner_size = 0;
  u16 unk2 = 0;
  packet >> tid >> banner_size >> header.permissions >> header.unk1;
  ReadArray(packet, header.md5);
  packet >> unk2;
  header.tid = tid;
  header.unk2 = unk2;
  // The header never holds more banner than the record has room for.
  header.banner_size = std::min(banner_size, WiiSave::BANNER_SIZE);
  // Clearing first leaves zeros behind a banner that is shorter than the array.
  header.banner.fill(0);
  for (u32 i = 0; i < header.banner_size; ++i)
    packet >> header.banner[i];
  return bool(packet);
}

// Eight words come first, then unk3, the title id and the MAC address; the index of each word is
// its place in the message and must not be changed on one side alone.
bool ReadBkHeader(sf::Packet& packet, WiiSave::BkHeader& header)
{
  std::array<u32, 8> words{};
  for (u32& word : words)
    packet >> word;
  header.size = words[0];
  header.magic = words[1];
  header.ngid = words[2];
  header.number_of_files = words[3];
  header.size_of_files = words[4];
  header.unk1 = words[5];
  header.unk2 = words[6];
  header.total_size = words[7];
  ReadArray(packet, header.unk3);
  sf::Uint64 tid = 0;
  packet >> tid;
  header.tid = tid;
  ReadArray(packet, header.mac_address);
  return bool(packet);
}
}  // namespace

// Announce sets the number of saves to expect, and each later step receives one and reports it
// through ReportSaveResult. Player 1 is the host, whose own saves are the source, so its client
// ignores these messages.
void NetPlayClient::OnSyncSaveData(sf::Packet& packet)
{
  u8 step = 0xFF;
  packet >> step;
  if (!packet || m_local_id == 1)
    return;
  LOG_INFO(NETPLAY, "Processing OnSyncSaveData sub id: {}", step);

  switch (SaveSyncStep(step))
  {
  case SaveSyncStep::Announce:
  {
    u8 count = 0;
    packet >> count;
    if (!packet)
    {
      ReportSaveResult(false);
      break;
    }
    // Both counters are set before any report, since ReportSaveResult compares them; a new
    // announcement starts the count again.
    m_expected_saves = count;
    m_received_saves = 0;
    LOG_INFO(NETPLAY, "Initializing wait for {} savegame chunks.", count);
    // With nothing to wait for, the report is made at once: received becomes 1, which is not below
    // 0, so Done is sent.
    if (count == 0)
      ReportSaveResult(true);
    else
      m_ui.AppendChat("Synchronizing save data...");
    break;
  }
  case SaveSyncStep::RawMemcard:
    ReportSaveResult(ReceiveRawMemcard(packet));
    break;
  case SaveSyncStep::GCIFolder:
    ReportSaveResult(ReceiveGCIFolder(packet));
    break;
  case SaveSyncStep::WiiSaves:
    ReportSaveResult(ReceiveWiiSaves(packet));
    break;
  case SaveSyncStep::GBASave:
    ReportSaveResult(ReceiveGBASave(packet));
    break;
  default:
    ALERT_WARNING("Unknown SYNC_SAVE_DATA message received with id: {0}", step);
    break;
  }
}

// Sends Failed for a save that could not be stored, and Done when the last expected one arrives.
// With three expected, the first two successes send nothing and the third sends Done. A failure
// does not advance the count, so two successes and one failure never reach Done.
void NetPlayClient::ReportSaveResult(bool success)
{
  if (!success)
  {
    m_ui.AppendChat("Error processing save data.");
    SendImmediate(SaveReply(SaveSyncStep::Failed));
    return;
  }
  ++m_received_saves;
  if (m_received_saves < m_expected_saves)
    return;
  m_ui.AppendChat("Save data received!");
  SendImmediate(SaveReply(SaveSyncStep::Done));
}

bool NetPlayClient::ReceiveRawMemcard(sf::Packet& packet)
{
  bool is_slot_a = false;
  std::string region;
  u32 size_code_bits = 0;
  packet >> is_slot_a >> region >> size_code_bits;
  if (!packet)
    return false;
  // Travels as unsigned bits but is meant as signed: 0xFFFFFFFF becomes -1, which falls outside
  // the range below and gives no size suffix.
  const s32 size_code = s32(size_code_bits);
  const char letter = is_slot_a ? 'A' : 'B';
  LOG_INFO(NETPLAY, "Received raw memcard data for slot {}: region {}, size override {}.", letter,
           region, size_code);
  if (std::ranges::find(CARD_REGIONS, region) == CARD_REGIONS.end())
  {
    LOG_WARNING(NETPLAY, "Received invalid raw memory card region.");
    return false;
  }

  // The block count goes into the name: code 0 gives 4 * 16 - 5 = 59 and code 4 gives 64 * 16 - 5
  // = 1019. Slot A with region USA and code 0 becomes NetPlayTempA.USA.59.raw.
  const std::string suffix =
      size_code >= 0 && size_code <= 4 ? fmt::format(".{}", (4 << size_code) * 16 - 5) : "";
  const std::string path =
      fmt::format("{}NetPlayTemp{}.{}{}.raw", File::GetUserPath(UserPathIndex::GCUserDir), letter,
                  region, suffix);
  // Needed even though unpacking overwrites: an empty card is sent as size zero, for which
  // UnpackToFile writes nothing, and the card of an earlier session would remain.
  if (!RemoveOldFile(path))
  {
    ALERT_WARNING("Failed to delete NetPlay memory card. Verify your write permissions.");
    return false;
  }
  return UnpackToFile(packet, path);
}

bool NetPlayClient::ReceiveGCIFolder(sf::Packet& packet)
{
  bool is_slot_a = false;
  u8 count = 0;
  packet >> is_slot_a >> count;
  if (!packet)
    return false;
  const std::string folder = fmt::format(
      "{}NetPlayTemp/Card {}", File::GetUserPath(UserPathIndex::GCUserDir), is_slot_a ? 'A' : 'B');
  LOG_INFO(NETPLAY, "Received GCI memcard data for slot {}: {}, {} files.", is_slot_a ? 'A' : 'B',
           folder, count);
  if (!RemoveOldFolder(folder))
  {
    ALERT_WARNING("Failed to reset NetPlay GCI folder. Verify your write permissions.");
    return false;
  }
  // Made here so that a count of zero still leaves an empty folder. The trailing slash marks the
  // last name as a folder too.
  File::CreateFullPath(folder + '/');
  for (u8 i = 0; i < count; ++i)
  {
    std::string name;
    packet >> name;
    // The name is checked before it is joined to the folder, and the contents follow it directly
    // in the packet. One bad entry fails the whole folder; files already written stay until the
    // next reset.
    if (!packet || !IsSafeEntryName(name) || !UnpackToFile(packet, folder + '/' + name))
    {
      ALERT_WARNING("Failed to write GCI save file.");
      return false;
    }
  }
  return true;
}

// The slot number is part of the file name, so slot 2 is written to NetPlayTempGBA_2.sav.
bool NetPlayClient::ReceiveGBASave(sf::Packet& packet)
{
  u8 slot = 0;
  packet >> slot;
  if (!packet)
    return false;
  const std::string path =
      fmt::format("{}NetPlayTempGBA_{}.sav", File::GetUserPath(UserPathIndex::GBAUserDir), slot);
  if (!RemoveOldFile(path))
  {
    ALERT_WARNING("Failed to delete NetPlay GBA save. Verify your write permissions.");
    return false;
  }
  return UnpackToFile(packet, path);
}

// Reads, in this order, optional Mii data, the list of titles with their saves and an optional
// redirected save. The results are handed over by SetWiiSyncData at the very end, so a failure on
// the way never publishes a half-filled file system.
bool NetPlayClient::ReceiveWiiSaves(sf::Packet& packet)
{
  const std::string root = File::GetUserPath(UserPathIndex::RootDir);
  const std::string nand_root = root + WII_SYNC_FOLDER;
  const std::string redirect_folder = root + REDIRECT_SYNC_FOLDER;
  if (!RemoveOldFolder(nand_root))
  {
    ALERT_WARNING("Failed to reset NetPlay NAND folder. Verify your write permissions.");
    return false;
  }
  if (!RemoveOldFolder(redirect_folder))
  {
    ALERT_WARNING("Failed to reset NetPlay redirect folder. Verify your write permissions.");
    return false;
  }

  // Rooted in the temporary folder, so the IOS paths used below resolve inside it and not in the
  // user's own NAND.
  auto fs = std::make_shared<FS::HostFileSystem>(nand_root);
  std::vector<u64> titles;

  bool has_mii = false;
  packet >> has_mii;
  if (!packet)
    return false;
  if (has_mii)
  {
    LOG_INFO(NETPLAY, "Received Mii data.");
    // The short circuit below matters: the folder is created and the database written only when
    // the data unpacked completely.
    const std::optional<std::vector<u8>> mii = UnpackToBuffer(packet);
    const bool written =
        mii &&
        fs->CreateMissingDirectories(0, 0, MII_FOLDER, 0, READ_WRITE) == FS::ResultCode::Success &&
        FS::WriteWholeFile(*fs, 0, 0, MII_DATABASE_PATH, *mii) == FS::ResultCode::Success;
    if (!written)
    {
      ALERT_WARNING("Failed to write Mii data.");
      return false;
    }
  }

  u32 count = 0;
  packet >> count;
  if (!packet)
    return false;
  LOG_INFO(NETPLAY, "Received data for {} Wii saves.", count);
  // The count is the host's, but each round must read a title first, so a count larger than the
  // data ends in a failure when the packet runs out.
  for (u32 i = 0; i < count; ++i)
  {
    sf::Uint64 title = 0;
    packet >> title;
    if (!packet)
      return false;
    // Recorded before the save is known to exist: a title without data still belongs to the
    // synchronised set and gets an empty data folder.
    titles.push_back(title);
    // Title 0x0001000012345678 becomes /title/00010000/12345678/data/: the high word names the
    // first folder, the low word the second.
    const std::string data_folder =
        fmt::format("/title/{:08x}/{:08x}/data/", u32(title >> 32), u32(title));
    if (fs->CreateMissingDirectories(0, 0, data_folder, 0, READ_WRITE) != FS::ResultCode::Success)
      return false;
    // Built on a plain pointer to fs, so it must not outlive it; it ends with this round of the
    // loop, before fs is moved away.
    const std::unique_ptr<WiiSave::Storage> storage = WiiSave::MakeNandStorage(fs.get(), title);

    bool exists = false;
    packet >> exists;
    if (!packet)
      return false;
    if (!exists)
    {
      LOG_INFO(NETPLAY, "No data for Wii save of title {:016x}.", u64(title));
      continue;
    }
    LOG_INFO(NETPLAY, "Received Wii save of title {:016x}.", u64(title));
    auto header = std::make_unique<WiiSave::Header>();
    WiiSave::BkHeader bk_header{};
    if (!ReadHeader(packet, *header) || !ReadBkHeader(packet, bk_header))
      return false;

    std::vector<WiiSave::SaveFile> files;
    for (u32 file_index = 0; file_index < bk_header.number_of_files; ++file_index)
    {
      WiiSave::SaveFile file;
      u8 type = 0;
      packet >> file.mode >> file.attributes >> type >> file.path;
      if (!packet || !IsSafeSavePath(file.path))
        return false;
      file.type = WiiSave::SaveFile::Type(type);
      LOG_INFO(NETPLAY, "Received Wii save data of type {} at {}", type, file.path);
      // Contents follow in the packet only for entries of type File. Reading them for another type
      // would take the next entry's bytes.
      if (file.type == WiiSave::SaveFile::Type::File)
      {
        std::optional<std::vector<u8>> contents = UnpackToBuffer(packet);
        if (!contents)
          return false;
        // The bytes are already in memory; the lazy wrapper just fits the form that SaveFile
        // expects. The lambda owns them, so they outlive the packet.
        file.data = std::make_shared<Common::Lazy<std::optional<std::vector<u8>>>>(
            [bytes = std::move(*contents)] { return std::optional(bytes); });
      }
      files.push_back(std::move(file));
    }
    if (!storage->WriteHeader(*header) || !storage->WriteBkHeader(bk_header) ||
        !storage->WriteFiles(files))
    {
      ALERT_WARNING("Failed to write Wii save.");
      return false;
    }
  }

  bool has_redirect = false;
  packet >> has_redirect;
  if (!packet)
    return false;
  if (has_redirect)
  {
    LOG_INFO(NETPLAY, "Received redirected save.");
    // The last character is cut off because the unpacker adds its own slash after the folder name.
    if (!UnpackToFolder(packet, redirect_folder.substr(0, redirect_folder.size() - 1)))
    {
      ALERT_WARNING("Failed to write redirected save.");
      return false;
    }
  }
  // The redirect folder is passed on even when no redirected save came; it was removed above, so
  // in that case it does not exist.
  SetWiiSyncData(std::move(fs), std::move(titles), redirect_folder);
  return true;
}
}  // namespace NetPlay
