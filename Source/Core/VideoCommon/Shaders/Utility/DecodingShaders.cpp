// The programs that decode the guest's textures and palettes.

#include <algorithm>
#include <array>

#include "Common/Alert.h"
#include "VideoCommon/Shaders/Utility/Declarations.h"
#include "VideoCommon/Shaders/Utility/TextureConversionShader.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

using namespace UtilityShader;

namespace TextureConversionShader
{
namespace
{
// The three Decode functions are named after the palette formats, and take a word in host order.
constexpr std::string_view COLOR_FUNCTIONS = R"(
uint Swap16(uint v) { return ((v >> 8) | (v << 8)) & 0xFFFFu; }

uint Convert3To8(uint v) { return (v << 5) | (v << 2) | (v >> 1); }
uint Convert4To8(uint v) { return (v << 4) | v; }
uint Convert5To8(uint v) { return (v << 3) | (v >> 2); }
uint Convert6To8(uint v) { return (v << 2) | (v >> 4); }

uint4 DecodeIA8(uint word)
{
  return uint4(uint3(word & 0xFFu), word >> 8);
}

uint4 DecodeRGB565(uint word)
{
  return uint4(Convert5To8(word >> 11), Convert6To8((word >> 5) & 0x3Fu),
               Convert5To8(word & 0x1Fu), 255u);
}

uint4 DecodeRGB5A3(uint word)
{
  if ((word & 0x8000u) != 0u)
  {
    return uint4(Convert5To8((word >> 10) & 0x1Fu), Convert5To8((word >> 5) & 0x1Fu),
                 Convert5To8(word & 0x1Fu), 255u);
  }
  return uint4(Convert4To8((word >> 8) & 0xFu), Convert4To8((word >> 4) & 0xFu),
               Convert4To8(word & 0xFu), Convert3To8(word >> 12));
}
)";

// Offsets and the stride count elements of the buffer. The stride is that of a row of tiles.
constexpr std::string_view DECODING_RESOURCES = R"(
UBO_BINDING(std140, 1) uniform UBO
{
  uint2 u_dst_size;
  uint2 u_src_size;
  uint u_src_offset;
  uint u_src_row_stride;
  uint u_palette_offset;
};

IMAGE_BINDING(rgba8, 0) uniform writeonly image2DArray output_image;

void Store(uint2 coords, float4 color)
{
  imageStore(output_image, int3(int2(coords), 0), color / 255.0);
}

uint GetTiledTexelOffset(uint2 block_size, uint2 coords)
{
  uint2 block = coords / block_size;
  uint2 inside = coords % block_size;
  return block.y * u_src_row_stride + (block.x * block_size.y + inside.y) * block_size.x + inside.x;
}

uint PickNibble(uint pair, uint x)
{
  return (x & 1u) == 0u ? pair >> 4 : pair & 0xFu;
}

#define FETCH_PAIR(coords) FETCH(GetTiledTexelOffset(uint2(4u, 8u), coords / uint2(2u, 1u)))
#define FETCH_NIBBLE(coords) PickNibble(FETCH_PAIR(coords), coords.x)
#define FETCH_BYTE(coords) FETCH(GetTiledTexelOffset(uint2(8u, 4u), coords))
#define FETCH_WORD(coords) Swap16(FETCH(GetTiledTexelOffset(uint2(4u, 4u), coords)))
)";

// These are the statements of `main`, where `coords` is the texel of the invocation.
constexpr std::string_view DECODE_I4 = R"(
  Store(coords, float4(Convert4To8(FETCH_NIBBLE(coords))));
)";

constexpr std::string_view DECODE_I8 = R"(
  Store(coords, float4(FETCH_BYTE(coords)));
)";

// The low nibble is the intensity and the high one the alpha, so 0xF8 gives 0x88, or 136, in the
// three colours and 255 in alpha.
constexpr std::string_view DECODE_IA4 = R"(
  uint texel = FETCH_BYTE(coords);
  Store(coords, float4(float3(Convert4To8(texel & 0xFu)), float(Convert4To8(texel >> 4))));
)";

// The guest stores the high byte of a word first, so FETCH_WORD has to swap the pair before
// DecodeIA8 sees it. Without that, alpha and intensity would change places.
constexpr std::string_view DECODE_IA8 = R"(
  Store(coords, float4(DecodeIA8(FETCH_WORD(coords))));
)";

