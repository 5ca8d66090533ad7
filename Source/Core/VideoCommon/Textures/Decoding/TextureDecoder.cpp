// Decodes whole images, a tile at a time.

#include "VideoCommon/Textures/Decoding/TextureDecoder.h"

#include <array>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Swap.h"
#include "Common/X64/HostCpuInfo.h"
#include "VideoCommon/Textures/Decoding/FormatOverlay.h"
#include "VideoCommon/Textures/Decoding/VectorTexels.h"

namespace
{
using namespace VectorTexels;

// Shared by all calls of DecodeTexture, which reads both after decoding. They are plain variables,
// without any locking.
bool s_overlay_enabled = false;
bool s_overlay_centered = false;

// The place of a tile in the decoded image.
struct Target
{
  u8* At(u32 x, u32 y) const { return corner + y * pitch + x * DECODED_TEXEL_SIZE; }

  // A row of a tile eight texels wide: the first four, then the other four.
  void PutRow(u32 y, Eight texels) const
  {
    Store(At(0, y), texels.first);
    Store(At(4, y), texels.second);
  }

  // For tiles that are four texels wide.
  void PutTwoRows(u32 y, Eight texels) const
  {
    Store(At(0, y), texels.first);
    Store(At(0, y + 1), texels.second);
  }

  void PutTexel(u32 x, u32 y, u32 texel) const { std::memcpy(At(x, y), &texel, sizeof(texel)); }

