/*
 * Builds the shader source that copies the EFB into a host texture, along with the key that tells
 * one variant from another. GetShaderUid packs the target format and some yes-or-no facts about a
 * copy into a uid. GeneratePixelShader turns that uid into text: a sampling function, the copy
 * filter, and an expression that gives the result the guest format's precision and channel layout.
 * The vertex shader does not depend on the uid, so one serves all the variants, and both stages
 * declare the same uniform block.
 */
#include "VideoCommon/Shaders/Utility/TextureConverterShaderGen.h"

#include "Common/Logging/Log.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Shaders/Utility/CopyFilter.h"
#include "VideoCommon/Shaders/Utility/Declarations.h"
#include "VideoCommon/VideoConfig.h"

using namespace UtilityShader;
using enum efb_copy_to_vram_uid_data::Flag;

std::string efb_copy_to_vram_uid_data::Describe() const
{
  return fmt::format(
      "dst_format: {}, efb_has_alpha: {:d}, is_depth_copy: {:d}, is_intensity: {:d}, "
      "scale_by_half: {:d}, all_copy_filter_coefs_needed: {:d}, copy_filter_can_overflow: {:d}, "
      "apply_gamma: {:d}",
      DescribeCopyFormat(dst_format), Has(efb_has_alpha), Has(is_depth_copy), Has(is_intensity),
      Has(scale_by_half), Has(all_copy_filter_coefs_needed), Has(copy_filter_can_overflow),
      Has(apply_gamma));
}

namespace TextureConverterShaderGen
{
namespace
{
// Append emits this text as it stands, so its braces are single, whereas text passed to Write goes
// through fmt and needs its literal braces doubled.
constexpr std::string_view UNIFORMS = R"(
UBO_BINDING(std140, 1) uniform PSBlock
{
  float2 src_offset;
  float2 src_size;
  uint3 filter_coefficients;
  float gamma_rcp;
  float2 clamp_tb;
  float pixel_height;
};
)";

// The format with the same channels at eight bits each.
EFBCopyFormat WidenToTrueColor(EFBCopyFormat format)
{
  // XFB replaces RGB565 because GetOutput gives both an alpha of 1.0, while RGBA8 would let the
  // copy's alpha through.
  if (format == EFBCopyFormat::RGB565)
    return EFBCopyFormat::XFB;
  return format == EFBCopyFormat::RGB5A3 ? EFBCopyFormat::RGBA8 : format;
}

void WriteSampleFunction(ShaderCode& out, const efb_copy_to_vram_uid_data& uid)
{
  const bool is_depth = uid.Has(is_depth_copy);
  if (is_depth)
    WriteDepthToBytes(out);

  // The clamp comes after the row offset, so a row outside the clamp_tb bounds repeats the edge
  // instead of reading beyond it. The names it uses come from UNIFORMS, which must already be in
  // the output.
  out.Write(R"(
uint4 SampleEFB(float3 uv, float rows_below)
{{
  float y = clamp(uv.y + rows_below * pixel_height, clamp_tb.x, clamp_tb.y);
  float4 value = texture(samp0, float3(uv.x, y, {}));
  return {};
}}
)",
            is_depth && g_active_video_config.StereoEFBMonoDepth ? "0.0" : "uv.z",
            is_depth ? "DepthToBytes(value.r)" : "uint4(value * 255.0)");
}

