// The guest's side of a folder card.

#include "Core/HW/GCMemcard/GCMemcardDirectory.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/AtomicFile.h"
#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/PointerWrap.h"
#include "Core/Config/SessionSettings.h"
#include "Core/Core.h"
#include "Core/HW/GCMemcard/GCIFolder.h"

namespace Memcard
{
namespace
{
constexpr u32 PAGE_PROGRAM_SIZE = 128;
// Other games' saves leave the running game some entries, and a tenth of the blocks.
constexpr size_t MAX_SAVES_BEFORE_ANOTHER_GAMES = 112;
constexpr int RESERVED_FRACTION = 10;

u32 BytesWithinBlock(u32 address, u32 length)
{
  // A 128-byte access that starts 16 bytes before the end of a block is split into 16 and 112
  // bytes.
  return std::min(length, BLOCK_SIZE - address % BLOCK_SIZE);
}
}  // namespace

GCMemcardDirectory::GCMemcardDirectory(std::string folder, SlotId slot,
                                       const CardHeaderData& header_data, u32 game_number)
    : MemoryCardStore(slot, header_data.size_mbits), m_game_number(game_number),
      m_opened_folder(folder), m_folder(std::move(folder)), m_system_area(header_data)
{
  // A header kept in the folder takes the place of the one made from header_data, and does so
  // before the saves are loaded, because their reserve is computed from its size.
  if (const std::string path = m_folder + "MC_SYSTEM_AREA"; File::IsFile(path))
    File::IOFile(path, "rb").ReadBytes(&m_system_area.header, sizeof(CardHeaderBlock));

  if (Config::Session::SaveDataWritable.Get())
    DeleteLeftTemporaries();
  LoadSaves();
  // Loading fills only the first copy of each pair, so the second is made equal before the guest
  // sees the card.
  m_system_area.directories[1] = m_system_area.directories[0];
  m_system_area.tables[1] = m_system_area.tables[0];

  // Started last, when the card is complete. Without writable save data there is no thread, and
  // the destructor then skips the final flush too.
  if (Config::Session::SaveDataWritable.Get())
    m_flush_thread = std::thread(&GCMemcardDirectory::FlushLoop, this);
}

GCMemcardDirectory::~GCMemcardDirectory()
{
  if (!m_flush_thread.joinable())
    return;
  // The flag is set before the trigger, so the thread finds it when it wakes. The flush after the
  // join catches what changed since the thread's last one.
  m_exiting.Set();
  m_flush_trigger.Set();
  m_flush_thread.join();
  FlushSaves();
}

// Those of saves that were being written when a process was stopped, new ones among them.
void GCMemcardDirectory::DeleteLeftTemporaries() const
{
  const std::string temporary_extension =
      std::string(GCI_EXTENSION) + std::string(File::TEMPORARY_EXTENSION);
  // The search finds names such as save.gci plus the temporary extension; that extension is cut
  // off again, as the final name is what gets passed on.
  for (const std::string& path : Common::DoFileSearch({m_folder}, {temporary_extension}))
    File::DeleteLeftTemporary(path.substr(0, path.size() - File::TEMPORARY_EXTENSION.size()));
}

void GCMemcardDirectory::LoadSaves()
{
  m_saves.reserve(DIRECTORY_ENTRIES);
  // Saves of other games wait here until the whole list has been seen, so the order of file names
  // cannot let them take room from the running game.
  std::vector<GCIFile> other_games;
  bool complete = true;
  for (std::string& path : ListGCIFiles(m_folder))
  {
    GCIFile save(std::move(path));
    if (!save.ReadEntry())
    {
      LOG_ERROR(EXI, "Failed to load header of {}", save.path);
    }
    else if (save.entry.LooksFree())
    {
      // On the card the guest would take it for a free entry and write another save over it.
      LOG_ERROR(EXI, "{}\nwas not loaded because its game code marks a free entry", save.path);
      Core::DisplayMessage(
          fmt::format("{} is damaged or unknown and was left out of the card", save.path), 10000);
    }
    else if (save.entry.game_code == m_game_number)
      complete &= AddSave(std::move(save));
    else if (!Config::Session::GCIFolderCurrentGameOnly.Get())
      other_games.push_back(std::move(save));
  }

  // With 251 save blocks the reserve is 251 / 10 = 25, so another game's save of 10 blocks needs
  // at least 35 free ones. A save that is too large is passed over, and a smaller one after it may
  // still fit.
  const int reserve = SaveBlocksOfCard(m_system_area.header.data.size_mbits) / RESERVED_FRACTION;
  for (GCIFile& save : other_games)
  {
    if (m_saves.size() <= MAX_SAVES_BEFORE_ANOTHER_GAMES &&
        m_system_area.tables[0].free_blocks - save.entry.block_count >= reserve)
    {
      // The result is ignored because the warning below concerns the running game alone.
      AddSave(std::move(save));
    }
  }

  if (!complete)
    Core::DisplayMessage("Warning: Save file(s) of the current game failed to load.", 10000);
}

// All tests come before the directory is changed, so a refused save leaves no entry behind. The
// count is checked before the blocks are read, since it sets how many are loaded.
bool GCMemcardDirectory::AddSave(GCIFile save)
{
  const auto twin = std::ranges::find_if(
      m_saves, [&](const GCIFile& other) { return save.SameSave(other.entry); });
  if (twin != m_saves.end())
  {
    LOG_ERROR(EXI,
              "{}\nwas not loaded because it has the same internal filename as previously loaded "
              "save\n{}",
              save.path, twin->path);
    return false;
  }

  const u16 count = save.entry.block_count;
  if (count == 0 || count > GCIFile::MAX_BLOCKS)
  {
    LOG_ERROR(EXI,
              "{}\nwas not loaded because it is an invalid GCI.\nNumber of blocks claimed to be {}",
              save.path, count);
    return false;
  }
  if (m_saves.size() == DIRECTORY_ENTRIES)
  {
    LOG_ERROR(EXI, "{}\nwas not loaded because the directory of the virtual memory card is full",
              save.path);
    return false;
  }
  if (save.ReadBlocks() != GCIFile::ReadResult::Loaded)
  {
    LOG_ERROR(EXI, "Failed to load data of {}", save.path);
    return false;
  }

  // The first block recorded in the file belongs to the card it came from, so the save gets a new
  // one here.
  save.entry.first_block = m_system_area.tables[0].AllocateRun(count);
  if (save.entry.first_block == NO_BLOCK)
  {
    LOG_ERROR(EXI,
              "{}\nwas not loaded because there are not enough free blocks on the virtual memory "
              "card",
              save.path);
    return false;
  }
  // The entry's index is the size before the save is appended. That keeps directory and m_saves in
  // step, which SyncDirectory relies on.
  m_system_area.directories[0].PutEntry(save.entry, m_saves.size());
  MapSaveBlocks(m_saves.emplace_back(std::move(save)));
  return true;
}

void GCMemcardDirectory::MapSaveBlocks(GCIFile& save)
{
  const BlockAllocationTable& table = CopyInForce(m_system_area.tables);
  // Numbers are appended, so callers must pass a save whose list is empty.
  std::vector<u16>& numbers = save.block_numbers;

  // A chain that outgrows every card has looped.
  for (u16 block = save.entry.first_block;
       block != NO_BLOCK && numbers.size() <= GCIFile::MAX_BLOCKS;)
  {
    numbers.push_back(block);
    block = table.NextInChain(block);
    // Block 0 is a system block, so a chain that leads there is broken.
    if (block == 0)
    {
      ALERT_WARNING("BAT incorrect. Corvane will now exit");
      ExitToProtectSaves();
    }
  }

  if (numbers.size() != save.entry.block_count)
  {
    ALERT_WARNING("Warning: Number of blocks indicated by the BAT ({0}) does not match that of the "
                  "loaded file header ({1})",
                  numbers.size(), save.entry.block_count.Get());
  }
}

u8* GCMemcardDirectory::FindBlock(u32 block, bool writing)
{
  if (block < SYSTEM_BLOCKS)
    return m_system_area.BlockAt(block);

  // The remembered pointers reach into m_saves and a save's blocks. Whatever moves or drops either
  // must reset m_last_block, as SyncDirectory, Unload and DoState do.
  if (!m_last_block || m_last_block->number != block)
    m_last_block = FindSaveBlock(block);
  if (!m_last_block)
    return nullptr;
  // Done on every call, not just after a search, because the block may have been remembered by a
  // read.
  m_last_block->save->dirty |= writing;
  return m_last_block->bytes;
}

std::optional<GCMemcardDirectory::LastBlock> GCMemcardDirectory::FindSaveBlock(u32 block)
{
  for (GCIFile& save : m_saves)
  {
    // Deleted saves keep their place and are skipped. Numbers from NO_BLOCK up are refused before
    // the cut to u16 below, which would turn 0x10005 into 5.
    if (!save.entry.IsUsed() || block >= NO_BLOCK)
      continue;
    // A save whose chain gave no blocks earlier is mapped again, by the table as it is now.
    if (save.block_numbers.empty())
      MapSaveBlocks(save);
    const int index = save.IndexOfBlock(u16(block));
    if (index < 0)
      continue;

    save.ProvideBlocks();
    // A chain can be longer than the count in the entry; a block beyond the loaded ones is treated
    // as not found here.
    if (size_t(index) < save.blocks.size())
      return LastBlock{block, &save, save.blocks[index].bytes.data()};
  }
  return std::nullopt;
}

s32 GCMemcardDirectory::Read(u32 address, u32 length, u8* destination)
{
  const std::lock_guard lock(m_write_mutex);
  for (u32 done = 0, size; done < length; done += size, address += size)
  {
    size = BytesWithinBlock(address, length - done);
    const u8* const block = FindBlock(address / BLOCK_SIZE, false);
    if (!block)
    {
      // The first block without an owner ends the read: the whole rest is filled as erased, and
      // the result counts only the bytes before it.
      std::fill_n(destination + done, length - done, ERASED);
      return done;
    }
    std::copy_n(block + address % BLOCK_SIZE, size, destination + done);
  }
  return length;
}

s32 GCMemcardDirectory::Write(u32 address, u32 length, const u8* source)
{
  if (length != PAGE_PROGRAM_SIZE)
    LOG_INFO(EXI, "Writing to {:#x}. Length: {:#x}", address, length);

  // Held for the whole write, so that no thread that takes the lock sees half of it.
  const std::lock_guard lock(m_write_mutex);
  for (u32 done = 0, size; done < length; done += size, address += size)
  {
    size = BytesWithinBlock(address, length - done);
    if (SystemArea::IsDirectoryBlock(address / BLOCK_SIZE))
    {
      // Directory writes take their own path, because completing a directory can add, change or
      // delete saves.
      WriteDirectory(address / BLOCK_SIZE, address % BLOCK_SIZE, size, source + done);
      return done + size;
    }
    WriteWithinBlock(address, size, source + done);
  }
  return length;
}

void GCMemcardDirectory::WriteWithinBlock(u32 address, u32 length, const u8* source)
{
  u8* const block = FindBlock(address / BLOCK_SIZE, true);
  if (!block)
  {
    ALERT_WARNING("Report: GCIFolder Writing to unallocated block {0:#x}", address / BLOCK_SIZE);
    ExitToProtectSaves();
  }
  std::copy_n(source, length, block + address % BLOCK_SIZE);
  // Only a write that reaches the end of a block wakes the flush thread, not each page before it.
  if ((address + length) % BLOCK_SIZE == 0)
    m_flush_trigger.Set();
}

// The guest writes a directory from front to back, so what follows the entries completes it.
void GCMemcardDirectory::WriteDirectory(u32 block, u32 offset, u32 length, const u8* source)
{
  std::copy_n(source, length, m_system_area.BlockAt(block) + offset);
  // The start of the last entry-sized piece written. If an entry has 64 bytes, a 128-byte write at
  // 0x1F80 gives 0x1F80 + 127 / 64 * 64 = 0x1FC0. The length is at least 1 here, so the
  // subtraction cannot wrap.
  const u32 last_piece = offset + (length - 1) / sizeof(DirectoryEntry) * sizeof(DirectoryEntry);
  if (last_piece >= offsetof(DirectoryBlock, filler))
    SyncDirectory();
}

void GCMemcardDirectory::ClearBlock(u32 address)
{
  if (address % BLOCK_SIZE != 0)
  {
    ALERT_WARNING("GCMemcardDirectory: ClearBlock called with invalid block address");
    return;
  }

  LOG_INFO(EXI, "Clearing block {}", address / BLOCK_SIZE);
  const std::lock_guard lock(m_write_mutex);
  // A block that no save owns needs no erasing. Clearing a directory block does not sync the
  // saves, so they stay until the guest has written the new directory to its end.
  if (u8* const block = FindBlock(address / BLOCK_SIZE, true))
    std::fill_n(block, BLOCK_SIZE, ERASED);
}

void GCMemcardDirectory::SyncDirectory()
{
  // The resize below may move the saves, which would leave the remembered pointers dangling.
  m_last_block.reset();
  // Here, unlike everywhere else, the second copy wins a tie.
  const auto& [first, second] = m_system_area.directories;
  const DirectoryBlock& directory = first.update_counter > second.update_counter ? first : second;

  for (size_t index = 0; index < DIRECTORY_ENTRIES; ++index)
  {
    const DirectoryEntry& entry = directory.entries[index];
    if (entry.IsUsed())
    {
      LOG_INFO(EXI, "Syncing save {:#x}", entry.game_code.Get());
      // The list only grows, so a save's index remains that of its directory entry.
      m_saves.resize(std::max(m_saves.size(), index + 1));
      SyncEntry(m_saves[index], entry);
    }
    else if (index < m_saves.size() && m_saves[index].entry.IsUsed())
    {
      GCIFile& save = m_saves[index];
      LOG_INFO(EXI, "Clearing and/or deleting save {:#x}", save.entry.game_code.Get());
      // Marks the place as unused but leaves the path, which still names the file when the change
      // is flushed.
      save.entry.game_code = DirectoryEntry::NO_GAME;
      save.block_numbers.clear();
      save.dirty = true;
      Unload(save);
    }
  }
}

void GCMemcardDirectory::SyncEntry(GCIFile& save, const DirectoryEntry& entry)
{
  // The whole directory is synced each time, so this keeps untouched saves from becoming dirty.
  if (save.entry == entry)
    return;

  const DirectoryEntry old = std::exchange(save.entry, entry);
  save.dirty = true;
  if (old.IsUsed() && old.game_code.Get() != entry.game_code.Get())
  {
    ALERT_WARNING("Game overwrote with another games save. Data corruption ahead {0:#x}, {1:#x}",
                  old.game_code.Get(), entry.game_code.Get());
    // The other game's file stays as it is, and the new save gets a file of its own.
    save.path.clear();
    // The blocks now belong to the new save, and without a path there is no unread file left for
    // them to replace.
    save.unreadable = false;
  }

  const bool moved = old.first_block.Get() != entry.first_block.Get();
  if (moved)
  {
    LOG_INFO(EXI, "Save moved from {:#x} to {:#x}", old.first_block.Get(), entry.first_block.Get());
    // The loaded blocks are those of the old place, so they go, and the block numbers are dropped
    // below as well.
    Unload(save);
  }
  // A changed count alone keeps loaded blocks. Going from 3 to 5, ProvideBlocks later keeps the 3
  // and adds 2 erased ones.
  if (moved || old.block_count.Get() != entry.block_count.Get())
    save.block_numbers.clear();
  if (save.block_numbers.empty())
    MapSaveBlocks(save);
}

void GCMemcardDirectory::Unload(GCIFile& save)
{
  save.DropBlocks();
  // The remembered block may point into the data just freed.
  m_last_block.reset();
}

void GCMemcardDirectory::DoState(PointerWrap& p)
{
  // The flush mutex is held for a whole flush, so taking it too keeps a state from being saved or
  // loaded in the middle of one.
  const std::scoped_lock lock(m_flush_mutex, m_write_mutex);
  m_last_block.reset();
  p.Do(m_folder, m_system_area);

  // A list that is cut short would have a save's entry without its blocks.
  if (!p.IsReading())
    return p.Do(m_saves);
  std::vector<GCIFile> saves;
  p.Do(saves);
  // The mode is tested again because a failed read leaves reading mode; the present saves are then
  // kept.
  if (p.IsReading())
    m_saves = std::move(saves);
}
}  // namespace Memcard
