// A card that is made up from a folder of GCI files. It watches the guest's writes to the directory
// to learn of new, changed and deleted saves, and brings the files up to date once the guest has
// been quiet for a second.

#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Common/Threading/Event.h"
#include "Core/HW/GCMemcard/GCIFile.h"
#include "Core/HW/GCMemcard/MemoryCardStore.h"

namespace Memcard
{
class GCMemcardDirectory final : public MemoryCardStore
{
public:
  // The folder ends in a slash. The saves of the game come first; others fill what room is left.
  GCMemcardDirectory(std::string folder, SlotId slot, const CardHeaderData& header_data,
                     u32 game_number);
  ~GCMemcardDirectory() override;

  s32 Read(u32 address, u32 length, u8* destination) override;
  s32 Write(u32 address, u32 length, const u8* source) override;
  void ClearBlock(u32 address) override;
  void ClearAll() override {}
  void DoState(PointerWrap& p) override;

  // Any thread. The disk is only touched while the guest's side of the card is unlocked.
  void FlushSaves();

private:
  // A page program comes byte by byte, and is not to search the saves for each.
  struct LastBlock
  {
    u32 number;
    GCIFile* save;
    u8* bytes;
  };

  void DeleteLeftTemporaries() const;
  void LoadSaves();
  bool AddSave(GCIFile save);
  void MapSaveBlocks(GCIFile& save);
  // Null if no save owns the block.
  u8* FindBlock(u32 block, bool writing);
  std::optional<LastBlock> FindSaveBlock(u32 block);
  void WriteWithinBlock(u32 address, u32 length, const u8* source);
  void WriteDirectory(u32 block, u32 offset, u32 length, const u8* source);
  void SyncDirectory();
  void SyncEntry(GCIFile& save, const DirectoryEntry& entry);
  void Unload(GCIFile& save);

  void FlushLoop();
  void FlushSave(size_t index);
  bool WriteSave(GCIFile& save, const std::string& stem) const;
  bool RetireSave(GCIFile& save) const;
  std::string SaveFileStem(const DirectoryEntry& entry) const;
  bool MayChangeFile(const std::string& path) const;

  const u32 m_game_number;
  const std::string m_opened_folder;

  std::mutex m_write_mutex;
  // Another than the opened one, if a state says so.
  std::string m_folder;
  SystemArea m_system_area;
  // By their index in the directory. A deleted save keeps its place.
  std::vector<GCIFile> m_saves;
  std::optional<LastBlock> m_last_block;

  // Held for a whole flush, and taken before the write mutex.
  std::mutex m_flush_mutex;
  Common::Event m_flush_trigger;
  Common::Flag m_exiting;
  std::thread m_flush_thread;
};
}  // namespace Memcard
