/*
 * Tests the decoders that turn guest texture formats into RGBA8. A table of texels worked out by
 * hand fixes the meaning of each format for both the whole-image and the single-texel decoder.
 * After that the single-texel decoder serves as the reference for the image decoder on noise, once
 * for each instruction set the host has. The remaining tests cover odd widths, short sources,
 * unknown formats and the format overlay. Tests that change cpu_info or the overlay options, which
 * are global, restore them on leaving.
 */
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gmock/gmock.h>

#include "Common/ScopeGuard.h"
#include "Common/X64/HostCpuInfo.h"
#include "Support/AlertCapture.h"
#include "VideoCommon/Textures/Decoding/TextureDecoder.h"

namespace
{
using enum TextureFormat;
using Bytes = std::vector<u8>;
using RGBA = std::array<u8, 4>;

// The same seed gives the same bytes, so a mismatch can be reproduced.
Bytes Noise(size_t size, u32 seed)
{
  std::mt19937 random(seed);
  Bytes bytes(size);
  std::ranges::generate(bytes, [&] { return u8(random()); });
  return bytes;
}

// The index counts texels, not bytes.
RGBA At(const Bytes& image, size_t index)
{
  return {image[index * 4], image[index * 4 + 1], image[index * 4 + 2], image[index * 4 + 3]};
}

// Most formats take the width less one, but XFB takes the full row length in texels, which may be
// more than the visible width. The texel starts as 1, 2, 3, 4, so one that was never written can
// be told from a decoded one.
RGBA OneTexel(const Bytes& src, u32 s, u32 t, u32 width, TextureFormat format,
              const Bytes& palette = {}, TLUTFormat palette_format = {})
{
  RGBA texel = {1, 2, 3, 4};
  DecodeTexel(texel.data(), src, s, t, format == XFB ? width : width - 1, format, palette,
              palette_format);
  return texel;
}

TEST(TextureDecoder, HandComputedTexels)
{
  // Two tiles by two, all zeros but for the bytes given; the palette's entry 5 is 0x8040.
  const struct
  {
    TextureFormat format;
    // For I4 at (10, 10), tiles are 8 by 8 in 32 bytes, so the tile is number 3 and starts at 96.
    // Texel (2, 2) inside it is in byte 2 * 4 + 1 = 9, in the high half: 0xA3 gives 0xA, widened
    // to 0xAA.
    size_t offset;
    Bytes bytes;
    u32 s, t;
    // Narrow channels are widened by repeating their top bits: in 0x8421 the green value 33
    // becomes 33 << 2 | 33 >> 4 = 0x86. CMPR blends 5 to 3 when the first colour is the greater,
    // so 255 gives 159 and 95. Otherwise it has one halfway colour, 127, and a transparent one.
    RGBA expected;
    // Read as IA8, the palette entry 0x8040 is alpha 0x80 and intensity 0x40. As RGB565 it is red
    // 16 and green 2, which widen to 0x84 and 0x08.
    TLUTFormat palette_format = TLUTFormat::IA8;
  } cases[] = {
      {I4, 96 + 9, {0xA3}, 10, 10, {0xAA, 0xAA, 0xAA, 0xAA}},
      {I4, 96 + 9, {0xA3}, 11, 10, {0x33, 0x33, 0x33, 0x33}},
      {I8, 64 + 13, {0x7B}, 5, 5, {0x7B, 0x7B, 0x7B, 0x7B}},
      {IA4, 32 + 31, {0xC2}, 15, 3, {0x22, 0x22, 0x22, 0xCC}},
      {IA8, 32 + 10, {0x80, 0x40}, 5, 1, {0x40, 0x40, 0x40, 0x80}},
      {RGB565, 64 + 2, {0x84, 0x21}, 1, 4, {0x84, 0x86, 0x08, 0xFF}},
      {RGB5A3, 0, {0x3F, 0x81}, 0, 0, {0xFF, 0x88, 0x11, 109}},
      {RGB5A3, 30, {0xFC, 0x30}, 3, 3, {0xFF, 0x08, 0x84, 0xFF}},
      {RGBA8, 64 + 30, {0xAA, 0x11}, 7, 3, {0x11, 0, 0, 0xAA}},
      {RGBA8, 64 + 62, {0x22, 0x33}, 7, 3, {0, 0x22, 0x33, 0}},
      {C4, 4, {0x05}, 1, 1, {0x40, 0x40, 0x40, 0x80}},
      {C8, 8, {0x05}, 0, 1, {0x84, 0x08, 0x00, 0xFF}, TLUTFormat::RGB565},
      {C14X2, 2, {0xC0, 0x05}, 1, 0, {0x00, 0x10, 0x00, 0xFF}, TLUTFormat::RGB5A3},
      {CMPR, 24, {0xF8, 0x00, 0x00, 0x1F, 0, 0x1B}, 4, 5, {255, 0, 0, 255}},
      {CMPR, 24, {0xF8, 0x00, 0x00, 0x1F, 0, 0x1B}, 5, 5, {0, 0, 255, 255}},
      {CMPR, 24, {0xF8, 0x00, 0x00, 0x1F, 0, 0x1B}, 6, 5, {159, 0, 95, 255}},
      {CMPR, 24, {0xF8, 0x00, 0x00, 0x1F, 0, 0x1B}, 7, 5, {95, 0, 159, 255}},
      {CMPR, 8, {0x00, 0x1F, 0xF8, 0x00, 0x1B}, 6, 0, {127, 0, 127, 255}},
      {CMPR, 8, {0x00, 0x1F, 0xF8, 0x00, 0x1B}, 7, 0, {127, 0, 127, 0}},
      {CMPR, 16, {0xF8, 0x00, 0xF8, 0x00, 0x1B}, 3, 4, {255, 0, 0, 0}},
      {XFB, 64, {16, 128, 235, 128}, 0, 1, {0, 0, 0, 255}},
      {XFB, 64, {16, 128, 235, 128}, 1, 1, {254, 254, 254, 255}},
      {XFB, 4, {116, 228, 0, 78}, 2, 0, {36, 117, 255, 255}},
  };
  // Room for all 16384 entries that a 14-bit index can name, two bytes each, so entry 5 lies at
  // byte 10. C14X2 ignores the top two bits: 0xC005 is also entry 5.
  Bytes palette(0x8000);
  palette[10] = 0x80;
  palette[11] = 0x40;

  for (const auto& c : cases)
  {
    SCOPED_TRACE(fmt::format("{} at {}, {}", c.format, c.s, c.t));
    const u32 width = 2 * GetBlockWidthInTexels(c.format);
    const u32 height = 2 * GetBlockHeightInTexels(c.format);
    Bytes src(4 * GetBytesPerBlock(c.format));
    std::ranges::copy(c.bytes, src.begin() + c.offset);

    Bytes image(width * height * 4);
    // Both decoders are held to the same expected texel, so neither is merely compared with the
    // other here.
    DecodeTexture(image, src, width, height, c.format, palette, c.palette_format);
    EXPECT_EQ(At(image, c.t * width + c.s), c.expected);
    EXPECT_EQ(OneTexel(src, c.s, c.t, width, c.format, palette, c.palette_format), c.expected);
  }
}

TEST(TextureDecoder, VectorAndSingleTexelDecodersAgreeOnNoise)
{
  constexpr u32 WIDTH = 112, HEIGHT = 72;
  const HostCpuInfo host = cpu_info;
  const Common::ScopeGuard restore([&] { cpu_info = host; });
  struct InstructionSet
  {
    const char* name;
    bool ssse3, avx;
  };
  // SSE2 is part of every x86-64 host. The other sets are added only if the host has them, since
  // the decoder would otherwise run instructions that fault.
  std::vector<InstructionSet> sets = {{"SSE2", false, false}};
  if (host.bSSSE3)
    sets.push_back({"SSSE3", true, false});
  if (host.bSSSE3 && host.bAVX)
    sets.push_back({"AVX", true, true});

  for (const TextureFormat format :
       {I4, I8, IA4, IA8, RGB565, RGB5A3, RGBA8, C4, C8, C14X2, CMPR, XFB})
  {
    const Bytes src = Noise(GetTextureSizeInBytes(WIDTH, HEIGHT, format), u32(format));
    const Bytes palette = Noise(GetPaletteSize(format), 99);
    // Indexed formats run once for each of the three palette formats. For the others the palette
    // plays no part, so one pass is enough.
    for (u32 tlut = 0; tlut < (IsColorIndexed(format) ? 3u : 1u); ++tlut)
    {
      for (const InstructionSet& set : sets)
      {
        // Set before the decoding call, which chooses its code by these flags.
        cpu_info.bSSSE3 = set.ssse3;
        cpu_info.bAVX = set.avx;
        Bytes image(WIDTH * HEIGHT * 4);
        DecodeTexture(image, src, WIDTH, HEIGHT, format, palette, TLUTFormat(tlut));
        for (u32 i = 0; i < WIDTH * HEIGHT; ++i)
        {
          ASSERT_EQ(At(image, i),
                    OneTexel(src, i % WIDTH, i / WIDTH, WIDTH, format, palette, TLUTFormat(tlut)))
              << fmt::format("{}, palette {}, {}, texel {}", format, tlut, set.name, i);
        }
      }
    }
  }
}

TEST(TextureDecoder, AnXFBOfOddWidthKeepsToItsRows)
{
  constexpr u32 WIDTH = 21, HEIGHT = 3, STRIDE = 64;
  // Texels come in pairs of four bytes, so a row of 21 reads 22. The last row ends there and not
  // at the full stride: 2 * 64 + 44 = 172 bytes.
  const Bytes src = Noise((HEIGHT - 1) * STRIDE + 22 * 2, 1);
  // One texel more than the image needs, to catch the unused half of the last pair being written.
  Bytes image((WIDTH * HEIGHT + 1) * 4, 0x55);
  DecodeXFB(image, src, WIDTH, HEIGHT, STRIDE);
  // The stride of 64 bytes is 32 texels of two bytes, which the single-texel decoder takes as its
  // width.
  for (u32 i = 0; i < WIDTH * HEIGHT; ++i)
    ASSERT_EQ(At(image, i), OneTexel(src, i % WIDTH, i / WIDTH, STRIDE / 2, XFB)) << i;
  EXPECT_THAT(At(image, WIDTH * HEIGHT), testing::Each(0x55));
}

TEST(TextureDecoder, BytesBeyondASpanReadAsZero)
{
  // Only byte 0 exists. I8 texel 1 lies wholly beyond it, while the IA8 texel has its alpha and
  // lacks its intensity.
  EXPECT_EQ(OneTexel({0xFF}, 1, 0, 8, I8), (RGBA{0, 0, 0, 0}));
  EXPECT_EQ(OneTexel({0xFF}, 0, 0, 4, IA8), (RGBA{0, 0, 0, 0xFF}));

  const Bytes alpha_red = Noise(64, 1);
  // 35 bytes cover the first tile of 32 and three bytes of the second.
  const Bytes green_blue = Noise(35, 2);
  Bytes image(8 * 4 * 4);
  DecodeRGBA8FromTmem(image, alpha_red, green_blue, 8, 4);
  // Image texel 8 is the first of row 1, texel 4 of the first tile, so it uses bytes 8 and 9 of
  // both sources.
  EXPECT_EQ(At(image, 8), (RGBA{alpha_red[9], green_blue[8], green_blue[9], alpha_red[8]}));
  // Texel 5 is texel 1 of the second tile, at bytes 34 and 35. Green comes from the last byte
  // there is, and blue lies beyond it and reads as zero.
  EXPECT_EQ(At(image, 5), (RGBA{alpha_red[35], green_blue[34], 0, alpha_red[34]}));
}

TEST(TextureDecoder, UnknownFormatsWriteNothing)
{
  const Support::AlertCapture alerts;
  const Bytes src = Noise(64, 1);
  Bytes image(8 * 8 * 4, 0x55);
  DecodeTexture(image, src, 8, 8, TextureFormat(7));
  DecodeTexture(image, src, 8, 8, C4, src, TLUTFormat(3));
  EXPECT_THAT(image, testing::Each(0x55));
  // Only the unknown texture format raises an alert. The unknown palette format is passed over in
  // silence.
  EXPECT_THAT(alerts.Texts(), testing::ElementsAre(testing::HasSubstr("Format Invalid (7)!")));
  // The single-texel decoder treats the two cases differently: an unknown format leaves the texel
  // alone, and an unknown palette format sets it to zeros.
  EXPECT_EQ(OneTexel(src, 0, 0, 8, TextureFormat(7)), (RGBA{1, 2, 3, 4}));
  EXPECT_EQ(OneTexel(src, 0, 0, 8, C4, src, TLUTFormat(3)), (RGBA{0, 0, 0, 0}));
}

TEST(TextureDecoder, TheOverlayIsCentredAndClipped)
{
  SetTexFmtOverlayOptions(true, true);
  // The options are global and would put the overlay on the images of later tests.
  const Common::ScopeGuard restore([] { SetTexFmtOverlayOptions(false, false); });
  const Bytes src(64 * 32, 0x55);

  Bytes image(64 * 32 * 4);
  DecodeTexture(image, src, 64, 32, I8);
  EXPECT_THAT(At(image, 11 * 64 + 11), testing::Each(0x55));
  // Column 11 still shows the texture and column 12 is white, so the overlay's edge in this row
  // lies between them. The black texel is one further down and across.
  EXPECT_THAT(At(image, 11 * 64 + 12), testing::Each(0xFF));
  EXPECT_EQ(At(image, 12 * 64 + 13), (RGBA{0, 0, 0, 0xFF}));

  std::ranges::fill(image, 0x55);
  // The texture is now smaller than the overlay, which must start at its corner and be cut off.
  // The image keeps its full size, so a write past the 8 by 8 texels would replace the 0x55 there.
  DecodeTexture(image, src, 8, 8, I8);
  EXPECT_THAT(At(image, 0), testing::Each(0xFF));
  EXPECT_THAT(std::span(image).subspan(8 * 8 * 4), testing::Each(0x55));
}
}  // namespace
