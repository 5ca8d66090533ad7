// The inputs, outputs and samplers of utility programs, declared alike in all of them so that any
// vertex program fits any pixel program with the same varyings.

#pragma once

#include <string_view>

#include "Common/CommonTypes.h"
#include "VideoCommon/Shaders/ShaderCode.h"

namespace UtilityShader
{
// How many there are of `v_tex<i>`, whose z is the layer, and of `v_col<i>`.
struct Varyings
{
  u32 texcoords = 0;
  u32 colors = 0;
};

// `rawtex<i>`, `rawcolor<i>` and `rawpos`.
struct Attributes
{
  u32 texcoords = 0;
  u32 colors = 0;
  bool position = false;
};

// `samp0` and upwards.
void WriteSamplerDeclarations(ShaderCode& out, u32 first, u32 end, bool multisampled = false);
// The direction is "in" or "out".
void WriteVaryingBlock(ShaderCode& out, std::string_view direction, Varyings varyings,
                       std::string_view instance_name = "");

// Both end with the head of `main`. The outputs are `opos` and `ocol0`.
void WriteVertexMainDeclaration(ShaderCode& out, Attributes inputs, Varyings outputs);
void WritePixelMainDeclaration(ShaderCode& out, Varyings inputs,
                               std::string_view output_type = "float4");

// Opens `main` and places the vertex of a triangle that covers the target. Its `corner` runs from
// 0 to 1 across the part that is visible.
void BeginCoveringTriangle(ShaderCode& out, std::string_view depth = "0.0");
void EndVertexMain(ShaderCode& out, bool flip_vertically);
}  // namespace UtilityShader
