// The layout of a memory card: a header block, two copies of the directory, two copies of the
// allocation table, and then the blocks of the saves. The guest updates the older copy of a pair,
// so that one of the two survives if the card is pulled out meanwhile.

#pragma once

#include <array>
#include <span>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"
#include "Core/HW/GCMemcard/CardHeaderData.h"

namespace Memcard
{
using Common::BigEndian;

constexpr u32 BLOCK_SIZE = 0x2000;
constexpr u32 BLOCKS_PER_MEGABIT = 16;
constexpr u32 BYTES_PER_MEGABIT = BLOCKS_PER_MEGABIT * BLOCK_SIZE;
constexpr u16 LARGEST_CARD_MEGABITS = 128;
constexpr u16 SYSTEM_BLOCKS = 5;
constexpr u32 DIRECTORY_ENTRIES = 127;
constexpr u8 ERASED = 0xFF;
// Ends a chain, and is what asking for a block gives when there is none.
constexpr u16 NO_BLOCK = 0xFFFF;

constexpr int SaveBlocksOfCard(u16 megabits)
{
  return megabits * int(BLOCKS_PER_MEGABIT) - SYSTEM_BLOCKS;
}

template <size_t SIZE>
constexpr std::array<u8, SIZE> Erased()
{
  std::array<u8, SIZE> bytes;
  bytes.fill(ERASED);
  return bytes;
}

// What is wrong with a card.
struct CardValidity
{
  enum Problem : u8
  {
    CannotOpen = 1 << 0,
    CannotRead = 1 << 1,
    InvalidSize = 1 << 2,
    BadChecksum = 1 << 3,
    SizeMismatch = 1 << 4,
    FreeCountMismatch = 1 << 5,
    BrokenChain = 1 << 6,
    DataInUnusedArea = 1 << 7,
  };

  constexpr bool IsFatal() const { return (problems & ~DataInUnusedArea) != 0; }
  constexpr void Report(Problem problem, bool found = true) { problems |= found ? problem : 0; }
  constexpr void operator|=(CardValidity other) { problems |= other.problems; }

  u8 problems = 0;
};

struct Checksums
{
  bool operator==(const Checksums& other) const
  {
    return sum.Get() == other.sum.Get() && inverse.Get() == other.inverse.Get();
  }

  BigEndian<u16> sum;
  BigEndian<u16> inverse;
};

Checksums CalculateMemcardChecksums(std::span<const u8> data);

struct CardBlock
{
  std::array<u8, BLOCK_SIZE> bytes = Erased<BLOCK_SIZE>();
};

struct CardHeaderBlock
{
  CardHeaderBlock() = default;
  explicit CardHeaderBlock(const CardHeaderData& header_data);

  void UpdateChecksums();
  CardValidity CheckForErrors(u16 megabits) const;

  CardHeaderData data = std::bit_cast<CardHeaderData>(Erased<sizeof(CardHeaderData)>());
  std::array<u8, 468> filler = Erased<468>();
  BigEndian<u16> update_counter = 0xFFFF;
  Checksums checksums{0xFFFF, 0xFFFF};
  std::array<u8, 7680> tail = Erased<7680>();
};

// One save. The metadata are the business of the game that wrote it.
struct DirectoryEntry
{
  static constexpr u32 NO_GAME = 0xFFFF'FFFF;

  bool operator==(const DirectoryEntry& other) const;
  bool IsUsed() const { return game_code != NO_GAME; }
  // The guest's card library takes an entry whose game code starts with this byte for a free one.
  bool LooksFree() const { return game_code >> 24 == ERASED; }
  // The same game, maker and name.
  bool IsSameSave(const DirectoryEntry& other) const;

  // In the card's own text encoding.
  std::string_view GameCodeText() const;
  std::string_view MakerCodeText() const;
  std::string_view FileName() const;

  BigEndian<u32> game_code = NO_GAME;
  std::array<u8, 2> maker_code = Erased<2>();
  u8 unused_1 = ERASED;
  u8 metadata_1 = ERASED;
  std::array<u8, 32> file_name = Erased<32>();
  std::array<u8, 14> metadata_2 = Erased<14>();
  BigEndian<u16> first_block = NO_BLOCK;
  BigEndian<u16> block_count = NO_BLOCK;
  std::array<u8, 2> unused_2 = Erased<2>();
  std::array<u8, 4> metadata_3 = Erased<4>();
};
static_assert(sizeof(DirectoryEntry) == 64);

struct DirectoryBlock
{
  DirectoryBlock() { UpdateChecksums(); }

  void UpdateChecksums();
  CardValidity CheckForErrors() const;
  bool PutEntry(const DirectoryEntry& entry, size_t index);

  std::array<DirectoryEntry, DIRECTORY_ENTRIES> entries;
  std::array<u8, 58> filler = Erased<58>();
  BigEndian<s16> update_counter;
  Checksums checksums;
};

struct BlockAllocationTable
{
  explicit BlockAllocationTable(u16 megabits = LARGEST_CARD_MEGABITS);

  void UpdateChecksums();
  CardValidity CheckForErrors(u16 megabits) const;
  // Chains blocks that follow the last allocated one, and returns the first.
  u16 AllocateRun(u16 count);
  // 0 for a block that is free or no save block.
  u16 NextInChain(u16 block) const;
  bool HasChainOf(const DirectoryEntry& entry) const;

  Checksums checksums;
  BigEndian<s16> update_counter;
  BigEndian<u16> free_blocks;
  BigEndian<u16> last_allocated = SYSTEM_BLOCKS - 1;
  // Begins with the first save block.
  std::array<BigEndian<u16>, 4091> chain;
};

struct SystemArea
{
  SystemArea() = default;
  // That of a blank card.
  explicit SystemArea(const CardHeaderData& header_data);

  u8* BlockAt(u32 block) { return reinterpret_cast<u8*>(this) + block * BLOCK_SIZE; }
  static constexpr bool IsDirectoryBlock(u32 block) { return block == 1 || block == 2; }

  CardHeaderBlock header;
  std::array<DirectoryBlock, 2> directories;
  std::array<BlockAllocationTable, 2> tables = {BlockAllocationTable(), BlockAllocationTable()};
};
static_assert(sizeof(SystemArea) == SYSTEM_BLOCKS * BLOCK_SIZE);

// The copy that was updated last, or the first one if they are of the same age.
template <typename Block>
const Block& CopyInForce(const std::array<Block, 2>& copies)
{
  return copies[copies[0].update_counter < copies[1].update_counter];
}
}  // namespace Memcard
