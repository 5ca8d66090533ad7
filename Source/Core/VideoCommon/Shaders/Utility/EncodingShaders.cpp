// The programs of copies from the EFB to guest memory.

#include <algorithm>

#include "Common/Alert.h"
#include "VideoCommon/EFB/EFBTargets.h"
#include "VideoCommon/Shaders/Utility/CopyFilter.h"
#include "VideoCommon/Shaders/Utility/Declarations.h"
#include "VideoCommon/Shaders/Utility/TextureConversionShader.h"

using namespace UtilityShader;

namespace TextureConversionShader
{
namespace
{
// `position.xy` is the corner of the source in EFB pixels and `position.w` the step from one texel
// to the next: with a step of 2, texel 3 is sampled at 7 pixels from the corner. `clamp_tb` holds
// the lowest and highest y coordinates that may be sampled.
constexpr std::string_view UNIFORMS = R"(
UBO_BINDING(std140, 1) uniform PSBlock
{
  int4 position;
  float y_scale;
  float gamma_rcp;
  float2 clamp_tb;
  uint3 filter_coefficients;
};
)";

// An encoder is the body of a function that returns four bytes in the order of their addresses.
// `TEXEL(i)` is the i-th of the texels that they stand for, and `CHANNELS` picks what is stored.
constexpr std::string_view ENCODE_4_BITS = R"(
  uint4 even = uint4(TEXEL(0).CHANNELS, TEXEL(2).CHANNELS, TEXEL(4).CHANNELS, TEXEL(6).CHANNELS);
  uint4 odd = uint4(TEXEL(1).CHANNELS, TEXEL(3).CHANNELS, TEXEL(5).CHANNELS, TEXEL(7).CHANNELS);
  return (even & 0xF0u) | (odd >> 4);
)";

// With `ar` as the channels, each vector holds alpha, red, alpha, red. The first of a pair goes to
// the high nibble and the second to the low one, so alpha 0xFF and red 0x80 make 0xF8.
constexpr std::string_view ENCODE_4_BIT_PAIRS = R"(
  uint4 left = uint4(TEXEL(0).CHANNELS, TEXEL(1).CHANNELS);
  uint4 right = uint4(TEXEL(2).CHANNELS, TEXEL(3).CHANNELS);
  return (uint4(left.xz, right.xz) & 0xF0u) | (uint4(left.yw, right.yw) >> 4);
)";

constexpr std::string_view ENCODE_8_BITS = R"(
  return uint4(TEXEL(0).CHANNELS, TEXEL(1).CHANNELS, TEXEL(2).CHANNELS, TEXEL(3).CHANNELS);
)";

// The first of the two channels lands at the lower address, which is why the pairs in ENCODERS are
// spelled in the order of memory and not of the format's name.
constexpr std::string_view ENCODE_8_BIT_PAIRS = R"(
  return uint4(TEXEL(0).CHANNELS, TEXEL(1).CHANNELS);
)";

// Both words at once: some compilers fail on a store to a vector's element chosen in a loop.
constexpr std::string_view ENCODE_RGB565 = R"(
  uint4 left = TEXEL(0);
  uint4 right = TEXEL(1);
  uint2 r = uint2(left.r, right.r), g = uint2(left.g, right.g), b = uint2(left.b, right.b);
  uint2 words = (r >> 3 << 11) | (g >> 2 << 5) | (b >> 3);
  return uint4(words.x >> 8, words.x, words.y >> 8, words.y) & 0xFFu;
)";