  u8* corner;
  // In bytes, from one row of the whole image to the next, not of the tile.
  size_t pitch;
};

// Carries no buffer lengths, so the caller must provide enough bytes on both sides. For tiled
// formats that means whole tiles, even where the visible texture is smaller.
struct Image
{
  u8* dst;
  const u8* src;
  u32 width;
  u32 height;
};

// Source tiles are packed one after another, while each destination tile is spread over several
// rows of the image. A tile is written in full: with a width of 10 and tiles of 8, the second one
// would cover columns 8 to 15 and run into the next row. Callers therefore pass the expanded size.
template <u32 WIDTH, u32 HEIGHT, u32 BYTES = TEXTURE_TILE_SIZE>
void ForEachTile(Image image, auto decode_tile)
{
  const Target whole{image.dst, size_t{image.width} * DECODED_TEXEL_SIZE};
  const u8* tile = image.src;
  for (u32 y = 0; y < image.height; y += HEIGHT)
  {
    for (u32 x = 0; x < image.width; x += WIDTH, tile += BYTES)
      decode_tile(Target{whole.At(x, y), whole.pitch}, tile);
  }
}

// Calls `decode_half` with the first row and the bytes of the upper, then the lower half of a tile.
template <u32 WIDTH, u32 HEIGHT, u32 BYTES = TEXTURE_TILE_SIZE>
void ForEachHalfTile(Image image, auto decode_half)
{
  ForEachTile<WIDTH, HEIGHT, BYTES>(image, [&](Target target, const u8* tile) {
    decode_half(target, 0, tile);
    // Half of a tile of TEXTURE_TILE_SIZE bytes is exactly one vector.
    decode_half(target, HEIGHT / 2, tile + sizeof(Vector));
  });
}

// Turns sixteen intensities into two rows, the lower eight bytes into the first. Bytes supplies
// the conversions and is either Unpacking or Shuffling.
template <typename Bytes>
void PutIntensityRows(Target target, u32 y, Vector intensities)
{
  target.PutRow(y, Bytes::template FromI8<0>(intensities));
  target.PutRow(y + 1, Bytes::template FromI8<1>(intensities));
}

template <typename Bytes>
void DecodeI4(Image image)
{
  ForEachHalfTile<8, 8>(image, [](Target target, u32 y, const u8* src) {
    // One vector holds 32 texels, which are four rows. The high nibble is the left texel of each
    // pair, so interleaving the two halves puts the texels back in order.
    const Vector left = HighNibbles(Load(src));
    const Vector right = LowNibbles(Load(src));
    PutIntensityRows<Bytes>(target, y, _mm_unpacklo_epi8(left, right));
    PutIntensityRows<Bytes>(target, y + 2, _mm_unpackhi_epi8(left, right));
  });
}

template <typename Bytes>
void DecodeI8(Image image)
{
  ForEachHalfTile<8, 4>(image, [](Target target, u32 y, const u8* src) {
    PutIntensityRows<Bytes>(target, y, Load(src));
  });
}

void DecodeIA4(Image image)
{
  ForEachHalfTile<8, 4>(image, [](Target target, u32 y, const u8* src) {
    const Vector alpha = HighNibbles(Load(src));
    const Vector level = LowNibbles(Load(src));
    // Pairing level with level and level with alpha, and then interleaving these pairs, yields the
    // bytes level, level, level, alpha. That is red, green, blue and alpha from the low byte up.
    target.PutRow(y, Interleave(_mm_unpacklo_epi8(level, level), _mm_unpacklo_epi8(level, alpha)));
    target.PutRow(y + 1,
                  Interleave(_mm_unpackhi_epi8(level, level), _mm_unpackhi_epi8(level, alpha)));
  });
}

// The conversion is a template argument, not a pointer passed at run time, so it can be inlined
// into the loop. Each vector of eight texels fills two rows of four.
template <Eight (&CONVERT)(Vector)>
void Decode16BitTexels(Image image)
{
  ForEachHalfTile<4, 4>(
      image, [](Target target, u32 y, const u8* src) { target.PutTwoRows(y, CONVERT(Load(src))); });
}

template <typename Bytes>
void DecodeRGB5A3(Image image)
{
  // Works on whole tiles because the conversion takes both vectors of a tile at once.
  ForEachTile<4, 4>(image, [](Target target, const u8* tile) {
    const auto [upper, lower] = FromRGB5A3Tile<Bytes>(Load(tile), Load(tile + sizeof(Vector)));
    target.PutTwoRows(0, upper);
    target.PutTwoRows(2, lower);
  });
}

template <typename Bytes>
void DecodeRGBA8(Image image)
{
  ForEachHalfTile<4, 4, 2 * TEXTURE_TILE_SIZE>(image, [](Target target, u32 y, const u8* src) {
    // The upper half of a tile combines bytes 0 to 15 with 32 to 47, the lower half 16 to 31 with
    // 48 to 63.
    target.PutTwoRows(y, Bytes::FromRGBA8(Load(src), Load(src + TEXTURE_TILE_SIZE)));
  });
}

// Converts the whole palette ahead of the texels, eight entries at a time, so ENTRIES must be a
// multiple of 8. It reads ENTRIES * 2 bytes, 32 for C4 and 512 for C8, whether or not the image
// uses every entry.
template <Eight (&CONVERT)(Vector), size_t ENTRIES>
std::array<u32, ENTRIES> DecodePalette(const u8* palette)
{
  std::array<u32, ENTRIES> colors;
  for (size_t i = 0; i < ENTRIES; i += 8)
  {
    const Eight eight = CONVERT(Load(palette + i * sizeof(u16)));
    Store(&colors[i], eight.first);
    Store(&colors[i + 4], eight.second);
  }
  return colors;
}

void DecodeC4(Image image, const std::array<u32, 16>& colors)
{
  ForEachTile<8, 8>(image, [&](Target target, const u8* pair) {
    // A row is 4 bytes of two texels each. The pointer is the lambda's own copy, so advancing it
    // does not disturb the walk over the tiles.
    for (u32 y = 0; y < 8; ++y, pair += 4)
    {
      const auto four = [&](u8 left, u8 right) {
        return _mm_setr_epi32(colors[left >> 4], colors[left & 0xF], colors[right >> 4],
                              colors[right & 0xF]);
      };
      target.PutRow(y, {four(pair[0], pair[1]), four(pair[2], pair[3])});
    }
  });
}

void DecodeC8(Image image, const std::array<u32, 256>& colors)
{
  const auto four = [&](const u8* index) {
    return _mm_setr_epi32(colors[index[0]], colors[index[1]], colors[index[2]], colors[index[3]]);
  };
  ForEachTile<8, 4>(image, [&](Target target, const u8* tile) {
    for (u32 y = 0; y < 4; ++y, tile += 8)
      target.PutRow(y, {four(tile), four(tile + 4)});
  });
}

// The palette is larger than most textures, so only the entries in use are converted.
template <Eight (&CONVERT)(Vector)>
void DecodeC14X2(Image image, const u8* palette)
{
  ForEachHalfTile<4, 4>(image, [=](Target target, u32 y, const u8* src) {
    const auto entry = [=](u32 i) {
      const u32 index = Common::ReadBigEndian<u16>(src + i * sizeof(u16)) & Texel::C14X2_INDEX_MASK;
      s16 stored;
      // The index had to be swapped to be used, but the entry keeps its guest byte order, since
      // CONVERT expects its input as loaded from guest memory.
      std::memcpy(&stored, palette + index * sizeof(u16), sizeof(stored));
      return stored;
    };
    target.PutTwoRows(y, CONVERT(_mm_setr_epi16(entry(0), entry(1), entry(2), entry(3), entry(4),
                                                entry(5), entry(6), entry(7))));
  });
}

template <Eight (&CONVERT)(Vector)>
void DecodeIndexed(Image image, TextureFormat format, const u8* palette)
{
  // The small palettes are converted once per image. Anything that is not C4 or C8 is taken for
  // C14X2, the one other format that DecodeImage sends here.
  if (format == TextureFormat::C4)
    DecodeC4(image, DecodePalette<CONVERT, 16>(palette));
  else if (format == TextureFormat::C8)
    DecodeC8(image, DecodePalette<CONVERT, 256>(palette));
  else
    DecodeC14X2<CONVERT>(image, palette);
}

// The four colours of each of two sub-blocks that lie side by side.
Eight DecodeSubBlockColors(const u8* src)
{
  // The order of the two stored colours selects the mode, so they are compared as 16-bit numbers
  // before any conversion.
  const auto has_four_colors = [](const u8* block) {
    return Common::ReadBigEndian<u16>(block) > Common::ReadBigEndian<u16>(block + sizeof(u16));
  };
  // Negating true gives 64 set bits, a mask that covers one sub-block. The first argument is the
  // upper half, which belongs to the right sub-block.
  const Vector four_colors = _mm_set_epi64x(-s64(has_four_colors(src + Texel::CMPR_SUB_BLOCK_SIZE)),
                                            -s64(has_four_colors(src)));

  // Converts all eight halfwords, selectors included. Only the first two texels of left and of
  // right are colours, and the rest is dropped by the unpacking below.
  const auto [left, right] = FromRGB565(Load(src));
  const Vector stored = _mm_unpacklo_epi32(left, right);
  // Widens the channels to 16 bits, with the left sub-block in the lower half and the right one in
  // the upper. The weighted sums reach at most 255 * 8 = 2040, so they fit.
  const Vector color0 = _mm_unpacklo_epi8(stored, _mm_setzero_si128());
  const Vector color1 = _mm_unpackhi_epi8(stored, _mm_setzero_si128());
  const auto blend = [=](u16 eighths) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(color0, Halfwords(eighths)),
                                        _mm_mullo_epi16(color1, Halfwords(8 - eighths))),
                          3);
  };
  const Vector without_alpha = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  // With four colours these are blends of 5/8 and 3/8: channels of 255 and 0 give 1275 / 8 = 159
  // and 765 / 8 = 95. Otherwise both are the average, and the last one has its alpha cleared.
  const Vector color2 = Select(four_colors, blend(5), blend(4));
  const Vector color3 = Select(four_colors, blend(3), blend(4) & without_alpha);
  const Vector blended =
      _mm_packus_epi16(_mm_unpacklo_epi64(color2, color3), _mm_unpackhi_epi64(color2, color3));
  // Joins each sub-block's two stored colours with its two blended ones, in selector order. The
  // right pair is first shifted into the upper half, where the unpacking picks it up.
  return {_mm_unpacklo_epi64(left, blended), _mm_unpackhi_epi64(_mm_slli_si128(right, 8), blended)};
}

