/*
 * Writes the part of a vertex shader that obtains its vertex. Without expansion the specialised
 * shader declares plain attributes; with it, the shader reads packed records from a storage buffer
 * and unpacks them into globals of the same names. ListAttributes drives both ways, so that
 * declarations, record layout and unpacking stay in step. The uber shader either declares every
 * attribute or loads words from a buffer at offsets it learns at run time.
 */
#include "VideoCommon/Shaders/GX/Vertex/VertexInput.h"

#include <algorithm>
#include <string>
#include <vector>

#include "VideoCommon/Shaders/GX/ConstantBlocks.h"
#include "VideoCommon/Shaders/ShaderAttrib.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"

using enum ShaderHostConfig::Flag;

namespace
{
// How an attribute lies in a stored record: as one float per component, or as a single uint whose
// four bytes are matrix indices or colour channels.
enum class Storage
{
  Floats,
  Indices,
  Color,
};

struct Attribute
{
  ShaderAttrib location;
  std::string_view type;
  // Without the "raw" of the shader's variable.
  std::string name;
  Storage storage = Storage::Floats;
  // Counts the floats in the stored record, not the components of `type`: a position may be stored
  // as two floats and is still a float4 in the shader.
  u32 stored_floats = 3;

  std::string Variable() const { return storage == Storage::Indices ? name : "raw" + name; }
};

// In the order in which the vertex loaders store them.
std::vector<Attribute> ListAttributes(const vertex_shader_uid_data& uid)
{
  std::vector<Attribute> list;
  const auto add_if = [&](u32 components, Attribute attribute) {
    if (uid.Has(components))
      list.push_back(std::move(attribute));
  };

  add_if(VB_HAS_POSMTXIDX, {ShaderAttrib::PositionMatrix, "uint4", "posmtx", Storage::Indices});
  list.push_back(
      {ShaderAttrib::Position, "float4", "pos", Storage::Floats, uid.HasPosition3D() ? 3u : 2u});
  add_if(VB_HAS_NORMAL, {ShaderAttrib::Normal, "float3", "normal"});
  add_if(VB_HAS_TANGENT, {ShaderAttrib::Tangent, "float3", "tangent"});
  add_if(VB_HAS_BINORMAL, {ShaderAttrib::Binormal, "float3", "binormal"});
  add_if(VB_HAS_COL0, {ShaderAttrib::Color0, "float4", "color0", Storage::Color});
  add_if(VB_HAS_COL1, {ShaderAttrib::Color1, "float4", "color1", Storage::Color});
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
  {
    // The index of a texture matrix travels in z.
    const bool has_z = uid.Has(VB_HAS_TEXMTXIDX0 << i) || uid.Expansion() != VSExpand::None;
    // Either flag is enough, for a coordinate without data still needs a variable to carry its
    // matrix index. With expansion the type is always float3, because Unpack writes three
    // elements. The count is raised to at least one, so the record has a member that Unpack can
    // name.
    add_if((VB_HAS_UV0 | VB_HAS_TEXMTXIDX0) << i,
           {ShaderAttrib::TexCoord0 + i, has_z ? "float3" : "float2", fmt::format("tex{}", i),
            Storage::Floats, std::max(uid.TexCoordComponents(i), 1u)});
  }
  return list;
}

void WriteAttributes(ShaderCode& out, const std::vector<Attribute>& attributes)
{
  out.Append("\n");
  for (const Attribute& attribute : attributes)
  {
    out.Write("ATTRIBUTE_LOCATION({:s}) in {} {};\n", attribute.location, attribute.type,
              attribute.Variable());
  }
}

// Direct3D does not count the draw's base vertex in the vertex ID.
void WriteStorageBufferBasics(ShaderCode& out, APIType api)
{
  WriteGeometryConstants(out);
  if (api == APIType::D3D)
    out.Append("\nUBO_BINDING(std140, 5) uniform DX_Constants\n{\n  uint base_vertex;\n};\n");
  else
    out.Append("\nconst uint base_vertex = 0u;\n");

  // The lowest byte becomes x: 0x04030201 unpacks to (1, 2, 3, 4).
  out.Append(R"(
uint4 unpack_ubyte4(uint value)
{
  return uint4(value & 0xffu, (value >> 8) & 0xffu, (value >> 16) & 0xffu, value >> 24);
}
)");
}

// Scalars only, because the vertex is packed more tightly than vectors would be aligned.
void WriteStoredVertex(ShaderCode& out, const std::vector<Attribute>& attributes)
{
  // The buffer is read through this struct, so the members must keep the order of the list. A
  // position of two floats gives `pos_0` and `pos_1`, while a colour takes one uint.
  out.Append("\nstruct InputData\n{\n");
  for (const Attribute& attribute : attributes)
  {
    if (attribute.storage == Storage::Floats)
    {
      for (u32 i = 0; i < attribute.stored_floats; ++i)
        out.Write("  float {}_{};\n", attribute.name, i);
    }
    else
    {
      out.Write("  uint {};\n", attribute.name);
    }
  }
  // Vertex ID 13 belongs to vertex 3; with a base vertex of 100 and an offset of -1, record 102 is
  // read. An offset may only be used where that neighbour exists.
  out.Append(R"(};

SSBO_BINDING(1) readonly restrict buffer InputBuffer
{
  InputData input_buffer[];
};

// Four invocations serve one vertex.
InputData corvane_primitive_expand_data(int index_offset)
{
  return input_buffer[(gl_VertexID >> 2) + int(base_vertex) + index_offset];
}
)");
}

// From the record `stored`.
std::string Unpack(const Attribute& attribute)
{
  if (attribute.storage == Storage::Indices)
    return fmt::format("unpack_ubyte4(stored.{})", attribute.name);
  if (attribute.storage == Storage::Color)
    return fmt::format("float4(unpack_ubyte4(stored.{})) / 255.0", attribute.name);

  // Components that are not stored read as zero. A position of two floats becomes
  // `float4(stored.pos_0, stored.pos_1, 0.0, 1.0)`.
  const auto element = [&](u32 i) {
    return i < attribute.stored_floats ? fmt::format("stored.{}_{}", attribute.name, i) : "0.0";
  };
  return fmt::format("{}({}, {}, {}{})", attribute.type, element(0), element(1), element(2),
                     attribute.location == ShaderAttrib::Position ? ", 1.0" : "");
}

void WriteUnpacking(ShaderCode& out, const std::vector<Attribute>& attributes)
{
  for (const Attribute& attribute : attributes)
  {
    // Each attribute becomes an ordinary global, with a function that unpacks it from whichever
    // record it is given. Line expansion uses this to get a neighbour's position from
    // `corvane_unpack_pos` without touching `rawpos`.
    out.Write(R"(
{0} {1};
{0} corvane_unpack_{2}(InputData stored)
{{
  return {3};
}}
)",
              attribute.type, attribute.Variable(), attribute.name, Unpack(attribute));
  }

