// Finds and decodes single texels.

#include <cstring>
#include <optional>

#include "VideoCommon/Textures/Decoding/TexelRules.h"
#include "VideoCommon/Textures/Decoding/TextureDecoder.h"

namespace
{
// Bytes past the end read as 0, so coordinates or palette indices that are too large do not read
// outside the span.
u8 ByteAt(std::span<const u8> bytes, size_t offset)
{
  return offset < bytes.size() ? bytes[offset] : 0;
}

// Guest data is big-endian: the bytes 0x12 0x34 give 0x1234.
u32 HalfwordAt(std::span<const u8> bytes, size_t offset)
{
  return ByteAt(bytes, offset) << 8 | ByteAt(bytes, offset + 1);
}

// Coordinates of a texel, and the way from there to its position in tiled data. Tiles follow each
// other row by row, and so do the texels within each tile.
struct Place
{
  template <u32 WIDTH, u32 HEIGHT>
  size_t Tile() const
  {
    // Dividing the last column and adding 1 rounds the number of tiles up: a width of 10 has last
    // column 9, so 9 / 8 + 1 = 2 tiles.
    return size_t{t / HEIGHT} * (last_column / WIDTH + 1) + s / WIDTH;
  }

  template <u32 WIDTH, u32 HEIGHT>
  size_t IndexInTile() const
  {
    return t % HEIGHT * WIDTH + s % WIDTH;
  }

  template <u32 WIDTH, u32 HEIGHT>
  size_t Index() const
  {
    // In that image, with tiles of 8 by 4, texel (9, 5) is in tile 1 * 2 + 1 = 3 at index 1 * 8 +
    // 1 = 9, which makes 3 * 32 + 9 = 105.
    return Tile<WIDTH, HEIGHT>() * (WIDTH * HEIGHT) + IndexInTile<WIDTH, HEIGHT>();
  }

