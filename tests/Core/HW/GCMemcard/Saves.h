// Save files, built byte by byte.

#pragma once

#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"

namespace Support
{
constexpr size_t CARD_BLOCK = 8192;
constexpr size_t CARD_ENTRY = 64;

// What the guest program `saves` writes, too.
inline std::string SaveData(size_t blocks, u8 seed)
{
  std::string data(blocks * CARD_BLOCK, '\0');
  // The remainder by 251 keeps the blocks apart: 8192 % 251 is 160, so with seed 9 the first block
  // starts with 9 and the second with 169.
  for (size_t offset = 0; offset < data.size(); ++offset)
    data[offset] = char(offset % 251 + seed);
  return data;
}

inline std::string SaveEntry(std::string_view game_id, std::string name, u16 blocks,
                             u16 first_block = 5)
{
  std::string entry(CARD_ENTRY, '\xFF');
  // Cut or padded to exactly 32 bytes, since another length would shift the fields behind it.
  // `game_id` must have six characters for the same reason.
  name.resize(32, '\0');
  entry.replace(0, 6, game_id).replace(8, 32, name);
  Common::WriteBigEndian<u16>(&entry[0x36], first_block);
  Common::WriteBigEndian<u16>(&entry[0x38], blocks);
  return entry;
}

inline std::string SaveFile(std::string_view game_id, std::string name, u16 blocks, u8 seed,
                            u16 first_block = 5)
{
  return SaveEntry(game_id, std::move(name), blocks, first_block) + SaveData(blocks, seed);
}

// A card of 4 megabits whose only save is "journal" of GSAV01, in blocks 5 and 7.
inline std::string CardImage()
{
  std::string image(64 * CARD_BLOCK, '\xFF');
  const auto put = [&](size_t offset, u16 value) {
    Common::WriteBigEndian<u16>(&image[offset], value);
  };
  // Writes the sum of the big-endian words and, behind it, the sum of their complements: over n
  // words that is -sum - n, so a lone 0x0004 gives 0x0004 and 0xFFFB. The range must have its
  // final contents by then.
  const auto seal = [&](size_t begin, size_t size, size_t checksums) {
    u16 sum = 0;
    for (size_t offset = begin; offset < begin + size; offset += 2)
      sum += Common::ReadBigEndian<u16>(&image[offset]);
    put(checksums, sum);
    put(checksums + 2, u16(-sum - size / 2));
  };

  put(0x22, 4);
  seal(0, 0x1FC, 0x1FC);
  for (const size_t directory : {1 * CARD_BLOCK, 2 * CARD_BLOCK})
  {
    image.replace(directory, CARD_ENTRY, SaveEntry("GSAV01", "journal", 2));
    put(directory + 0x1FFA, 0);
    seal(directory, 0x1FFC, directory + 0x1FFC);
  }
  for (const size_t table : {3 * CARD_BLOCK, 4 * CARD_BLOCK})
  {
    image.replace(table, CARD_BLOCK, CARD_BLOCK, '\0');
    // 64 blocks less the 5 in front and the 2 of the save leave 57 free.
    put(table + 6, 57);
    put(table + 8, 7);
    // Entries are indexed by block: 5 leads to 7, and 7 ends the chain. Block 6 stays free between
    // them.
    put(table + 2 * 5, 7);
    put(table + 2 * 7, 0xFFFF);
    seal(table + 4, 0x1FFC, table);
  }
  const std::string data = SaveData(2, 9);
  image.replace(5 * CARD_BLOCK, CARD_BLOCK, data, 0, CARD_BLOCK);
  image.replace(7 * CARD_BLOCK, CARD_BLOCK, data, CARD_BLOCK);
  return image;
}
}  // namespace Support
