/*
 * Serves a GameCube disc from its raw image and, where the disc holds a valid boot.id, takes most
 * of its identity from that file instead of the disc header. The constructor loads the file system
 * and then the arcade header, and m_arcade steers the getters from then on. Names, makers,
 * descriptions and the picture come from opening.bnr, which LoadBanner checks and ConvertBanner
 * decodes when one of them is first needed.
 */
#include "DiscIO/Volumes/VolumeGC.h"

#include <algorithm>

#include "Common/Image.h"
#include "Common/Logging/Log.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/FileSystemGCWii.h"

namespace DiscIO
{
namespace
{
constexpr u32 BANNER_WIDTH = 96;
constexpr u32 BANNER_HEIGHT = 32;
// The letters appear reversed because the file's bytes are copied into the struct unswapped and
// compared as a little-endian number: 'B' is 0x42, the lowest byte.
constexpr u32 ONE_LANGUAGE_BANNER = 0x31524E42;  // "BNR1"
constexpr u32 SIX_LANGUAGE_BANNER = 0x32524E42;  // "BNR2"

struct BannerTexts
{
  std::array<u8, 32> short_name;
  std::array<u8, 32> short_maker;
  std::array<u8, 64> long_name;
  std::array<u8, 64> long_maker;
  std::array<u8, 128> description;
};

// Ties the region byte of boot.id to the letter that stands for the country in a game ID, and to a
// region.
struct ArcadeMarket
{
  u8 code;
  char country_letter;
  Region region;
};

// The first also stands for unknown codes.
constexpr std::array ARCADE_MARKETS = {
    ArcadeMarket{2, 'J', Region::NTSC_J},
    ArcadeMarket{8, 'W', Region::NTSC_J},
    ArcadeMarket{12, 'P', Region::PAL},
    ArcadeMarket{14, 'E', Region::NTSC_U},
};

const ArcadeMarket& FindArcadeMarket(u8 code)
{
  // Code 14 finds the entry with 'E'; a code that is not listed, such as 5, falls back to the
  // first entry with 'J'.
  const auto found = std::ranges::find(ARCADE_MARKETS, code, &ArcadeMarket::code);
  return found != ARCADE_MARKETS.end() ? *found : ARCADE_MARKETS.front();
}
}  // namespace

// The layout of opening.bnr, filled directly from the file's bytes. Changing a member's size or
// order breaks the reading.
struct VolumeGC::BannerFile
{
  static constexpr u64 SizeWith(size_t languages)
  {
    // The texts start at 4 + 28 + 96 * 32 * 2 = 6176 and take 320 bytes per language, so one
    // language makes 6496 bytes and six make 8096.
    return offsetof(BannerFile, texts) + languages * sizeof(BannerTexts);
  }

