/*
 * Writes the shader function `sampleTexture`, which takes coordinates in 1/128 of a texel and
 * returns a texel as integers from 0 to 255. It either calls the host's sampler or, for manual
 * sampling, computes level, wrapping and filtering itself from texel fetches. Both ways are
 * written once against a TextureAccess, which hides whether a sampler or a unit number is passed.
 * One of the two selection functions then adds `sampleTextureWrapper`, the name that the TEV text
 * calls.
 */
#include "VideoCommon/Shaders/GX/Pixel/TextureSampling.h"

#include "Common/Logging/Log.h"
#include "VideoCommon/Registers/BPTexture.h"
#include "VideoCommon/Registers/RenderEnums.h"

using enum ShaderHostConfig::Flag;

namespace
{
// Without indexing, a texture map known only at run time is reached through a switch over the
// units. Switching at each texel fetch writes the guest's filtering once: a switch over whole
// sampling functions copies it for each unit, which some compilers take a minute to compile.
struct UnitOperation
{
  // `parameters` and `arguments` start with a comma or are empty, because they follow `tex` and
  // `samp[n]`.
  std::string_view result, name, parameters, arguments, built_in;
};

constexpr UnitOperation UNIT_FETCH = {"float4", "unitTexelFetch", ", int3 coords, int level",
                                      ", coords, level", "texelFetch"};
constexpr UnitOperation UNIT_SIZE = {"int3", "unitTextureSize", ", int level", ", level",
                                     "textureSize"};
constexpr UnitOperation UNIT_LEVELS = {"int", "unitTextureQueryLevels", "", "",
                                       "textureQueryLevels"};
constexpr UnitOperation UNIT_SAMPLE = {"float4", "unitTexture", ", float3 coords", ", coords",
                                       "texture"};
// Shares its name with UNIT_SAMPLE, so that BY_UNIT serves both; WriteTextureSampling writes one
// of the two.
constexpr UnitOperation UNIT_SAMPLE_WITH_BIAS = {
    "float4", "unitTexture", ", float3 coords, float bias", ", coords, bias", "texture"};

// How the sampling functions reach a texture: `tex` is the sampler itself, or the number of its
// unit. The operations take the same arguments either way.
struct TextureAccess
{
  std::string_view parameter, fetch, size, levels, sample;
};

constexpr TextureAccess BY_SAMPLER = {"in sampler2DArray tex", "texelFetch", "textureSize",
                                      "textureQueryLevels", "texture"};
constexpr TextureAccess BY_UNIT = {"uint tex", UNIT_FETCH.name, UNIT_SIZE.name, UNIT_LEVELS.name,
                                   UNIT_SAMPLE.name};

bool ReachesTexturesByUnit(ShaderHostConfig host, SamplerSelection selection)
{
  return selection == SamplerSelection::Dynamic && !host.Has(gpu_dynamic_sampler_indexing);
}

void WriteUnitOperation(ShaderCode& out, const UnitOperation& operation)
{
  out.Write("\n{} {}(uint tex{})\n{{\n  switch (tex)\n  {{\n", operation.result, operation.name,
            operation.parameters);
  for (u32 unit = 0; unit < NUM_TEXTURE_UNITS; ++unit)
  {
    out.Write("  case {0}u: return {1}(samp[{0}]{2});\n", unit, operation.built_in,
              operation.arguments);
  }
  // A number outside the units gets past the switch and reads as zeros.
  out.Write("  }}\n  return {}(0);\n}}\n", operation.result);
}

void WriteHostSampling(ShaderCode& out, ShaderHostConfig host, const TextureAccess& access)
{
  // `uv` counts 1/128 texels: in a texture 64 texels wide, 4096 / (64 * 128) is 0.5.
  out.Write(R"(
int4 sampleTexture(uint texmap, {}, int2 uv, int layer)
{{
  float3 coords = float3(float2(uv) / float2(texdim[texmap].xy * 128), layer);
)",
            access.parameter);
  if (host.Has(gpu_sampler_lod_bias))
  {
    out.Write("  return iround(255.0 * {}(tex, coords));\n}}\n", access.sample);
    return;
  }
  // The bias is a signed field in 1/256 of a level, so 128 means half a level. Converting to `int`
  // first makes the extraction extend the sign.
  out.Write(
      R"(  float lod_bias = float(bitfieldExtract(int(samp_texmode0(texmap)), 8, 16)) / 256.0;
  return iround(255.0 * {}(tex, coords, lod_bias));
}}
)",
      access.sample);
}

