/*
 * Builds the source text of small utility shaders and returns each as a string. A vertex generator
 * declares its inputs and varyings, sets them in the body and closes it through EndVertexMain,
 * whose flag settles the direction of y. A pixel generator declares its samplers and varyings and
 * then writes a short body. The active back end is read from g_backend_info at the time of the
 * call, so that must be filled in first, and the text suits only that back end. Stages used
 * together must agree on their numbers of texture coordinates and colours.
 */
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Shaders/Utility/Declarations.h"

using namespace UtilityShader;

namespace FramebufferShaderGen
{
namespace
{
bool ClipSpacePointsDown()
{
  return g_backend_info.api_type == APIType::Vulkan;
}

// Whether a texture's first row is at the clip coordinate -1.
bool TexturesStartAtLowestY()
{
  // In Vulkan -1 is the top edge and in OpenGL the bottom one, and in both the first row of a
  // texture lies there. In the other APIs -1 is the bottom while the first row is at the top.
  return ClipSpacePointsDown() || g_backend_info.api_type == APIType::OpenGL;
}

// One counter runs through both loops because all varyings share the TEXCOORD semantic: with one
// coordinate and one colour, color0 gets TEXCOORD1. Direct3D links stages by semantics, so the
// order has to match what the vertex shader puts out.
void WriteHLSLMembers(ShaderCode& out, Varyings varyings)
{
  u32 semantic = 0;
  for (u32 i = 0; i < varyings.texcoords; ++i)
    out.Write("  float3 tex{} : TEXCOORD{};\n", i, semantic++);
  for (u32 i = 0; i < varyings.colors; ++i)
    out.Write("  float4 color{} : TEXCOORD{};\n", i, semantic++);
  out.Append("  float4 position : SV_Position;\n");
}

// Both structures come from the same writer, which keeps input and output alike but for the slice.
// Six vertices are the three of the triangle for each of two slices.
void WriteHLSLPassthrough(ShaderCode& out, Varyings varyings)
{
  out.Append("struct VS_OUTPUT\n{\n");
  WriteHLSLMembers(out, varyings);
  out.Append("};\n\nstruct GS_OUTPUT\n{\n");
  WriteHLSLMembers(out, varyings);
  out.Append(R"(  uint slice : SV_RenderTargetArrayIndex;
};

[maxvertexcount(6)]
void main(triangle VS_OUTPUT vso[3], inout TriangleStream<GS_OUTPUT> output)
{
  for (uint slice = 0; slice < 2u; slice++)
  {
    for (int i = 0; i < 3; i++)
    {
      GS_OUTPUT gso;
      gso.position = vso[i].position;
      gso.slice = slice;
)");
  // The third component becomes the slice, so that a pixel shader samples the layer it draws to.
  for (u32 i = 0; i < varyings.texcoords; ++i)
    out.Write("      gso.tex{0} = float3(vso[i].tex{0}.xy, float(slice));\n", i);
  for (u32 i = 0; i < varyings.colors; ++i)
    out.Write("      gso.color{0} = vso[i].color{0};\n", i);
  // Ending the strip keeps the second slice's triangle from being joined to the first.
  out.Append(R"(      output.Append(gso);
    }
    output.RestartStrip();
  }
}
)");
}

// Does the same as the HLSL version, with gl_Layer in place of the slice. The block names `v_in`
// and `v_out` are what the loops below refer to.
void WriteGLSLPassthrough(ShaderCode& out, Varyings varyings)
{
  out.Append("layout(triangles) in;\nlayout(triangle_strip, max_vertices = 6) out;\n");
  WriteVaryingBlock(out, "in", varyings, "v_in[]");
  WriteVaryingBlock(out, "out", varyings, "v_out");

  // Emitting a vertex leaves every output undefined, the layer included.
  out.Append(R"(
void main()
{
  for (int layer = 0; layer < 2; layer++)
  {
    for (int i = 0; i < 3; i++)
    {
      gl_Layer = layer;
      gl_Position = gl_in[i].gl_Position;
)");
  for (u32 i = 0; i < varyings.texcoords; ++i)
    out.Write("      v_out.v_tex{0} = float3(v_in[i].v_tex{0}.xy, float(layer));\n", i);
  for (u32 i = 0; i < varyings.colors; ++i)
    out.Write("      v_out.v_col{0} = v_in[i].v_col{0};\n", i);
  out.Append(R"(      EmitVertex();
    }
    EndPrimitive();
  }
}
)");
}
}  // namespace

std::string GenerateScreenQuadVertexShader()
{
  ShaderCode out;
  WriteVertexMainDeclaration(out, {}, {.texcoords = 1});
  BeginCoveringTriangle(out);
  out.Append("  v_tex0 = float3(corner, 0.0);\n");
  EndVertexMain(out, TexturesStartAtLowestY());
  return out.GetText();
}

// Over the visible target `corner` runs from 0 to 1, so an offset of 0.25 and a size of 0.5 sample
// from 0.25 to 0.75.
std::string GenerateTextureCopyVertexShader()
{
  ShaderCode out;
  out.Append(R"(
UBO_BINDING(std140, 1) uniform PSBlock
{
  float2 src_offset;
  float2 src_size;
};
)");
  WriteVertexMainDeclaration(out, {}, {.texcoords = 1});
  BeginCoveringTriangle(out);
  out.Append("  v_tex0 = float3(src_offset + src_size * corner, 0.0);\n");
  EndVertexMain(out, TexturesStartAtLowestY());
  return out.GetText();
}

