/*
 * Writes the declarations and the standard parts of main for utility programs. A vertex program is
 * built by calling WriteVertexMainDeclaration, then BeginCoveringTriangle or a body of its own,
 * then EndVertexMain.
 */
#include "VideoCommon/Shaders/Utility/Declarations.h"

#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Shaders/ShaderAttrib.h"

namespace UtilityShader
{
namespace
{
// A geometry program can only pass varyings on under the same names if they stand in a block.
void WriteVaryings(ShaderCode& out, std::string_view direction, Varyings varyings)
{
  if (g_backend_info.bSupportsGeometryShaders)
  {
    WriteVaryingBlock(out, direction, varyings);
    return;
  }

  // Texcoords are numbered first and colours follow: with two texcoords and one colour, v_col0
  // gets location 2. Both stages count this way, which is what makes them match.
  u32 location = 0;
  for (u32 i = 0; i < varyings.texcoords; ++i)
    out.Write("VARYING_LOCATION({}) {} float3 v_tex{};\n", location++, direction, i);
  for (u32 i = 0; i < varyings.colors; ++i)
    out.Write("VARYING_LOCATION({}) {} float4 v_col{};\n", location++, direction, i);
}
}  // namespace

void WriteSamplerDeclarations(ShaderCode& out, u32 first, u32 end, bool multisampled)
{
  for (u32 i = first; i < end; ++i)
  {
    out.Write("SAMPLER_BINDING({0}) uniform {1} samp{0};\n", i,
              multisampled ? "sampler2DMSArray" : "sampler2DArray");
  }
}

void WriteVaryingBlock(ShaderCode& out, std::string_view direction, Varyings varyings,
                       std::string_view instance_name)
{
  // GLSL does not allow a block without members.
  if (varyings.texcoords == 0 && varyings.colors == 0)
    return;

  out.Write("VARYING_LOCATION(0) {} VertexData\n{{\n", direction);
  for (u32 i = 0; i < varyings.texcoords; ++i)
    out.Write("  float3 v_tex{};\n", i);
  for (u32 i = 0; i < varyings.colors; ++i)
    out.Write("  float4 v_col{};\n", i);
  out.Write("}}{}{};\n", instance_name.empty() ? "" : " ", instance_name);
}

void WriteVertexMainDeclaration(ShaderCode& out, Attributes inputs, Varyings outputs)
{
  // Texcoord 2 goes to TexCoord0 + 2, which is location 10. Colours have room for two, as location
  // 7 has no name.
  for (u32 i = 0; i < inputs.texcoords; ++i)
    out.Write("ATTRIBUTE_LOCATION({:s}) in float3 rawtex{};\n", ShaderAttrib::TexCoord0 + i, i);
  for (u32 i = 0; i < inputs.colors; ++i)
    out.Write("ATTRIBUTE_LOCATION({:s}) in float4 rawcolor{};\n", ShaderAttrib::Color0 + i, i);
  if (inputs.position)
    out.Write("ATTRIBUTE_LOCATION({:s}) in float4 rawpos;\n", ShaderAttrib::Position);

  WriteVaryings(out, "out", outputs);
  // The opening brace is left to the caller or to BeginCoveringTriangle.
  out.Append("#define opos gl_Position\n\nvoid main()");
}

void WritePixelMainDeclaration(ShaderCode& out, Varyings inputs, std::string_view output_type)
{
  WriteVaryings(out, "in", inputs);
  out.Write("FRAGMENT_OUTPUT_LOCATION(0) out {} ocol0;\n\nvoid main()", output_type);
}

// Vertices 0, 1 and 2 get the corners (0, 0), (2, 0) and (0, 2), hence the positions (-1, 1), (3,
// 1) and (-1, -3). No vertex buffer is needed.
void BeginCoveringTriangle(ShaderCode& out, std::string_view depth)
{
  out.Write(R"(
{{
  float2 corner = float2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  opos = float4(corner * float2(2.0, -2.0) + float2(-1.0, 1.0), {}, 1.0);
)",
            depth);
}

void EndVertexMain(ShaderCode& out, bool flip_vertically)
{
  // Comes last, so that it applies to the final position.
  if (flip_vertically)
    out.Append("  opos.y = -opos.y;\n");
  out.Append("}\n");
}
}  // namespace UtilityShader