// An alpha of 0xE0 or more has its top three bits set and would be stored as full, so the opaque
// form loses nothing and leaves five bits for each colour. Below that, a >> 5 is at most 6, which
// keeps bit 15 clear and marks the word as translucent.
constexpr std::string_view ENCODE_RGB5A3 = R"(
  uint4 left = TEXEL(0);
  uint4 right = TEXEL(1);
  uint2 r = uint2(left.r, right.r), g = uint2(left.g, right.g), b = uint2(left.b, right.b);
  uint2 a = uint2(left.a, right.a);
  uint2 opaque = 0x8000u | (r >> 3 << 10) | (g >> 3 << 5) | (b >> 3);
  uint2 translucent = (a >> 5 << 12) | (r >> 4 << 8) | (g >> 4 << 4) | (b >> 4);
  uint2 words = uint2(a.x >= 0xE0u ? opaque.x : translucent.x,
                      a.y >= 0xE0u ? opaque.y : translucent.y);
  return uint4(words.x >> 8, words.x, words.y >> 8, words.y) & 0xFFu;
)";

// A tile holds alpha and red in its first 32 bytes, and green and blue in the next.
constexpr std::string_view ENCODE_RGBA8 = R"(
  uint4 left = TEXEL(0);
  uint4 right = TEXEL(1);
  bool is_first_half = (int(gl_FragCoord.x) & 8) == 0;
  return is_first_half ? uint4(left.ar, right.ar) : uint4(left.gb, right.gb);
)";

// The components are 256ths, which the target stores as the nearest 255ths.
constexpr std::string_view ENCODE_YUYV = R"(
  const float4 y_const = float4(66.0, 129.0, 25.0, 16.0);
  const float4 u_const = float4(-38.0, -74.0, 112.0, 128.0);
  const float4 v_const = float4(112.0, -94.0, -18.0, 128.0);
  float4 left = float4(float3(TEXEL(0).rgb) / 255.0, 1.0);
  float4 right = float4(float3(TEXEL(1).rgb) / 255.0, 1.0);
  float4 average = (left + right) * 0.5;
  uint4 yuyv = uint4(round(float4(dot(left, y_const), dot(average, u_const),
                                  dot(right, y_const), dot(average, v_const))));
  return (yuyv * 255u + 128u) >> 8;
)";

struct Encoder
{
  EFBCopyFormat format;
  // How many texels the 32 bits of one pixel of the target stand for. RGBA8 has 1 although its
  // pixels hold halves of two texels, since a texel takes 32 bits in all.
  u32 texels_per_pixel;
  std::string_view body;
  // Stays empty for bodies that pick the channels themselves and never use `CHANNELS`.
  std::string_view channels = {};
};

constexpr Encoder ENCODERS[] = {
    {EFBCopyFormat::R4, 8, ENCODE_4_BITS, "r"},
    {EFBCopyFormat::R8Alt, 4, ENCODE_8_BITS, "r"},
    {EFBCopyFormat::RA4, 4, ENCODE_4_BIT_PAIRS, "ar"},
    {EFBCopyFormat::RA8, 2, ENCODE_8_BIT_PAIRS, "ar"},
    {EFBCopyFormat::RGB565, 2, ENCODE_RGB565},
    {EFBCopyFormat::RGB5A3, 2, ENCODE_RGB5A3},
    {EFBCopyFormat::RGBA8, 1, ENCODE_RGBA8},
    {EFBCopyFormat::A8, 4, ENCODE_8_BITS, "a"},
    {EFBCopyFormat::R8, 4, ENCODE_8_BITS, "r"},
    {EFBCopyFormat::G8, 4, ENCODE_8_BITS, "g"},
    {EFBCopyFormat::B8, 4, ENCODE_8_BITS, "b"},
    {EFBCopyFormat::RG8, 2, ENCODE_8_BIT_PAIRS, "gr"},
    {EFBCopyFormat::GB8, 2, ENCODE_8_BIT_PAIRS, "bg"},
    {EFBCopyFormat::XFB, 2, ENCODE_YUYV},
};

// Returns null for a format without a row, and both callers then raise an alert and carry on with
// a substitute.
const Encoder* FindEncoder(EFBCopyFormat format)
{
  const auto* const found = std::ranges::find(ENCODERS, format, &Encoder::format);
  return found != std::end(ENCODERS) ? found : nullptr;
}