constexpr std::string_view DECODE_RGB565 = R"(
  Store(coords, float4(DecodeRGB565(FETCH_WORD(coords))));
)";

// Bit 15 picks the layout of each texel on its own: 0x8000 is opaque black with five bits a
// colour, while 0x0000 is black with three bits of alpha, all of them clear, and so transparent.
constexpr std::string_view DECODE_RGB5A3 = R"(
  Store(coords, float4(DecodeRGB5A3(FETCH_WORD(coords))));
)";

// A tile is two of 16-bit texels side by side: one of alpha and red, one of green and blue.
constexpr std::string_view DECODE_RGBA8 = R"(
  uint offset = GetTiledTexelOffset(uint2(4u, 4u), uint2(coords.x + (coords.x & ~3u), coords.y));
  uint ar = FETCH(offset);
  uint gb = FETCH(offset + 16u);
  Store(coords, float4(uint4(ar >> 8, gb, gb >> 8, ar) & 0xFFu));
)";

// An even x takes the high nibble, so a byte of 0x3A gives entry 3 to the left texel and entry 10
// to the right one. GetPaletteColor is written only for rows of DECODERS with a palette size.
constexpr std::string_view DECODE_C4 = R"(
  Store(coords, GetPaletteColor(FETCH_NIBBLE(coords)));
)";

constexpr std::string_view DECODE_C8 = R"(
  Store(coords, GetPaletteColor(FETCH_BYTE(coords)));
)";

// The index is the low 14 bits of the word. The mask drops the top two, which would otherwise lead
// past the 16384 entries of the palette.
constexpr std::string_view DECODE_C14X2 = R"(
  Store(coords, GetPaletteColor(FETCH_WORD(coords) & 0x3FFFu));
)";

// Sixteen invocations in a row decode one block of 4 by 4 texels; a tile is 2 by 2 of those.
constexpr std::string_view DECODE_CMPR = R"(
  uint blocks_per_row = u_src_size.x / 4u;
  uint block_index = coords.x / 16u;
  uint2 block = uint2(block_index % blocks_per_row, block_index / blocks_per_row);
  uint2 inside = uint2(coords.x, coords.x / 4u) % 4u;

  uint2 data = FETCH(GetTiledTexelOffset(uint2(2u, 2u), block));
  uint word0 = Swap16(data.x & 0xFFFFu);
  uint word1 = Swap16(data.x >> 16);
  uint4 color0 = DecodeRGB565(word0);
  uint4 color1 = DecodeRGB565(word1);

  uint index = (data.y >> (inside.y * 8u + 6u - inside.x * 2u)) & 3u;
  uint4 color;
  if (index < 2u)
    color = index == 0u ? color0 : color1;
  else if (word0 > word1)
    color = (index == 2u ? 5u * color0 + 3u * color1 : 3u * color0 + 5u * color1) >> 3;
  else
    color = uint4((color0.rgb + color1.rgb) >> 1, index == 2u ? 255u : 0u);
  Store(block * 4u + inside, float4(color));
)";

// An element holds two pixels as Y0, U, Y1, V, so pixels 6 and 7 both read element 3 and take
// their luma from its red and blue. The rows are not tiled, and the stride is thus that of one
// line. Luma runs from 16 to 235: 235 gives 1.164 * 219, or about 255. Results outside 0 to 255
// are clamped by the store to the rgba8 image.
constexpr std::string_view DECODE_XFB = R"(
  float4 yuyv = float4(FETCH(coords.y * u_src_row_stride + coords.x / 2u));
  float y = 1.164 * (((coords.x & 1u) == 0u ? yuyv.r : yuyv.b) - 16.0);
  float u = yuyv.g - 128.0;
  float v = yuyv.a - 128.0;
  Store(coords, float4(y + 1.596 * v, y - 0.813 * v - 0.391 * u, y + 2.018 * u, 255.0));
)";