// The hardware masks coordinates, which wraps them properly only at a power of two.
void WriteWrapping(ShaderCode& out, ShaderHostConfig host)
{
  // Host sizes need not be powers of two here. SafeModulo(-1, 5) gives 5 - 1 - (0 % 5) = 4, the
  // last texel.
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

  // Mirroring inverts the bits: at size 4, coordinate 4 becomes ~4 = -5, which repeats to 3, so
  // the edge texel shows twice. Other wrap values clamp.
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

void WriteLevelFiltering(ShaderCode& out, const TextureAccess& access)
{
  // Half a texel, 64, is taken off so that weights count from texel centres. At `uv` 160 the
  // texels 0 and 1 are read with weight 96, which is three quarters for texel 1. The four products
  // of weights add up to 128 * 128, which the shift by 14 divides out. Wrapping comes before the
  // fetch, as texelFetch is undefined outside the level.
  out.Write(R"(
int2 WrapCoords(int2 coords, uint2 wrap, int2 size)
{{
  return int2(WrapCoord(coords.x, wrap.x, size.x), WrapCoord(coords.y, wrap.y, size.y));
}}

int4 readTexture({texture}, int u, int v, int layer, int level)
{{
  return iround({fetch}(tex, int3(u, v, layer), level) * 255.0);
}}

int4 readTextureLinear({texture}, int2 uv1, int2 uv2, int layer, int level, int2 weight)
{{
  int4 sum = readTexture(tex, uv1.x, uv1.y, layer, level) * (128 - weight.x) * (128 - weight.y) +
             readTexture(tex, uv2.x, uv1.y, layer, level) * weight.x * (128 - weight.y) +
             readTexture(tex, uv1.x, uv2.y, layer, level) * (128 - weight.x) * weight.y +
             readTexture(tex, uv2.x, uv2.y, layer, level) * weight.x * weight.y;
  return sum >> 14;
}}

// Coordinates and size are those of level 0. The shorter side of a level stops at one texel.
int4 sampleLevel({texture}, int2 uv, int layer, int level, int2 size, uint2 wrap, bool is_linear)
{{
  uv >>= level;
  size = max(size >> level, int2(1, 1));
  if (is_linear)
  {{
    int2 uv1 = WrapCoords((uv - 64) >> 7, wrap, size);
    int2 uv2 = WrapCoords((uv + 64) >> 7, wrap, size);
    return readTextureLinear(tex, uv1, uv2, layer, level, (uv - 64) & 0x7f);
  }}

  int2 texel = WrapCoords(uv >> 7, wrap, size);
  return readTexture(tex, texel.x, texel.y, layer, level);
}}
)",
            fmt::arg("texture", access.parameter), fmt::arg("fetch", access.fetch));
}

void WriteSamplerFields(ShaderCode& out)
{
  // The names declared here are used by the text that WriteManualSampling appends afterwards, so
  // this has to open the function. The level limits are in sixteenths, like `lod`.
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

void WriteTextureSize(ShaderCode& out, ShaderHostConfig host, const TextureAccess& access)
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
  // Rescales `uv` to the host's texture: 640 at a guest width of 64 becomes 2560 at a host width
  // of 256. This must precede the derivatives, so that the level is worked out in host texels.
  // Three levels limit `max_lod` to 32, while an assumed 256 lies beyond the eight-bit field and
  // limits nothing.
  out.Write(R"(
  int3 host_size = {}(tex, 0);
  int2 size = host_size.xy;
  uv = (uv * size) / texdim[texmap].xy;
  layer = clamp(layer, 0, host_size.z - 1);
  max_lod = min(max_lod, ({} - 1) << 4);
)",
            access.size, knows_levels ? fmt::format("{}(tex)", access.levels) : "256");
}

