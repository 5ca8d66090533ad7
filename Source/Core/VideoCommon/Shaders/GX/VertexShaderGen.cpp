// The emulated transform is a function over records with fixed names, so that a graphics mod can
// put its own `process_vertex` in between and use the same pieces.

#include "VideoCommon/Shaders/GX/VertexShaderGen.h"

#include "VideoCommon/Shaders/GX/ConstantBlocks.h"
#include "VideoCommon/Shaders/GX/LightingShaderGen.h"
#include "VideoCommon/Shaders/GX/Varyings.h"
#include "VideoCommon/Shaders/GX/Vertex/ClipSpace.h"
#include "VideoCommon/Shaders/GX/Vertex/Expansion.h"
#include "VideoCommon/Shaders/GX/Vertex/TexGen.h"
#include "VideoCommon/Shaders/GX/Vertex/VertexInput.h"
#include "VideoCommon/Shaders/ShaderHelpers.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

using enum ShaderHostConfig::Flag;

namespace
{
// Defines the matrix lookups under the same names with and without a matrix index per vertex, so
// that callers need not tell the cases apart. GLSL's mat3x4 has three columns of four, and each
// column here holds one row of the matrix. That is why vectors stand on the left: `position *
// matrix` gives the three dot products.
void WriteMatrixFunctions(ShaderCode& out, const vertex_shader_uid_data& uid)
{
  // Without an index one matrix serves all vertices: `cpnmtx` holds three position rows followed
  // by three normal rows.
  if (!uid.Has(VB_HAS_POSMTXIDX))
  {
    out.Append(R"(
mat3x4 corvane_position_matrix()
{
  return mat3x4(cpnmtx[0], cpnmtx[1], cpnmtx[2]);
}

mat3 corvane_normal_matrix()
{
  return mat3(cpnmtx[3].xyz, cpnmtx[4].xyz, cpnmtx[5].xyz);
}
)");
    return;
  }

  // The index counts rows, and its low five bits select the normal matrix: 33 takes rows 33 to 35
  // of `ctrmtx` but 1 to 3 of `cnmtx`. The `_at` form lets line expansion pass in a neighbour's
  // index.
  out.Append(R"(
mat3x4 corvane_position_matrix_at(uint row)
{
  return mat3x4(ctrmtx[row], ctrmtx[row + 1u], ctrmtx[row + 2u]);
}

mat3x4 corvane_position_matrix()
{
  return corvane_position_matrix_at(posmtx.r);
}

mat3 corvane_normal_matrix()
{
  uint row = posmtx.r & 31u;
  return mat3(cnmtx[row].xyz, cnmtx[row + 1u].xyz, cnmtx[row + 2u].xyz);
}
)");
}

// Lets a custom shader test at compile time which inputs come from the vertex and which are
// substitutes.
void WriteComponentDefines(ShaderCode& out, const vertex_shader_uid_data& uid)
{
  out.Write(R"(
#define HAS_COLOR_0 {:d}
#define HAS_COLOR_1 {:d}
#define HAS_NORMAL {:d}
#define HAS_BINORMAL {:d}
#define HAS_TANGENT {:d}
)",
            uid.Has(VB_HAS_COL0), uid.Has(VB_HAS_COL1), uid.Has(VB_HAS_NORMAL),
            uid.Has(VB_HAS_BINORMAL), uid.Has(VB_HAS_TANGENT));
  for (u32 i = 0; i < NUM_XF_TEXGENS; ++i)
  {
    // The texgen must exist as well as the attribute: with two texgens and three UV sets,
    // HAS_TEXTURE_COORD_2 is 0.
    out.Write("#define HAS_TEXTURE_COORD_{} {:d}\n", i,
              i < uid.TexGenCount() && uid.Has(VB_HAS_UV0 << i));
  }
}

