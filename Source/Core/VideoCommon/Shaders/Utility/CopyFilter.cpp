/*
 * Writes the shader functions that turn EFB samples into the bytes of a copy: depth into three
 * bytes, colour through filter, gamma and YUV in that order.
 */
#include "VideoCommon/Shaders/Utility/CopyFilter.h"

#include "VideoCommon/BackendInfo.h"

namespace UtilityShader
{
// A depth of 0.5 becomes 0x800000 and so the bytes 0x80, 0, 0. The minimum is for 1.0, which would
// need a 25th bit.
void WriteDepthToBytes(ShaderCode& out)
{
  out.Write(R"(
uint4 DepthToBytes(float depth)
{{
  uint z = min(uint(({}) * 16777216.0), 0xFFFFFFu);
  return uint4(z >> 16, z >> 8, z, 255u) & 0xFFu;
}}
)",
            g_backend_info.bSupportsReversedDepthRange ? "depth" : "1.0 - depth");
}

void WriteCopyFilter(ShaderCode& out, const CopyFilter& filter)
{
  out.Append(R"(
uint4 FilterEFB(float3 uv)
{
  uint4 current_row = SampleEFB(uv, 0.0);
  uint3 rgb = current_row.rgb * filter_coefficients[1];
)");
  if (filter.reads_three_rows)
  {
    out.Append(R"(  rgb += SampleEFB(uv, -1.0).rgb * filter_coefficients[0];
  rgb += SampleEFB(uv, 1.0).rgb * filter_coefficients[2];
)");
  }

  // The weights are 64ths. The console keeps nine bits of the sum, and only then saturates.
  out.Append("  rgb >>= 6;\n");
  // A sum of 520 wraps to 8, while 300 survives the mask and saturates to 255.
  if (filter.can_overflow)
    out.Append("  rgb &= 0x1FFu;\n");
  out.Append("  rgb = min(rgb, 255u);\n");

  if (filter.applies_gamma)
    out.Append("  rgb = uint3(round(pow(abs(float3(rgb) / 255.0), float3(gamma_rcp)) * 255.0));\n");

  // White gives 220 * 255 + 4096 + 128 = 60324, so Y is 235.
  if (filter.converts_to_yuv)
  {
    out.Append(R"(
  int3 yuv = int(rgb.r) * int3(66, -38, 112) + int(rgb.g) * int3(129, -74, -94) +
             int(rgb.b) * int3(25, 112, -18) + 256 * int3(16, 128, 128);
  rgb = uint3(yuv + 128) >> 8;
)");
  }
  out.Append("  return uint4(rgb, current_row.a);\n}\n\n");
}

std::string DescribeCopyFormat(EFBCopyFormat format)
{
  return format == EFBCopyFormat::XFB ? "XFB" : fmt::format("{}", format);
}
}  // namespace UtilityShader
