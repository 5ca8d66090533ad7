/*
 * Checks the conversions between region, country and language codes with tables of inputs and
 * expected results. The first test covers country letters, whose meaning also depends on the disc
 * type, the region in the header and the revision; the second covers numeric codes on both sides
 * of their limits.
 */
#include <gtest/gtest.h>

#include "DiscIO/Enums.h"

namespace DiscIO
{
TEST(Regions, ALetterNamesAMarketOnlyTogetherWithTheKindOfDiscAndItsHeader)
{
  using enum Region;
  constexpr VolumeType GAMECUBE = VolumeType::GameCubeDisc;
  constexpr VolumeType WII = VolumeType::WiiDisc;
  const struct
  {
    u8 letter;
    VolumeType type;
    Region header;
    // Matters for 'E' on a GameCube disc: 0x2F still means USA and 0x30 means Korea, whatever
    // region the header gives. Without a revision the header decides, so NTSC_J gives Korea. A Wii
    // disc with 0x30 stays American.
    std::optional<u16> revision;
    Region region;
    Country country;
  } cases[] = {
      {'E', GAMECUBE, NTSC_J, 0x2F, NTSC_U, Country::USA},
      {'E', GAMECUBE, NTSC_U, 0x30, NTSC_J, Country::Korea},
      {'E', GAMECUBE, NTSC_J, {}, NTSC_J, Country::Korea},
      {'E', GAMECUBE, NTSC_U, {}, NTSC_U, Country::USA},
      {'E', WII, NTSC_J, 0x30, NTSC_U, Country::USA},
      {'K', GAMECUBE, NTSC_J, 0, NTSC_J, Country::Korea},
      {'T', WII, NTSC_J, 0, NTSC_K, Country::Korea},
      {'W', GAMECUBE, NTSC_J, 0, NTSC_J, Country::Korea},
      {'W', WII, NTSC_J, 0, NTSC_J, Country::Taiwan},
      {'W', WII, PAL, 0, PAL, Country::Europe},
      {'X', WII, NTSC_U, 0, NTSC_U, Country::USA},
      {'Z', WII, NTSC_J, 0, PAL, Country::Europe},
      {'U', GAMECUBE, PAL, 0, PAL, Country::Australia},
      {'N', WII, PAL, 0, NTSC_U, Country::USA},
      {'A', WII, PAL, 0, Unknown, Country::World},
      {'C', WII, PAL, 0, Unknown, Country::Unknown},
      {0x00, GAMECUBE, PAL, 0, Unknown, Country::Unknown},
      {0x02, VolumeType::WAD, NTSC_K, 0, NTSC_K, Country::Unknown},
  };
  for (const auto& c : cases)
  {
    // The trace shows the row's index, which works only because c is a reference into the array.
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(RegionFromCountryLetter(c.letter, c.type, c.header, c.revision), c.region);
    EXPECT_EQ(CountryFromCountryLetter(c.letter, c.type, c.header, c.revision), c.country);
  }
}

TEST(Regions, CodesOfTheConsolesSettingsAreConvertedUpToTheirLimits)
{
  using enum Region;
  // Pairs such as 7 and 8, 135 and 136, or 167 and 168 lie on either side of a change of region.
  const std::pair<u8, Region> countries[] = {{0, Unknown},  {7, NTSC_J},   {8, NTSC_U},
                                             {127, PAL},    {135, NTSC_J}, {136, NTSC_K},
                                             {167, NTSC_J}, {168, NTSC_U}, {192, Unknown}};
  for (const auto& [code, region] : countries)
    EXPECT_EQ(SysConfCountryToRegion(code), region) << int{code};

  EXPECT_EQ(RegionFromCode(0x16), NTSC_K);
  EXPECT_EQ(RegionFromCode(4), Unknown);
  EXPECT_EQ(LanguageFromGameCubeLanguage(5), Language::Dutch);
  EXPECT_EQ(LanguageFromGameCubeLanguage(6), Language::Unknown);
  EXPECT_EQ(GameCubeLanguageFromLanguage(Language::Dutch), 5u);
  // Japanese and Korean have no code of their own here and both give 0.
  EXPECT_EQ(GameCubeLanguageFromLanguage(Language::Japanese), 0u);
  EXPECT_EQ(GameCubeLanguageFromLanguage(Language::Korean), 0u);
}
}  // namespace DiscIO