// The records have the same members whatever the uid says, so one custom `process_vertex` fits
// every variant. Coordinates beyond the texgen count are filled with zeros.
void WriteVertexRecords(ShaderCode& out)
{
  out.Append(R"(
struct CorvaneVertexInput
{
  vec4 color_0;
  vec4 color_1;
  vec4 position;
  vec3 normal;
  vec3 binormal;
  vec3 tangent;
  vec4 texture_coord_0, texture_coord_1, texture_coord_2, texture_coord_3;
  vec4 texture_coord_4, texture_coord_5, texture_coord_6, texture_coord_7;
};

struct CorvaneVertexOutput
{
  vec4 color_0;
  vec4 color_1;
  vec4 position;
  vec3 normal;
  vec3 texture_coord_0, texture_coord_1, texture_coord_2, texture_coord_3;
  vec3 texture_coord_4, texture_coord_5, texture_coord_6, texture_coord_7;
};
)");
}

// Both channels are always lit, because texture coordinates can be generated from them.
void WriteLighting(ShaderCode& out, ShaderHostConfig host, const vertex_shader_uid_data& uid)
{
  for (u32 channel = 0; channel < NUM_XF_COLOR_CHANNELS; ++channel)
  {
    out.Write(R"(
  vec4 vertex_lighting_{0} = corvane_calculate_lighting_chn{0}(
      vertex_input.color_{0}, vertex_output.position.xyz, vertex_output.normal);
)",
              channel);
    // With pixel lighting the unlit colour is passed on. Otherwise only the channels in use
    // receive the lit result: with one channel, color_0 is lit and color_1 is zero.
    if (host.Has(pixel_lighting))
      out.Write("  vertex_output.color_{0} = vertex_input.color_{0};\n", channel);
    else if (channel < uid.ColorChannelCount())
      out.Write("  vertex_output.color_{0} = vertex_lighting_{0};\n", channel);
    else
      out.Write("  vertex_output.color_{} = vec4(0.0);\n", channel);
  }
}

void WriteEmulatedVertex(ShaderCode& out, ShaderHostConfig host, const vertex_shader_uid_data& uid)
{
  // The steps depend on each other: lighting reads the position and normal written here, and the
  // texture coordinates read the position and the lighting's locals. A vec4 times a mat3x4 is a
  // vec3, so w is set to 1.0 afresh.
  out.Append(R"(
void corvane_process_emulated_vertex(in CorvaneVertexInput vertex_input, out CorvaneVertexOutput vertex_output)
{
  vertex_output.position = vec4(vertex_input.position * corvane_position_matrix(), 1.0);
  vertex_output.normal = normalize(vertex_input.normal * corvane_normal_matrix());
)");
  WriteLighting(out, host, uid);
  WriteTexGenResults(out, uid);
  out.Append("}\n");
}

void WriteProcessVertex(ShaderCode& out, std::string_view custom_shader)
{
  if (!custom_shader.empty())
  {
    // The text is passed as an argument and not as the format string, so its braces come through
    // unchanged.
    out.Write("\n{}\n", custom_shader);
    return;
  }

  out.Append(R"(
void process_vertex(in CorvaneVertexInput vertex_input, out CorvaneVertexOutput vertex_output)
{
  corvane_process_emulated_vertex(vertex_input, vertex_output);
}
)");
}

// A lone colour goes to channel 0, whichever of the two it is.
void WriteGatherInput(ShaderCode& out, const vertex_shader_uid_data& uid)
{
  const bool has_both_colors = uid.Has(VB_HAS_COL0) && uid.Has(VB_HAS_COL1);
  const std::string_view first_color = uid.Has(VB_HAS_COL0)   ? "rawcolor0"
                                       : uid.Has(VB_HAS_COL1) ? "rawcolor1"
                                                              : "missing_color_value";
  // With VB_HAS_COL1 alone, color_0 gets `rawcolor1` and color_1 the missing colour. A normal,
  // binormal or tangent that the vertex lacks is replaced by a constant, so later text can use all
  // three without testing for them.
  out.Write(R"(
  CorvaneVertexInput vertex_input;
  vertex_input.color_0 = {};
  vertex_input.color_1 = {};
  vertex_input.position = rawpos;
  vertex_input.normal = {};
  vertex_input.binormal = {};
  vertex_input.tangent = {};
)",
            first_color, has_both_colors ? "rawcolor1" : "missing_color_value",
            uid.Has(VB_HAS_NORMAL) ? "rawnormal" : "cnormal.xyz",
            uid.Has(VB_HAS_BINORMAL) ? "rawbinormal" : "cbinormal.xyz",
            uid.Has(VB_HAS_TANGENT) ? "rawtangent" : "ctangent.xyz");
  WriteTexGenSources(out, uid);
}