// After the two formats come the size of the palette in bytes, the size of a group, and whether
// the dispatch is flat. Palette entries are two bytes, so 16, 256 and 16384 of them make 32, 512
// and 32768. The buffer format must agree with the FETCH macro that the body uses, as offsets
// count its elements. A group of CMPR is 64 invocations in a row, which is four blocks of 16
// texels.
constexpr DecodingShaderInfo DECODERS[] = {
    {TextureFormat::I4, TexelBufferFormat::R8, 0, 8, 8, false, DECODE_I4},
    {TextureFormat::I8, TexelBufferFormat::R8, 0, 8, 8, false, DECODE_I8},
    {TextureFormat::IA4, TexelBufferFormat::R8, 0, 8, 8, false, DECODE_IA4},
    {TextureFormat::IA8, TexelBufferFormat::R16, 0, 8, 8, false, DECODE_IA8},
    {TextureFormat::RGB565, TexelBufferFormat::R16, 0, 8, 8, false, DECODE_RGB565},
    {TextureFormat::RGB5A3, TexelBufferFormat::R16, 0, 8, 8, false, DECODE_RGB5A3},
    {TextureFormat::RGBA8, TexelBufferFormat::R16, 0, 8, 8, false, DECODE_RGBA8},
    {TextureFormat::C4, TexelBufferFormat::R8, 32, 8, 8, false, DECODE_C4},
    {TextureFormat::C8, TexelBufferFormat::R8, 512, 8, 8, false, DECODE_C8},
    {TextureFormat::C14X2, TexelBufferFormat::R16, 32768, 8, 8, false, DECODE_C14X2},
    {TextureFormat::CMPR, TexelBufferFormat::R32G32, 0, 64, 1, true, DECODE_CMPR},
    {TextureFormat::XFB, TexelBufferFormat::RGBA8, 0, 8, 8, false, DECODE_XFB},
};

// Tells how one element is read in each kind of buffer, so that FETCH has the same type on every
// API.
struct BufferElement
{
  // The type in memory, used only for Metal's storage buffers.
  std::string_view stored_type;
  // What the stored type is widened to, so that shifts and masks work on 32 bits.
  std::string_view type;
  // The part of texelFetch's four components that makes up the same value as `type`.
  std::string_view channels;
};

// By TexelBufferFormat.
constexpr std::array<BufferElement, NUM_TEXEL_BUFFER_FORMATS> BUFFER_ELEMENTS = {{
    {"uint8_t", "uint", "r"},
    {"uint16_t", "uint", "r"},
    {"u8vec4", "uint4", "rgba"},
    {"uvec2", "uint2", "rg"},
}};

// Describes one buffer that a program reads, and the macro through which its code does so.
struct InputBuffer
{
  u32 binding;
  std::string_view name;
  std::string_view macro;
  // The uniform that the macro adds to each offset, counted in elements of the buffer and not in
  // bytes.
  std::string_view first_element;
};

constexpr InputBuffer TEXELS = {0, "s_input_buffer", "FETCH", "u_src_offset"};
constexpr InputBuffer PALETTE = {1, "s_palette_buffer", "FETCH_PALETTE", "u_palette_offset"};

// Metal binds storage buffers where the other APIs bind texel buffers.
void WriteInputBuffer(ShaderCode& out, const InputBuffer& buffer, TexelBufferFormat format)
{
  // The format is used as an index, so the rows of BUFFER_ELEMENTS must stay in the order of the
  // enum's values.
  const BufferElement& element = BUFFER_ELEMENTS[u32(format)];
  // Doubled braces come out as single ones. The binding is part of the block's name because a
  // program with a palette declares two such blocks, whose names must differ.
  out.Write(R"(
#ifdef API_METAL
SSBO_BINDING({binding}) readonly buffer Input{binding} {{ {stored_type} {name}[]; }};
#define {macro}(offset) {type}({name}[(offset) + {first}])
#else
TEXEL_BUFFER_BINDING({binding}) uniform usamplerBuffer {name};
#define {macro}(offset) texelFetch({name}, int((offset) + {first})).{channels}
#endif
)",
            fmt::arg("binding", buffer.binding), fmt::arg("name", buffer.name),
            fmt::arg("macro", buffer.macro), fmt::arg("first", buffer.first_element),
            fmt::arg("stored_type", element.stored_type), fmt::arg("type", element.type),
            fmt::arg("channels", element.channels));
}

// FETCH_PALETTE must be defined before this text. The format's name completes that of one of the
// Decode functions, so the two must match. The colour returned runs from 0 to 255, and whoever
// uses it has to divide by 255, as Store does.
void WritePaletteLookup(ShaderCode& out, TLUTFormat format)
{
  out.Write(R"(
float4 GetPaletteColor(uint index)
{{
  return float4(Decode{:n}(Swap16(FETCH_PALETTE(index))));
}}
)",
            format);
}
}  // namespace

