/*
 * Turns the registers of one texture unit into views of the memory that it samples. The
 * constructor takes the palette from TMEM, counts the mipmap levels, cuts them one after another
 * from guest memory or the two TMEM banks, and validates the result last. No texels are copied, so
 * the views show what that memory holds when they are read. Names are computed on request from the
 * first level and the palette entries it uses.
 */
#include "VideoCommon/Textures/TextureInfo.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>
#include <xxhash.h>

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Textures/Decoding/TexelRules.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
constexpr u32 LOD_STEPS_PER_LEVEL = 16;

std::span<const u8> TmemFrom(u32 offset)
{
  return std::span(texMem).subspan(offset);
}

// Takes as much of the size as there is off the front.
std::span<const u8> Take(std::span<const u8>& bytes, size_t size)
{
  const std::span<const u8> taken = bytes.first(std::min(size, bytes.size()));
  bytes = bytes.subspan(taken.size());
  return taken;
}

// The result becomes part of the names that custom textures are found by, so another seed would
// rename every texture.
u64 HashForName(std::span<const u8> bytes)
{
  return XXH64(bytes.data(), bytes.size(), 0);
}
}  // namespace

// The palette part brings its own leading underscore, so a texture without one gets
// "tex1_64x32_<hash>_14" and not a doubled separator. Parts that are all empty still give "__".
std::string TextureInfo::NameDetails::GetFullName() const
{
  return fmt::format("{}_{}{}_{}", base_name, texture_name, tlut_name, format_name);
}

TextureInfo TextureInfo::FromStage(u32 stage)
{
  const TextureUnit unit = bpmem.GetTextureUnit(stage);
  if (unit.image1.IsPreloaded())
    return {unit, TmemFrom(unit.image1.TmemOffset())};
  return {unit, Core::System::GetInstance().GetMemory().GetSpanForAddress(unit.image3.Address())};
}

TextureInfo::TextureInfo(const TextureUnit& unit, std::span<const u8> data)
    : m_address(unit.image3.Address()), m_format(unit.image0.Format()),
      m_from_tmem(unit.image1.IsPreloaded()), m_mipmaps_enabled(unit.mode0.UsesMipmaps())
{
  std::span<const u8> palette_memory = TmemFrom(unit.tlut.TmemOffset());
  m_palette = {Take(palette_memory, GetPaletteSize(m_format)), unit.tlut.Format()};
  if (m_from_tmem)
    m_tmem_odd = TmemFrom(unit.image2.TmemOffset());

  if (m_mipmaps_enabled)
  {
    // The maximum LOD counts sixteenths of a level: 40 means 2.5, which needs levels 0 to 3, so 4.
    // A 64x32 texture can have 7, from 64 texels down to 1.
    const u32 wanted = Common::DivideRoundingUp(unit.mode1.MaxLod(), LOD_STEPS_PER_LEVEL) + 1;
    const u32 possible = std::bit_width(std::max(unit.image0.Width(), unit.image0.Height()));
    m_level_count = std::min(wanted, possible);
  }

  LocateLevels(unit.image0, data);
  m_data_valid = Validate();
}

// The levels of a preloaded texture alternate between the two banks.
void TextureInfo::LocateLevels(TexImageSize size, std::span<const u8> data)
{
  // A copy, because Take moves the span along while GetTmemOddBank must still return the whole
  // bank.
  std::span<const u8> odd_bank = m_tmem_odd;
  const u32 block_width = GetBlockWidthInTexels(m_format);
  const u32 block_height = GetBlockHeightInTexels(m_format);
  for (u32 n = 0; n < m_level_count; ++n)
  {
    TextureLevel& level = m_levels[n];
    level.level = n;
    // The shorter side reaches 1 first and stays there: level 4 of a 64x8 texture is 4x1.
    level.raw_width = std::max(size.Width() >> n, 1u);
    level.raw_height = std::max(size.Height() >> n, 1u);
    level.expanded_width = Common::AlignUp(level.raw_width, block_width);
    level.expanded_height = Common::AlignUp(level.raw_height, block_height);
    level.texture_size =
        GetTextureSizeInBytes(int(level.expanded_width), int(level.expanded_height), m_format);
    // Levels lie back to back, so this one's padded size decides where the next begins. Past the
    // end of memory the view is short or empty, which Validate tolerates in levels after the
    // first.
    level.data = Take(m_from_tmem && n % 2 == 1 ? odd_bank : data, level.texture_size);
  }
}

bool TextureInfo::Validate() const
{
  if (!GetBaseLevel().IsValid())
  {
    LOG_ERROR(Video, "Trying to use an invalid texture address {:#010x}", m_address);
    return false;
  }
  if (m_palette.data.size() < size_t(GetPaletteSize(m_format)))
  {
    LOG_ERROR(Video, "Trying to use an invalid TLUT address {:#010x}", m_address);
    return false;
  }
  return true;
}

// From the lowest to the highest index in the first level. Games leave the rest of a palette as
// they find it, which would give one picture many names.
std::span<const u8> TextureInfo::GetUsedPaletteEntries() const
{
  u32 lowest = Texel::C14X2_INDEX_MASK;
  u32 highest = 0;
  const auto use = [&](u32 index) {
    lowest = std::min(lowest, index);
    highest = std::max(highest, index);
  };

  const std::span<const u8> texels = GetBaseLevel().data;
  for (size_t i = 0; i < texels.size(); ++i)
  {
    if (m_format == TextureFormat::C4)
    {
      use(texels[i] >> 4);
      use(texels[i] & 0xF);
    }
    else if (m_format == TextureFormat::C8)
    {
      use(texels[i]);
    }
    else if (i % 2 == 0)
    {
      // The low byte does not count: the names of existing texture packs depend on that.
      use(texels[i] << 8 & Texel::C14X2_INDEX_MASK);
    }
  }
  // Needs a valid first level: that holds at least one block, so some index was seen and `lowest`
  // does not exceed `highest`. Indices 3 to 5 give 6 bytes from offset 6, as an entry has two
  // bytes.
  return m_palette.data.subspan(lowest * sizeof(u16), (highest - lowest + 1) * sizeof(u16));
}

TextureInfo::NameDetails TextureInfo::CalculateTextureName() const
{
  if (!m_data_valid)
    return {};

  const TextureLevel& base = GetBaseLevel();
  return {
      .base_name = fmt::format("tex1_{}x{}{}", base.raw_width, base.raw_height,
                               m_mipmaps_enabled ? "_m" : ""),
      .texture_name = fmt::format("{:016x}", HashForName(base.data)),
      .tlut_name =
          HasPalette() ? fmt::format("_{:016x}", HashForName(GetUsedPaletteEntries())) : "",
      .format_name = fmt::to_string(u32(m_format)),
  };
}
