// The host holds every picture as 8-bit colours. When the guest reads its bits in another format
// than it wrote them in, these programs work out what those bits were and decode them anew.

#include "Common/Logging/Log.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Shaders/Utility/Declarations.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/Textures/TextureFormat.h"
#include "VideoCommon/VideoConfig.h"

using namespace UtilityShader;

namespace FramebufferShaderGen
{
namespace
{
// Writes the statements that set `val`, and needs `coords` to be declared before them. With
// supersampling, the use of gl_SampleID makes the shader run for each sample, so every sample is
// converted by itself. With plain multisampling the samples are averaged first.
void WritePixelFetch(ShaderCode& out, u32 samples)
{
  // The setting is read when the text is made, so a change of SSAA calls for a new shader.
  const bool is_supersampled = samples > 1 && g_active_video_config.SSAA;
  out.Write("  float4 val = texelFetch(samp0, coords, {});\n",
            is_supersampled ? "gl_SampleID" : "0");
  if (samples > 1 && !is_supersampled)
  {
    out.Write(R"(  for (int i = 1; i < {0}; i++)
    val += texelFetch(samp0, coords, i);
  val /= {0}.0;
)",
              samples);
  }
}

// The statements returned read `val` and must set `ocol0`.
std::string_view GetConversion(EFBConversionType conversion)
{
  switch (conversion)
  {
  // The 24 bits of a pixel are cut into four sixes instead of three eights. Pure red is 0xFF0000,
  // which gives a red of 63, a green of 48 and zeros for the rest.
  case EFBConversionType::RGB8ToRGBA6:
    return R"(
  int4 src8 = int4(round(val * 255.0));
  int bits = (src8.r << 16) | (src8.g << 8) | src8.b;
  ocol0 = float4(int4(bits >> 18, bits >> 12, bits >> 6, bits) & 0x3F) / 63.0;
)";
  // The reverse cut: red 63 and green 48 join to 0xFF0000 and give pure red again. All 24 bits go
  // to the colours, so alpha is set to full.
  case EFBConversionType::RGBA6ToRGB8:
    return R"(
  int4 src6 = int4(round(val * 63.0));
  int bits = (src6.r << 18) | (src6.g << 12) | (src6.b << 6) | src6.a;
  ocol0 = float4(int4(bits >> 16, bits >> 8, bits, 255) & 0xFF) / 255.0;
)";
  default:
    // How the console lays out RGB565 pixels is not modelled.
    return "  ocol0 = val;\n";
  }
}

// Only half of a codec is used at a time: the packing of the source format and the unpacking of
// the destination.
struct TexelCodec
{
  // From the bytes `c` to the stored bits, and from the bits `raw` to a colour.
  std::string_view pack;
  std::string_view unpack;
};

constexpr TexelCodec I4_CODEC = {
    "  return c.r >> 4;",
    "  return float4(Field(raw, 0, 4));",
};

constexpr TexelCodec I8_CODEC = {
    "  return c.r;",
    "  return float4(Field(raw, 0, 8));",
};

// Red stands for the intensity and goes to the low nibble, with alpha above it.
constexpr TexelCodec IA4_CODEC = {
    "  return (c.r >> 4) | (c.a & 0xF0u);",
    "  return float4(float3(Field(raw, 0, 4)), Field(raw, 4, 4));",
};

constexpr TexelCodec IA8_CODEC = {
    "  return c.r | (c.a << 8);",
    "  return float4(float3(Field(raw, 0, 8)), Field(raw, 8, 8));",
};

constexpr TexelCodec RGB565_CODEC = {
    "  return (c.r >> 3 << 11) | (c.g >> 2 << 5) | (c.b >> 3);",
    "  return float4(Field(raw, 11, 5), Field(raw, 5, 6), Field(raw, 0, 5), 1.0);",
};

// The threshold is the lowest alpha whose top three bits are all set. Below it bit 15 stays clear,
// and unpacking relies on that bit to choose the layout.
constexpr TexelCodec RGB5A3_CODEC = {
    R"(  if (c.a >= 0xE0u)
    return 0x8000u | (c.r >> 3 << 10) | (c.g >> 3 << 5) | (c.b >> 3);
  return (c.a >> 5 << 12) | (c.r >> 4 << 8) | (c.g >> 4 << 4) | (c.b >> 4);)",
    R"(  if ((raw & 0x8000u) != 0u)
    return float4(Field(raw, 10, 5), Field(raw, 5, 5), Field(raw, 0, 5), 1.0);
  return float4(Field(raw, 8, 4), Field(raw, 4, 4), Field(raw, 0, 4), Field(raw, 12, 3));)",
};

// Returns null for a format that cannot be reinterpreted. C8 shares the codec of I8 because its
// index is handled as a plain byte, without a palette.
const TexelCodec* FindCodec(TextureFormat format)
{
  switch (format)
  {
  case TextureFormat::I4:
    return &I4_CODEC;
  case TextureFormat::I8:
  case TextureFormat::C8:
    return &I8_CODEC;
  case TextureFormat::IA4:
    return &IA4_CODEC;
  case TextureFormat::IA8:
    return &IA8_CODEC;
  case TextureFormat::RGB565:
    return &RGB565_CODEC;
  case TextureFormat::RGB5A3:
    return &RGB5A3_CODEC;
  default:
    return nullptr;
  }
}
}  // namespace

std::string GenerateFormatConversionShader(EFBConversionType conversion, u32 samples)
{
  ShaderCode out;
  // The sampler's type has to match the texture, which is multisampled only with more than one
  // sample.
  WriteSamplerDeclarations(out, 0, 1, samples > 1);
  WritePixelMainDeclaration(out, {.texcoords = 1});
  out.Append(R"(
{
  int3 coords = int3(int2(gl_FragCoord.xy), int(v_tex0.z));
)");
  WritePixelFetch(out, samples);
  out.Append(GetConversion(conversion));
  out.Append("}\n");
  return out.GetText();
}

// If either format has no codec, a warning is logged and the result is empty, which the caller
// must check for.
std::string GenerateTextureReinterpretShader(TextureFormat from, TextureFormat to)
{
  const TexelCodec* const source = FindCodec(from);
  if (!source)
  {
    LOG_WARNING(Video, "From format {} is not supported", from);
    return {};
  }
  const TexelCodec* const destination = FindCodec(to);
  if (!destination)
  {
    LOG_WARNING(Video, "To format {} is not supported", to);
    return {};
  }

  ShaderCode out;
  // Field divides by the largest value of its width, so a full field gives exactly 1. If the
  // source is I8 and the destination IA4, a texel of 0x5A becomes an intensity of 10 / 15 and an
  // alpha of 5 / 15. Bits that the destination does not read are dropped, and those that a
  // narrower source lacks are zero.
  out.Write(R"(
float Field(uint raw, int first, int count)
{{
  uint largest = (1u << count) - 1u;
  return float((raw >> first) & largest) / float(largest);
}}

uint Pack(uint4 c)
{{
{}
}}

float4 Unpack(uint raw)
{{
{}
}}

)",
            source->pack, destination->unpack);
  WriteSamplerDeclarations(out, 0, 1);
  WritePixelMainDeclaration(out, {.texcoords = 1});
  // Rounding restores the exact bytes from the normalised colour before they are packed. Cutting
  // off the fraction could lose one and so change the bits.
  out.Append(R"(
{
  float4 texel = texelFetch(samp0, int3(int2(gl_FragCoord.xy), int(v_tex0.z)), 0);
  ocol0 = Unpack(Pack(uint4(round(texel * 255.0))));
}
)");
  return out.GetText();
}
}  // namespace FramebufferShaderGen
