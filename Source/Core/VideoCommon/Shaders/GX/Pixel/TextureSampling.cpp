#include "VideoCommon/Shaders/GX/Pixel/TextureSampling.h"

#include "Common/Logging/Log.h"
#include "VideoCommon/Registers/BPTexture.h"
#include "VideoCommon/Registers/RenderEnums.h"

using enum ShaderHostConfig::Flag;

namespace
{
void WriteHostSampling(ShaderCode& out, ShaderHostConfig host)
{
  out.Append(R"(
int4 sampleTexture(uint texmap, in sampler2DArray tex, int2 uv, int layer)
{
  float3 coords = float3(float2(uv) / float2(texdim[texmap].xy * 128), layer);
)");
  if (host.Has(gpu_sampler_lod_bias))
  {
    out.Append("  return iround(255.0 * texture(tex, coords));\n}\n");
    return;
  }
  out.Append(
      R"(  float lod_bias = float(bitfieldExtract(int(samp_texmode0(texmap)), 8, 16)) / 256.0;
  return iround(255.0 * texture(tex, coords, lod_bias));
}
)");
}

// The hardware masks coordinates, which wraps them properly only at a power of two.
void WriteWrapping(ShaderCode& out, ShaderHostConfig host)
{
  if (host.Has(manual_sampling_custom_sizes))
  {
    out.Append(R"(
// The operator is undefined for a negative dividend.
int SafeModulo(int dividend, int divisor)
{
  return dividend >= 0 ? dividend % divisor : divisor - 1 - (~dividend % divisor);
}

int RepeatCoord(int coord, int size) { return SafeModulo(coord, size); }
bool IsMirrored(int coord, int size) { return SafeModulo(coord, 2 * size) >= size; }
)");
  }
  else
  {
    out.Append(R"(
int RepeatCoord(int coord, int size) { return coord & (size - 1); }
bool IsMirrored(int coord, int size) { return (coord & size) != 0; }
)");
  }

  out.Write(R"(
int WrapCoord(int coord, uint wrap, int size)
{{
  if (wrap == {:s})
    return RepeatCoord(coord, size);
  if (wrap == {:s})
    return RepeatCoord(IsMirrored(coord, size) ? ~coord : coord, size);
  return clamp(coord, 0, size - 1);
}}
)",
            WrapMode::Repeat, WrapMode::Mirror);
}

void WriteLevelFiltering(ShaderCode& out)
{
  out.Append(R"(
int2 WrapCoords(int2 coords, uint2 wrap, int2 size)
{
  return int2(WrapCoord(coords.x, wrap.x, size.x), WrapCoord(coords.y, wrap.y, size.y));
}

int4 readTexture(in sampler2DArray tex, int u, int v, int layer, int level)
{
  return iround(texelFetch(tex, int3(u, v, layer), level) * 255.0);
}

int4 readTextureLinear(in sampler2DArray tex, int2 uv1, int2 uv2, int layer, int level, int2 weight)
{
  int4 sum = readTexture(tex, uv1.x, uv1.y, layer, level) * (128 - weight.x) * (128 - weight.y) +
             readTexture(tex, uv2.x, uv1.y, layer, level) * weight.x * (128 - weight.y) +
             readTexture(tex, uv1.x, uv2.y, layer, level) * (128 - weight.x) * weight.y +
             readTexture(tex, uv2.x, uv2.y, layer, level) * weight.x * weight.y;
  return sum >> 14;
}

// Coordinates and size are those of level 0. The shorter side of a level stops at one texel.
int4 sampleLevel(in sampler2DArray tex, int2 uv, int layer, int level, int2 size, uint2 wrap, bool is_linear)
{
  uv >>= level;
  size = max(size >> level, int2(1, 1));
  if (is_linear)
  {
    int2 uv1 = WrapCoords((uv - 64) >> 7, wrap, size);
    int2 uv2 = WrapCoords((uv + 64) >> 7, wrap, size);
    return readTextureLinear(tex, uv1, uv2, layer, level, (uv - 64) & 0x7f);
  }

  int2 texel = WrapCoords(uv >> 7, wrap, size);
  return readTexture(tex, texel.x, texel.y, layer, level);
}
)");
}

void WriteSamplerFields(ShaderCode& out)
{
  out.Append(R"(  uint texmode0 = samp_texmode0(texmap);
  uint texmode1 = samp_texmode1(texmap);
  bool min_linear = bitfieldExtract(texmode0, 0, 1) != 0u;
  bool mag_linear = bitfieldExtract(texmode0, 1, 1) != 0u;
  bool mipmap_linear = bitfieldExtract(texmode0, 2, 1) != 0u;
  uint2 wrap = uint2(bitfieldExtract(texmode0, 3, 2), bitfieldExtract(texmode0, 5, 2));
  bool diag_lod = bitfieldExtract(texmode0, 7, 1) != 0u;
  int lod_bias = bitfieldExtract(int(texmode0), 8, 16);
  int min_lod = int(bitfieldExtract(texmode1, 0, 8));
  int max_lod = int(bitfieldExtract(texmode1, 8, 8));
)");
}

