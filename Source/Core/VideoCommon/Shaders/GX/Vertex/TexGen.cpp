/*
 * Writes the shader text that turns vertex attributes into texture coordinates, in two forms. In
 * the specialised form, WriteTexGenSources picks the input row of each coordinate,
 * WriteTexGenTransforms defines one function per texgen, and WriteTexGenResults calls those
 * functions or takes the emboss or colour path instead. In the uber form, WriteUberTexGen emits a
 * loop that makes the same kinds of choice from register values while the shader runs. Both forms
 * paste in the same text constants, which rely on variables named `coord`, `result` and `post_row`
 * being in scope.
 */
#include "VideoCommon/Shaders/GX/Vertex/TexGen.h"

#include <string>

#include "Common/Assert.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

namespace
{
using TexGen = vertex_shader_uid_data::TexGen;

// Pasted in once the input row is chosen and z has been forced, so it sees the final x, y and z; w
// is always 1.0 by then and needs no test. A NaN left here would spread through the dot products
// of the matrix that follows.
constexpr std::string_view REPLACE_NAN = R"(  if (corvane_isnan(coord.x)) coord.x = 1.0;
  if (corvane_isnan(coord.y)) coord.y = 1.0;
  if (corvane_isnan(coord.z)) coord.z = 1.0;
)";

// The rows wrap around at the end of their memory.
constexpr std::string_view POST_TRANSFORM = R"(  float4 P0 = cpostmtx[post_row];
  float4 P1 = cpostmtx[(post_row + 1u) & 63u];
  float4 P2 = cpostmtx[(post_row + 2u) & 63u];
  result = float3(dot(P0.xyz, result) + P0.w, dot(P1.xyz, result) + P1.w, dot(P2.xyz, result) + P2.w);
)";

// What the hardware gives where it cannot divide by q.
constexpr std::string_view HANDLE_ZERO_Q = R"(  if (result.z == 0.0)
    result.xy = clamp(result.xy / 2.0, float2(-1.0, -1.0), float2(1.0, 1.0));
)";

// Ties a source row to the attribute that feeds it, so that the specialised and the uber writer
// choose from one table.
struct VectorSource
{
  SourceRow row;
  u32 component;
  std::string_view variable;
};

constexpr VectorSource VECTOR_SOURCES[] = {
    {SourceRow::Normal, VB_HAS_NORMAL, "rawnormal"},
    {SourceRow::BinormalT, VB_HAS_TANGENT, "rawtangent"},
    {SourceRow::BinormalB, VB_HAS_BINORMAL, "rawbinormal"},
};

// An attribute that the vertex lacks leaves `coord` as it is.
void WriteSourceRow(ShaderCode& out, const vertex_shader_uid_data& uid, TexGen texgen)
{
  const SourceRow row = texgen.Source();
  ASSERT(row <= SourceRow::Tex7);
  // The colour row goes only with a colour type, which skips the transform and reads the lit
  // colour. No branch below writes `coord` for it.
  ASSERT(row != SourceRow::Colors || texgen.Type() == TexGenType::Color0 ||
         texgen.Type() == TexGenType::Color1);

  if (row == SourceRow::Geom)
    out.Append("  coord.xyz = rawpos.xyz;\n");
  for (const VectorSource& source : VECTOR_SOURCES)
  {
    if (row == source.row && uid.Has(source.component))
      out.Write("  coord.xyz = {};\n", source.variable);
  }
  if (row >= SourceRow::Tex0 && row <= SourceRow::Tex7)
  {
    // The UV flags lie side by side, so the coordinate's number is also the shift: Tex3 gives 3,
    // tests `VB_HAS_UV0 << 3` and reads rawtex3. Only x and y are taken, for z may carry a matrix
    // index.
    const u32 index = u32(row) - u32(SourceRow::Tex0);
    if (uid.Has(VB_HAS_UV0 << index))
      out.Write("  coord.xy = rawtex{}.xy;\n", index);
  }
}

void WriteRegularTransform(ShaderCode& out, const vertex_shader_uid_data& uid, u32 index)
{
  // A vertex with a matrix index of its own picks its rows from `ctrmtx` at run time. Otherwise
  // they come from `ctexmtx`, with three rows per coordinate, so that index 2 starts at row 6.
  const bool has_own_matrix = uid.Has(VB_HAS_TEXMTXIDX0 << index);
  const std::string_view rows = has_own_matrix ? "ctrmtx" : "ctexmtx";

  if (has_own_matrix)
    out.Write("  int row = int(rawtex{}.z);\n", index);
  else
    out.Write("  const int row = {};\n", index * 3);
  // q starts as 1.0, and only an STQ projection replaces it with the product of the third row.
  out.Write("  float3 result = float3(dot(coord, {0}[row]), dot(coord, {0}[row + 1]), 1.0);\n",
            rows);
  if (uid.Projection(index) == TexSize::STQ)
    out.Write("  result.z = dot(coord, {}[row + 2]);\n", rows);

  if (uid.UsesPostTransform())
  {
    // Normalising comes before the second matrix, as it applies to the result of the first. The
    // first row is a six-bit field, so it needs no mask; from row 63 the shared text reads rows
    // 63, 0 and 1.
    if (uid.post_transforms[index].Normalizes())
      out.Append("  result = normalize(result);\n");
    out.Write("  const uint post_row = {}u;\n", uid.post_transforms[index].FirstRow());
    out.Append(POST_TRANSFORM);
  }
  // Comes last because it tests the q that leaves the function. With q at zero, an x of 3.0 is
  // halved to 1.5 and clamped to 1.0, while 0.5 becomes 0.25.
  out.Append(HANDLE_ZERO_Q);
  out.Append("  return result;\n");
}

