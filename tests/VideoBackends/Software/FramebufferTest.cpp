/*
 * Checks the software framebuffer by setting registers, writing pixels and comparing what is read
 * back or copied out with values worked out by hand. The registers are shared state that SetBP
 * changes and later calls obey, so the pixel format has to be set before the pixels that depend on
 * it are written. Copies go either to the XFB, as luma and chroma, or through the texture encoder
 * in blocks. Their output buffers start out filled with 0xEE, so a byte written outside the copy
 * shows.
 */
#include "Registers.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "VideoBackends/Software/Framebuffer/CopyRegion.h"
#include "VideoBackends/Software/Framebuffer/TextureEncoder.h"
#include "VideoBackends/Software/Framebuffer/XfbEncoder.h"

namespace
{
using namespace SW;
using Bytes = std::vector<u8>;
using Framebuffer = RegisterTest;

constexpr Color WHITE = {255, 255, 255, 255};

void Fill(const Common::Rect& rect, const Color& color)
{
  for (s32 y = rect.top; y < rect.bottom; ++y)
  {
    for (s32 x = rect.left; x < rect.right; ++x)
      SWEfb::WriteColor(x, y, color);
  }
}

// Six-bit channels repeat their top bits when read: 128 is kept as 32 and returns as 130. In the
// constant alpha case the pixel's alpha of 200 scales red 255 to 200, read back as 203, while the
// stored alpha is 8. In the first logic case red is 255 & ~16 = 239.
TEST_F(Framebuffer, APixelIsStoredAsItsFormatAndTheBlendModeSay)
{
  const struct
  {
    const char* name;
    u32 format, blend_mode, constant_alpha;
    Color expected;
  } cases[] = {
      {"RGB8", 0, 0x18, 0, {255, 128, 64, 255}},
      {"RGB565 keeps eight bits", 2, 0x18, 0, {255, 128, 64, 255}},
      {"RGBA6", 1, 0x18, 0, {255, 130, 65, 203}},
      {"colour only", 1, 0x08, 0, {255, 130, 65, 65}},
      {"alpha only", 1, 0x10, 0, {16, 32, 48, 203}},
      {"alpha only without alpha", 0, 0x10, 0, {16, 32, 48, 255}},
      {"the constant alpha is stored, the pixel's own blends", 1, 0x419, 0x108, {203, 101, 48, 8}},
      {"subtraction ignores the factors", 1, 0x919, 0, {0, 0, 0, 0}},
      {"blending goes before logic", 0, 0xF03B, 0, {16, 32, 48, 255}},
      {"source and not stored", 0, 0x201A, 0, {239, 128, 64, 255}},
      {"not source or stored", 0, 0xD01A, 0, {16, 127, 191, 255}},
  };
  for (const auto& test : cases)
  {
    // Putting 0x41 back to 0x18 gives each case the same stored pixel, whatever mode the case
    // before it left.
    SetBP({{0x43, test.format}, {0x41, 0x18}});
    SWEfb::WriteColor(0, 1, {16, 32, 48, 64});
    SetBP({{0x41, test.blend_mode}, {0x42, test.constant_alpha}});
    SWEfb::BlendAndWrite(0, 1, {255, 128, 64, 200});
    EXPECT_EQ(SWEfb::ReadColor(0, 1), test.expected) << test.name;
  }
}

TEST_F(Framebuffer, DitheringSpreadsTheLowBitsOverABlock)
{
  SetBP({{0x43, 1}, {0x41, 0x1C}});
  // The results are as if 0, 2, 3 and 1 were added across the block before the low two bits are
  // dropped. Green 2 thus reaches 4 at the second and third pixels only. Alpha is not dithered.
  const Color expected[] = {{0, 0, 0, 0}, {0, 4, 4, 0}, {4, 4, 4, 0}, {0, 0, 4, 0}};
  for (u32 i = 0; i < 4; ++i)
  {
    SWEfb::BlendAndWrite(i % 2, i / 2, {1, 2, 3, 3});
    EXPECT_EQ(SWEfb::ReadColor(i % 2, i / 2), expected[i]) << i;
  }
}

TEST_F(Framebuffer, UnsupportedFormatsReadZeroAndStoreNothing)
{
  const Support::LogCapture log;
  Fill({0, 0, 1, 1}, WHITE);
  SetBP({{0x43, 4}});
  SWEfb::WriteColor(0, 0, {1, 2, 3, 4});
  EXPECT_EQ(SWEfb::ReadColor(0, 0), Color{});
  // The write and the read each log once. White is still there when the format is set back, so the
  // write left memory alone.
  EXPECT_EQ(log.Count("Unsupported pixel format: Y8 (4)"), 2u);
  SetBP({{0x43, 0}});
  EXPECT_EQ(SWEfb::ReadColor(0, 0), WHITE);
}

TEST_F(Framebuffer, AClearStopsAtTheEdgeAndHonoursTheMasks)
{
  // The clear asks for 10 by 10 pixels from (638, 527), but only two of them lie inside 640 by
  // 528. The depth value 7 must not appear, as 0x40 is 0.
  SetBP({{0x49, 527 << 10 | 638},
         {0x4A, 9 << 10 | 9},
         {0x4F, 0x11},
         {0x50, 0x2233},
         {0x51, 7},
         {0x40, 0}});
  SWEfb::ClearRect();
  EXPECT_EQ(SWEfb::ReadColor(639, 527), (Color{0x11, 0x22, 0x33, 255}));
  EXPECT_EQ(SWEfb::ReadColor(637, 527), (Color{0, 0, 0, 255}));
  EXPECT_EQ(SWEfb::ReadDepth(639, 527), 0u);
  EXPECT_EQ(SWEfb::ReadDepth(0, 0), 0u) << "the depths follow the last colour";
}

TEST(CopyRegion, StaysInsideTheSourceRectangle)
{
  const std::vector<u32> source = {1, 2, 9, 3, 4, 9, 9, 9, 9};
  std::vector<u32> result(16);
  // Only the 2 by 2 corner may be read, so a 9 in the result means a step outside it. Column 1
  // falls at 0.5 and takes source column 1; column 3 falls at 1.5 and is held at 1.
  CopyRegion<u32>(source, {0, 0, 2, 2}, 3, 3, result, {0, 0, 4, 4}, 4, 4);
  EXPECT_EQ(result, (std::vector<u32>{1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4, 3, 4, 4, 4}));
}

// Red is Y 82, U 90 and V 240; white is 235, 128 and 128.
TEST_F(Framebuffer, AnXfbCopyStartsAtItsLeftEdgeAndKeepsItsStride)
{
  SetBP({{0x53, 32 << 12 | 32 << 18}});
  Fill({100, 10, 102, 11}, {255, 0, 0, 255});
  Fill({102, 10, 104, 11}, WHITE);

  Bytes xfb(20, 0xEE);
  // Eight bytes are written per row and two are left as padding. Chroma mixes three pixels 1:2:1,
  // so U at the first white pixel is (90 + 2 * 128 + 128) / 4 = 118. The first U stays 90 because
  // the left edge repeats itself instead of reading the pixel outside.
  SWEfb::EncodeToXfb(xfb, 10, {100, 10, 104, 12}, 1, 1);
  EXPECT_EQ(xfb, (Bytes{82, 90,  82, 240, 235, 118, 235, 156, 0xEE, 0xEE,  //
                        16, 128, 16, 128, 16,  128, 16,  128, 0xEE, 0xEE}));

  Bytes fenced(30, 0xEE);
  // The scale asks for far more rows than the span holds, so writing must stop at its end, just
  // before byte 20.
  SWEfb::EncodeToXfb(std::span(fenced).first(20), 10, {100, 10, 104, 12}, 60000, 1);
  EXPECT_EQ(fenced[10], 82) << "the first row is stretched";
  EXPECT_EQ(fenced[20], 0xEE);
}

// The rows are grey at 0, 128 and 255, and the middle one is copied.
TEST_F(Framebuffer, AnXfbCopyFiltersAndCorrectsGamma)
{
  Fill({0, 1, 2, 2}, {128, 128, 128, 255});
  Fill({0, 2, 2, 3}, WHITE);
  const struct
  {
    const char* name;
    bool filters;
    u32 clamps;
    float gamma;
    u32 grey;
  } cases[] = {
      {"8, 24 and 32 parts", true, 0, 1, 175}, {"clamped at the top", true, 1, 1, 191},
      {"at the bottom", true, 2, 1, 112},      {"the filter is disabled", false, 0, 1, 128},
      {"gamma", false, 0, 2.2f, 186},
  };
  for (const auto& test : cases)
  {
    SetBP({{0x53, 8 | 24 << 12}, {0x54, 32 << 12}, {0x52, test.clamps}});
    g_active_video_config.DisableCopyFilter = !test.filters;
    Bytes xfb(4);
    SWEfb::EncodeToXfb(xfb, 4, {0, 1, 2, 2}, 1, test.gamma);
    EXPECT_EQ(xfb[0], 16 + (test.grey * 220 + 128) / 256) << test.name;
  }
}

Bytes Encode(const EFBCopyToRAMUid& params, Common::Rect source, bool halved = false)
{
  // The register holds height and width less one.
  SetBP({{0x4A, u32(source.GetHeight() - 1) << 10 | (source.GetWidth() - 1)}});
  Bytes bytes(256, 0xEE);
  TextureEncoder::Encode(bytes, 128, params, {.source = source, .scale_by_half = halved});
  return bytes;
}

TEST_F(Framebuffer, EveryCopyFormatHasItsLayout)
{
  SetBP({{0x43, 1}});
  // These four values survive six-bit storage unchanged, so the expected bytes follow from them
  // directly: RGB565 packs 24, 32 and 8 into 0xC4, 0x08.
  Fill({0, 0, 8, 8}, {0xC3, 0x82, 0x41, 0xDF});
  const struct
  {
    u32 format;
    bool intensity;
    Bytes start;
  } cases[] = {
      {0, false, {0xCC}},        {0, true, {0x88}},       {1, false, {0xC3}},
      {1, true, {0x8A}},         {2, false, {0xDC}},      {3, false, {0xDF, 0xC3}},
      {3, true, {0xDF, 0x8A}},   {4, true, {0xC4, 0x08}}, {5, false, {0x6C, 0x84}},
      {6, true, {0xDF, 0xC3}},   {7, false, {0xDF}},      {8, true, {0x8A}},
      {9, true, {0x82}},         {10, false, {0x41}},     {11, true, {0x82, 0xC3}},
      {12, false, {0x41, 0x82}},
  };
  for (const auto& test : cases)
  {
    const Bytes bytes = Encode(
        {PixelFormat::RGBA6_Z24, EFBCopyFormat(test.format), false, test.intensity}, {0, 0, 2, 2});
    for (size_t i = 0; i < 32; ++i)
      ASSERT_EQ(bytes[i], test.start[i % test.start.size()]) << test.format << " at " << i;
    // A copy of 2 by 2 texels still fills a whole 32-byte block. Format 6 alone goes on into a
    // second block, which holds green and blue.
    EXPECT_EQ(bytes[33], test.format == 6 ? 0x41 : 0xEE) << test.format;
  }
}

TEST_F(Framebuffer, HalvedCopiesAverageAndDepthCopiesReadTheOtherPlane)
{
  SetBP({{0x43, 1}});
  Fill({0, 0, 1, 2}, {255, 0, 0, 255});
  EXPECT_EQ(Encode({PixelFormat::RGBA6_Z24, EFBCopyFormat::R8}, {0, 0, 2, 2}, true)[0], 126 + 1);

  SWEfb::WriteDepth(639, 527, 0x123456);
  // The depth sits in the last pixel, so it becomes the second texel, with its upper two bytes
  // stored low byte first and 0x56 dropped. The texel beyond the edge reads as 0.
  const Bytes corner =
      Encode({PixelFormat::Z24, EFBCopyFormat::RG8, true, true}, {638, 527, 640, 528});
  EXPECT_EQ(Bytes(corner.begin(), corner.begin() + 6), (Bytes{0, 0, 0x34, 0x12, 0, 0}));

  const Support::AlertCapture alerts;
  // A format that cannot be encoded raises one alert and leaves the output untouched.
  EXPECT_EQ(Encode({PixelFormat::Z24, EFBCopyFormat::RGB565, true}, {0, 0, 4, 4}),
            Bytes(256, 0xEE));
  EXPECT_EQ(Encode({PixelFormat::RGB8_Z24, EFBCopyFormat(13)}, {0, 0, 4, 4}), Bytes(256, 0xEE));
  EXPECT_EQ(alerts.Texts(),
            (std::vector<std::string>{"Unknown texture copy format: RGB565 (4)\n",
                                      "Unknown texture copy format: Invalid (13)\n"}));
}
}  // namespace