// In sixteenths of a level. The hardware takes one derivative for each quad of pixels.
void WriteLevelOfDetail(ShaderCode& out)
{
  // Two texels per pixel give log2(2) * 16 = 16, which is level 1. A delta of zero is kept from
  // log2, which is undefined there. The filter is chosen before the clamp, so the limits have no
  // say in whether the texture counts as minified.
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

void WriteManualSampling(ShaderCode& out, ShaderHostConfig host, const TextureAccess& access)
{
  WriteWrapping(out, host);
  WriteLevelFiltering(out, access);

  out.Write("\nint4 sampleTexture(uint texmap, {}, int2 uv, int layer)\n{{\n", access.parameter);
  WriteSamplerFields(out);
  WriteTextureSize(out, host, access);
  WriteLevelOfDetail(out);
  // A `lod` of 20 is level 1 with fraction 4: linear mipmapping blends 12 parts of level 1 with 4
  // of level 2, and otherwise level 1 is read alone. At fraction 0 the next level is not fetched,
  // so a `lod` clamped to the last level does not reach past it.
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

void WriteTextureSampling(ShaderCode& out, ShaderHostConfig host, SamplerSelection selection)
{
  out.Write("\nSAMPLER_BINDING(0) uniform sampler2DArray samp[{}];\n", NUM_TEXTURE_UNITS);
  const bool by_unit = ReachesTexturesByUnit(host, selection);
  const TextureAccess& access = by_unit ? BY_UNIT : BY_SAMPLER;
  if (host.Has(manual_sampling))
  {
    if (by_unit)
    {
      WriteUnitOperation(out, UNIT_FETCH);
      if (host.Has(manual_sampling_custom_sizes))
      {
        WriteUnitOperation(out, UNIT_SIZE);
        WriteUnitOperation(out, UNIT_LEVELS);
      }
    }
    WriteManualSampling(out, host, access);
    return;
  }

  if (by_unit)
    WriteUnitOperation(out, host.Has(gpu_sampler_lod_bias) ? UNIT_SAMPLE : UNIT_SAMPLE_WITH_BIAS);
  WriteHostSampling(out, host, access);
}

void WriteConstantSamplerSelection(ShaderCode& out)
{
  // A macro keeps a literal `texmap` a constant index into `samp`; as the parameter of a function
  // it would no longer be one.
  out.Append("\n#define sampleTextureWrapper(texmap, uv, layer) "
             "sampleTexture(texmap, samp[texmap], uv, layer)\n");
}

void WriteDynamicSamplerSelection(ShaderCode& out, ShaderHostConfig host)
{
  // The argument must fit the `tex` parameter that WriteTextureSampling chose, so both need the
  // same host flags and a dynamic selection.
  out.Write("\nint4 sampleTextureWrapper(uint texmap, int2 uv, int layer)\n{{\n"
            "  return sampleTexture(texmap, {}, uv, layer);\n}}\n",
            ReachesTexturesByUnit(host, SamplerSelection::Dynamic) ? "texmap" : "samp[texmap]");
}

std::string FixedPointTexCoord(std::string_view coordinate, u32 texgen)
{
  // A `z` of zero skips the division. The scale comes from `zw` by coordinate number, whereas
  // sampling reads `xy` by texture map. A coordinate of 0.5 at a scale of 64 gives 0.5 * 64 * 128
  // = 4096, the start of texel 32.
  return fmt::format(
      "int2(({0}.z == 0.0 ? {0}.xy : {0}.xy / {0}.z) * float2(texdim[{1}].zw * 128))", coordinate,
      texgen);
}
