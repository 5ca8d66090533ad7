/*
 * Translates country letters, region codes and console settings into regions, countries and
 * languages, using fixed rules and no state. Most letters are settled by the letter alone; for
 * shared ones such as E, W, X, Y and Z, the volume type, the expected region or the revision
 * decides. What no rule covers comes out as Unknown, except in GameCubeLanguageFromLanguage, which
 * falls back to 0.
 */
#include "DiscIO/Enums.h"

#include <string_view>

#include "Common/Logging/Log.h"

namespace DiscIO
{
namespace
{
bool IsOneOf(u8 letter, std::string_view letters)
{
  return letters.contains(char(letter));
}

// Korean GameCube releases in English carry the American letter and count their revisions from
// 0x30.
bool IsKoreanEnglishRelease(VolumeType type, Region expected_region, std::optional<u16> revision)
{
  constexpr u16 FIRST_KOREAN_REVISION = 0x30;
  if (type != VolumeType::GameCubeDisc)
    return false;
  // A known revision decides alone: 0x30 is Korean and 0x2F is not, whatever the region. Without
  // one, an expected region of NTSC_J is taken as the sign.
  return revision ? *revision >= FIRST_KOREAN_REVISION : expected_region == Region::NTSC_J;
}

struct CountryLetters
{
  std::string_view letters;
  Country country;
};

// No letter appears twice, so the order doesn't matter. E, W, X, Y and Z are left out because
// CountryFromCountryLetter has to weigh more than the letter for them.
constexpr CountryLetters UNAMBIGUOUS_LETTERS[] = {
    {"A", Country::World},  {"BN", Country::USA},        {"D", Country::Germany},
    {"F", Country::France}, {"H", Country::Netherlands}, {"I", Country::Italy},
    {"J", Country::Japan},  {"KQT", Country::Korea},     {"LMPV", Country::Europe},
    {"R", Country::Russia}, {"S", Country::Spain},       {"U", Country::Australia},
};
}  // namespace

Country CountryOfRegion(Region region)
{
  switch (region)
  {
  case Region::NTSC_J:
    return Country::Japan;
  case Region::NTSC_U:
    return Country::USA;
  case Region::PAL:
    return Country::Europe;
  case Region::NTSC_K:
    return Country::Korea;
  default:
    return Country::Unknown;
  }
}

Region RegionFromCode(u32 code)
{
  // These codes are not the values of Region, so a cast won't do: code 6 means NTSC_K, whose enum
  // value is 4.
  switch (code & 0xF)
  {
  case 0:
    return Region::NTSC_J;
  case 1:
    return Region::NTSC_U;
  case 2:
    return Region::PAL;
  case 6:
    return Region::NTSC_K;
  default:
    return Region::Unknown;
  }
}

Region SysConfCountryToRegion(u8 country)
{
  struct Range
  {
    u8 first;
    u8 last;
    Region region;
  };
  // Both ends are included, and the ranges leave no gap from 1 to 191; 0 and everything from 192
  // up is Unknown. Korea's 136 splits a Japanese stretch in two.
  constexpr Range RANGES[] = {
      {1, 7, Region::NTSC_J},     {8, 63, Region::NTSC_U},    {64, 127, Region::PAL},
      {128, 135, Region::NTSC_J}, {136, 136, Region::NTSC_K}, {137, 167, Region::NTSC_J},
      {168, 191, Region::NTSC_U},
  };
  for (const Range& range : RANGES)
  {
    if (country >= range.first && country <= range.last)
      return range.region;
  }
  return Region::Unknown;
}

Language LanguageFromGameCubeLanguage(u32 index)
{
  // Language starts with Japanese, which this setting lacks, hence the shift by one: 0 gives
  // English, 5 gives Dutch and 6 is already out of range.
  return index < u32(Language::Dutch) ? Language(index + 1) : Language::Unknown;
}

u32 GameCubeLanguageFromLanguage(Language language)
{
  // Languages without an index here, Japanese among them, become 0, so converting back then gives
  // English.
  return language >= Language::English && language <= Language::Dutch ? u32(language) - 1 : 0;
}

Region RegionFromCountryLetter(u8 letter, VolumeType type, Region expected_region,
                               std::optional<u16> revision)
{
  // The title ID of the Wii's system menu ends in this byte in every region.
  constexpr u8 SYSTEM_MENU_LETTER = 0x02;

  if (letter == SYSTEM_MENU_LETTER)
    return expected_region;
  if (IsOneOf(letter, "BN"))
    return Region::NTSC_U;
  if (IsOneOf(letter, "DFHILMPRSUV"))
    return Region::PAL;
  if (letter == 'E')
    return IsKoreanEnglishRelease(type, expected_region, revision) ? Region::NTSC_J
                                                                   : Region::NTSC_U;
  if (letter == 'J')
    return Region::NTSC_J;
  if (IsOneOf(letter, "KQT"))
    return type == VolumeType::GameCubeDisc ? Region::NTSC_J : Region::NTSC_K;
  if (letter == 'W')
    return expected_region == Region::PAL ? Region::PAL : Region::NTSC_J;
  // PAL is the default: an expected region of Unknown ends up there too.
  if (IsOneOf(letter, "XYZ"))
    return expected_region == Region::NTSC_U ? Region::NTSC_U : Region::PAL;
  // 'A' also lands here: it has a country, World, but no region.
  return Region::Unknown;
}

Country CountryFromCountryLetter(u8 letter, VolumeType type, Region expected_region,
                                 std::optional<u16> revision)
{
  for (const auto& [letters, country] : UNAMBIGUOUS_LETTERS)
  {
    if (IsOneOf(letter, letters))
      return country;
  }
  if (letter == 'E')
    return IsKoreanEnglishRelease(type, expected_region, revision) ? Country::Korea : Country::USA;
  if (letter == 'W' && type == VolumeType::GameCubeDisc)
    return Country::Korea;
  if (letter == 'W')
    return expected_region == Region::PAL ? Country::Europe : Country::Taiwan;
  if (IsOneOf(letter, "XYZ"))
    return expected_region == Region::NTSC_U ? Country::USA : Country::Europe;

  // Bytes below 'A', such as digits or the system menu's 0x02, give Unknown without a warning.
  if (letter > 'A')
    LOG_WARNING(DIO, "Unknown Country Code! {}", char(letter));
  return Country::Unknown;
}
}  // namespace DiscIO