template <typename Bytes>
void DecodeCMPR(Image image)
{
  // Half a tile is two sub-blocks side by side, 8 bytes each, and covers four rows.
  ForEachHalfTile<8, 8>(image, [](Target target, u32 y, const u8* src) {
    const auto [left, right] = DecodeSubBlockColors(src);
    const u8* const selectors = src + Texel::CMPR_SELECTORS_OFFSET;
    for (u32 row = 0; row < 4; ++row)
    {
      // One selector byte picks four texels. The right sub-block's bytes are 8 further on than the
      // left one's.
      target.PutRow(y + row,
                    {Bytes::PickColors(left, selectors[row]),
                     Bytes::PickColors(right, selectors[Texel::CMPR_SUB_BLOCK_SIZE + row])});
    }
  });
}

// Rows are not tiled here, and stride is the distance in bytes between them in the source. It may
// be larger than the visible row.
void DecodeYUYV(Image image, size_t stride)
{
  const Target whole{image.dst, size_t{image.width} * DECODED_TEXEL_SIZE};
  for (u32 y = 0; y < image.height; ++y)
  {
    const u8* const row = image.src + y * stride;
    u32 x = 0;
    // Eight texels at a time while a full vector remains in the row. A width of 20 takes two such
    // steps and leaves 4 texels for the loop below, which keeps reads and writes inside the row.
    for (; x + 8 <= image.width; x += 8)
      Target{whole.At(x, y), whole.pitch}.PutRow(0, FromYUYV(Load(row + x * XFB_BYTES_PER_PIXEL)));
    for (; x < image.width; ++x)
    {
      // Rounds down to the even texel that starts the pair: texel 5 has its own brightness at byte
      // 10 and shares the chroma at bytes 9 and 11. With an odd width, the last texel still reads
      // its whole pair.
      const u8* const pair = row + x / 2 * 2 * XFB_BYTES_PER_PIXEL;
      whole.PutTexel(x, y, Texel::FromYUV(row[x * XFB_BYTES_PER_PIXEL], pair[1], pair[3]));
    }
  }
}