// The tangent and the binormal are not normalised: the matrix's scale sets the height of the
// relief.
void WriteEmbossMap(ShaderCode& out, u32 index, TexGen texgen)
{
  // The braces keep the three vectors local, so that several emboss maps can stand in one
  // function. Texgens are written in ascending order, so a source with a lower number already
  // holds its finished value.
  out.Write(R"(  {{
    vec3 ldir = normalize(clights[{}].pos.xyz - vertex_output.position.xyz);
    vec3 tangent = vertex_input.tangent * corvane_normal_matrix();
    vec3 binormal = vertex_input.binormal * corvane_normal_matrix();
    vertex_output.texture_coord_{} =
        vertex_output.texture_coord_{} + vec3(dot(ldir, tangent), dot(ldir, binormal), 0.0);
  }}
)",
            texgen.EmbossLight(), index, texgen.EmbossSource());
}

// The run-time counterpart of WriteSourceRow. `control` is the register value itself, whose bit
// positions differ from those of the uid's TexGen: the source row starts at bit 7 here and at bit
// 5 there.
void WriteUberSource(ShaderCode& out)
{
  out.Append(R"(
float4 GetTexGenSource(uint control)
{
  uint source_row = bitfieldExtract(control, 7, 5);
  float4 coord = float4(0.0, 0.0, 1.0, 1.0);
)");
  out.Write("  if (source_row == {:s})\n    coord.xyz = rawpos.xyz;\n", SourceRow::Geom);
  for (const VectorSource& source : VECTOR_SOURCES)
  {
    // `Has` is part of the condition, so a row whose attribute is missing matches no branch and
    // keeps the default (0, 0, 1).
    out.Write("  else if (source_row == {:s} && Has({}u))\n    coord.xyz = {};\n", source.row,
              source.component, source.variable);
  }
  out.Write(R"(  else if (source_row >= {0:s} && source_row <= {1:s})
  {{
    uint index = source_row - {0:s};
    if (Has(VB_HAS_UV0 << index))
      coord.xy = GetRawTexCoord(index).xy;
  }}

  if (bitfieldExtract(control, 2, 1) == {2:s})
    coord.z = 1.0;
)",
            SourceRow::Tex0, SourceRow::Tex7, TexInputForm::AB11);
  out.Append(REPLACE_NAN);
  out.Append("  return coord;\n}\n");
}

void WriteUberTransforms(ShaderCode& out)
{
  out.Append(R"(
float3 TransformTexCoord(uint texgen, uint control)
{
  float4 coord = GetTexGenSource(control);
  float3 result;
  if (Has(VB_HAS_TEXMTXIDX0 << texgen))
  {
    int row = int(GetRawTexCoord(texgen).z);
    result = float3(dot(coord, ctrmtx[row]), dot(coord, ctrmtx[row + 1]), 1.0);
    if (bitfieldExtract(control, 1, 1) != 0u)
      result.z = dot(coord, ctrmtx[row + 2]);
  }
  else
  {
    uint row = 3u * texgen;
    result = float3(dot(coord, ctexmtx[row]), dot(coord, ctexmtx[row + 1u]), 1.0);
    if (bitfieldExtract(control, 1, 1) != 0u)
      result.z = dot(coord, ctexmtx[row + 2u]);
  }
  return result;
}

float3 PostTransformTexCoord(uint control, float3 result)
{
  if (bitfieldExtract(control, 8, 1) != 0u)
    result = normalize(result);
  uint post_row = bitfieldExtract(control, 0, 6);
)");
  out.Append(POST_TRANSFORM);
  out.Append("  return result;\n}\n\nfloat3 HandleZeroQ(float3 result)\n{\n");
  out.Append(HANDLE_ZERO_Q);
  out.Append("  return result;\n}\n");
}

// The members of a record cannot be indexed.
void WriteUberAccessors(ShaderCode& out, u32 texgens)
{
  // An emboss source has three bits and may name coordinate 5 when there are only two. It then
  // matches no case, and the zero after the switch is returned.
  out.Append("\nfloat3 GetTexCoord(VS_OUTPUT o, uint index)\n{\n  switch (index)\n  {\n");
  for (u32 i = 0; i < texgens; ++i)
    out.Write("  case {0}u: return o.tex{0};\n", i);
  out.Append("  }\n  return float3(0.0, 0.0, 0.0);\n}\n");

  out.Append("\nvoid SetTexCoord(inout VS_OUTPUT o, uint index, float3 value)\n{\n");
  out.Append("  switch (index)\n  {\n");
  for (u32 i = 0; i < texgens; ++i)
    out.Write("  case {0}u: o.tex{0} = value; break;\n", i);
  out.Append("  }\n}\n");
}
}  // namespace