  u32 magic;
  std::array<u8, 28> unused;
  std::array<u16, BANNER_WIDTH * BANNER_HEIGHT> picture;
  std::array<BannerTexts, 6> texts;
};

VolumeGC::VolumeGC(std::unique_ptr<BlobReader> reader)
    : VolumeDisc(std::move(reader)), m_banner([this] { return LoadBanner(); })
{
  // This must come first, because LoadArcadeHeader finds boot.id through the file system.
  m_file_system = FileSystemGCWii::Load(*this, NO_PARTITION);
  m_arcade = LoadArcadeHeader();
}

std::optional<VolumeGC::ArcadeHeader> VolumeGC::LoadArcadeHeader() const
{
  ArcadeHeader header{};
  const u64 size =
      ReadFile(*this, NO_PARTITION, "boot.id", reinterpret_cast<u8*>(&header), sizeof(header));
  // The size is tested against the magic alone; fields that a shorter file does not reach stay
  // zero from the initialisation above.
  if (size < header.magic.size() || header.magic != std::array{'B', 'T', 'I', 'D'})
    return std::nullopt;
  return header;
}

bool VolumeGC::Read(u64 offset, u64 length, u8* out, const Partition& partition) const
{
  return partition == NO_PARTITION && m_reader->Read(offset, length, out);
}

VolumeType VolumeGC::GetVolumeType() const
{
  return m_arcade ? VolumeType::ArcadeDisc : VolumeType::GameCubeDisc;
}

std::string VolumeGC::GetGameID(const Partition& partition) const
{
  if (!m_arcade)
    return VolumeDisc::GetGameID(partition);

  // Each market's letter names the one country that maps back to the same letter.
  const u8 country = FindArcadeMarket(m_arcade->region).country_letter;
  // Game bytes 'A' and 'B', region 14 and maker letter 'S' give "GABE6E". The two maker characters
  // fill the end of the array.
  std::array<u8, 6> id = {'G', m_arcade->game_id[0], m_arcade->game_id[1], country};
  std::ranges::copy(GetMakerID(), id.begin() + DiscHeader::MAKER_ID);
  return DecodeIDString(id);
}

std::string VolumeGC::GetGameTDBID(const Partition& partition) const
{
  return IsDatelDisc() ? "" : GetGameID(partition);
}

std::string VolumeGC::GetMakerID(const Partition& partition) const
{
  // Without an arcade header the value 0 matches no case, so the disc header's maker is used, as
  // it is for any other letter.
  switch (m_arcade ? m_arcade->maker_letter : 0)
  {
  case 'H':
  case 'S':
    return "6E";
  case 'N':
    return "82";
  default:
    return VolumeDisc::GetMakerID(partition);
  }
}

std::string VolumeGC::GetInternalName(const Partition& partition) const
{
  return m_arcade ? DecodeHeaderString(m_arcade->name) : VolumeDisc::GetInternalName(partition);
}

Region VolumeGC::GetRegion() const
{
  if (m_arcade)
    return FindArcadeMarket(m_arcade->region).region;
  return RegionFromHeaderCode(m_reader->ReadSwapped<u32>(BI2::ADDRESS + BI2::REGION));
}

Country VolumeGC::GetCountry(const Partition& partition) const
{
  if (m_arcade)
    return CountryOfLetter(FindArcadeMarket(m_arcade->region).country_letter);
  return VolumeDisc::GetCountry(partition);
}

bool VolumeGC::IsDatelDisc() const
{
  // This has to ask GetGameID, since GetGameTDBID calls this method and the two would recurse
  // without end. A disc without a boot DOL also counts.
  return GetGameID() == "DTLX01" || !GetBootDOLOffset(*this, NO_PARTITION);
}

SHA1::Hash VolumeGC::GetSyncHash() const
{
  const std::unique_ptr<SHA1::Context> hash = SHA1::CreateContext();
  HashGamePartitionIntoSyncHash(*hash);
  return hash->Finish();
}

std::vector<u32> VolumeGC::GetBanner(u32* width, u32* height) const
{
  // An empty picture means that loading failed or that this is an arcade disc, and the size is
  // then 0 by 0.
  const bool present = !m_banner->pixels.empty();
  *width = present ? BANNER_WIDTH : 0;
  *height = present ? BANNER_HEIGHT : 0;
  return m_banner->pixels;
}

VolumeGC::Banner VolumeGC::LoadBanner() const
{
  if (m_arcade)
    return {};

  BannerFile file{};
  static_assert(BannerFile::SizeWith(1) == 6496 && sizeof(file) == 8096);
  const u64 size =
      ReadFile(*this, NO_PARTITION, BANNER_PATH, reinterpret_cast<u8*>(&file), sizeof(file));
  if (size < sizeof(file.magic))
  {
    LOG_WARNING(DIO, "Could not read opening.bnr.");
    return {};
  }

  // Magic and size must agree, so a file that was cut short is rejected instead of showing blank
  // texts.
  if (file.magic == ONE_LANGUAGE_BANNER && size == BannerFile::SizeWith(1))
  {
    // A file with one language does not say which one it is, so the disc's region decides.
    const bool japanese = GetRegion() == Region::NTSC_J;
    return ConvertBanner(file, japanese ? Language::Japanese : Language::English, 1);
  }
  if (file.magic == SIX_LANGUAGE_BANNER && size == sizeof(file))
    return ConvertBanner(file, Language::English, file.texts.size());

  LOG_WARNING(DIO, "Invalid opening.bnr. Type: {:#0x} Size: {:#0x}", file.magic, size);
  return {};
}

VolumeGC::Banner VolumeGC::ConvertBanner(const BannerFile& file, Language first_language,
                                         size_t languages) const
{
  Banner banner;
  banner.pixels.resize(file.picture.size());
  DecodeRGB5A3Image(banner.pixels.data(), file.picture.data(), BANNER_WIDTH, BANNER_HEIGHT);

  for (size_t i = 0; i < languages; ++i)
  {
    const auto add = [&](LocalizedTexts& texts, std::span<const u8> field) {
      // Empty fields get no entry, so a missing language is absent from the map. The cast relies
      // on Language listing its values in the order of the file's texts, starting from
      // first_language.
      if (std::string text = DecodeHeaderString(field); !text.empty())
        texts.emplace(Language(size_t(first_language) + i), std::move(text));
    };
    add(banner.short_names, file.texts[i].short_name);
    add(banner.short_makers, file.texts[i].short_maker);
    add(banner.long_names, file.texts[i].long_name);
    add(banner.long_makers, file.texts[i].long_maker);
    add(banner.descriptions, file.texts[i].description);
  }
  return banner;
}
}  // namespace DiscIO