// The host's EFB always has eight bits a channel; this leaves of `value` what the console's holds.
std::string_view GetStoredBytes(const EFBCopyToRAMUid& uid)
{
  // Depth is tested first because the colour format says nothing about a depth copy. The text
  // calls DepthToBytes, which WriteSampleFunction writes beforehand in this case alone.
  if (uid.depth)
    return "  return DepthToBytes(value.r);";

  switch (uid.efb_format)
  {
  // This format has no alpha in the EFB, so a copy has to see it as full.
  case PixelFormat::RGB8_Z24:
    return "  return uint4(uint3(value.rgb * 255.0), 255u);";
  case PixelFormat::RGBA6_Z24:
    // Six bits of each channel are kept and their top two repeated below them, so that full stays
    // 255: 0x87 becomes 0x84 | 0x02 = 0x86.
    return R"(  uint4 c = uint4(roundEven(value * 255.0));
  return (c & 0xFCu) | (c >> 6);)";
  case PixelFormat::RGB565_Z16:
    // Red and blue keep five bits and green six, again with the top bits repeated below: a red of
    // 0x87 becomes 0x80 | 0x04 = 0x84. Alpha is not stored and reads as full.
    return R"(  uint3 c = uint3(roundEven(value.rgb * 255.0));
  return uint4((c & uint3(0xF8u, 0xFCu, 0xF8u)) | (c >> uint3(5u, 6u, 5u)), 255u);)";
  default:
    return "  return uint4(value * 255.0);";
  }
}

void WriteSampleFunction(ShaderCode& out, const EFBCopyToRAMUid& uid, bool is_upside_down)
{
  if (uid.depth)
    WriteDepthToBytes(out);

  // `rows_below` moves the sample by whole steps of the copy, not by host rows, and downwards in
  // the picture, which is towards smaller y where the image is upside down. The clamp follows the
  // move so that neighbouring rows outside the allowed range are never read.
  out.Write(R"(
const float2 EFB_SIZE = float2({width}.0, {height}.0);

uint4 SampleEFB(float3 uv, float rows_below)
{{
  float y = uv.y {down} rows_below * (float(position.w) / EFB_SIZE.y);
  float4 value = texture(samp0, float3(uv.x, clamp(y, clamp_tb.x, clamp_tb.y), uv.z));
{stored_bytes}
}}
)",
            fmt::arg("width", EFB_WIDTH), fmt::arg("height", EFB_HEIGHT),
            fmt::arg("down", is_upside_down ? '-' : '+'),
            fmt::arg("stored_bytes", GetStoredBytes(uid)));
}

void WriteTexelAddressing(ShaderCode& out, EFBCopyFormat format, bool is_upside_down)
{
  const u32 tile_width = GetEFBCopyBlockWidthInTexels(format);
  const u32 tile_height = GetEFBCopyBlockHeightInTexels(format);
  // For an unknown format this is 1, so the division below is still valid.
  const u32 texels_per_pixel = GetEncodedSampleCount(format);

  // A pixel of RGBA8 holds half of each of two texels, and the tile is gone through twice.
  out.Write(R"(const uint2 TILE_SIZE = uint2({}u, {}u);
const uint PIXELS_PER_TILE = {}u;
const uint TEXELS_PER_PIXEL = {}u;
)",
            tile_width, tile_height, tile_width * tile_height / texels_per_pixel,
            std::max(texels_per_pixel, 2u));

  // A row of the target holds a whole row of tiles, one after another. With tiles of 4 by 4 and
  // two texels a pixel, a tile is 8 pixels: pixel 11 is in tile 1, its index is 22 % 16 = 6, and
  // its first texel is (4 + 2, 1). For RGBA8 the tile has 16 pixels and the modulo starts again at
  // texel 0 from pixel 8, where ENCODE_RGBA8 turns to green and blue.
  out.Write(R"(
uint2 FirstTexelOf(uint2 pixel)
{{
  uint2 tile = uint2(pixel.x / PIXELS_PER_TILE, pixel.y);
  uint index = (pixel.x * TEXELS_PER_PIXEL) % (TILE_SIZE.x * TILE_SIZE.y);
  return tile * TILE_SIZE + uint2(index % TILE_SIZE.x, index / TILE_SIZE.x);
}}

uint4 ReadTexel(uint2 texel)
{{
  float2 uv = ((float2(texel) + 0.5) * float(position.w) + float2(position.xy)) / EFB_SIZE;
  uv.y /= y_scale;
  return FilterEFB(float3(uv.x, {}, 0.0));
}}
)",
            is_upside_down ? "1.0 - uv.y" : "uv.y");
}

