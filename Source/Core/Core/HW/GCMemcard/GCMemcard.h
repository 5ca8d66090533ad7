// A card image that has been read from a file and found to be sound.

#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/HW/GCMemcard/CardBlocks.h"
#include "Core/HW/GCMemcard/SaveExport.h"

namespace Memcard
{
class GCMemcard
{
public:
  // There is a card unless the problems are fatal. One broken copy of the directory or of the
  // allocation table is restored from its partner, in memory only.
  static std::pair<CardValidity, std::optional<GCMemcard>> Open(const std::string& path);
  // The bytes of a blank card.
  static std::vector<u8> FormatImage(const CardHeaderData& header_data);

  const DirectoryBlock& CurrentDirectory() const { return CopyInForce(m_system_area.directories); }
  const BlockAllocationTable& CurrentAllocationTable() const
  {
    return CopyInForce(m_system_area.tables);
  }

  // NO_BLOCK when there is no such entry, or its number is beyond the card.
  u16 EntryFirstBlock(size_t index) const;
  u16 EntryBlockCount(size_t index) const;
  std::optional<ExportedSave> ExtractSave(size_t index) const;

private:
  GCMemcard() = default;

  CardValidity Read(const std::string& path);
  CardValidity CheckAndRepair();
  std::array<CardValidity, 4> CheckCopies() const;
  u16 WithinCard(u16 blocks) const;

  u16 m_megabits = 0;
  SystemArea m_system_area;
  std::vector<CardBlock> m_save_blocks;
};
}  // namespace Memcard