void WriteTexGenSources(ShaderCode& out, const vertex_shader_uid_data& uid)
{
  out.Append("\n  vec4 coord;\n");
  for (u32 i = 0; i < uid.TexGenCount(); ++i)
  {
    // Reset for each texgen, because `coord` is shared and would otherwise still hold the previous
    // texgen's row.
    out.Append("\n  coord = vec4(0.0, 0.0, 1.0, 1.0);\n");
    WriteSourceRow(out, uid, uid.texgens[i]);
    if (uid.texgens[i].InputForm() == TexInputForm::AB11)
      out.Append("  coord.z = 1.0;\n");
    out.Append(REPLACE_NAN);
    out.Write("  vertex_input.texture_coord_{} = coord;\n", i);
  }
  for (u32 i = uid.TexGenCount(); i < NUM_XF_TEXGENS; ++i)
    out.Write("  vertex_input.texture_coord_{} = vec4(0.0);\n", i);
}

void WriteTexGenTransforms(ShaderCode& out, const vertex_shader_uid_data& uid)
{
  for (u32 i = 0; i < uid.TexGenCount(); ++i)
  {
    // Defined for each texgen whatever its type, so a custom `process_vertex` can call it for any
    // index below the count.
    out.Write("\nvec3 corvane_transform_texcoord{}(vec4 coord)\n{{\n", i);
    if (uid.texgens[i].Type() == TexGenType::Regular)
      WriteRegularTransform(out, uid, i);
    else
      out.Append("  return coord.xyz;\n");
    out.Append("}\n");
  }
}

// Zero is what an emboss map finds in a later coordinate, and what an undefined type leaves.
void WriteTexGenResults(ShaderCode& out, const vertex_shader_uid_data& uid)
{
  out.Append("\n");
  for (u32 i = 0; i < NUM_XF_TEXGENS; ++i)
    out.Write("  vertex_output.texture_coord_{} = vec3(0.0);\n", i);

  for (u32 i = 0; i < uid.TexGenCount(); ++i)
  {
    const TexGenType type = uid.texgens[i].Type();
    switch (type)
    {
    case TexGenType::Regular:
      out.Write("  vertex_output.texture_coord_{0} = "
                "corvane_transform_texcoord{0}(vertex_input.texture_coord_{0});\n",
                i);
      break;
    case TexGenType::EmbossMap:
      WriteEmbossMap(out, i, uid.texgens[i]);
      break;
    case TexGenType::Color0:
    case TexGenType::Color1:
      // Reads the `vertex_lighting_` locals, so this text has to follow that of WriteLighting
      // within the same function.
      out.Write("  vertex_output.texture_coord_{} = vec3(vertex_lighting_{}.xy, 1.0);\n", i,
                type == TexGenType::Color0 ? 0 : 1);
      break;
    }
  }
}

void WriteUberTexGen(ShaderCode& out, u32 texgens)
{
  WriteUberSource(out);
  WriteUberTransforms(out);
  WriteUberAccessors(out, texgens);

  out.Append("\nvoid GenerateTexCoords(inout VS_OUTPUT o, float3 pos, float3 tangent, float3 "
             "binormal)\n{\n");
  // Cleared before the loop, for an emboss map may read a coordinate that the loop has not
  // reached. The colours in `o` must be set before GenerateTexCoords is called, since the colour
  // types copy their x and y.
  for (u32 i = 0; i < texgens; ++i)
    out.Write("  o.tex{} = float3(0.0, 0.0, 0.0);\n", i);
  out.Write(R"(
  for (uint texgen = 0u; texgen < {texgens}u; texgen++)
  {{
    uint control = xfmem_texMtxInfo(texgen);
    uint type = bitfieldExtract(control, 4, 3);

    float3 result;
    if (type == {emboss:s})
    {{
      float3 ldir = normalize(clights[bitfieldExtract(control, 15, 3)].pos.xyz - pos);
      result = GetTexCoord(o, bitfieldExtract(control, 12, 3)) +
               float3(dot(ldir, tangent), dot(ldir, binormal), 0.0);
    }}
    else if (type == {color_0:s})
      result = float3(o.colors_0.xy, 1.0);
    else if (type == {color_1:s})
      result = float3(o.colors_1.xy, 1.0);
    else
      result = TransformTexCoord(texgen, control);

    if (xfmem_dualTexInfo != 0u)
      result = PostTransformTexCoord(xfmem_postMtxInfo(texgen), result);
    if (type == {regular:s})
      result = HandleZeroQ(result);
    SetTexCoord(o, texgen, result);
  }}
}}
)",
            fmt::arg("texgens", texgens), fmt::arg("emboss", TexGenType::EmbossMap),
            fmt::arg("color_0", TexGenType::Color0), fmt::arg("color_1", TexGenType::Color1),
            fmt::arg("regular", TexGenType::Regular));
}
