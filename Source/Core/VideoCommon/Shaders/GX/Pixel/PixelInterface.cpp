/*
 * Writes what a pixel shader needs before its own work starts. WritePixelShaderCommonHeader gives
 * the helpers, constants and sampling functions, WritePixelInterface the outputs and varyings, and
 * WriteStartOfPixelMain opens `main` without closing it, so the caller goes on inside the body.
 * The last two must get the same PixelOutputs, because a colour that the one does not declare as
 * an output becomes a local variable in the other.
 */
#include "VideoCommon/Shaders/GX/Pixel/PixelInterface.h"

#include "VideoCommon/Registers/RenderEnums.h"
#include "VideoCommon/Shaders/GX/ConstantBlocks.h"
#include "VideoCommon/Shaders/GX/Pixel/TextureSampling.h"
#include "VideoCommon/Shaders/GX/Varyings.h"
#include "VideoCommon/Shaders/ShaderHelpers.h"

using enum ShaderHostConfig::Flag;

namespace
{
// GLSL's `dot` takes floating point only, hence `idot`. The bounding box and sampling functions
// call `iround`, and GLSL wants a function declared before its use, so this text has to come ahead
// of them.
void WriteIntegerFunctions(ShaderCode& out)
{
  out.Append(R"(
int idot(int3 x, int3 y)
{
  int3 products = x * y;
  return products.x + products.y + products.z;
}

int idot(int4 x, int4 y)
{
  int4 products = x * y;
  return products.x + products.y + products.z + products.w;
}

int iround(float x) { return int(round(x)); }
int2 iround(float2 x) { return int2(round(x)); }
int3 iround(float3 x) { return int3(round(x)); }
int4 iround(float4 x) { return int4(round(x)); }
)");
}

void WriteBoundingBox(ShaderCode& out)
{
  // At three times the resolution `scale` is 3 and fragments with the remainder 1 count; at a
  // scale of 1 the remainder is 0 and none is left out. Pixel 5 yields the edges 4 and 5. The
  // plain reads in UpdateBoundingBoxBuffer are just a filter, as the atomic operation compares
  // again.
  out.Write("\nconst int BBOX_LAST_ROW = {};\n", EFB_HEIGHT - 1);
  out.Append(R"(
SSBO_BINDING(0) coherent buffer BBox
{
  int bbox_data[4];
};

#define bbox_left bbox_data[0]
#define bbox_right bbox_data[1]
#define bbox_top bbox_data[2]
#define bbox_bottom bbox_data[3]

// Most pixels lie inside the box already, and looking costs much less than an atomic operation.
void UpdateBoundingBoxBuffer(int2 min_pos, int2 max_pos)
{
  if (bbox_left > min_pos.x)
    atomicMin(bbox_left, min_pos.x);
  if (bbox_right < max_pos.x)
    atomicMax(bbox_right, max_pos.x);
  if (bbox_top > min_pos.y)
    atomicMin(bbox_top, min_pos.y);
  if (bbox_bottom < max_pos.y)
    atomicMax(bbox_bottom, max_pos.y);
}

void UpdateBoundingBox(float2 rawpos)
{
  // At higher resolutions only the fragment in the middle of a guest pixel counts.
  int2 scale = iround(1.0 / cefbscale);
  if (int(rawpos.x) % scale.x != scale.x >> 1 || int(rawpos.y) % scale.y != scale.y >> 1)
    return;

  int2 pixel = int2(rawpos * cefbscale);
#ifdef API_OPENGL
  pixel.y = BBOX_LAST_ROW - pixel.y;
#endif

  // The hardware works on quads of 2 by 2 pixels. All four edges belong to the box.
  int2 top_left = pixel & ~1;
  int2 bottom_right = pixel | 1;

#if defined(SUPPORTS_SUBGROUP_REDUCTION) && !defined(BROKEN_SUBGROUP_WITH_DISCARD)
  if (!IS_HELPER_INVOCATION)
  {
    SUBGROUP_MIN(top_left);
    SUBGROUP_MAX(bottom_right);
    if (IS_FIRST_ACTIVE_INVOCATION)
      UpdateBoundingBoxBuffer(top_left, bottom_right);
  }
#else
  UpdateBoundingBoxBuffer(top_left, bottom_right);
#endif
}
)");
}

void WriteOutputs(ShaderCode& out, const PixelOutputs& outputs)
{
  const std::string_view type = outputs.integers ? "uvec4" : "vec4";

  out.Append("\n");
  if (outputs.force_early_depth)
    out.Append("FORCE_EARLY_Z;\n");
  // `real_ocol0` is the output here, and `ocol0` stays undeclared because WriteStartOfPixelMain
  // makes it a local variable.
  if (outputs.framebuffer_fetch)
    out.Append("FRAGMENT_OUTPUT_LOCATION(0) FRAGMENT_INOUT vec4 real_ocol0;\n");
  else
    out.Write("FRAGMENT_OUTPUT_LOCATION_INDEXED(0, 0) out {} ocol0;\n", type);
  if (outputs.dual_source)
    out.Write("FRAGMENT_OUTPUT_LOCATION_INDEXED(0, 1) out {} ocol1;\n", type);
  if (outputs.depth)
    out.Append("#define depth gl_FragDepth\n");
}
}  // namespace

void WritePixelShaderCommonHeader(ShaderCode& out, ShaderHostConfig host, bool bounding_box,
                                  SamplerSelection selection)
{
  WriteBitfieldExtractFunctions(out, host);
  WriteIntegerFunctions(out);
  WritePixelConstants(out);
  if (host.Has(pixel_lighting))
    WriteVertexConstants(out);
  if (bounding_box)
    WriteBoundingBox(out);
  WriteTextureSampling(out, host, selection);
}

void WritePixelInterface(ShaderCode& out, ShaderHostConfig host, u32 texgens,
                         const PixelOutputs& outputs)
{
  WriteOutputs(out, outputs);
  WriteVaryings(out, texgens, host, VaryingDirection::In, "");
  WriteLayerVarying(out, texgens, host, VaryingDirection::In);
}

void WriteStartOfPixelMain(ShaderCode& out, ShaderHostConfig host, const PixelOutputs& outputs)
{
  out.Append("\nvoid main()\n{\n  float4 rawpos = gl_FragCoord;\n");
  // Without stereo rendering through geometry shaders there is one layer, 0. If the layer arrives
  // as a varying, nothing is written here.
  if (!host.Has(gpu_geometry_shaders) || !host.Has(stereo))
    out.Append("  int layer = 0;\n");
  else if (!PassesLayerAsVarying(host))
    out.Append("  int layer = gl_Layer;\n");

  if (!outputs.framebuffer_fetch)
    return;
  out.Append(R"(
#ifdef FB_FETCH_VALUE
  float4 initial_ocol0 = FB_FETCH_VALUE;
#else
  float4 initial_ocol0 = real_ocol0;
#endif
  float4 ocol0;
)");
  // With two source colours `ocol1` is an output already, and a local variable of the same name
  // would hide it.
  if (!outputs.dual_source)
    out.Append("  float4 ocol1;\n");
}
