/*
 * Checks the card image code against known numbers and against bytes built by the helpers of
 * Saves.h: formatting, checksums, opening a damaged image and exporting a save. Images and exports
 * pass through files in a scratch folder, since Open and StoreSaveFile work on paths.
 */
#include <gtest/gtest.h>

#include "Core/HW/GCMemcard/GCMemcard.h"
#include "Saves.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Memcard;
using namespace Support;

TEST(CardImage, ABlankCardHasItsWellKnownNumbers)
{
  const std::vector<u8> image = GCMemcard::FormatImage(MakeCardHeaderData({}, 4, true, 0, 0, 1));
  const auto word = [&](size_t offset) { return Common::ReadBigEndian<u32>(&image[offset]); };
  ASSERT_EQ(image.size(), 524288u);
  EXPECT_EQ(image[0], 0xC6);
  EXPECT_EQ(word(0x22), 0x0004'0001u);
  // An empty directory is 4093 words of 0xFFFF and a counter of 0, which add up to 0xF003. The
  // inverse sum comes to 0xFFFF and is therefore stored as 0.
  EXPECT_EQ(word(2 * CARD_BLOCK + 0x1FFC), 0xF003'0000u);
  // 59 free blocks, the 64 of the card less five for its own use, and 4 as the last block in use.
  EXPECT_EQ(word(4 * CARD_BLOCK + 6), 59u << 16 | 4);

  const ScratchFolder folder;
  EXPECT_EQ(GCMemcard::Open(folder.Write("card", image)).first.problems, 0);
}

// Erased flash reads as all ones, so no checksum may take that value.
TEST(CardImage, AChecksumOfAllOnesIsStoredAsZero)
{
  // The sums are over 16-bit words and wrap. In the first case 0xFFFF + 0 + 0 is stored as 0, and
  // the inverse words 0 + 0xFFFF + 0xFFFF wrap to 0xFFFE.
  const struct
  {
    std::vector<u8> data;
    u16 sum;
    u16 inverse;
  } cases[] = {
      {{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, 0, 0xFFFE},
      {{0x00, 0x00, 0x00, 0x01}, 1, 0xFFFD},
      {{0xFF, 0xFF, 0x00, 0x00}, 0, 0},
  };
  for (const auto& [data, sum, inverse] : cases)
  {
    const Checksums checksums = CalculateMemcardChecksums(data);
    EXPECT_EQ(checksums.sum.Get(), sum) << testing::PrintToString(data);
    EXPECT_EQ(checksums.inverse.Get(), inverse) << testing::PrintToString(data);
  }
}

TEST(CardImage, DamageIsRepairedOrReported)
{
  struct Case
  {
    std::vector<size_t> flipped_bytes;
    u8 problems;
  };
  // One bad copy of the directory, in block 1, or of the table, in block 4, is made good from the
  // other copy, but not one of each at once. Flipping byte 0x23 turns the size from 4 into 5
  // megabits.
  const Case cases[] = {
      {{}, 0},
      {{0x300}, CardValidity::DataInUnusedArea},
      {{0x23}, CardValidity::SizeMismatch | CardValidity::BadChecksum},
      {{1 * CARD_BLOCK + 9}, 0},
      {{4 * CARD_BLOCK + 7}, 0},
      {{1 * CARD_BLOCK + 9, 4 * CARD_BLOCK + 7},
       CardValidity::BadChecksum | CardValidity::FreeCountMismatch},
      // The count goes up by one and the filler after it down, which keeps the checksums.
      {{1 * CARD_BLOCK + 0x39, 1 * CARD_BLOCK + 0x3B}, CardValidity::BrokenChain},
  };

  const ScratchFolder folder;
  for (const auto& [flipped_bytes, problems] : cases)
  {
    SCOPED_TRACE(testing::PrintToString(flipped_bytes));
    std::string image = CardImage();
    for (const size_t offset : flipped_bytes)
      image[offset] ^= 1;

    const auto [validity, card] = GCMemcard::Open(folder.Write("card", image));
    EXPECT_EQ(validity.problems, problems);
    // The top bit alone is a warning; any lower one keeps Open from returning a card.
    ASSERT_EQ(card.has_value(), (problems & 0x7F) == 0);
    if (!card)
      continue;
    StoreSaveFile(folder.Path("save"), card->ExtractSave(0).value(), ExportFormat::GCI);
    EXPECT_TRUE(folder.Read("save") == SaveFile("GSAV01", "journal", 2, 9));
    // Entry 1 is empty, and 127 is one past the last index, 126.
    EXPECT_FALSE(card->ExtractSave(1) || card->ExtractSave(127));
  }

  EXPECT_EQ(GCMemcard::Open(folder.Path("none")).first.problems, CardValidity::CannotOpen);
  EXPECT_EQ(GCMemcard::Open(folder.Write("long", CardImage() + 'x')).first.problems,
            CardValidity::InvalidSize);
}

TEST(CardImage, EachExportFormatHasItsOwnHeader)
{
  const ScratchFolder folder;
  ExportedSave save = *GCMemcard::Open(folder.Write("card", CardImage())).second->ExtractSave(0);
  EXPECT_EQ(MakeExportFileName(save.entry), "01-GSAV-journal");

  ASSERT_EQ(StoreSaveFile(folder.Path("gcs"), save, ExportFormat::GCS), StoreResult::Stored);
  EXPECT_TRUE(folder.Read("gcs") == "GCSAVE" + std::string(0x110 - 6, '\0') +
                                        SaveEntry("GSAV01", "journal", 1) + SaveData(2, 9));

  save.entry.metadata_1 = 4;
  ASSERT_EQ(StoreSaveFile(folder.Path("sav"), save, ExportFormat::SAV), StoreResult::Stored);
  // SAV swaps the bytes of these fields: 2 blocks become 0x0200 and first block 5 becomes 0x0500.
  std::string entry = SaveEntry("GSAV01", "journal", 0x0200, 0x0500);
  entry[6] = 4;
  EXPECT_TRUE(folder.Read("sav") ==
              "DATELGC_SAVE" + std::string(0x80 - 12, '\0') + entry + SaveData(2, 9));
}
}  // namespace
