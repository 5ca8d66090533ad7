// The texture that a texture unit is about to sample: where its levels and its palette lie, and
// the name that dumps and custom textures know it by.

#pragma once

#include <array>
#include <span>
#include <string>

#include "Common/CommonTypes.h"
#include "VideoCommon/Registers/BPTexture.h"
#include "VideoCommon/Textures/TextureFormat.h"

struct TextureLevel
{
  bool IsValid() const { return data.size() == texture_size; }

  // Shorter than `texture_size` if the level runs past the end of its memory.
  std::span<const u8> data;
  u32 texture_size = 0;
  u32 raw_width = 0;
  u32 raw_height = 0;
  // Padded to whole blocks.
  u32 expanded_width = 0;
  u32 expanded_height = 0;
  u32 level = 0;
};

struct TexturePalette
{
  // Empty for a texture without a palette.
  std::span<const u8> data = {};
  TLUTFormat format = TLUTFormat::IA8;
};

class TextureInfo
{
public:
  // From 1024 texels down to one.
  static constexpr u32 MAX_LEVELS = 11;

  struct NameDetails
  {
    std::string GetFullName() const;

    std::string base_name;
    std::string texture_name;
    std::string tlut_name;
    std::string format_name;
  };

  static TextureInfo FromStage(u32 stage);
  // `data` runs from the first texel to the end of the memory that holds it.
  TextureInfo(const TextureUnit& unit, std::span<const u8> data);

  // Whether the first level and the palette lie inside their memories.
  bool IsDataValid() const { return m_data_valid; }
  u32 GetAddress() const { return m_address; }
  TextureFormat GetFormat() const { return m_format; }
  bool HasPalette() const { return IsColorIndexed(m_format); }
  const TexturePalette& GetPalette() const { return m_palette; }

  bool IsFromTmem() const { return m_from_tmem; }
  // From the unit's odd bank to the end of TMEM; empty for a texture in guest memory.
  std::span<const u8> GetTmemOddBank() const { return m_tmem_odd; }

  const TextureLevel& GetBaseLevel() const { return m_levels[0]; }
  std::span<const TextureLevel> GetLevels() const { return {m_levels.data(), m_level_count}; }
  u32 GetLevelCount() const { return m_level_count; }

  // All parts are empty if the data is not valid.
  NameDetails CalculateTextureName() const;

private:
  void LocateLevels(TexImageSize size, std::span<const u8> data);
  bool Validate() const;
  std::span<const u8> GetUsedPaletteEntries() const;

  u32 m_address;
  TextureFormat m_format;
  TexturePalette m_palette;
  bool m_from_tmem;
  std::span<const u8> m_tmem_odd;
  bool m_mipmaps_enabled;
  u32 m_level_count = 1;
  std::array<TextureLevel, MAX_LEVELS> m_levels;
  bool m_data_valid = false;
};
