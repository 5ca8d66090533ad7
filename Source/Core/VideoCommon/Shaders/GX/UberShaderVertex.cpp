/*
 * Builds the text of a vertex shader that reads the transform state at run time; the number of
 * texgens is the one setting in its uid. GenVertexShader writes declarations and helper functions,
 * then a main that works on the record `o`: transform, lighting, texture coordinates, expansion,
 * final colours and hand-over. The pieces share local variables of the shader, such as
 * position_matrix, pos and vertex_color_0, so each relies on the ones before it.
 */
#include "VideoCommon/Shaders/GX/UberShaderVertex.h"

#include <algorithm>

#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Shaders/GX/ConstantBlocks.h"
#include "VideoCommon/Shaders/GX/LightingShaderGen.h"
#include "VideoCommon/Shaders/GX/Varyings.h"
#include "VideoCommon/Shaders/GX/Vertex/ClipSpace.h"
#include "VideoCommon/Shaders/GX/Vertex/Expansion.h"
#include "VideoCommon/Shaders/GX/Vertex/TexGen.h"
#include "VideoCommon/Shaders/GX/Vertex/VertexInput.h"
#include "VideoCommon/Shaders/ShaderHelpers.h"

using enum ShaderHostConfig::Flag;

namespace UberShader
{
namespace
{
// The products have the form that the specialised shaders use, so that both round alike and
// geometry drawn by one passes a depth test for equality in the other.
void WriteTransform(ShaderCode& out)
{
  // Each matrix column holds one register row, so vector times matrix gives three dot products.
  // The normal matrix is picked by the low five bits of the index: 36 takes rows 36 to 38 of
  // ctrmtx, but 4 to 6 of cnmtx. Only the normal is brought to unit length; tangent and binormal
  // keep their scale.
  out.Append(R"(
  mat3x4 position_matrix;
  mat3 normal_matrix;
  if (Has(VB_HAS_POSMTXIDX))
  {
    uint row = posmtx.r;
    position_matrix = mat3x4(ctrmtx[row], ctrmtx[row + 1u], ctrmtx[row + 2u]);
    row &= 31u;
    normal_matrix = mat3(cnmtx[row].xyz, cnmtx[row + 1u].xyz, cnmtx[row + 2u].xyz);
  }
  else
  {
    position_matrix = mat3x4(cpnmtx[0], cpnmtx[1], cpnmtx[2]);
    normal_matrix = mat3(cpnmtx[3].xyz, cpnmtx[4].xyz, cpnmtx[5].xyz);
  }

  float3 pos = rawpos * position_matrix;
  float3 normal = normalize((Has(VB_HAS_NORMAL) ? rawnormal : cnormal.xyz) * normal_matrix);
  float3 tangent = (Has(VB_HAS_TANGENT) ? rawtangent : ctangent.xyz) * normal_matrix;
  float3 binormal = (Has(VB_HAS_BINORMAL) ? rawbinormal : cbinormal.xyz) * normal_matrix;

  VS_OUTPUT o;
  o.pos = corvane_project(float4(pos, 1.0));
)");
}

// A lone colour serves both channels.
void WriteLighting(ShaderCode& out)
{
  out.Append(R"(
  float4 vertex_color_0 = missing_color_value;
  if (Has(VB_HAS_COL0))
    vertex_color_0 = rawcolor0;
  else if (Has(VB_HAS_COL1))
    vertex_color_0 = rawcolor1;
  float4 vertex_color_1 = Has(VB_HAS_COL1) ? rawcolor1 : vertex_color_0;
)");
  // Runs even when the pixel shader does the lighting, because texture coordinates may be made
  // from the lit colours. The unlit ones stay in vertex_color_0 and vertex_color_1 for
  // WriteFinalColors.
  GenerateUberLightingLoop(
      out, {"pos", "normal", "vertex_color_0", "vertex_color_1", "o.colors_0", "o.colors_1"});
}

void WriteExpansion(ShaderCode& out, u32 texgens)
{
  WriteCornerCode(out);
  out.Write("  if (vs_expand == {}u)\n  {{", VSExpand::Line);
  // A bottom corner belongs to the line's second vertex, so its other end lies one stride back;
  // for a top corner it lies one stride ahead. Overwriting position_matrix does no harm, as
  // `o.pos` is already computed. Without an index for each vertex, both ends share the matrix
  // chosen before.
  out.Append(R"(
  uint other = is_bottom ? vertex_base_offset - vertex_stride : vertex_base_offset + vertex_stride;
  if (Has(VB_HAS_POSMTXIDX))
  {
    uint row = load_input_uint4_ubyte4(other, vertex_offset_posmtx).r;
    position_matrix = mat3x4(ctrmtx[row], ctrmtx[row + 1u], ctrmtx[row + 2u]);
  }
  float4 other_pos = float4(load_input_float4_rawpos(other, vertex_offset_rawpos) * position_matrix, 1.0);
)");
  WriteLineExpansionCode(out, texgens);
  out.Write("  }}\n  else if (vs_expand == {}u)\n  {{\n", VSExpand::Point);
  WritePointExpansionCode(out, texgens);
  out.Append("  }\n");
}

// Until here the colours were the lit ones of both channels, for texgens to use.
void WriteFinalColors(ShaderCode& out, ShaderHostConfig host)
{
  if (host.Has(pixel_lighting))
  {
    // The pixel shader starts from unlit colours, and lighting them twice would be wrong. It also
    // needs the normal and the position in view space.
    out.Append(R"(
  o.colors_0 = vertex_color_0;
  o.colors_1 = vertex_color_1;
  o.Normal = normal;
  o.WorldPos = pos;
)");
    return;
  }

  out.Append(R"(
  if (xfmem_numColorChans == 0u)
    o.colors_0 = float4(0.0, 0.0, 0.0, 0.0);
  if (xfmem_numColorChans <= 1u)
    o.colors_1 = float4(0.0, 0.0, 0.0, 0.0);
)");
}

VertexShaderUid MakeUid(u32 texgens)
{
  VertexShaderUid uid;
  uid->SetTexGenCount(texgens);
  return uid;
}
}  // namespace

std::string vertex_ubershader_uid_data::Describe() const
{
  return fmt::format("Vertex UberShader for {} texgens", TexGenCount());
}

VertexShaderUid GetVertexUberShaderUid()
{
  // Clamped so that the uid is one of those that EnumerateVertexUberShaderUids yields.
  return MakeUid(std::min(xfmem.texgens.Count(), NUM_XF_TEXGENS));
}

void EnumerateVertexUberShaderUids(const std::function<void(const VertexShaderUid&)>& callback)
{
  for (u32 texgens = 0; texgens <= NUM_XF_TEXGENS; ++texgens)
    callback(MakeUid(texgens));
}

ShaderCode GenVertexShader(APIType api, ShaderHostConfig host,
                           const vertex_ubershader_uid_data& uid)
{
  const u32 texgens = uid.TexGenCount();

  ShaderCode out;
  out.Write("// {}\n", uid.Describe());
  WriteIsNanFunction(out, api);
  WriteBitfieldExtractFunctions(out, host);
  WriteVertexConstants(out);
  WriteVertexOutputRecord(out, api, texgens, host, ShaderStage::Vertex);
  WriteUberVertexInput(out, api, host);
  WriteVaryings(out, texgens, host, VaryingDirection::Out, "vs");

  GenerateUberLightingFunction(out);
  WriteProjectionFunction(out);
  if (texgens != 0)
    WriteUberTexGen(out, texgens);

  out.Append("\nvoid main()\n{\n  FetchVertex();\n");
  WriteTransform(out);
  WriteLighting(out);
  // GenerateTexCoords is defined only when there are texgens, so the call has the same condition.
  if (texgens != 0)
    out.Append("  GenerateTexCoords(o, pos, tangent, binormal);\n");
  // Has to follow the texture coordinates, which it shifts, and precede the hand-over, which
  // copies `o.pos` to clipPos and then leaves the guest's clip space.
  if (host.Has(vs_expansion))
    WriteExpansion(out, texgens);
  WriteFinalColors(out, host);
  WriteVertexHandOver(out, api, host, texgens);
  out.Append("}\n");
  return out;
}
}  // namespace UberShader
