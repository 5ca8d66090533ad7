/*
 * Decodes texels where they lie in memory, without a decoded copy of the texture. Sample turns the
 * level of detail into one mipmap level or two neighbouring ones. For each, SampleLevel sets up a
 * Level, which finds that level's image behind the larger ones, and scales the coordinate to
 * match. The Level then wraps the positions and decodes one texel, or four to filter between.
 */
#include "VideoBackends/Software/Pixels/TextureSampler.h"

#include <algorithm>

#include "Common/Alert.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoBackends/Software/Arithmetic.h"
#include "VideoCommon/Textures/Decoding/TextureDecoder.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace SW
{
namespace
{
constexpr s32 TEXEL = 1 << TEXEL_FRACTION_BITS;
constexpr s32 LEVEL = 1 << LOD_FRACTION_BITS;

std::span<const u8> GetTextureMemory(u32 offset)
{
  return std::span(texMem).subspan(offset);
}

std::span<const u8> GetImage(const TextureUnit& unit)
{
  if (unit.image1.IsPreloaded())
    return GetTextureMemory(unit.image1.TmemOffset());
  return Core::System::GetInstance().GetMemory().GetSpanForAddress(unit.image3.Address());
}

std::span<const u8> SkipLevels(std::span<const u8> image, TexImageSize size, s32 levels)
{
  const TextureFormat format = size.Format();
  u32 width = size.Width();
  u32 height = size.Height();
  for (s32 level = 0; level < levels; ++level, width /= 2, height /= 2)
  {
    // Even the smallest level fills a whole block. With blocks of 8x8 at four bits a texel, a
    // level of 16x16 takes 128 bytes, 8x8 takes 32, and 4x4 takes 32 again.
    width = std::max(width, GetBlockWidthInTexels(format));
    height = std::max(height, GetBlockHeightInTexels(format));
    // The size counts in nibbles and is halved last, as half of a single nibble would come to
    // zero.
    const size_t bytes = GetTexelSizeInNibbles(format) * width * height / 2;
    // Past the end of the memory this leaves an empty span, since a subspan that starts beyond the
    // end is undefined.
    image = image.subspan(std::min(bytes, image.size()));
  }
  return image;
}

// The hardware repeats and mirrors by masking, even where the size is no power of two.
s32 WrapCoordinate(s32 texel, WrapMode mode, s32 size)
{
  switch (mode)
  {
  case WrapMode::Repeat:
    // Masking also brings negative positions round: with a size of 64, -1 becomes 63.
    return texel & (size - 1);
  case WrapMode::Mirror:
    // Every second repeat runs backwards. With a size of 8, texel 8 becomes 7 and texel 9 becomes
    // 6.
    return ((texel & size) != 0 ? ~texel : texel) & (size - 1);
  default:
    ALERT_WARNING("Invalid wrap mode: {}", mode);
    [[fallthrough]];
  case WrapMode::Clamp:
    return std::clamp(texel, 0, size - 1);
  }
}

// One mipmap level of a unit's texture.
class Level
{
public:
  // Shifting the last index, not the size, keeps at least one column and row at any level. A width
  // of 64 at level 2 gives 63 >> 2 = 15, so 16 columns.
  Level(const TextureUnit& unit, std::span<const u8> image, s32 level)
      : m_unit(unit), m_image(SkipLevels(image, unit.image0, level)),
        m_last_column(s32(unit.image0.Width() - 1) >> level),
        m_last_row(s32(unit.image0.Height() - 1) >> level)
  {
  }

  Color SampleNearest(TexCoord at) const
  {
    return Decode(WrapS(at.x >> TEXEL_FRACTION_BITS), WrapT(at.y >> TEXEL_FRACTION_BITS));
  }

  Color SampleLinear(TexCoord at) const
  {
    // Texels have their values at their middles. At 192, the middle of texel 1, this gives 128,
    // whose fraction is zero, so texel 1 alone counts.
    const auto [s, t] = at - TexCoord{TEXEL / 2, TEXEL / 2};
    const s32 left = WrapS(s >> TEXEL_FRACTION_BITS);
    const s32 right = WrapS((s >> TEXEL_FRACTION_BITS) + 1);
    const s32 top = WrapT(t >> TEXEL_FRACTION_BITS);
    const s32 bottom = WrapT((t >> TEXEL_FRACTION_BITS) + 1);
    const std::array texels = {Decode(left, top), Decode(right, top), Decode(left, bottom),
                               Decode(right, bottom)};

    const auto mix = [](s32 from, s32 to, s32 place) {
      // The mask suits negative places too: -32 lies in texel -1 with a fraction of 96.
      const s32 fraction = place & (TEXEL - 1);
      return from * (TEXEL - fraction) + to * fraction;
    };
    Color result;
    for (const Component c : RGBA)
    {
      // Each of the two passes multiplies by 128, hence the shift by twice the fraction bits
      // below.
      const s32 sum =
          mix(mix(texels[0][c], texels[1][c], s), mix(texels[2][c], texels[3][c], s), t);
      result[c] = u8(sum >> 2 * TEXEL_FRACTION_BITS);
    }
    return result;
  }

private:
  s32 WrapS(s32 s) const { return WrapCoordinate(s, m_unit.mode0.WrapS(), m_last_column + 1); }
  s32 WrapT(s32 t) const { return WrapCoordinate(t, m_unit.mode0.WrapT(), m_last_row + 1); }

  Color Decode(s32 s, s32 t) const
  {
    const TextureFormat format = m_unit.image0.Format();
    Color texel{};
    // A preloaded RGBA8 image is split over two places in texture memory, so it needs the second
    // offset from image2.
    if (format == TextureFormat::RGBA8 && m_unit.image1.IsPreloaded())
    {
      DecodeTexelRGBA8FromTmem(texel.data(), m_image, GetTextureMemory(m_unit.image2.TmemOffset()),
                               s, t, m_last_column);
    }
    else
    {
      DecodeTexel(texel.data(), m_image, s, t, m_last_column, format,
                  GetTextureMemory(m_unit.tlut.TmemOffset()), m_unit.tlut.Format());
    }
    return texel;
  }

  // Only a reference, so a Level must not outlive the sampler that made it.
  const TextureUnit& m_unit;
  const std::span<const u8> m_image;
  const s32 m_last_column;
  const s32 m_last_row;
};
}  // namespace

TextureSampler::TextureSampler(const TextureUnit& unit) : m_unit(unit), m_image(GetImage(unit)) {}

Color TextureSampler::SampleLevel(TexCoord coordinate, s32 index, bool linear) const
{
  const Level level(m_unit, m_image, index);
  // Coordinates count texels of the largest level and halve with each step: 640, five texels,
  // becomes 320 at level 1, or two and a half.
  const TexCoord at = {coordinate.x >> index, coordinate.y >> index};
  return linear ? level.SampleLinear(at) : level.SampleNearest(at);
}

Color TextureSampler::Sample(TexCoord coordinate, LevelOfDetail lod) const
{
  const MipMode mode = m_unit.mode0.GetMipMode();
  const s32 place = mode == MipMode::None ? 0 : std::max(lod.level, 0);
  // Point mode rounds to the nearest level and the others round down. A place of 24, one and a
  // half levels, gives level 2 in point mode, but level 1 with a fraction of 8 in linear mode.
  const s32 level = (mode == MipMode::Point ? place + LEVEL / 2 : place) / LEVEL;
  const s32 fraction = place % LEVEL;

  Color result = SampleLevel(coordinate, level, lod.linear);
  // Without a fraction the next level would add nothing, so it is not read.
  if (mode == MipMode::Linear && fraction != 0)
  {
    const Color smaller = SampleLevel(coordinate, level + 1, lod.linear);
    for (const Component c : RGBA)
      result[c] = u8((result[c] * (LEVEL - fraction) + smaller[c] * fraction) / LEVEL);
  }
  return result;
}
}  // namespace SW
