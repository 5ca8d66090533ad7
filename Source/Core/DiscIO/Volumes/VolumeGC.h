// A GameCube disc, or an arcade disc: a GameCube disc whose file "boot.id" says what it really is.

#pragma once

#include <array>

#include "Common/Lazy.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volumes/VolumeDisc.h"

namespace DiscIO
{
// Arcade and ordinary discs share this class: m_arcade, set once in the constructor, decides which
// source the overridden getters use.
class VolumeGC final : public VolumeDisc
{
public:
  explicit VolumeGC(std::unique_ptr<BlobReader> reader);

  bool Read(u64 offset, u64 length, u8* out, const Partition& partition) const override;
  // The partition is ignored because there is one file system. It is null if loading failed, and
  // the volume keeps ownership.
  const FileSystem* GetFileSystem(const Partition&) const override { return m_file_system.get(); }

  VolumeType GetVolumeType() const override;
  std::string GetGameID(const Partition& partition = NO_PARTITION) const override;
  std::string GetGameTDBID(const Partition& partition = NO_PARTITION) const override;
  std::string GetMakerID(const Partition& partition = NO_PARTITION) const override;
  std::string GetInternalName(const Partition& partition = NO_PARTITION) const override;
  Region GetRegion() const override;
  Country GetCountry(const Partition& partition = NO_PARTITION) const override;
  bool IsDatelDisc() const override;
  SHA1::Hash GetSyncHash() const override;

  // Like the other text getters and GetBanner, this loads and decodes opening.bnr on first use and
  // copies from the kept result afterwards.
  LocalizedTexts GetShortNames() const override { return m_banner->short_names; }
  LocalizedTexts GetLongNames() const override { return m_banner->long_names; }
  LocalizedTexts GetShortMakers() const override { return m_banner->short_makers; }
  LocalizedTexts GetLongMakers() const override { return m_banner->long_makers; }
  LocalizedTexts GetDescriptions() const override { return m_banner->descriptions; }
  std::vector<u32> GetBanner(u32* width, u32* height) const override;

private:
  struct BannerFile;

  // The decoded form of opening.bnr. Everything in it is empty when the file is missing, invalid
  // or on an arcade disc.
  struct Banner
  {
    LocalizedTexts short_names;
    LocalizedTexts long_names;
    LocalizedTexts short_makers;
    LocalizedTexts long_makers;
    LocalizedTexts descriptions;
    std::vector<u32> pixels;
  };

  // The layout of boot.id, read straight into memory. All members are made of single bytes, so
  // there is no padding and no byte order to convert; the unused arrays keep the others at their
  // offsets, such as 50 for game_id and 56 for region.
  struct ArcadeHeader
  {
    std::array<char, 4> magic;
    std::array<u8, 46> unused_1;
    std::array<u8, 2> game_id;
    std::array<u8, 4> unused_2;
    u8 region;
    std::array<u8, 39> unused_3;
    u8 maker_letter;
    std::array<u8, 31> unused_4;
    std::array<u8, 32> name;
    std::array<u8, 320> unused_5;
  };
  static_assert(sizeof(ArcadeHeader) == 480 && offsetof(ArcadeHeader, name) == 128);

  std::optional<ArcadeHeader> LoadArcadeHeader() const;
  Banner LoadBanner() const;
  Banner ConvertBanner(const BannerFile& file, Language first_language, size_t languages) const;

  std::unique_ptr<FileSystem> m_file_system;
  // Empty for an ordinary GameCube disc.
  std::optional<ArcadeHeader> m_arcade;
  // Its loader uses m_file_system and m_arcade, so it must not be evaluated before the constructor
  // has set both.
  Common::Lazy<Banner> m_banner;
};
}  // namespace DiscIO
