/*
 * Turns a rectangle of the framebuffer into blocks of texels in a guest texture format, or hands
 * the copy to the XFB encoder. Encode picks a table entry by the copy format and describes the
 * pixels to read in a Source; the block loops then pull each texel through the Source, pack it
 * with the entry's function and store it big-endian. Depth takes the same path as colour, with the
 * bytes of a depth standing in for red, green and blue.
 */
#include "VideoBackends/Software/Framebuffer/TextureEncoder.h"

#include <algorithm>
#include <array>

#include "Common/Alert.h"
#include "VideoBackends/Software/Framebuffer/SWEfb.h"
#include "VideoBackends/Software/Framebuffer/XfbEncoder.h"
#include "VideoCommon/Registers/BPMemory.h"

namespace SW::TextureEncoder
{
namespace
{
// Blocks are measured in texels and `bits` is the size of one texel. What `pack` returns must fit
// in that many bits, because the four-bit store merges it without a mask.
struct Encoding
{
  u32 block_width;
  u32 block_height;
  u32 bits;
  // Red gives way to the intensity if the copy asks for that.
  bool has_intensity;
  bool holds_depth;
  u32 (*pack)(u32 r, u32 g, u32 b, u32 a);
};

// Alpha keeps its top three bits. From 0xE0 up the texel counts as opaque and gets the top bit and
// five bits a channel. Below that the top bit stays clear, as alpha is at most 6: an alpha of 0x80
// gives 4 << 12, with four bits a channel.
u32 PackRGB5A3(u32 r, u32 g, u32 b, u32 a)
{
  constexpr u32 OPAQUE_ALPHA = 7;
  if (a >> 5 == OPAQUE_ALPHA)
    return 0x8000 | r >> 3 << 10 | g >> 3 << 5 | b >> 3;
  return a >> 5 << 12 | r >> 4 << 8 | g >> 4 << 4 | b >> 4;
}

// By EFBCopyFormat.
// clang-format off
constexpr Encoding ENCODINGS[] = {
    {8, 8, 4,  true,  true,  [](u32 r, u32, u32, u32) { return r >> 4; }},
    {8, 4, 8,  true,  true,  [](u32 r, u32, u32, u32) { return r; }},
    {8, 4, 8,  true,  false, [](u32 r, u32, u32, u32 a) { return a >> 4 << 4 | r >> 4; }},
    {4, 4, 16, true,  false, [](u32 r, u32, u32, u32 a) { return a << 8 | r; }},
    {4, 4, 16, false, false, [](u32 r, u32 g, u32 b, u32) { return r >> 3 << 11 | g >> 2 << 5 | b >> 3; }},
    {4, 4, 16, false, false, PackRGB5A3},
    {4, 4, 32, false, true,  [](u32 r, u32 g, u32 b, u32 a) { return a << 24 | r << 16 | g << 8 | b; }},
    {8, 4, 8,  false, false, [](u32, u32, u32, u32 a) { return a; }},
    {8, 4, 8,  true,  true,  [](u32 r, u32, u32, u32) { return r; }},
    {8, 4, 8,  false, true,  [](u32, u32 g, u32, u32) { return g; }},
    {8, 4, 8,  false, true,  [](u32, u32, u32 b, u32) { return b; }},
    {4, 4, 16, false, true,  [](u32 r, u32 g, u32, u32) { return g << 8 | r; }},
    {4, 4, 16, false, true,  [](u32, u32 g, u32 b, u32) { return b << 8 | g; }},
};
// clang-format on

// Where the texels come from. Whole blocks are read, also beyond the guest's rectangle.
struct Source
{
  Color ReadPixel(u32 x, u32 y) const
  {
    // For Z24 the decoder treats the depth as a colour: bits 16 to 23 arrive as red, 8 to 15 as
    // green and 0 to 7 as blue. The pack functions pick their part of the depth that way.
    return SWEfb::DecodeColor(SWEfb::ReadStoredPixel(left + x, top + y, depth), format);
  }

  // Channels of six bits are summed before they are widened.
  Color ReadAverage(u32 x, u32 y) const
  {
    const std::array box = {ReadPixel(x, y), ReadPixel(x + 1, y), ReadPixel(x, y + 1),
                            ReadPixel(x + 1, y + 1)};
    const bool narrow = format == PixelFormat::RGBA6_Z24;
    Color average;
    for (const Component c : RGBA)
    {
      u32 sum = 0;
      for (const Color& pixel : box)
        sum += narrow ? pixel[c] >> 2 : pixel[c];
      // Four six-bit channels add up to at most 252, and 252 + (252 >> 6) is 255, so white stays
      // white. Eight-bit channels are simply divided by four.
      average[c] = u8(narrow ? sum + (sum >> 6) : sum >> 2);
    }
    return average;
  }

