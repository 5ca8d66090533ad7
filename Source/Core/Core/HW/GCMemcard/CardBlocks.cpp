/*
 * Computes and checks the checksums of a memory card's system blocks, and allocates and follows
 * the chains of save blocks. Checksums cover a block's own contents, so a direct change to a field
 * they cover must be followed by UpdateChecksums; PutEntry and AllocateRun do that themselves. The
 * CheckForErrors methods gather what they find as flags in a CardValidity.
 */
#include "Core/HW/GCMemcard/CardBlocks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Common/Assert.h"

namespace Memcard
{
namespace
{
// The size that the allocation table has entries for.
constexpr u16 LARGEST_TABLE_MEGABITS = 256;

template <typename Block>
std::span<const u8> BytesOf(const Block& block)
{
  return {reinterpret_cast<const u8*>(&block), sizeof(Block)};
}

template <typename Block>
Checksums ChecksumsOf(const Block& block)
{
  // Covers what lies in front of the checksums. In the header block that leaves out the tail,
  // which is checked for erased bytes instead.
  return CalculateMemcardChecksums(BytesOf(block).first(offsetof(Block, checksums)));
}

// Only the table has its checksums in front.
Checksums ChecksumsOf(const BlockAllocationTable& table)
{
  // Being no template, this overload wins for a table. The general one would sum nothing, since
  // the checksums are at offset 0.
  return CalculateMemcardChecksums(BytesOf(table).subspan(sizeof(Checksums)));
}

bool IsErased(std::span<const u8> bytes)
{
  return std::ranges::all_of(bytes, [](u8 byte) { return byte == ERASED; });
}

std::string_view TextOf(const auto& field)
{
  return {reinterpret_cast<const char*>(&field), sizeof(field)};
}
}  // namespace

Checksums CalculateMemcardChecksums(std::span<const u8> data)
{
  const size_t size = data.size();
  ASSERT(size % 2 == 0);

  u16 sum = 0;
  u16 inverse = 0;
  for (size_t offset = 0; offset + 1 < size; offset += 2)
  {
    const u16 word = Common::ReadBigEndian<u16>(&data[offset]);
    sum += word;
    // Both sums wrap at 16 bits: the words 1 and 2 give 0x0003 and 0xFFFB.
    inverse += word ^ 0xFFFF;
  }
  // Erased flash must never pass for a checksum.
  const auto stored = [](u16 value) { return value == 0xFFFF ? u16(0) : value; };
  return {stored(sum), stored(inverse)};
}

CardHeaderBlock::CardHeaderBlock(const CardHeaderData& header_data) : data(header_data)
{
  UpdateChecksums();
}

void CardHeaderBlock::UpdateChecksums()
{
  checksums = ChecksumsOf(*this);
}

CardValidity CardHeaderBlock::CheckForErrors(u16 megabits) const
{
  CardValidity validity;
  validity.Report(CardValidity::SizeMismatch, data.size_mbits != megabits);
  validity.Report(CardValidity::DataInUnusedArea, !IsErased(filler) || !IsErased(tail));
  validity.Report(CardValidity::BadChecksum, checksums != ChecksumsOf(*this));
  return validity;
}

bool DirectoryEntry::operator==(const DirectoryEntry& other) const
{
  // Compares all 64 bytes, the metadata and unused ones included, unlike IsSameSave.
  return std::memcmp(this, &other, sizeof(DirectoryEntry)) == 0;
}

bool DirectoryEntry::IsSameSave(const DirectoryEntry& other) const
{
  return game_code.Get() == other.game_code.Get() && maker_code == other.maker_code &&
         FileName() == other.FileName();
}

std::string_view DirectoryEntry::GameCodeText() const
{
  return TextOf(game_code);
}

std::string_view DirectoryEntry::MakerCodeText() const
{
  return TextOf(maker_code);
}

std::string_view DirectoryEntry::FileName() const
{
  const std::string_view padded = TextOf(file_name);
  // A name that fills all 32 bytes has no terminator; find then gives npos and substr keeps the
  // whole field.
  return padded.substr(0, padded.find('\0'));
}

void DirectoryBlock::UpdateChecksums()
{
  checksums = ChecksumsOf(*this);
}

CardValidity DirectoryBlock::CheckForErrors() const
{
  CardValidity validity;
  validity.Report(CardValidity::BadChecksum, checksums != ChecksumsOf(*this));
  validity.Report(CardValidity::DataInUnusedArea, !IsErased(filler));
  return validity;
}

bool DirectoryBlock::PutEntry(const DirectoryEntry& entry, size_t index)
{
  if (index >= entries.size())
    return false;
  entries[index] = entry;
  // The update counter stays as it was, so this alone does not make the copy the newer one.
  UpdateChecksums();
  return true;
}

BlockAllocationTable::BlockAllocationTable(u16 megabits)
    : free_blocks(u16(SaveBlocksOfCard(megabits)))
{
  UpdateChecksums();
}

void BlockAllocationTable::UpdateChecksums()
{
  checksums = ChecksumsOf(*this);
}

CardValidity BlockAllocationTable::CheckForErrors(u16 megabits) const
{
  CardValidity validity;
  validity.Report(CardValidity::BadChecksum, checksums != ChecksumsOf(*this));
  // The size must be checked before it is used: 0 megabits would put the card's end 5 entries
  // before the table, and more than 256 would put it behind the table.
  if (megabits == 0 || megabits > LARGEST_TABLE_MEGABITS)
  {
    validity.Report(CardValidity::InvalidSize);
    return validity;
  }

  static_assert(SaveBlocksOfCard(LARGEST_TABLE_MEGABITS) == std::tuple_size_v<decltype(chain)>);
  // A card of 16 megabits uses the first 251 entries; the rest must be zero.
  const auto card_end = chain.begin() + SaveBlocksOfCard(megabits);
  const auto is_free = [](u16 next) { return next == 0; };
  validity.Report(CardValidity::FreeCountMismatch,
                  std::count_if(chain.begin(), card_end, is_free) != free_blocks);
  validity.Report(CardValidity::DataInUnusedArea, !std::all_of(card_end, chain.end(), is_free));
  return validity;
}

u16 BlockAllocationTable::AllocateRun(u16 count)
{
  // The sums are held in 32 bits, so a damaged last_allocated near 0xFFFF fails the range check
  // below instead of wrapping to a low block.
  const u32 first = last_allocated + 1;
  const u32 last = last_allocated + count;
  if (count == 0 || count > free_blocks || first < SYSTEM_BLOCKS || last > chain.size())
    return NO_BLOCK;

  // With last_allocated 4 and a count of 3, blocks 5, 6 and 7 get the entries 6, 7 and NO_BLOCK.
  // Gaps before last_allocated are not searched, and the blocks after it are taken to be free.
  for (u32 block = first; block <= last; ++block)
    chain[block - SYSTEM_BLOCKS] = block == last ? NO_BLOCK : u16(block + 1);
  last_allocated = u16(last);
  free_blocks = u16(free_blocks - count);
  UpdateChecksums();
  return u16(first);
}

u16 BlockAllocationTable::NextInChain(u16 block) const
{
  // NO_BLOCK is beyond the table as well, so stepping past the end of a chain gives 0, and so does
  // each step after that.
  return block >= SYSTEM_BLOCKS && block <= chain.size() ? chain[block - SYSTEM_BLOCKS].Get() : 0;
}

// A chain that is too short or leaves the card goes on as a chain of zeros.
bool BlockAllocationTable::HasChainOf(const DirectoryEntry& entry) const
{
  u16 block = entry.first_block;
  // The count limits the walk, so a chain that loops cannot hold it up. For first block 5, count 2
  // and the entries 6 and NO_BLOCK, it ends on NO_BLOCK and matches; a count of 3 would end on 0,
  // and a count of 1 on block 6.
  for (u16 remaining = entry.block_count; remaining != 0; --remaining)
    block = NextInChain(block);
  // Without the test for zero, an entry of no blocks whose first block is NO_BLOCK would pass.
  return entry.block_count != 0 && block == NO_BLOCK;
}

// Both copies of each pair start out equal, so CopyInForce picks the first.
SystemArea::SystemArea(const CardHeaderData& header_data)
    : header(header_data), tables{BlockAllocationTable(header_data.size_mbits),
                                  BlockAllocationTable(header_data.size_mbits)}
{
}
}  // namespace Memcard
