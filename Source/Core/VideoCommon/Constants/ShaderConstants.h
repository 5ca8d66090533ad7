// The three uniform blocks through which generated shaders see the GPU's registers. Members carry
// the names that they have in the shaders and are laid out by the std140 rules.

#pragma once

#include <array>
#include <cstddef>

#include "Common/CommonTypes.h"

using float4 = std::array<float, 4>;
using int4 = std::array<s32, 4>;
using uint4 = std::array<u32, 4>;

// Colours are red, green, blue, alpha. A shader's bool is a word that holds 0 or 1.
struct alignas(16) PixelShaderConstants
{
  std::array<int4, 4> color;
  std::array<int4, 4> k;
  // The two references of the alpha test, zero, and the constant alpha.
  int4 alphaRef;
  // Width and height of a texture map; S and T scale of the texture coordinate of that number.
  std::array<int4, 8> texdim;
  // The weights of a depth texture's channels; far depth, depth range, zero and the texture's bias.
  std::array<int4, 2> czbias;
  std::array<int4, 2> cindscale;
  // Two rows a matrix, each ending in the right shift of the product.
  std::array<int4, 6> cindmtx;
  int4 cfogcolor;
  // The magnitude of B in y, its shift in w.
  int4 cfogi;
  // A, C, and the centre and width for the range adjustment.
  float4 cfogf;
  std::array<float4, 3> cfogrange;
  float4 czslope;
  std::array<float, 2> cefbscale;

  u32 bpmem_genmode;
  u32 bpmem_alphaTest;
  u32 bpmem_fogParam3;
  u32 bpmem_fogRangeBase;
  u32 bpmem_dstalpha;
  u32 bpmem_ztex_op;
  u32 bpmem_late_ztest;
  u32 bpmem_rgba6_format;
  u32 bpmem_dither;
  u32 bpmem_bounding_box;
  // Colour combiner, alpha combiner and indirect word of a TEV stage; reference of the indirect
  // stage of that number.
  std::array<uint4, 16> bpmem_pack1;
  // TEV order word, konstant selection word, and the two sampler words of a texture map.
  std::array<uint4, 8> bpmem_pack2;
  std::array<int4, 32> konstLookup;

  u32 blend_enable;
  u32 blend_src_factor;
  u32 blend_src_factor_alpha;
  u32 blend_dst_factor;
  u32 blend_dst_factor_alpha;
  u32 blend_subtract;
  u32 blend_subtract_alpha;
  u32 logic_op_enable;
  u32 logic_op_mode;
  u32 time_ms;
  std::array<u32, 2> padding;
};

static_assert(sizeof(PixelShaderConstants) == 1536);
static_assert(offsetof(PixelShaderConstants, cefbscale) == 544);
static_assert(offsetof(PixelShaderConstants, bpmem_pack1) == 592);
static_assert(offsetof(PixelShaderConstants, blend_enable) == 1488);

struct alignas(16) VertexShaderConstants
{
  struct Light
  {
    int4 color;
    float4 cosatt;
    float4 distatt;
    float4 pos;
    float4 dir;
  };

  u32 components;
  u32 xfmem_dualTexInfo;
  u32 xfmem_numColorChans;
  u32 missing_color_hex;
  float4 missing_color_value;

  // The rows of the default position matrix, then those of its normal matrix.
  std::array<float4, 6> cpnmtx;
  std::array<float4, 4> cproj;
  // The ambient colours of the two channels, then their material colours.
  std::array<int4, 4> cmtrl;
  std::array<Light, 8> clights;
  // The rows of each texture coordinate's default matrix.
  std::array<float4, 24> ctexmtx;
  std::array<float4, 64> ctrmtx;
  std::array<float4, 32> cnmtx;
  std::array<float4, 64> cpostmtx;
  // The correction of pixel centres in clip units; scale and offset of depth.
  float4 cpixelcenter;
  std::array<float, 2> cviewport;
  std::array<u32, 2> padding;
  // Generation and post-transform word of a texture coordinate; colour and alpha control of the
  // channel of that number.
  std::array<uint4, 8> xfmem_pack1;

  // For vertices that bring none of their own.
  float4 cnormal;
  float4 ctangent;
  float4 cbinormal;

  // For shaders that fetch vertices themselves, all in words. Positions and texture coordinates
  // have their component count in the upper half.
  u32 vertex_stride;
  u32 vertex_offset_rawnormal;
  u32 vertex_offset_rawtangent;
  u32 vertex_offset_rawbinormal;
  u32 vertex_offset_rawpos;
  u32 vertex_offset_posmtx;
  u32 vertex_offset_rawcolor0;
  u32 vertex_offset_rawcolor1;
  std::array<u32, 8> vertex_offset_rawtex;
};

static_assert(sizeof(VertexShaderConstants) == 4112);
static_assert(offsetof(VertexShaderConstants, ctexmtx) == 896);
static_assert(offsetof(VertexShaderConstants, xfmem_pack1) == 3872);
static_assert(offsetof(VertexShaderConstants, vertex_stride) == 4048);

// What the vertex shader turns into quads where no geometry shader does.
enum class VSExpand : u32
{
  None,
  Point,
  Line,
};

struct alignas(16) GeometryShaderConstants
{
  // The offsets of the two eyes, and the convergence.
  float4 cstereo;
  // Viewport width and height, line width, point size.
  float4 clinept;
  // The coordinates that lines offset and those that points offset; the divisors of both offsets.
  int4 ctexoffset;
  VSExpand vs_expand;
  std::array<u32, 3> padding;
};

static_assert(sizeof(GeometryShaderConstants) == 64);