  Color ReadTexel(u32 s, u32 t) const
  {
    Color texel = halved ? ReadAverage(2 * s, 2 * t) : ReadPixel(s, t);
    // Luma in the video range: black gives 16 and white (220 * 255 >> 8) + 16 = 235.
    if (intensity)
      texel[RED] = u8(((66 * texel[RED] + 129 * texel[GREEN] + 25 * texel[BLUE]) >> 8) + 16);
    return texel;
  }

  u32 left;
  u32 top;
  PixelFormat format;
  bool depth;
  bool halved;
  bool intensity;
};

void StoreHalfword(u8* tile, u32 index, u32 value)
{
  tile[2 * index] = u8(value >> 8);
  tile[2 * index + 1] = u8(value);
}

void StoreTexel(u8* block, u32 bits, u32 index, u32 texel)
{
  switch (bits)
  {
  case 4:
    // The first texel of a pair ends up in the high half, and whatever the byte held before is
    // shifted out: 3 and then 0xA leave 0x3A. This needs the texels of a block to arrive in order.
    block[index / 2] = u8(block[index / 2] << 4 | texel);
    break;
  case 8:
    block[index] = u8(texel);
    break;
  case 16:
    StoreHalfword(block, index, texel);
    break;
  default:
    // Alpha and red fill the first tile of the block, green and blue the second.
    StoreHalfword(block, index, texel >> 16);
    StoreHalfword(block + TEXTURE_TILE_SIZE, index, texel);
  }
}

void EncodeBlock(u8* block, const Encoding& encoding, const Source& source, u32 column, u32 row)
{
  u32 index = 0;
  for (u32 t = row * encoding.block_height; t < (row + 1) * encoding.block_height; ++t)
  {
    for (u32 s = column * encoding.block_width; s < (column + 1) * encoding.block_width; ++s)
    {
      const auto [r, g, b, a] = source.ReadTexel(s, t);
      StoreTexel(block, encoding.bits, index++, encoding.pack(r, g, b, a));
    }
  }
}

void EncodeBlocks(std::span<u8> destination, u32 stride, const Encoding& encoding,
                  const Source& source)
{
  const u32 block_size = encoding.block_width * encoding.block_height * encoding.bits / 8;
  // The size comes from the copy registers and is rounded up to whole blocks. A width of 640 that
  // is halved has the last column 639 >> 1 = 319, which in blocks of eight makes 319 / 8 + 1 = 40.
  // The second limit in each line keeps a block from running over the stride or the end of the
  // destination.
  const u32 last_column = (bpmem.copy_size.Width() - 1) >> source.halved;
  const u32 last_row = (bpmem.copy_size.Height() - 1) >> source.halved;
  const u32 columns = std::min(last_column / encoding.block_width + 1, stride / block_size);
  const u32 rows = std::min(last_row / encoding.block_height + 1, u32(destination.size()) / stride);
  for (u32 row = 0; row < rows; ++row)
  {
    for (u32 column = 0; column < columns; ++column)
      EncodeBlock(&destination[row * stride + column * block_size], encoding, source, column, row);
  }
}
}  // namespace

bool Encode(std::span<u8> destination, u32 stride, const EFBCopyToRAMUid& params,
            const EFBCopyRequest& request)
{
  if (params.copy_format == EFBCopyFormat::XFB)
  {
    // Taken before the format checks, since an XFB copy has no entry in the table. It reports
    // success even if the encoder finds an empty destination.
    SWEfb::EncodeToXfb(destination, stride, request.source, request.y_scale, request.gamma);
    return true;
  }
  if (params.efb_format > PixelFormat::Z24)
    return false;

  const bool as_depth = params.efb_format == PixelFormat::Z24;
  const u32 format = u32(params.copy_format);
  // The range check has to come first, as the second condition indexes the table.
  if (format >= std::size(ENCODINGS) || (as_depth && !ENCODINGS[format].holds_depth))
  {
    ALERT_WARNING("Unknown texture copy format: {}\n", params.copy_format);
    return false;
  }

  const Encoding& encoding = ENCODINGS[format];
  EncodeBlocks(destination, stride, encoding,
               {.left = u32(request.source.left),
                .top = u32(request.source.top),
                .format = params.efb_format,
                .depth = params.depth,
                .halved = request.scale_by_half,
                .intensity = params.yuv && encoding.has_intensity && !as_depth});
  return true;
}
}  // namespace SW::TextureEncoder