void WriteTextureSize(ShaderCode& out, ShaderHostConfig host)
{
  if (!host.Has(manual_sampling_custom_sizes))
  {
    out.Append("\n  int2 size = texdim[texmap].xy;\n");
    return;
  }

  const bool knows_levels = g_backend_info.bSupportsTextureQueryLevels;
  if (!knows_levels)
  {
    LOG_ERROR(Video, "textureQueryLevels is not supported!  Odd graphical results may occur if "
                     "custom textures are in use!");
  }
  out.Write(R"(
  int3 host_size = textureSize(tex, 0);
  int2 size = host_size.xy;
  uv = (uv * size) / texdim[texmap].xy;
  layer = clamp(layer, 0, host_size.z - 1);
  max_lod = min(max_lod, ({} - 1) << 4);
)",
            knows_levels ? "textureQueryLevels(tex)" : "256");
}

// In sixteenths of a level. The hardware takes one derivative for each quad of pixels.
void WriteLevelOfDetail(ShaderCode& out)
{
  out.Write(R"(
  float2 delta_x = abs(dFdx{0}(float2(uv)));
  float2 delta_y = abs(dFdy{0}(float2(uv)));
  float2 delta = diag_lod ? delta_x + delta_y : max(delta_x, delta_y);
  float max_delta = max(delta.x, delta.y) / 128.0;
  int lod = max_delta == 0.0 ? min_lod : int(floor(log2(max_delta) * 16.0)) + (lod_bias >> 4);
  bool is_linear = lod > 0 ? min_linear : mag_linear;
  lod = min(max(lod, min_lod), max_lod);
)",
            g_backend_info.bSupportsCoarseDerivatives ? "Coarse" : "");
}

void WriteManualSampling(ShaderCode& out, ShaderHostConfig host)
{
  WriteWrapping(out, host);
  WriteLevelFiltering(out);

  out.Append("\nint4 sampleTexture(uint texmap, in sampler2DArray tex, int2 uv, int layer)\n{\n");
  WriteSamplerFields(out);
  WriteTextureSize(out, host);
  WriteLevelOfDetail(out);
  out.Append(R"(
  int level = lod >> 4;
  int fraction = lod & 15;
  if (!mipmap_linear && fraction >= 8)
    level++;

  int4 result = sampleLevel(tex, uv, layer, level, size, wrap, is_linear);
  if (mipmap_linear && fraction != 0)
  {
    int4 next = sampleLevel(tex, uv, layer, level + 1, size, wrap, is_linear);
    result = (result * (16 - fraction) + next * fraction) >> 4;
  }
  return result;
}
)");
}
}  // namespace

void WriteTextureSampling(ShaderCode& out, ShaderHostConfig host)
{
  out.Write("\nSAMPLER_BINDING(0) uniform sampler2DArray samp[{}];\n", NUM_TEXTURE_UNITS);
  if (host.Has(manual_sampling))
    WriteManualSampling(out, host);
  else
    WriteHostSampling(out, host);
}

void WriteConstantSamplerSelection(ShaderCode& out)
{
  out.Append("\n#define sampleTextureWrapper(texmap, uv, layer) "
             "sampleTexture(texmap, samp[texmap], uv, layer)\n");
}

void WriteDynamicSamplerSelection(ShaderCode& out, ShaderHostConfig host)
{
  out.Append("\nint4 sampleTextureWrapper(uint texmap, int2 uv, int layer)\n{\n");
  if (host.Has(gpu_dynamic_sampler_indexing))
  {
    out.Append("  return sampleTexture(texmap, samp[texmap], uv, layer);\n}\n");
    return;
  }

  out.Append("  switch (texmap)\n  {\n");
  for (u32 unit = 0; unit < NUM_TEXTURE_UNITS; ++unit)
    out.Write("  case {0}u: return sampleTexture({0}u, samp[{0}], uv, layer);\n", unit);
  out.Append("  }\n  return int4(0, 0, 0, 0);\n}\n");
}

std::string FixedPointTexCoord(std::string_view coordinate, u32 texgen)
{
  return fmt::format(
      "int2(({0}.z == 0.0 ? {0}.xy : {0}.xy / {0}.z) * float2(texdim[{1}].zw * 128))", coordinate,
      texgen);
}