std::string GenerateClearVertexShader()
{
  ShaderCode out;
  out.Append(R"(
UBO_BINDING(std140, 1) uniform PSBlock
{
  float4 clear_color;
  float clear_depth;
};
)");
  WriteVertexMainDeclaration(out, {}, {.colors = 1});
  BeginCoveringTriangle(out, "clear_depth");
  out.Append("  v_col0 = clear_color;\n");
  // No texture is sampled here, so only the direction of clip space counts and not where textures
  // start.
  EndVertexMain(out, ClipSpacePointsDown());
  return out.GetText();
}

// The fourth component of the position is the size of the point and not a w coordinate, so the
// position is rebuilt with a w of 1.
std::string GenerateEFBPokeVertexShader()
{
  ShaderCode out;
  WriteVertexMainDeclaration(out, {.colors = 1, .position = true}, {.colors = 1});
  out.Append(R"(
{
  v_col0 = rawcolor0;
  opos = float4(rawpos.xyz, 1.0);
)");
  // The size is written only where the back end can draw points larger than one pixel.
  if (g_backend_info.bSupportsLargePoints)
    out.Append("  gl_PointSize = rawpos.w;\n");
  EndVertexMain(out, ClipSpacePointsDown());
  return out.GetText();
}

// The result is empty for an API other than these three, Metal among them, as it has no geometry
// shaders.
std::string GeneratePassthroughGeometryShader(u32 texcoords, u32 colors)
{
  ShaderCode out;
  const APIType api = g_backend_info.api_type;
  if (api == APIType::D3D)
    WriteHLSLPassthrough(out, {texcoords, colors});
  else if (api == APIType::OpenGL || api == APIType::Vulkan)
    WriteGLSLPassthrough(out, {texcoords, colors});
  return out.GetText();
}

std::string GenerateTextureCopyPixelShader()
{
  ShaderCode out;
  WriteSamplerDeclarations(out, 0, 1);
  WritePixelMainDeclaration(out, {.texcoords = 1});
  out.Append(R"(
{
  ocol0 = texture(samp0, v_tex0);
}
)");
  return out.GetText();
}

std::string GenerateColorPixelShader()
{
  ShaderCode out;
  WritePixelMainDeclaration(out, {.colors = 1});
  out.Append(R"(
{
  ocol0 = v_col0;
}
)");
  return out.GetText();
}

std::string GenerateEFBRestorePixelShader()
{
  ShaderCode out;
  WriteSamplerDeclarations(out, 0, 2);
  WritePixelMainDeclaration(out, {.texcoords = 1});
  out.Append(R"(
{
  ocol0 = texture(samp0, v_tex0);
  gl_FragDepth = texture(samp1, v_tex0).r;
}
)");
  return out.GetText();
}

// Averages the samples of a pixel. The sum starts with sample 0, hence the loop from 1, and
// `{0}.0` makes the divisor a float, as in 4.0.
std::string GenerateResolveColorPixelShader(u32 samples)
{
  ShaderCode out;
  WriteSamplerDeclarations(out, 0, 1, true);
  WritePixelMainDeclaration(out, {.texcoords = 1});
  out.Write(R"(
{{
  int3 coords = int3(int2(gl_FragCoord.xy), int(v_tex0.z));
  ocol0 = texelFetch(samp0, coords, 0);
  for (int i = 1; i < {0}; i++)
    ocol0 += texelFetch(samp0, coords, i);
  ocol0 /= {0}.0;
}}
)",
            samples);
  return out.GetText();
}

// Takes the smallest depth among the samples. An average across an edge would be a depth at which
// no surface lies.
std::string GenerateResolveDepthPixelShader(u32 samples)
{
  ShaderCode out;
  WriteSamplerDeclarations(out, 0, 1, true);
  WritePixelMainDeclaration(out, {.texcoords = 1}, "float");
  out.Write(R"(
{{
  int3 coords = int3(int2(gl_FragCoord.xy), int(v_tex0.z));
  ocol0 = texelFetch(samp0, coords, 0).r;
  for (int i = 1; i < {}; i++)
    ocol0 = min(ocol0, texelFetch(samp0, coords, i).r);
}}
)",
            samples);
  return out.GetText();
}

// Positions are in pixels from the top left. At a width of 1280, x = 320 gives 320 * 2 / 1280 - 1
// = -0.5. The y axis is turned over so that 0 is at the top, and EndVertexMain adapts that to
// Vulkan.
std::string GenerateImGuiVertexShader()
{
  ShaderCode out;
  out.Append(R"(
UBO_BINDING(std140, 1) uniform PSBlock
{
  float2 u_rcp_viewport_size_mul2;
};
)");
  WriteVertexMainDeclaration(out, {.texcoords = 1, .colors = 1, .position = true},
                             {.texcoords = 1, .colors = 1});
  out.Append(R"(
{
  v_tex0 = float3(rawtex0.xy, 0.0);
  v_col0 = rawcolor0;
  float2 scaled = rawpos.xy * u_rcp_viewport_size_mul2;
  opos = float4(scaled.x - 1.0, 1.0 - scaled.y, 0.0, 1.0);
)");
  EndVertexMain(out, ClipSpacePointsDown());
  return out.GetText();
}

// For linear output the vertex colour is raised to 2.2 but its alpha is left alone, as coverage is
// not gamma-encoded. The texture is read from layer 0 whichever layer is drawn.
std::string GenerateImGuiPixelShader(bool linear_output)
{
  ShaderCode out;
  WriteSamplerDeclarations(out, 0, 1);
  WritePixelMainDeclaration(out, {.texcoords = 1, .colors = 1});
  out.Write(R"(
{{
  ocol0 = texture(samp0, float3(v_tex0.xy, 0.0)) * {};
}}
)",
            linear_output ? "pow(v_col0, float4(2.2, 2.2, 2.2, 1.0))" : "v_col0");
  return out.GetText();
}
}  // namespace FramebufferShaderGen