// Chooses the format once per image, so that the loops contain no such tests. Bytes is the set of
// byte operations that the instruction set allows.
template <typename Bytes>
void DecodeImage(Image image, TextureFormat format, const u8* palette, TLUTFormat palette_format)
{
  switch (format)
  {
  case TextureFormat::I4:
    return DecodeI4<Bytes>(image);
  case TextureFormat::I8:
    return DecodeI8<Bytes>(image);
  case TextureFormat::IA4:
    return DecodeIA4(image);
  case TextureFormat::IA8:
    return Decode16BitTexels<Bytes::FromIA8>(image);
  case TextureFormat::RGB565:
    return Decode16BitTexels<FromRGB565>(image);
  case TextureFormat::RGB5A3:
    return DecodeRGB5A3<Bytes>(image);
  case TextureFormat::RGBA8:
    return DecodeRGBA8<Bytes>(image);
  case TextureFormat::C4:
  case TextureFormat::C8:
  case TextureFormat::C14X2:
    // The palette format becomes a template argument here. A value outside these three writes
    // nothing.
    if (palette_format == TLUTFormat::IA8)
      DecodeIndexed<Bytes::FromIA8>(image, format, palette);
    else if (palette_format == TLUTFormat::RGB565)
      DecodeIndexed<FromRGB565>(image, format, palette);
    else if (palette_format == TLUTFormat::RGB5A3)
      DecodeIndexed<FromRGB5A3<Bytes>>(image, format, palette);
    return;
  case TextureFormat::CMPR:
    return DecodeCMPR<Bytes>(image);
  case TextureFormat::XFB:
    // Assumes rows without gaps. DecodeXFB is the way in for any other stride.
    return DecodeYUYV(image, size_t{image.width} * XFB_BYTES_PER_PIXEL);
  }
}

// Everything is inlined into these two, and so compiled once for each instruction set.
[[gnu::flatten]] void DecodeWithSSE2(Image image, TextureFormat format, const u8* palette,
                                     TLUTFormat palette_format)
{
  // SSE2 belongs to every x86-64 processor, so this version needs no target attribute and can
  // serve as the fallback.
  DecodeImage<Unpacking>(image, format, palette, palette_format);
}

// May run only on a processor with SSSE3, which DecodeTexture checks before choosing it.
[[gnu::flatten, gnu::target("ssse3")]] void
DecodeWithSSSE3(Image image, TextureFormat format, const u8* palette, TLUTFormat palette_format)
{
  DecodeImage<Shuffling>(image, format, palette, palette_format);
}

// The same instructions in their three-operand form, which needs no copies of registers.
[[gnu::flatten, gnu::target("avx")]] void
DecodeWithAVX(Image image, TextureFormat format, const u8* palette, TLUTFormat palette_format)
{
  DecodeImage<Shuffling>(image, format, palette, palette_format);
}
}  // namespace

// Here width and height are the expanded size, and dst must hold that many texels. For indexed
// formats the palette must be there in full, since its length is not passed on.
void DecodeTexture(std::span<u8> dst, std::span<const u8> src, u32 width, u32 height,
                   TextureFormat format, std::span<const u8> palette, TLUTFormat palette_format)
{
  // Rejected before the dispatch, so dst keeps its old contents and gets no overlay.
  if (!IsValidTextureFormat(format))
  {
    ALERT_WARNING("Invalid Texture Format {}! (_TexDecoder_DecodeImpl)", format);
    return;
  }

  // Tries the newest instruction set first, as a processor with AVX also reports the older ones.
  const auto decode = cpu_info.bAVX     ? DecodeWithAVX
                      : cpu_info.bSSSE3 ? DecodeWithSSSE3
                                        : DecodeWithSSE2;
  decode({dst.data(), src.data(), width, height}, format, palette.data(), palette_format);
  // Comes last, because the label overwrites decoded texels.
  if (s_overlay_enabled)
    DrawFormatOverlay(dst, width, height, format, s_overlay_centered);
}

// Needs neither a palette nor the choice of instruction set, as DecodeYUYV does not depend on
// Bytes. It draws no overlay either.
[[gnu::flatten]] void DecodeXFB(std::span<u8> dst, std::span<const u8> src, u32 width, u32 height,
                                u32 stride)
{
  DecodeYUYV({dst.data(), src.data(), width, height}, stride);
}

// Takes effect with the next call of DecodeTexture. Images that are already decoded stay as they
// are.
void SetTexFmtOverlayOptions(bool enable, bool center)
{
  s_overlay_enabled = enable;
  s_overlay_centered = center;
}
