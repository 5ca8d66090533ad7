// What the console does to a pixel on its way out of the EFB, whichever format it ends up in:
// the vertical filter, gamma, and the conversion to intensity. Both kinds of copy program share it.

#pragma once

#include <string>

#include "VideoCommon/Shaders/ShaderCode.h"
#include "VideoCommon/Textures/TextureFormat.h"

namespace UtilityShader
{
struct CopyFilter
{
  bool reads_three_rows;
  bool can_overflow;
  bool applies_gamma;
  bool converts_to_yuv;
};

// Defines `uint4 DepthToBytes(float depth)`, for a value as the host's depth buffer holds it.
void WriteDepthToBytes(ShaderCode& out);

// Defines `uint4 FilterEFB(float3 uv)`. The program has to declare `filter_coefficients`,
// `gamma_rcp` and `uint4 SampleEFB(float3 uv, float rows_below)` before it.
void WriteCopyFilter(ShaderCode& out, const CopyFilter& filter);

std::string DescribeCopyFormat(EFBCopyFormat format);
}  // namespace UtilityShader