// Returns null for a format without a row. The pointer leads into a constant table and stays valid
// for the whole run.
const DecodingShaderInfo* GetDecodingShaderInfo(TextureFormat format)
{
  const auto* const found = std::ranges::find(DECODERS, format, &DecodingShaderInfo::format);
  return found != std::end(DECODERS) ? found : nullptr;
}

// Partial groups are rounded up so that the right and bottom edges are covered: a width of 20 with
// groups of 8 needs (20 + 7) / 8 = 3. A flat dispatch counts texels instead of columns and rows,
// so 128 by 64 texels of CMPR take 8192 / 64 = 128 groups in one row.
std::pair<u32, u32> GetDispatchCount(const DecodingShaderInfo& info, u32 width, u32 height)
{
  const auto groups = [](u32 count, u32 size) { return (count + size - 1) / size; };
  if (info.is_flat)
    return {groups(width * height, info.group_size_x), 1};
  return {groups(width, info.group_size_x), groups(height, info.group_size_y)};
}

// The result is empty if the format has no decoder, or if it needs a palette and no valid palette
// format is given. For other formats the palette format is ignored.
std::string GenerateDecodingShader(TextureFormat format, std::optional<TLUTFormat> palette_format)
{
  const DecodingShaderInfo* const info = GetDecodingShaderInfo(format);
  const bool has_palette = palette_format && IsValidTLUTFormat(*palette_format);
  if (!info || (info->palette_size != 0 && !has_palette))
    return {};

  ShaderCode out;
  out.Append(COLOR_FUNCTIONS);
  // The macros here mention FETCH before WriteInputBuffer defines it. That works because a macro
  // is expanded only where it is used, which is in `main`.
  out.Append(DECODING_RESOURCES);
  WriteInputBuffer(out, TEXELS, info->buffer_format);
  if (info->palette_size != 0)
  {
    WriteInputBuffer(out, PALETTE, TexelBufferFormat::R16);
    WritePaletteLookup(out, *palette_format);
  }

  // The body goes in as an argument, so braces within it would not be taken for placeholders. It
  // brings its own line breaks, hence none around its place.
  out.Write(R"(
layout(local_size_x = {}, local_size_y = {}) in;

void main()
{{
  uint2 coords = gl_GlobalInvocationID.xy;{}}}
)",
            info->group_size_x, info->group_size_y, info->body);
  return out.GetText();
}

// Makes a pixel shader that replaces the index in a texture's red channel by its palette colour,
// for textures already on the host. An invalid palette format raises an alert and gives an empty
// string.
std::string GeneratePaletteConversionShader(TLUTFormat palette_format, APIType api)
{
  if (!IsValidTLUTFormat(palette_format))
  {
    ALERT_WARNING("Unknown format");
    return {};
  }

  ShaderCode out;
  out.Append(COLOR_FUNCTIONS);
  out.Append(R"(
UBO_BINDING(std140, 1) uniform PSBlock
{
  float multiplier;
  int texel_buffer_offset;
};
)");
  // On Metal the index counts from the start of the bound buffer, so the binding itself has to
  // begin at the palette. Elsewhere texel_buffer_offset, in entries, is where the palette starts.
  out.Append(api == APIType::Metal ? R"(
SSBO_BINDING(0) readonly buffer Palette { uint16_t palette[]; };
#define FETCH_PALETTE(index) uint(palette[index])
)"
                                   : R"(
TEXEL_BUFFER_BINDING(0) uniform usamplerBuffer samp0;
#define FETCH_PALETTE(index) texelFetch(samp0, int(index) + texel_buffer_offset).r
)");
  WritePaletteLookup(out, palette_format);

  // The samplers begin at 1 because the palette has taken the name samp0.
  WriteSamplerDeclarations(out, 1, 2);
  WritePixelMainDeclaration(out, {.texcoords = 1});
  // The multiplier turns the normalised red back into an index: with 255, a stored 17 is read as
  // 17 / 255 and becomes 17 again. Rounding matters, as a product just below 17 would otherwise be
  // cut to 16.
  out.Append(R"(
{
  uint index = uint(round(texture(samp1, v_tex0).r * multiplier));
  ocol0 = GetPaletteColor(index) / 255.0;
}
)");
  return out.GetText();
}
}  // namespace TextureConversionShader
