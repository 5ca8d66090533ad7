/*
 * Checks how a unit's registers and a span of memory become mip levels and a name, and when TMEM
 * counts a unit as cached. Unit and Configure pack the registers. Two tests work on global state:
 * texMem is flipped and restored byte by byte, while TMEM starts anew for each case.
 */
#include "VideoCommon/Textures/TextureInfo.h"

#include <vector>

#include <gmock/gmock.h>

#include "Support/LogCapture.h"
#include "VideoCommon/Textures/TMEM.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
TextureUnit Unit(u32 width, u32 height, TextureFormat format, u32 max_lod = 0)
{
  TextureUnit unit;
  unit.image0.hex = u32(format) << 20 | (height - 1) << 10 | (width - 1);
  unit.mode0.hex = max_lod != 0 ? 1 << 5 : 0;
  // The limit counts sixteenths of a level and rounds up: 17 gives two levels past the first, so
  // three in all.
  unit.mode1.hex = max_lod << 8;
  return unit;
}

TEST(TextureInfo, AChainOfLevelsEndsAtOneTexelOrAtTheEndOfMemory)
{
  // Room for the 64x64 level (4096 bytes) and the 32x32 one (1024), while the 16x16 level needs
  // 256 and finds 100.
  const std::vector<u8> memory(4096 + 1024 + 100);
  const TextureInfo info(Unit(64, 64, TextureFormat::I8, 112), memory);
  // 112 / 16 would allow seven levels past the first, but 64 halves down to 1 in six steps.
  ASSERT_EQ(info.GetLevelCount(), 7u);
  EXPECT_EQ(info.GetLevels()[1].data.data(), &memory[4096]);
  EXPECT_TRUE(info.GetLevels()[1].IsValid());
  EXPECT_FALSE(info.GetLevels()[2].IsValid());
  EXPECT_EQ(info.GetLevels()[6].texture_size, 32u);
  EXPECT_EQ(TextureInfo(Unit(64, 64, TextureFormat::I8, 17), memory).GetLevelCount(), 3u);
}

TEST(TextureInfo, PreloadedLevelsAlternateBetweenTheBanks)
{
  TextureUnit unit = Unit(16, 16, TextureFormat::I8, 48);
  unit.image1.hex = 1 << 21;
  unit.image2.hex = 0x8'0000 / 32;
  const TextureInfo info(unit, texMem);
  std::vector<ptrdiff_t> offsets;
  for (const TextureLevel& level : info.GetLevels())
    offsets.push_back(level.data.data() - texMem.data());
  // Even levels follow each other in one bank and odd ones in the other: level 2 starts after the
  // 256 bytes of level 0, level 3 after the 64 of level 1.
  EXPECT_THAT(offsets, testing::ElementsAre(0, 0x8'0000, 256, 0x8'0040));
}

TEST(TextureInfo, ATextureOutsideMemoryHasNoName)
{
  const Support::LogCapture log;
  // One texel still takes a whole 32-byte block, so 31 bytes fall one short.
  const TextureInfo info(Unit(1, 1, TextureFormat::CMPR), std::vector<u8>(31));
  EXPECT_FALSE(info.IsDataValid());
  EXPECT_EQ(info.CalculateTextureName().base_name, "");
  EXPECT_TRUE(log.Contains("Trying to use an invalid texture address 0x00000000"));
}

TEST(TextureInfo, NamesDependOnTheFirstLevelAndThePaletteEntriesInUse)
{
  const auto name_of = [](TextureFormat format, const std::vector<u8>& texels, u32 max_lod = 0) {
    return TextureInfo(Unit(4, 4, format, max_lod), texels).CalculateTextureName().GetFullName();
  };
  // The XXH64 of 32 bytes of zeros.
  EXPECT_EQ(name_of(TextureFormat::CMPR, std::vector<u8>(32), 16),
            "tex1_4x4_m_f6e9be5d70632cf5_14");

  const struct
  {
    TextureFormat format;
    std::array<u8, 2> texels;
    // Two bytes for each entry from the lowest index to the highest, gaps included: 9 and 7 in C8
    // cover entries 7 to 9, bytes 14 to 19. The C14X2 row expects entry 0x100, which is 0x41 << 8
    // without its top two bits.
    std::vector<size_t> hashed_bytes;
  } cases[] = {
      {TextureFormat::C4, {0x21, 0x21}, {2, 3, 4, 5}},
      {TextureFormat::C8, {9, 7}, {14, 15, 16, 17, 18, 19}},
      {TextureFormat::C14X2, {0x41, 0xFF}, {0x200, 0x201}},
  };
  for (const auto& c : cases)
  {
    std::vector<u8> texels;
    while (texels.size() < 32)
      texels.insert(texels.end(), c.texels.begin(), c.texels.end());

    const std::string before = name_of(c.format, texels);
    std::vector<size_t> hashed;
    for (size_t i = 0; i < 0x400; ++i)
    {
      texMem[i] ^= 1;
      if (name_of(c.format, texels) != before)
        hashed.push_back(i);
      texMem[i] ^= 1;
    }
    EXPECT_EQ(hashed, c.hashed_bytes);
  }
}

// Banks of 32 KiB.
void Configure(u32 unit, u32 even_base, u32 odd_base)
{
  const u32 address = (unit < 4 ? 0x80 : 0xA0) + unit % 4;
  TMEM::OnImageRegisterWrite(address + 0x0C, 3 << 18 | 3 << 15 | even_base / 32);
  TMEM::OnImageRegisterWrite(address + 0x10, 3 << 18 | 3 << 15 | odd_base / 32);
}

TEST(TMEM, AUnitIsCachedWhileItsTextureFitsBanksOfItsOwn)
{
  const struct
  {
    const char* name;
    u32 blocks;
    bool is_mipmapped, is_32_bit;
    u32 odd_base, neighbour_base;
    bool cached, neighbour_cached;
  } cases[] = {
      {"side by side", 1024, false, false, 0, 0x8000, true, true},
      {"too large", 1025, false, false, 0, 0x8000, false, true},
      {"shared", 1, false, false, 0, 0x7FE0, false, false},
      {"levels reach the neighbour", 1, true, false, 0x8'0000, 0x8000, false, false},
      {"the odd bank is the neighbour's", 1, false, true, 0x8000, 0x8000, false, false},
      {"its own banks coincide", 1, false, true, 0, 0x8000, false, true},
  };
  for (const auto& c : cases)
  {
    TMEM::Init();
    Configure(0, 0, c.odd_base);
    Configure(5, c.neighbour_base, 0);
    TMEM::Bind(5, 1, 1, false, false);
    TMEM::Bind(0, c.blocks, 1, c.is_mipmapped, c.is_32_bit);
    // Finalizing unit 0 also settles unit 5, which is no longer cached where the two overlap.
    TMEM::FinalizeBinds({0});
    EXPECT_EQ(TMEM::IsCached(0), c.cached) << c.name;
    EXPECT_EQ(TMEM::IsCached(5), c.neighbour_cached) << c.name;

    // 0xA1 belongs to unit 5 (0xA0 + 5 % 4), so unit 0 keeps its binding.
    TMEM::OnImageRegisterWrite(0xA1, 0);
    EXPECT_TRUE(TMEM::IsValid(0) && !TMEM::IsValid(5)) << c.name;
  }
}
}  // namespace
