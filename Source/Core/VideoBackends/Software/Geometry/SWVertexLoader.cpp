/*
 * Turns a batch of indexed vertices in a described memory layout into transformed vertices and
 * feeds them to the set-up unit, which draws as soon as a primitive is complete. For each index, a
 * copy of the batch's default vertex is overwritten with the attributes that the layout enables.
 * The result goes through position, normal, colour and texture coordinates in that order, because
 * lighting needs the view position and normal, and texture generation can read the lit colours.
 * The registers and the vertex format are read while the batch is drawn, so they must still be
 * those that belong to it.
 */
#include "VideoBackends/Software/Geometry/SWVertexLoader.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "Common/Assert.h"
#include "Core/System.h"
#include "VideoBackends/Software/Arithmetic.h"
#include "VideoBackends/Software/Geometry/TransformUnit.h"
#include "VideoBackends/Software/Pixels/Rasterizer.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Registers/XFMemory.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Vertices/NativeVertexFormat.h"
#include "VideoCommon/Vertices/VertexLoaderManager.h"
#include "VideoCommon/VideoConfig.h"

namespace SW
{
using OpcodeDecoder::Primitive;

namespace
{
// The third component of a texture coordinate holds the vertex's own matrix index.
constexpr s32 TEX_MATRIX_COMPONENT = 2;

// A type without a case of its own is set up as quads.
Primitive ToGuestPrimitive(PrimitiveType type)
{
  switch (type)
  {
  case PrimitiveType::Points:
    return Primitive::GX_DRAW_POINTS;
  case PrimitiveType::Lines:
    return Primitive::GX_DRAW_LINES;
  case PrimitiveType::Triangles:
    return Primitive::GX_DRAW_TRIANGLES;
  case PrimitiveType::TriangleStrip:
    return Primitive::GX_DRAW_TRIANGLE_STRIP;
  }
  return Primitive::GX_DRAW_QUADS;
}

template <typename Target, typename Stored>
Target ConvertElement(const u8* elements, s32 index)
{
  Stored value;
  // The bytes are copied because an attribute may lie at an address that is not aligned for its
  // type.
  std::memcpy(&value, elements + index * sizeof(Stored), sizeof(Stored));
  // Kinds that match are converted by value alone. An integer read as a float is scaled by its
  // type's maximum, so a u8 of 255 becomes 1.0 and an s8 of -128 falls slightly below -1. A float
  // read as an integer goes through ToInteger.
  if constexpr (std::is_integral_v<Target> == std::is_integral_v<Stored>)
    return Target(value);
  else if constexpr (std::is_integral_v<Target>)
    return Target(ToInteger(value));
  else
    return value * (1.0f / std::numeric_limits<Stored>::max());
}

template <typename Target>
Target ReadElement(const u8* vertex, const AttributeLayout& format, s32 index)
{
  // Float data must not be marked as integer. The conversion itself follows Target and the stored
  // type, not this flag.
  ASSERT_MSG(Video, !format.integer || (format.type < ComponentFormat::Float),
             "only non-float values are allowed to be streamed as integer");
  const u8* const elements = vertex + format.offset;
  switch (format.type)
  {
  case ComponentFormat::UByte:
    return ConvertElement<Target, u8>(elements, index);
  case ComponentFormat::Byte:
    return ConvertElement<Target, s8>(elements, index);
  case ComponentFormat::UShort:
    return ConvertElement<Target, u16>(elements, index);
  case ComponentFormat::Short:
    return ConvertElement<Target, s16>(elements, index);
  default:
    return ConvertElement<Target, float>(elements, index);
  }
}

// Missing components are those of (0, 0, 0, 1).
template <typename Target, s32 COUNT>
std::array<Target, COUNT> ReadVertexAttribute(const u8* vertex, const AttributeLayout& format,
                                              s32 first = 0)
{
  // The fill value depends on the place in the result, not in the source: with four results, a
  // colour of three components gets 1 as its alpha. For u8 that is the number 1, not 255.
  std::array<Target, COUNT> result;
  for (s32 i = 0; i < COUNT; ++i)
    result[i] =
        first + i < format.components ? ReadElement<Target>(vertex, format, first + i) : i == 3;
  return result;
}

void ReadVector(Vec3f& vector, const u8* vertex, const AttributeLayout& format)
{
  // An attribute that is absent leaves the vector as it was, which is how the defaults survive.
  if (!format.enable)
    return;
  // A position with two components gets a z of 0 here.
  const auto [x, y, z] = ReadVertexAttribute<float, 3>(vertex, format);
  vector = {x, y, z};
}

// What a vertex has where it brings nothing of its own.
InputVertex GetDefaultVertex()
{
  InputVertex vertex;
  // The matrix indices come from the registers unless the vertex brings its own, which ParseVertex
  // then puts in their place.
  vertex.pos_matrix_index = u8(xfmem.matrix_index_a.PositionNormal());
  for (u32 i = 0; i < NUM_XF_TEXGENS; ++i)
    vertex.tex_matrix_index[i] =
        u8(GetTextureMatrixIndex(xfmem.matrix_index_a, xfmem.matrix_index_b, i));

  // Normal, tangent and binormal fall back on the cached vectors among the vertex shader
  // constants. Their order here must match NormalVector.
  const auto& constants = Core::System::GetInstance().GetVertexShaderManager().constants;
  const auto cached = [](const float4& v) { return Vec3f{v[0], v[1], v[2]}; };
  vertex.normal = {cached(constants.cnormal), cached(constants.ctangent),
                   cached(constants.cbinormal)};
  vertex.color.fill(UnpackColor(g_active_video_config.MissingColorValue));
  return vertex;
}

// The vertex is taken by value, so the caller's defaults stay untouched and serve the next vertex
// as well.
InputVertex ParseVertex(InputVertex result, const u8* vertex,
                        const PortableVertexDeclaration& layout)
{
  ReadVector(result.position, vertex, layout.position);
  for (u32 i = 0; i < NUM_NORMAL_VECTORS; ++i)
    ReadVector(result.normal[i], vertex, layout.normals[i]);

  // A lone second colour arrives as the first.
  u32 colors = 0;
  for (const AttributeLayout& format : layout.colors)
  {
    if (format.enable)
      result.color[colors++] = ReadVertexAttribute<u8, 4>(vertex, format);
  }

  for (u32 i = 0; i < NUM_XF_TEXGENS; ++i)
  {
    const AttributeLayout& format = layout.texcoords[i];
    if (!format.enable)
      continue;
    const auto [s, t] = ReadVertexAttribute<float, 2>(vertex, format);
    result.tex_coord[i] = {s, t};
    // A coordinate with three components carries a matrix index after s and t. It is read as u8,
    // so a stored float is converted to an integer and not scaled.
    if (format.components > TEX_MATRIX_COMPONENT)
      result.tex_matrix_index[i] = ReadElement<u8>(vertex, format, TEX_MATRIX_COMPONENT);
  }

  if (layout.posmtx.enable)
    result.pos_matrix_index = ReadElement<u8>(vertex, layout.posmtx, 0);
  return result;
}
}  // namespace

// Triangles that are all culled still have a depth slope to give.
std::span<u8> SWVertexLoader::PrepareForAdditionalData(Primitive primitive, u32 count, u32 stride,
                                                       bool)
{
  return VertexManagerBase::PrepareForAdditionalData(primitive, count, stride, false);
}

void SWVertexLoader::DrawCurrentBatch(u32, u32, u32)
{
  if (g_bounding_box->IsEnabled())
    g_bounding_box->Flush();
  // This also drops what an incomplete primitive left behind in the previous batch.
  m_setup_unit.Init(ToGuestPrimitive(m_current_primitive_type));
  Rasterizer::LoadKonstColors();

  const PortableVertexDeclaration& layout =
      VertexLoaderManager::GetCurrentVertexFormat()->GetVertexDeclaration();
  const u8* const vertices = GetCPUVertexBuffer().data();
  // Built once, because the registers behind it stay the same for the whole batch.
  const InputVertex defaults = GetDefaultVertex();
  // The index buffer is walked from its start up to the generator's count. The three arguments are
  // not used.
  for (const u16 index : GetCPUIndexBuffer().first(m_index_generator.GetIndexCount()))
  {
    const InputVertex in = ParseVertex(defaults, vertices + index * layout.stride, layout);
    OutputVertex& out = m_setup_unit.GetVertex();
    TransformUnit::TransformPosition(in, out);
    TransformUnit::TransformNormal(in, out);
    TransformUnit::TransformColor(in, out);
    TransformUnit::TransformTexCoord(in, out);
    // The vertex must be finished by now: this call may draw it at once and choose another slot
    // for the next one, so `out` is not to be used afterwards.
    m_setup_unit.SetupVertex();
    ++g_video_stats.frame_counters.num_vertices_loaded;
  }
  ++g_video_stats.frame_counters.num_drawn_objects;
}
}  // namespace SW
