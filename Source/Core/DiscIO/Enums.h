// Where a game comes from and which language a text is in, with the conversions from the codes
// that discs and the consoles' settings use.

#pragma once

#include <optional>

#include "Common/CommonTypes.h"

namespace DiscIO
{
enum class VolumeType
{
  GameCubeDisc,
  ArcadeDisc,
  WiiDisc,
  WAD,
};

enum class Region
{
  NTSC_J,
  NTSC_U,
  PAL,
  Unknown,
  NTSC_K,
  Arcade,
};

enum class Country
{
  Europe,
  Japan,
  USA,
  Australia,
  France,
  Germany,
  Italy,
  Korea,
  Netherlands,
  Russia,
  Spain,
  Taiwan,
  World,
  Unknown,
};

// In the order of the Wii's language setting and of the names in a Wii banner.
enum class Language
{
  Japanese,
  English,
  German,
  French,
  Spanish,
  Italian,
  Dutch,
  SimplifiedChinese,
  TraditionalChinese,
  Korean,
  Unknown,
};

constexpr bool IsDisc(VolumeType type)
{
  return type != VolumeType::WAD;
}

constexpr bool IsNTSC(Region region)
{
  return region == Region::NTSC_J || region == Region::NTSC_U || region == Region::NTSC_K;
}

Country CountryOfRegion(Region region);
// Only the low four bits count.
Region RegionFromCode(u32 code);
Region SysConfCountryToRegion(u8 country);

// The GameCube's setting counts from English to Dutch.
Language LanguageFromGameCubeLanguage(u32 index);
u32 GameCubeLanguageFromLanguage(Language language);

// The letter is the fourth character of a game ID. Some letters serve several markets, which the
// region in the header and the revision tell apart.
Region RegionFromCountryLetter(u8 letter, VolumeType type, Region expected_region = Region::Unknown,
                               std::optional<u16> revision = std::nullopt);
Country CountryFromCountryLetter(u8 letter, VolumeType type,
                                 Region expected_region = Region::Unknown,
                                 std::optional<u16> revision = std::nullopt);
}  // namespace DiscIO