// What sampling a texture of the format would give for the bytes `c`.
std::string_view GetOutput(const efb_copy_to_vram_uid_data& uid)
{
  // Masking keeps the bits that the guest format stores, and the divisor is the largest value
  // left, so full intensity still maps to 1.0. For R4 a red byte of 0xAB becomes 0xA0, and 160 /
  // 240 equals 10 / 15, the value of a 4-bit 0xA.
  switch (uid.dst_format)
  {
  case EFBCopyFormat::R4:
    return "float4(c.rrrr & 0xF0u) / 240.0";
  case EFBCopyFormat::R8Alt:
  case EFBCopyFormat::R8:
    return "float4(c.rrrr) / 255.0";
  case EFBCopyFormat::RA4:
    return "float4(c.rrra & 0xF0u) / 240.0";
  case EFBCopyFormat::RA8:
    return "float4(c.rrra) / 255.0";
  case EFBCopyFormat::RGB565:
    return "float4(float3(c.rgb & uint3(0xF8u, 0xFCu, 0xF8u)) / float3(248.0, 252.0, 248.0), 1.0)";
  case EFBCopyFormat::RGB5A3:
    return "float4(float3(c.rgb & 0xF8u) / 248.0, float(c.a & 0xE0u) / 224.0)";
  case EFBCopyFormat::A8:
    return "float4(c.aaaa) / 255.0";
  case EFBCopyFormat::G8:
    return "float4(c.gggg) / 255.0";
  case EFBCopyFormat::B8:
    return "float4(c.bbbb) / 255.0";
  case EFBCopyFormat::RG8:
    return "float4(c.rrrg) / 255.0";
  case EFBCopyFormat::GB8:
    return "float4(c.gggb) / 255.0";
  case EFBCopyFormat::XFB:
    return "float4(float3(c.rgb) / 255.0, 1.0)";
  default:
    LOG_ERROR(Video, "Unknown copy/intensity color format: {} {:d}", uid.dst_format,
              uid.Has(is_intensity));
    [[fallthrough]];
  case EFBCopyFormat::RGBA8:
    return "float4(c) / 255.0";
  }
}
}  // namespace

EFBCopyToVRAMUid GetShaderUid(EFBCopyFormat format, bool depth, bool intensity, bool halves,
                              float gamma, const CopyFilterRows& filter)
{
  EFBCopyToVRAMUid uid;
  // Widening happens before the uid is complete, so under ForceTrueColor an RGB565 copy and an XFB
  // copy with equal flags share one program.
  uid->dst_format = g_active_video_config.ForceTrueColor ? WidenToTrueColor(format) : format;
  uid->Set(efb_has_alpha, bpmem.pe_control.HasAlpha());
  uid->Set(is_depth_copy, depth);
  uid->Set(is_intensity, intensity);
  uid->Set(scale_by_half, halves);
  uid->Set(all_copy_filter_coefs_needed, AreAllCopyFilterCoefsNeeded(filter));
  uid->Set(copy_filter_can_overflow, CanCopyFilterOverflow(filter));
  uid->Set(apply_gamma, gamma != 1.0f);
  return uid;
}

std::string GenerateVertexShader(APIType api)
{
  ShaderCode out;
  out.Append(UNIFORMS);
  WriteVertexMainDeclaration(out, {}, {.texcoords = 1});
  BeginCoveringTriangle(out);
  out.Append("  v_tex0 = float3(src_offset + src_size * corner, 0.0);\n");

  // OpenGL keeps the EFB upside down and textures the right way up, so there the copy turns over.
  EndVertexMain(out, api == APIType::Vulkan);
  return out.GetText();
}

std::string GeneratePixelShader(const efb_copy_to_vram_uid_data& uid)
{
  ShaderCode out;
  out.Append(UNIFORMS);
  WriteSamplerDeclarations(out, 0, 1);
  WriteSampleFunction(out, uid);
  WriteCopyFilter(out, {.reads_three_rows = uid.Has(all_copy_filter_coefs_needed),
                        .can_overflow = uid.Has(copy_filter_can_overflow),
                        .applies_gamma = uid.Has(apply_gamma),
                        .converts_to_yuv = uid.Has(is_intensity)});

  WritePixelMainDeclaration(out, {.texcoords = 1});
  out.Append("\n{\n  uint4 c = FilterEFB(v_tex0);\n");
  // Without EFB alpha the byte is forced to 255 before the output expression, so formats that use
  // alpha come out opaque: for RGB5A3, (255 & 0xE0) / 224 is 1.0.
  if (!uid.Has(efb_has_alpha))
    out.Append("  c.a = 255u;\n");
  out.Write("  ocol0 = {};\n}}\n", GetOutput(uid));
  return out.GetText();
}
}  // namespace TextureConverterShaderGen
