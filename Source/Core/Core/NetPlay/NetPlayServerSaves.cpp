// The host's side of the save-data synchronisation: before a start, the memory cards, Wii saves
// and GBA saves of the selected game go to every client as chunked transfers, and the start waits
// until every client has written them.

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Cheats/Riivolution/RiivolutionPatcher.h"
#include "Core/Config/RegionPaths.h"
#include "Core/HW/EXI/EXIDeviceKind.h"
#include "Core/HW/GCMemcard/GCIFolder.h"
#include "Core/IOS/ES/ES.h"
#include "Core/NetPlay/NetPlayCommon.h"
#include "Core/NetPlay/NetPlayServer.h"
#include "Core/NetPlay/SaveSyncSet.h"
#include "UICommon/GameFile.h"

namespace NetPlay
{
namespace
{
using ExpansionInterface::EXIDeviceKind;
using ExpansionInterface::SlotId;

// Works in two passes: GatherSaveData decides what has to be sent and counts the transfers, then
// SendSaveData announces that count and packs each part into a chunked message. The SaveSyncSet
// carries the game, the Wii storages and the count from one pass to the other, while the contents
// of the cards are read only during packing. Clients answer through OnSyncSaveData, which collects
// their pids in m_saves_done and releases the start once enough have finished. A failure in either
// pass is reported to the caller, which gives up the start.
constexpr std::array CARD_SLOTS = {SlotId::A, SlotId::B};
constexpr const char* MII_DATABASE_PATH = "/shared2/menu/FaceLib/RFL_DB.dat";
// PackCardSlots writes the number of files as one byte, which cannot hold more.
constexpr size_t MAX_GCI_FILES = 255;

char LetterOf(SlotId slot)
{
  return slot == SlotId::A ? 'A' : 'B';
}

sf::Packet SaveMessage(SaveSyncStep step)
{
  sf::Packet packet = MakeMessage(MessageID::SyncSaveData);
  packet << u8(step);
  return packet;
}

// No length goes ahead of the bytes, so the reader has to know N.
template <size_t N>
void WriteArray(sf::Packet& packet, const std::array<u8, N>& bytes)
{
  for (const u8 byte : bytes)
    packet << byte;
}

void WriteHeader(sf::Packet& packet, const WiiSave::Header& header)
{
  packet << sf::Uint64(u64(header.tid)) << u32(header.banner_size) << header.permissions
         << header.unk1;
  WriteArray(packet, header.md5);
  packet << u16(header.unk2);
  // The header's own size field is sent unchanged above, but no more than BANNER_SIZE bytes follow
  // it.
  packet.append(header.banner.data(), std::min<u32>(header.banner_size, WiiSave::BANNER_SIZE));
}

void WriteBkHeader(sf::Packet& packet, const WiiSave::BkHeader& header)
{
  packet << u32(header.size) << u32(header.magic) << u32(header.ngid) << u32(header.number_of_files)
         << u32(header.size_of_files) << u32(header.unk1) << u32(header.unk2)
         << u32(header.total_size);
  WriteArray(packet, header.unk3);
  packet << sf::Uint64(u64(header.tid));
  WriteArray(packet, header.mac_address);
}

// Every save of a readable title, to synchronise all of them.
void AddInstalledTitles(SaveSyncSet& set)
{
  for (const u64 title : IOS::HLE::ESCore(*set.configured_fs).ListInstalledTitles())
  {
    std::unique_ptr<WiiSave::Storage> storage =
        WiiSave::MakeNandStorage(set.configured_fs.get(), title);
    // All three parts are tried here because PackWiiSaves fails as a whole on an existing save
    // that it cannot read. One bad title is skipped instead of stopping the start.
    if (storage->ReadHeader() && storage->ReadBkHeader() && storage->ReadFiles())
      set.wii_saves.emplace_back(title, std::move(storage));
    else
      LOG_INFO(NETPLAY, "Skipping Wii save of title {:016x}.", title);
  }
}

// False when the database exists but cannot be read whole.
bool ReadMiiDatabase(SaveSyncSet& set)
{
  const auto file = set.configured_fs->OpenFile(0, 0, MII_DATABASE_PATH, IOS::HLE::FS::Mode::Read);
  // A database that cannot be opened is no error: mii_data stays empty, and PackWiiSaves tells the
  // clients that none follows.
  if (!file)
    return true;
  const auto status = file->GetStatus();
  if (!status)
    return false;
  std::vector<u8> bytes(status->size);
  const auto read = file->Read(std::span(bytes));
  if (!read || *read != bytes.size())
    return false;
  set.mii_data = std::move(bytes);
  return true;
}
}  // namespace

// Adds one to save_count for each chunked transfer that SendSaveData will queue. The conditions
// here and in the packing methods must therefore stay the same, or the announced count would not
// match what arrives. Returns nothing if the game is not in the list or the Mii database cannot be
// read.
std::optional<SaveSyncSet> NetPlayServer::GatherSaveData()
{
  LOG_INFO(NETPLAY, "Collecting saves.");
  SaveSyncSet set;
  for (const SlotId slot : CARD_SLOTS)
  {
    const EXIDeviceKind device{int(m_settings.exi_device[size_t(slot)])};
    if (device == EXIDeviceKind::MemoryCard)
    {
      LOG_INFO(NETPLAY, "Adding memory card (raw) in slot {}.", LetterOf(slot));
      ++set.save_count;
    }
    else if (device == EXIDeviceKind::GCIFolder)
    {
      LOG_INFO(NETPLAY, "Adding memory card (folder) in slot {}.", LetterOf(slot));
      ++set.save_count;
    }
  }

  u8 status = GAME_STATUS_UNKNOWN;
  set.game = m_ui.FindGameFile(m_selected_game, &status);
  if (!set.game)
  {
    ALERT_WARNING("Selected game doesn't exist in game list!");
    return std::nullopt;
  }

  using UICommon::GamePlatform;
  const GamePlatform platform = set.game->platform;
  if (m_settings.sync_saves && (set.game->IsWii() || platform == GamePlatform::ELFOrDOL))
  {
    LOG_INFO(NETPLAY, "Adding Wii saves.");
    // This is set even if no title gets added below, as for an ELF or DOL without the option to
    // sync all saves. The Wii message then still goes out, with a count of zero.
    set.has_wii_save = true;
    ++set.save_count;
    set.configured_fs = IOS::HLE::FS::MakeFileSystem(NandRoot::Configured);
    if (m_settings.sync_all_wii_saves)
    {
      AddInstalledTitles(set);
    }
    else if (set.game->IsWii())
    {
      // The title is added without a look at its save. PackWiiSaves asks SaveExists and sends a
      // false flag if there is none.
      set.wii_saves.emplace_back(
          set.game->title_id,
          WiiSave::MakeNandStorage(set.configured_fs.get(), set.game->title_id));
    }
    if (!ReadMiiDatabase(set))
      return std::nullopt;
    if (set.game->is_mod_descriptor)
    {
      const auto boot = BootParameters::GenerateFromFile({set.game->file_path});
      if (boot)
      {
        // A mod's patches can send the saves to another folder. Its path is kept so that
        // PackWiiSaves can send that folder as well.
        if (const auto redirect = Riivolution::ExtractSavegameRedirect(boot->riivolution_patches))
          set.redirected_save = redirect->m_target_path;
      }
    }
  }

  for (size_t slot = 0; slot < m_gba_config.size(); ++slot)
  {
    if (m_gba_config[slot].enabled && m_gba_config[slot].has_rom)
    {
      LOG_INFO(NETPLAY, "Adding GBA save in slot {}.", slot);
      ++set.save_count;
    }
  }
  return set;
}

// Forgets the answers to an earlier attempt, announces the count and queues the transfers in a
// fixed order: cards, Wii saves, GBA saves. False means that some part could not be packed;
// transfers queued before that point are not taken back here.
bool NetPlayServer::SendSaveData(const SaveSyncSet& set)
{
  LOG_INFO(NETPLAY, "Sending {} savegame chunks to clients.", set.save_count);
  m_saves_synced = false;
  m_saves_done.clear();
  sf::Packet announce = SaveMessage(SaveSyncStep::Announce);
  announce << set.save_count;
  QueueSendToPlayers(std::move(announce), 0, CHANNEL_CHUNKED_DATA);
  // With nothing to transfer only the announcement goes out. m_saves_synced is false by now, so
  // the start still waits for the clients to answer Done.
  if (set.save_count == 0)
    return true;

  if (!PackCardSlots(set))
    return false;
  if (set.has_wii_save && !PackWiiSaves(set))
    return false;

  for (size_t slot = 0; slot < m_gba_config.size(); ++slot)
  {
    if (!m_gba_config[slot].enabled || !m_gba_config[slot].has_rom)
      continue;
    // The host keeps no save file for a GBA slot, so its clients start from an empty one.
    LOG_INFO(NETPLAY, "Sending empty marker for GBA save at {} for slot {}.", "", slot);
    sf::Packet message = SaveMessage(SaveSyncStep::GBASave);
    // A size of zero stands for a save without data, as it does for a missing raw memory card.
    message << u8(slot) << sf::Uint64(0);
    QueueChunkedToPlayers(std::move(message), 1,
                          fmt::format("GBA{} Save File Synchronization", slot + 1));
  }
  return true;
}

// Queues one message for each slot that holds a raw card or a GCI folder, and none for other
// devices, just as GatherSaveData counted them. A card that is missing on the host still gets its
// message, with an empty marker, so the count holds.
bool NetPlayServer::PackCardSlots(const SaveSyncSet& set)
{
  const DiscIO::Region region = NormalizeRegion(set.game->region);
  const std::string region_name = GetDirectoryForRegion(region);
  for (const SlotId slot : CARD_SLOTS)
  {
    const char letter = LetterOf(slot);
    const EXIDeviceKind device{int(m_settings.exi_device[size_t(slot)])};
    if (device == EXIDeviceKind::MemoryCard)
    {
      const s32 size_code = s32(m_settings.memcard_size);
      // Codes 0 to 4 give 4, 8, 16, 32 and 64, so code 2 gives 16. Any other code gives 128; that
      // includes a negative one, which the unsigned comparison sees as a very large number.
      const u16 megabits = u32(size_code) <= 4 ? u16(4 << size_code) : 128;
      const std::string path = GetMemcardPath(slot, region, megabits);
      sf::Packet message = SaveMessage(SaveSyncStep::RawMemcard);
      // Region and size code go along, since the sender's path is not part of the message.
      message << (slot == SlotId::A) << region_name << u32(size_code);
      if (File::Exists(path))
      {
        LOG_INFO(NETPLAY, "Sending data of raw memcard {} in slot {}.", path, letter);
        if (!PackFile(path, message))
          return false;
      }
      else
      {
        LOG_INFO(NETPLAY, "Sending empty marker for raw memcard {} in slot {}.", path, letter);
        message << sf::Uint64(0);
      }
      QueueChunkedToPlayers(std::move(message), 1,
                            fmt::format("Memory Card {} Synchronization", letter));
    }
    else if (device == EXIDeviceKind::GCIFolder)
    {
      const std::string folder = GetGCIFolderPath(slot, region);
      sf::Packet message = SaveMessage(SaveSyncStep::GCIFolder);
      message << (slot == SlotId::A);
      if (File::IsDirectory(folder))
      {
        const std::vector<std::string> files =
            Memcard::ListSavesOfGame(folder + '/', set.game->game_id);
        LOG_INFO(NETPLAY, "Sending data of GCI memcard {} in slot {} ({} files).", folder, letter,
                 files.size());
        if (files.size() > MAX_GCI_FILES)
        {
          LOG_ERROR(NETPLAY, "Too many GCI files to send: {}", files.size());
          return false;
        }
        // The check above keeps this cast from cutting the count short.
        message << u8(files.size());
        for (const std::string& file : files)
        {
          // Clients get the bare file name and not the host's folder.
          const std::string name = file.substr(file.find_last_of('/') + 1);
          LOG_INFO(NETPLAY, "Sending GCI {}.", name);
          message << name;
          if (!PackFile(file, message))
            return false;
        }
      }
      else
      {
        LOG_INFO(NETPLAY, "Sending empty marker for GCI memcard {} in slot {}.", folder, letter);
        // To the reader this equals a folder without any saves of the game.
        message << u8(0);
      }
      QueueChunkedToPlayers(std::move(message), 1,
                            fmt::format("GCI Folder {} Synchronization", letter));
    }
  }
  return true;
}

// Packs everything into a single message: the Mii data, the number of titles, each title with its
// headers and files, and last the redirected folder. A bool goes before each part that may be
// missing, so the reader knows whether to expect it; the order of the writes is the format.
bool NetPlayServer::PackWiiSaves(const SaveSyncSet& set)
{
  sf::Packet message = SaveMessage(SaveSyncStep::WiiSaves);
  if (set.mii_data)
  {
    LOG_INFO(NETPLAY, "Sending Mii data.");
    message << true;
    if (!PackBuffer(*set.mii_data, message))
      return false;
  }
  else
  {
    LOG_INFO(NETPLAY, "Not sending Mii data.");
    message << false;
  }

  LOG_INFO(NETPLAY, "Sending {} Wii saves.", set.wii_saves.size());
  message << u32(set.wii_saves.size());
  for (const auto& [title, storage] : set.wii_saves)
  {
    message << sf::Uint64(title);
    // A title that was never saved is normal and costs one false flag. A save that exists but
    // cannot be read ends the packing.
    if (!storage->SaveExists())
    {
      LOG_INFO(NETPLAY, "No data for Wii save of title {:016x}.", title);
      message << false;
      continue;
    }
    const std::optional<WiiSave::Header> header = storage->ReadHeader();
    const std::optional<WiiSave::BkHeader> bk_header = storage->ReadBkHeader();
    const std::optional<std::vector<WiiSave::SaveFile>> files = storage->ReadFiles();
    if (!header || !bk_header || !files)
    {
      LOG_ERROR(NETPLAY, "Wii save of title {:016x} is corrupted.", title);
      return false;
    }
    LOG_INFO(NETPLAY, "Sending Wii save of title {:016x}.", title);
    message << true;
    WriteHeader(message, *header);
    WriteBkHeader(message, *bk_header);
    for (const WiiSave::SaveFile& file : *files)
    {
      LOG_INFO(NETPLAY, "Sending Wii save data of type {} at {}", u8(file.type), file.path);
      message << file.mode << file.attributes << u8(file.type) << file.path;
      // Entries that are not files, such as directories, end after their path and carry no
      // contents.
      if (file.type != WiiSave::SaveFile::Type::File)
        continue;
      const std::vector<u8>* contents = file.GetData();
      if (!contents || !PackBuffer(*contents, message))
        return false;
    }
  }

  if (set.redirected_save)
  {
    LOG_INFO(NETPLAY, "Sending redirected save at {}.", *set.redirected_save);
    message << true;
    if (!PackFolder(*set.redirected_save, message))
      return false;
  }
  else
  {
    LOG_INFO(NETPLAY, "Not sending redirected save.");
    message << false;
  }
  QueueChunkedToPlayers(std::move(message), 1, "Wii Save Synchronization");
  return true;
}

// Handles a client's answer to the transfers. Returns 0 to keep the player and 1 to disconnect it,
// like the handlers for other messages.
u32 NetPlayServer::OnSyncSaveData(sf::Packet& packet, ConnectedPlayer& player)
{
  u8 step = 0xFF;
  packet >> step;
  if (!packet)
    return 1;
  LOG_INFO(NETPLAY, "Got client SyncSaveData message: {:x} from client {}", step, player.pid);

  switch (SaveSyncStep(step))
  {
  case SaveSyncStep::Done:
  {
    // An answer can arrive after the start was called off; it must not count towards a later one.
    if (!m_start_pending)
    {
      LOG_INFO(NETPLAY, "SyncSaveData: Start not pending.");
      return 0;
    }
    // Each player counts once, however often it answers.
    if (player.pid != 1)
      m_saves_done.insert(player.pid);
    // Player 1 is left out of both the set and the number needed. With three players, the answers
    // of two complete the synchronisation.
    const size_t needed = GetPlayerCount() - 1;
    if (m_saves_done.size() < needed)
    {
      LOG_INFO(NETPLAY, "SyncSaveData: Not all players synchronized. ({} < {})",
               m_saves_done.size(), needed);
      return 0;
    }
    LOG_INFO(NETPLAY, "SyncSaveData: All players synchronized. ({} >= {})", m_saves_done.size(),
             needed);
    m_ui.AppendChat("All players' saves synchronized.");
    // The flag has to be set before the call below, which may have to wait for the cheat codes
    // too.
    m_saves_synced = true;
    StartGameIfSynchronized();
    return 0;
  }
  case SaveSyncStep::Failed:
    // One client's failure calls off the start for everybody, so the transfers still under way are
    // dropped.
    m_start_pending = false;
    AbortChunkedTransfers();
    m_ui.AppendChat(fmt::format("{0} failed to synchronize.", player.name));
    m_ui.OnGameStartAborted();
    return 0;
  default:
    ALERT_WARNING("Unknown SYNC_SAVE_DATA message with id:{0} received from player:{1} Kicking "
                  "player!",
                  step, player.pid);
    return 1;
  }
}
}  // namespace NetPlay