  out.Append(R"(
void corvane_fetch_vertex()
{
  InputData stored = corvane_primitive_expand_data(0);
)");
  for (const Attribute& attribute : attributes)
    out.Write("  {} = corvane_unpack_{}(stored);\n", attribute.Variable(), attribute.name);
  out.Append("}\n");
}

void WriteComponentFlags(ShaderCode& out)
{
  // Of the flags that exist once per coordinate only number 0 is defined, since the shader shifts
  // it, as in `VB_HAS_UV0 << texgen`.
  constexpr std::pair<std::string_view, u32> flags[] = {
      {"POSMTXIDX", VB_HAS_POSMTXIDX}, {"TEXMTXIDX0", VB_HAS_TEXMTXIDX0},
      {"NORMAL", VB_HAS_NORMAL},       {"TANGENT", VB_HAS_TANGENT},
      {"BINORMAL", VB_HAS_BINORMAL},   {"COL0", VB_HAS_COL0},
      {"COL1", VB_HAS_COL1},           {"UV0", VB_HAS_UV0},
  };

  out.Append("\n");
  for (const auto& [name, value] : flags)
    out.Write("const uint VB_HAS_{} = {}u;\n", name, value);
  out.Append("\nbool Has(uint flag) { return (components & flag) != 0u; }\n");
}

void WriteUberAttributes(ShaderCode& out)
{
  vertex_shader_uid_data everything;
  // With every component bit set, ListAttributes yields the full set. The matrix index bits among
  // them make each texture coordinate a float3, which the return type of GetRawTexCoord relies on.
  everything.SetComponents(~0u);
  WriteAttributes(out, ListAttributes(everything));

  // FetchVertex is empty here so that `main` can call it without knowing how the vertex arrives.
  out.Append(R"(
void FetchVertex() {}

// Attributes cannot be indexed.
float3 GetRawTexCoord(uint index)
{
  switch (index)
  {
  case 0u: return rawtex0;
  case 1u: return rawtex1;
  case 2u: return rawtex2;
  case 3u: return rawtex3;
  case 4u: return rawtex4;
  case 5u: return rawtex5;
  case 6u: return rawtex6;
  }
  return rawtex7;
}
)");
}

void WriteUberLoaders(ShaderCode& out)
{
  // Offsets count 32-bit words, not bytes. For the rawtex loader, 0x00020007 means two floats from
  // word 7 on, so z stays 0.0; x is read whatever the count.
  out.Append(R"(
SSBO_BINDING(1) readonly restrict buffer Vertices
{
  uint vertex_buffer[];
};

float load_float(uint offset)
{
  return uintBitsToFloat(vertex_buffer[offset]);
}

uint4 load_input_uint4_ubyte4(uint vtx_offset, uint attr_offset)
{
  return unpack_ubyte4(vertex_buffer[vtx_offset + attr_offset]);
}

float4 load_input_float4_ubyte4(uint vtx_offset, uint attr_offset)
{
  return float4(load_input_uint4_ubyte4(vtx_offset, attr_offset)) / 255.0;
}

float3 load_input_float3_float3(uint vtx_offset, uint attr_offset)
{
  uint offset = vtx_offset + attr_offset;
  return float3(load_float(offset), load_float(offset + 1u), load_float(offset + 2u));
}

// Positions and texture coordinates have their component count in the upper half of the offset.
float3 load_input_float3_rawtex(uint vtx_offset, uint attr_offset)
{
  uint count = attr_offset >> 16;
  uint offset = vtx_offset + (attr_offset & 0xffffu);
  float3 result = float3(load_float(offset), 0.0, 0.0);
  if (count >= 2u)
    result.y = load_float(offset + 1u);
  if (count >= 3u)
    result.z = load_float(offset + 2u);
  return result;
}

float4 load_input_float4_rawpos(uint vtx_offset, uint attr_offset)
{
  return float4(load_input_float3_rawtex(vtx_offset, attr_offset), 1.0);
}
)");
}

void WriteUberFetch(ShaderCode& out, ShaderHostConfig host)
{
  // Each use of a macro reads the buffer again and depends on `vertex_base_offset`, so FetchVertex
  // must have run. The offsets of the texture coordinates are packed four to a vector: coordinate
  // 6 is found at [1][2].
  out.Append(R"(
uint vertex_base_offset;
float4 rawpos;

// These are loaded where they are used, for a vertex may not have them.
#define posmtx load_input_uint4_ubyte4(vertex_base_offset, vertex_offset_posmtx)
#define rawnormal load_input_float3_float3(vertex_base_offset, vertex_offset_rawnormal)
#define rawtangent load_input_float3_float3(vertex_base_offset, vertex_offset_rawtangent)
#define rawbinormal load_input_float3_float3(vertex_base_offset, vertex_offset_rawbinormal)
#define rawcolor0 load_input_float4_ubyte4(vertex_base_offset, vertex_offset_rawcolor0)
#define rawcolor1 load_input_float4_ubyte4(vertex_base_offset, vertex_offset_rawcolor1)

float3 GetRawTexCoord(uint index)
{
  return load_input_float3_rawtex(vertex_base_offset, vertex_offset_rawtex[index / 4u][index % 4u]);
}

void FetchVertex()
{
  uint vertex_id = uint(gl_VertexID);
)");
  // One uber shader serves both expanded and plain draws, so the division by four hangs on
  // `vs_expand` at run time. With a stride of 9 words and a base vertex of 0, ID 21 of an expanded
  // draw gives vertex 5 and word 45.
  if (host.Has(vs_expansion))
    out.Write("  if (vs_expand != {}u)\n    vertex_id >>= 2;\n", VSExpand::None);
  out.Append(R"(  vertex_base_offset = (vertex_id + base_vertex) * vertex_stride;
  rawpos = load_input_float4_rawpos(vertex_base_offset, vertex_offset_rawpos);
}
)");
}
}  // namespace

void WriteVertexInput(ShaderCode& out, APIType api, const vertex_shader_uid_data& uid)
{
  const std::vector<Attribute> attributes = ListAttributes(uid);
  if (uid.Expansion() == VSExpand::None)
  {
    WriteAttributes(out, attributes);
    out.Append("\nvoid corvane_fetch_vertex() {}\n");
    return;
  }

  // The order is fixed by use: the unpacking functions take the `InputData` of the second step and
  // call the `unpack_ubyte4` of the first.
  WriteStorageBufferBasics(out, api);
  WriteStoredVertex(out, attributes);
  WriteUnpacking(out, attributes);
}

void WriteUberVertexInput(ShaderCode& out, APIType api, ShaderHostConfig host)
{
  WriteComponentFlags(out);
  // Attributes will do only when both features are off. The flags written above are needed either
  // way, because later text tests them through `Has`.
  if (!host.Has(gpu_dynamic_vertex_loader) && !host.Has(vs_expansion))
  {
    WriteUberAttributes(out);
    return;
  }

  WriteStorageBufferBasics(out, api);
  WriteUberLoaders(out);
  WriteUberFetch(out, host);
}
