// One save of a folder card, and the file that it comes from.

#pragma once

#include <string>
#include <vector>

#include "Core/HW/GCMemcard/SaveExport.h"

class PointerWrap;

namespace Memcard
{
struct GCIFile : ExportedSave
{
  static constexpr u16 MAX_BLOCKS = SaveBlocksOfCard(LARGEST_CARD_MEGABITS);

  enum class ReadResult
  {
    Loaded,
    // The save has not been written yet, or not at its present size.
    NotInFile,
    Unreadable,
  };

  GCIFile() = default;
  explicit GCIFile(std::string file_path) : path(std::move(file_path)) {}

  bool ReadEntry();
  // The blocks are loaded on demand.
  ReadResult ReadBlocks();
  // As ReadBlocks, but there are blocks afterwards in any case: erased ones, if need be.
  void ProvideBlocks();
  void DropBlocks();

  u64 ExpectedFileSize() const { return sizeof(entry) + u64(entry.block_count) * BLOCK_SIZE; }
  // -1 if the save does not occupy that block of the card.
  int IndexOfBlock(u16 block) const;
  bool SameSave(const DirectoryEntry& other) const { return entry.IsSameSave(other); }
  void DoState(PointerWrap& p);

  // Where on the card the blocks lie.
  std::vector<u16> block_numbers;
  bool dirty = false;
  // Empty for a save that has not been written yet.
  std::string path;
  // The blocks stand in for those of a file that could not be read, and must never replace them.
  bool unreadable = false;
};
}  // namespace Memcard