// `TEXEL` uses the parameter `first` by name, so the two must be renamed together. It only steps
// to the right, which requires that the texels of one pixel lie in one row of the tile.
void WriteEncodeFunction(ShaderCode& out, const Encoder& encoder)
{
  out.Write(R"(
#define TEXEL(i) ReadTexel(first + uint2(uint(i), 0u))
#define CHANNELS {}

uint4 Encode(uint2 first)
{{{}}}

)",
            encoder.channels, encoder.body);
}
}  // namespace

// The fallback is 1 and not 0 because the count is used as a divisor.
u32 GetEncodedSampleCount(EFBCopyFormat format)
{
  if (const Encoder* const encoder = FindEncoder(format))
    return encoder->texels_per_pixel;
  ALERT_WARNING("Invalid EFB Copy Format {}! (GetEncodedSampleCount)", format);
  return 1;
}

// The parts are written in the order of their use, since GLSL wants a function declared before it
// is called: sampling, filter, addressing, encoder, `main`. An unknown copy format still gives a
// whole program.
std::string GenerateEncodingShader(const EFBCopyToRAMUid& uid, APIType api)
{
  // OpenGL has the first row of a texture at the bottom, so y is mirrored when a texel is
  // addressed and the filter's rows lie the other way.
  const bool is_upside_down = api == APIType::OpenGL;

  ShaderCode out;
  out.Append(UNIFORMS);
  WriteSamplerDeclarations(out, 0, 1);
  WriteSampleFunction(out, uid, is_upside_down);
  // FilterEFB has to exist before the next call, whose ReadTexel uses it.
  WriteCopyFilter(out, {.reads_three_rows = uid.all_copy_filter_coefs_needed,
                        .can_overflow = uid.copy_filter_can_overflow,
                        .applies_gamma = uid.apply_gamma,
                        .converts_to_yuv = uid.yuv});
  WriteTexelAddressing(out, uid.copy_format, is_upside_down);

  if (const Encoder* const encoder = FindEncoder(uid.copy_format))
  {
    WriteEncodeFunction(out, *encoder);
  }
  else
  {
    ALERT_WARNING("Invalid EFB Copy Format {}! (GenerateEncodingShader)", uid.copy_format);
    // This body writes zeros. Like those in the table it carries its own line breaks, because the
    // braces are set right against it.
    WriteEncodeFunction(out, {uid.copy_format, 1, "\n  return uint4(0u);\n"});
  }

  WritePixelMainDeclaration(out, {.texcoords = 1});
  // The encoder's first byte goes to blue and its third to red, to suit a target that keeps blue
  // at the lowest address. The bytes then lie in memory in the encoder's order.
  out.Append(R"(
{
  uint4 bytes = Encode(FirstTexelOf(uint2(gl_FragCoord.xy)));
  ocol0 = float4(bytes.zyxw) / 255.0;
}
)");
  return out.GetText();
}

// Names the seven fields on which the generated text depends, so that uids with different programs
// can be told apart. A field that the generator comes to read belongs here too.
std::string Describe(const EFBCopyToRAMUid& uid)
{
  return fmt::format("format: {}, copy format: {}, depth: {}, yuv: {}, apply_gamma: {}, "
                     "all_copy_filter_coefs_needed: {}, copy_filter_can_overflow: {}",
                     uid.efb_format, DescribeCopyFormat(uid.copy_format), uid.depth, uid.yuv,
                     uid.apply_gamma, uid.all_copy_filter_coefs_needed,
                     uid.copy_filter_can_overflow);
}
}  // namespace TextureConversionShader
