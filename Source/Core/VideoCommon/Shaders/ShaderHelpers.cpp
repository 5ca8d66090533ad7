/*
 * Supplies small pieces of GLSL that depend on the back end, either as a returned qualifier or as
 * definitions appended to a program. A definition has to be written before the code that uses it.
 */
#include "VideoCommon/Shaders/ShaderHelpers.h"

std::string_view InterpolationQualifier(bool msaa, bool ssaa, bool in_interface_block,
                                        bool is_input)
{
  if (!msaa)
    return "";
  if (!in_interface_block || g_backend_info.bSupportsBindingLayout)
    return ssaa ? "sample" : "centroid";

  // Older GLSL knows the qualifier only as a part of the storage class.
  if (is_input)
    return ssaa ? "sample in" : "centroid in";
  return ssaa ? "sample out" : "centroid out";
}

void WriteBitfieldExtractFunctions(ShaderCode& out, ShaderHostConfig host)
{
  if (host.Has(ShaderHostConfig::gpu_bitfield))
    return;

  // The signed version shifts the field to the top and back, which extends its sign: for 0xF0 with
  // offset 4 and size 4 it gives -1, the unsigned one 15.
  out.Append(R"(
// These are built in only from OpenGL 4.0 and ES 3.1 on. A compiler that has them all the same may
// refuse to see them defined again, so they go by another name.
#define bitfieldExtract corvane_bitfield_extract

uint bitfieldExtract(uint val, int off, int size)
{
  uint mask = uint((1 << size) - 1);
  return uint(val >> off) & mask;
}

int bitfieldExtract(int val, int off, int size)
{
  return ((val << (32 - size - off)) >> (32 - size));
}
)");
}

void WriteIsNanFunction(ShaderCode& out, APIType api)
{
  if (api != APIType::D3D)
  {
    out.Append("#define corvane_isnan(f) isnan(f)\n");
    return;
  }

  // The mask drops the sign. Infinity is exactly 0x7F800000 and so doesn't count, while 0x7FC00000
  // does.
  out.Append(R"(
// The HLSL compiler takes it that isnan is never true, and removes the call.
bool corvane_isnan(float f)
{
  return (floatBitsToInt(f) & 0x7FFFFFFF) > 0x7F800000;
}
)");
}