  u32 s;
  u32 t;
  u32 last_column;
};

u32 Read4BitTexel(std::span<const u8> src, Place place)
{
  const u8 pair = ByteAt(src, place.Index<8, 8>() / 2);
  // The left texel of a pair is in the high nibble. Tiles are an even number of texels wide, so s
  // alone tells which one it is.
  return place.s % 2 == 0 ? pair >> 4 : pair & 0xF;
}

u32 Read8BitTexel(std::span<const u8> src, Place place)
{
  return ByteAt(src, place.Index<8, 4>());
}

u32 Read16BitTexel(std::span<const u8> src, Place place)
{
  return HalfwordAt(src, place.Index<4, 4>() * sizeof(u16));
}

// A tile takes two runs of TEXTURE_TILE_SIZE bytes, first alpha and red for its 16 texels, then
// green and blue.
u32 DecodeRGBA8(std::span<const u8> src, Place place)
{
  const size_t offset =
      place.Tile<4, 4>() * (2 * TEXTURE_TILE_SIZE) + place.IndexInTile<4, 4>() * sizeof(u16);
  return Texel::FromRGBA8(HalfwordAt(src, offset), HalfwordAt(src, offset + TEXTURE_TILE_SIZE));
}

u32 DecodeCMPR(std::span<const u8> src, Place place)
{
  // Numbers the four sub-blocks of a tile from left to right, then down. Texel (5, 2) is in
  // sub-block 1, and its selector is in the byte for row 2.
  const size_t quarter = place.t / 4 % 2 * 2 + place.s / 4 % 2;
  const size_t offset =
      place.Tile<8, 8>() * TEXTURE_TILE_SIZE + quarter * Texel::CMPR_SUB_BLOCK_SIZE;
  const Register8 selectors{ByteAt(src, offset + Texel::CMPR_SELECTORS_OFFSET + place.t % 4)};
  // The leftmost texel has the top two bits, so column 1 starts at bit 6 - 2 = 4.
  return Texel::FromCMPR(HalfwordAt(src, offset), HalfwordAt(src, offset + sizeof(u16)),
                         selectors.BitsAt(6 - place.s % 4 * 2, 2));
}

u32 DecodeYUYV(std::span<const u8> src, Place place)
{
  const size_t pair = (size_t{place.t} * place.last_column + place.s / 2 * 2) * 2;
  // An odd texel takes its brightness from byte 2 of the pair, an even one from byte 0. Both share
  // the chroma in bytes 1 and 3.
  return Texel::FromYUV(ByteAt(src, pair + place.s % 2 * 2), ByteAt(src, pair + 1),
                        ByteAt(src, pair + 3));
}

// Gives no colour for a format outside the enumeration, in which case DecodeTexel leaves dst as it
// was.
std::optional<u32> Decode(std::span<const u8> src, Place place, TextureFormat format,
                          std::span<const u8> palette, TLUTFormat palette_format)
{
  const auto look_up = [&](u32 index) {
    return Texel::FromPaletteEntry(HalfwordAt(palette, index * sizeof(u16)), palette_format);
  };

  switch (format)
  {
  case TextureFormat::I4:
    return Texel::FromI4(Read4BitTexel(src, place));
  case TextureFormat::I8:
    return Texel::FromI8(Read8BitTexel(src, place));
  case TextureFormat::IA4:
    return Texel::FromIA4(Read8BitTexel(src, place));
  case TextureFormat::IA8:
    return Texel::FromIA8(Read16BitTexel(src, place));
  case TextureFormat::RGB565:
    return Texel::FromRGB565(Read16BitTexel(src, place));
  case TextureFormat::RGB5A3:
    return Texel::FromRGB5A3(Read16BitTexel(src, place));
  case TextureFormat::RGBA8:
    return DecodeRGBA8(src, place);
  case TextureFormat::C4:
    return look_up(Read4BitTexel(src, place));
  case TextureFormat::C8:
    return look_up(Read8BitTexel(src, place));
  case TextureFormat::C14X2:
    return look_up(Read16BitTexel(src, place) & Texel::C14X2_INDEX_MASK);
  case TextureFormat::CMPR:
    return DecodeCMPR(src, place);
  case TextureFormat::XFB:
    return DecodeYUYV(src, place);
  }
  return std::nullopt;
}
}  // namespace

void DecodeTexel(u8* dst, std::span<const u8> src, u32 s, u32 t, u32 last_column,
                 TextureFormat format, std::span<const u8> palette, TLUTFormat palette_format)
{
  if (const auto texel = Decode(src, {s, t, last_column}, format, palette, palette_format))
    std::memcpy(dst, &*texel, DECODED_TEXEL_SIZE);
}

// Each bank is laid out like a texture with 16 bits per texel, so one position serves for both. In
// main memory the two halves alternate within a tile instead, as DecodeRGBA8 expects.
void DecodeTexelRGBA8FromTmem(u8* dst, std::span<const u8> ar_bank, std::span<const u8> gb_bank,
                              u32 s, u32 t, u32 last_column)
{
  const Place place{s, t, last_column};
  const u32 texel =
      Texel::FromRGBA8(Read16BitTexel(ar_bank, place), Read16BitTexel(gb_bank, place));
  std::memcpy(dst, &texel, DECODED_TEXEL_SIZE);
}

// Writes the rows without gaps, so dst needs width * height texels. With a width of 0 the inner
// loop never runs and width - 1 is not used.
void DecodeRGBA8FromTmem(std::span<u8> dst, std::span<const u8> ar_bank,
                         std::span<const u8> gb_bank, u32 width, u32 height)
{
  u8* texel = dst.data();
  for (u32 t = 0; t < height; ++t)
  {
    for (u32 s = 0; s < width; ++s, texel += DECODED_TEXEL_SIZE)
      DecodeTexelRGBA8FromTmem(texel, ar_bank, gb_bank, s, t, width - 1);
  }
}