void WriteProcessAndProject(ShaderCode& out, ShaderHostConfig host, u32 texgens)
{
  // Projection comes after `process_vertex`, so a custom shader hands over its position as it was
  // before projection.
  out.Append(R"(
  CorvaneVertexOutput vertex_output;
  process_vertex(vertex_input, vertex_output);

  VS_OUTPUT o;
  o.pos = corvane_project(vertex_output.position);
  o.colors_0 = vertex_output.color_0;
  o.colors_1 = vertex_output.color_1;
)");
  for (u32 i = 0; i < texgens; ++i)
    out.Write("  o.tex{0} = vertex_output.texture_coord_{0};\n", i);
  if (host.Has(pixel_lighting))
    out.Append("  o.Normal = vertex_output.normal;\n  o.WorldPos = vertex_output.position.xyz;\n");
}

void WriteExpansion(ShaderCode& out, const vertex_shader_uid_data& uid)
{
  if (uid.Expansion() == VSExpand::Point)
  {
    WriteCornerCode(out);
    WritePointExpansionCode(out, uid.TexGenCount());
  }
  else if (uid.Expansion() == VSExpand::Line)
  {
    WriteCornerCode(out);
    // The corner code has to stand above this text, which uses `is_bottom`. A bottom corner looks
    // one record back and the others one ahead, so that each end of the line finds the opposite
    // one. The neighbour may use another matrix, whose index is the low byte of its packed
    // `posmtx`.
    out.Write(R"(  InputData other = corvane_primitive_expand_data(is_bottom ? -1 : 1);
  float4 other_pos = float4(corvane_unpack_pos(other) * {}, 1.0);
)",
              uid.Has(VB_HAS_POSMTXIDX) ? "corvane_position_matrix_at(other.posmtx & 0xffu)"
                                        : "corvane_position_matrix()");
    WriteLineExpansionCode(out, uid.TexGenCount());
  }
}
}  // namespace

ShaderCode GenerateVertexShaderCode(APIType api, ShaderHostConfig host,
                                    const vertex_shader_uid_data& uid,
                                    const CustomVertexContents& custom)
{
  const u32 texgens = uid.TexGenCount();

  ShaderCode out;
  WriteIsNanFunction(out, api);
  WriteVertexConstants(out);
  WriteCustomConstants(out, custom.uniforms);
  WriteVertexOutputRecord(out, api, texgens, host, ShaderStage::Vertex);
  WriteVertexInput(out, api, uid);
  WriteVaryings(out, texgens, host, VaryingDirection::Out, "vs");

  // GLSL wants names declared before use, which fixes this order: the matrices and texture
  // transforms come before the emulated vertex, and that before the custom text, which may call
  // it.
  GenerateLightingFunctions(out, uid.lighting);
  WriteMatrixFunctions(out, uid);
  WriteProjectionFunction(out);
  WriteTexGenTransforms(out, uid);
  WriteComponentDefines(out, uid);
  WriteVertexRecords(out);
  WriteEmulatedVertex(out, host, uid);
  WriteProcessVertex(out, custom.shader);

  // `main` is put together from pieces that share its locals. Gathering reads the raw variables
  // just fetched and declares `vertex_input`; processing reads that and declares `o`, which must
  // be filled before the vertex is handed over.
  out.Append("\nvoid main()\n{\n  corvane_fetch_vertex();\n");
  WriteGatherInput(out, uid);
  WriteProcessAndProject(out, host, texgens);
  WriteExpansion(out, uid);
  WriteVertexHandOver(out, api, host, texgens);
  out.Append("}\n");
  return out;
}
