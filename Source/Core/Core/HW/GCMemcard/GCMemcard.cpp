/*
 * Reads a raw card image, checks it and hands out single saves. Open runs Read, which takes the
 * card's size from the file, and then CheckAndRepair, which judges header and tables by that size;
 * a fatal result of either means no card. Lookups afterwards go through the directory and
 * allocation table in force.
 */
#include "Core/HW/GCMemcard/GCMemcard.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Common/IOFile.h"

namespace Memcard
{
namespace
{
constexpr u64 SMALLEST_CARD_MEGABITS = 4;

bool IsCardSize(u64 bytes)
{
  // The size must be a power of two as well as in range, so 12 megabits, with its factor of 3, is
  // refused.
  return std::has_single_bit(bytes) && bytes >= SMALLEST_CARD_MEGABITS * BYTES_PER_MEGABIT &&
         bytes <= LARGEST_CARD_MEGABITS * BYTES_PER_MEGABIT;
}

// The restored copy becomes the one in force.
template <typename Block, typename... Size>
void RestoreBrokenCopy(std::array<Block, 2>& copies, Size... size)
{
  for (size_t index = 0; index < copies.size(); ++index)
  {
    Block& copy = copies[index];
    if (!copy.CheckForErrors(size...).IsFatal())
      continue;
    // Relies on the partner being sound, which the caller ensures by coming here only when a
    // single copy is broken.
    copy = copies[1 - index];
    copy.update_counter = s16(copy.update_counter + 1);
    // Has to come last, so that the checksums fit the raised counter: a partner at 7 makes this
    // copy 8.
    copy.UpdateChecksums();
  }
}
}  // namespace

std::pair<CardValidity, std::optional<GCMemcard>> GCMemcard::Open(const std::string& path)
{
  GCMemcard card;
  CardValidity validity = card.Read(path);
  if (!validity.IsFatal())
    validity = card.CheckAndRepair();
  if (validity.IsFatal())
    return {validity, std::nullopt};
  return {validity, std::move(card)};
}

std::vector<u8> GCMemcard::FormatImage(const CardHeaderData& header_data)
{
  const SystemArea area(header_data);
  // At least as large as the system area, whatever size the header gives, so that the copy below
  // stays within the image.
  std::vector<u8> image(std::max<size_t>(header_data.size_mbits * BYTES_PER_MEGABIT, sizeof(area)),
                        ERASED);
  std::memcpy(image.data(), &area, sizeof(area));
  return image;
}

CardValidity GCMemcard::Read(const std::string& path)
{
  File::IOFile file(path, "rb");
  if (!file)
    return {CardValidity::CannotOpen};
  if (!IsCardSize(file.GetSize()))
    return {CardValidity::InvalidSize};

  m_megabits = u16(file.GetSize() / BYTES_PER_MEGABIT);
  // The vector must have its full length before the read, which fills exactly as many blocks as it
  // holds.
  m_save_blocks.resize(SaveBlocksOfCard(m_megabits));
  if (!file.ReadArray(&m_system_area, 1) ||
      !file.ReadArray(m_save_blocks.data(), m_save_blocks.size()))
  {
    return {CardValidity::CannotRead};
  }
  return {};
}

CardValidity GCMemcard::CheckAndRepair()
{
  CardValidity validity = m_system_area.header.CheckForErrors(m_megabits);
  if (validity.IsFatal())
    return validity;

  const auto is_fatal = [](CardValidity copy) { return copy.IsFatal(); };
  // Exactly one of the four copies may be broken. With two, both could belong to the same pair and
  // leave nothing to restore from, so the card is left as it is and the check below refuses it.
  if (std::ranges::count_if(CheckCopies(), is_fatal) == 1)
  {
    RestoreBrokenCopy(m_system_area.directories);
    RestoreBrokenCopy(m_system_area.tables, m_megabits);
  }
  // The copies are checked again, so a repaired card is judged by its present contents.
  for (const CardValidity copy : CheckCopies())
    validity |= copy;
  if (validity.IsFatal())
    return validity;

  // Chains are followed last, since that needs a directory and a table already found sound.
  for (const DirectoryEntry& entry : CurrentDirectory().entries)
  {
    validity.Report(CardValidity::BrokenChain,
                    entry.IsUsed() && !CurrentAllocationTable().HasChainOf(entry));
  }
  return validity;
}

std::array<CardValidity, 4> GCMemcard::CheckCopies() const
{
  const auto& [header, directories, tables] = m_system_area;
  return {directories[0].CheckForErrors(), directories[1].CheckForErrors(),
          tables[0].CheckForErrors(m_megabits), tables[1].CheckForErrors(m_megabits)};
}

u16 GCMemcard::WithinCard(u16 blocks) const
{
  return blocks <= m_megabits * BLOCKS_PER_MEGABIT ? blocks : NO_BLOCK;
}

u16 GCMemcard::EntryFirstBlock(size_t index) const
{
  return index < DIRECTORY_ENTRIES ? WithinCard(CurrentDirectory().entries[index].first_block)
                                   : NO_BLOCK;
}

u16 GCMemcard::EntryBlockCount(size_t index) const
{
  return index < DIRECTORY_ENTRIES ? WithinCard(CurrentDirectory().entries[index].block_count)
                                   : NO_BLOCK;
}

std::optional<ExportedSave> GCMemcard::ExtractSave(size_t index) const
{
  u16 block = EntryFirstBlock(index);
  const u16 count = EntryBlockCount(index);
  if (block == NO_BLOCK || count == NO_BLOCK || !CurrentDirectory().entries[index].IsUsed())
    return std::nullopt;

  ExportedSave save{CurrentDirectory().entries[index], {}};
  // The entry's count ends the loop, not the chain, so a chain that loops cannot run on forever.
  for (; save.blocks.size() < count; block = CurrentAllocationTable().NextInChain(block))
  {
    // The chain comes from the card, so each number is tested before it becomes an index. Block
    // SYSTEM_BLOCKS is element 0 of the save blocks.
    if (block < SYSTEM_BLOCKS || block >= SYSTEM_BLOCKS + m_save_blocks.size())
      return std::nullopt;
    save.blocks.push_back(m_save_blocks[block - SYSTEM_BLOCKS]);
  }
  return save;
}
}  // namespace Memcard
