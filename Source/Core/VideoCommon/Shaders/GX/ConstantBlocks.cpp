/*
 * Writes the uniform blocks into shader source: pixel constants at binding 1, vertex at 2, custom
 * at 3 and geometry at 4. The std140 rules fix each member's place from the order and types, so
 * these must match the data uploaded by the CPU; a change on one side alone shifts what follows.
 */
#include "VideoCommon/Shaders/GX/ConstantBlocks.h"

void WritePixelConstants(ShaderCode& out)
{
  // In std140 each array element takes at least 16 bytes. Four uint arrays of 16 would fill 4 * 16
  // * 16 = 1024 bytes, but packed into bpmem_pack1 they take 256. The macros name the packed
  // components.
  out.Append(R"(
UBO_BINDING(std140, 1) uniform PSBlock
{
  int4 color[4];
  int4 k[4];
  int4 alphaRef;
  int4 texdim[8];
  int4 czbias[2];
  int4 cindscale[2];
  int4 cindmtx[6];
  int4 cfogcolor;
  int4 cfogi;
  float4 cfogf;
  float4 cfogrange[3];
  float4 czslope;
  float2 cefbscale;
  uint bpmem_genmode;
  uint bpmem_alphaTest;
  uint bpmem_fogParam3;
  uint bpmem_fogRangeBase;
  uint bpmem_dstalpha;
  uint bpmem_ztex_op;
  bool bpmem_late_ztest;
  bool bpmem_rgba6_format;
  bool bpmem_dither;
  bool bpmem_bounding_box;
  uint4 bpmem_pack1[16];
  uint4 bpmem_pack2[8];
  int4 konstLookup[32];
  bool blend_enable;
  uint blend_src_factor;
  uint blend_src_factor_alpha;
  uint blend_dst_factor;
  uint blend_dst_factor_alpha;
  bool blend_subtract;
  bool blend_subtract_alpha;
  bool logic_op_enable;
  uint logic_op_mode;
  uint time_ms;
};

#define bpmem_combiners(i) (bpmem_pack1[(i)].xy)
#define bpmem_tevind(i) (bpmem_pack1[(i)].z)
#define bpmem_iref(i) (bpmem_pack1[(i)].w)
#define bpmem_tevorder(i) (bpmem_pack2[(i)].x)
#define bpmem_tevksel(i) (bpmem_pack2[(i)].y)
#define samp_texmode0(i) (bpmem_pack2[(i)].z)
#define samp_texmode1(i) (bpmem_pack2[(i)].w)
)");
}

void WriteVertexConstants(ShaderCode& out)
{
  // A Light is five vectors of 16 bytes, so eight take 640 bytes. The float2 cviewport is followed
  // by 8 bytes of padding, since the array after it starts on a multiple of 16.
  out.Append(R"(
struct Light
{
  int4 color;
  float4 cosatt;
  float4 distatt;
  float4 pos;
  float4 dir;
};

UBO_BINDING(std140, 2) uniform VSBlock
{
  uint components;
  uint xfmem_dualTexInfo;
  uint xfmem_numColorChans;
  uint missing_color_hex;
  float4 missing_color_value;
  float4 cpnmtx[6];
  float4 cproj[4];
  int4 cmtrl[4];
  Light clights[8];
  float4 ctexmtx[24];
  float4 ctrmtx[64];
  float4 cnmtx[32];
  float4 cpostmtx[64];
  float4 cpixelcenter;
  float2 cviewport;
  uint4 xfmem_pack1[8];
  float4 cnormal;
  float4 ctangent;
  float4 cbinormal;
  uint vertex_stride;
  uint vertex_offset_rawnormal;
  uint vertex_offset_rawtangent;
  uint vertex_offset_rawbinormal;
  uint vertex_offset_rawpos;
  uint vertex_offset_posmtx;
  uint vertex_offset_rawcolor0;
  uint vertex_offset_rawcolor1;
  uint4 vertex_offset_rawtex[2];
};

#define xfmem_texMtxInfo(i) (xfmem_pack1[(i)].x)
#define xfmem_postMtxInfo(i) (xfmem_pack1[(i)].y)
#define xfmem_color(i) (xfmem_pack1[(i)].z)
#define xfmem_alpha(i) (xfmem_pack1[(i)].w)
)");
}

void WriteGeometryConstants(ShaderCode& out, bool is_hlsl)
{
  out.Append(is_hlsl ? "\ncbuffer GSBlock" : "\nUBO_BINDING(std140, 4) uniform GSBlock");
  out.Append(R"(
{
  float4 cstereo;
  float4 clinept;
  int4 ctexoffset;
  uint vs_expand;
};
)");
}

void WriteCustomConstants(ShaderCode& out, std::string_view members)
{
  // GLSL doesn't allow a block without members.
  if (members.empty())
    return;

  // Write formats its text, hence the doubled braces, while Append takes it as it is. The instance
  // name keeps the members apart from the names of the other blocks.
  out.Write(R"(
UBO_BINDING(std140, 3) uniform CustomShaderBlock
{{
{}
}} custom_uniforms;
)",
            members);
}
