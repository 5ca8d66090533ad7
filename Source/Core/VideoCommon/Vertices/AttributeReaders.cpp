/*
 * Turns big-endian guest vertices into host vertices, one attribute per stage. The Get functions
 * map register values to template instantiations, so a stage is a plain function pointer with its
 * format built in. Each reader finds its bytes through Locate, converts them and appends the
 * result, moving the shared cursor; the order of the stages therefore fixes both layouts. The
 * position stage decides whether the vertex is dropped, so it must run before the normals. The
 * last positions, normals and matrix indices of a run are also kept in g_vertex_caches.
 */
#include "VideoCommon/Vertices/AttributeReaders.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Common/Swap.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Vertices/VertexLoaderState.h"

namespace AttributeReaders
{
namespace
{
// Stands where the type of an index would, for an attribute that is in the vertex itself.
struct Direct
{
};

template <typename T>
T Take(Cursor& cursor)
{
  const T value = Common::ReadBigEndian<T>(cursor.source);
  cursor.source += sizeof(T);
  return value;
}

// Copies bytes in host order, so the destination needs no particular alignment for the type.
template <typename T>
void Append(Cursor& cursor, const T& value)
{
  std::memcpy(cursor.destination, &value, sizeof(T));
  cursor.destination += sizeof(T);
}

// Consumes an attribute, or its index, and returns `size` of its bytes. In an array's element those
// come after `skip` others.
template <typename Index>
const u8* Locate(Cursor& cursor, u32 array, u32 size, u32 skip = 0)
{
  if constexpr (std::is_same_v<Index, Direct>)
  {
    cursor.source += size;
    return cursor.source - size;
  }
  else
  {
    // Index 3 with a stride of 12 and a skip of 6 gives offset 42. Taking the index moves the
    // source past it, whatever the size of the element.
    const u32 offset = Take<Index>(cursor) * g_main_cp_state.array_strides[array] + skip;
    const VertexArray& elements = g_vertex_arrays[array];
    // The sum is made in 64 bits so that it cannot wrap round. An element that does not fit the
    // array is replaced by ZERO_ELEMENT, which must cover the largest request: 36 bytes, for three
    // vectors of three floats.
    return u64{offset} + size <= elements.size ? elements.data + offset : ZERO_ELEMENT.data();
  }
}

// The scale applies to integers only: a byte of 64 with a scale of 1/64 becomes 1.0, while a float
// keeps its value.
template <typename T, u32 N>
std::array<float, N> Convert(const u8* data, float scale)
{
  std::array<float, N> components;
  for (u32 i = 0; i < N; ++i)
  {
    const T value = Common::ReadBigEndian<T>(data + i * sizeof(T));
    components[i] = std::is_integral_v<T> ? float(value) * scale : float(value);
  }
  return components;
}

template <size_t N>
void AppendPosition(Cursor& cursor, const std::array<float, N>& position)
{
  Append(cursor, position);
  // Slots count back from the end of the run, so the last vertex goes to slot 0. Dropped vertices
  // leave their slot as it was.
  if (cursor.remaining < VertexCaches::NUM_POSITIONS && !cursor.drop_vertex)
    std::ranges::copy(position, g_vertex_caches.positions[cursor.remaining].begin());
}

template <typename Index, typename T, u32 N>
void ReadPosition(Cursor& cursor, const Stage& stage)
{
  // Peeks at the index before Locate consumes it; 0xFF or 0xFFFF marks the vertex as dropped. The
  // vertex is still converted and appended, so the flag is there for the later stages and the
  // caller.
  if constexpr (std::is_integral_v<Index>)
    cursor.drop_vertex =
        Common::ReadBigEndian<Index>(cursor.source) == std::numeric_limits<Index>::max();
  const u8* data = Locate<Index>(cursor, CPArray::POSITION, N * sizeof(T));
  AppendPosition(cursor, Convert<T, N>(data, stage.scale));
}

template <u32 N>
void WriteMissingPosition(Cursor& cursor, const Stage&)
{
  AppendPosition(cursor, std::array<float, N>{});
}

template <typename T>
void AppendNormal(Cursor& cursor, u32 vector, const u8* data, float scale)
{
  const std::array<float, 3> normal = Convert<T, 3>(data, scale);
  Append(cursor, normal);
  // Only the run's last vertex is remembered, and not if it is dropped.
  if (cursor.remaining == 0 && !cursor.drop_vertex)
    std::ranges::copy(normal, g_vertex_caches.normals[vector].begin());
}

// One index, or none, covers all vectors, which lie side by side: with 16-bit components the third
// starts at byte 12.
template <typename Index, typename T, u32 Vectors>
void ReadNormals(Cursor& cursor, const Stage& stage)
{
  constexpr u32 size = 3 * sizeof(T);
  const u8* data = Locate<Index>(cursor, CPArray::NORMAL, Vectors * size);
  for (u32 vector = 0; vector < Vectors; ++vector)
    AppendNormal<T>(cursor, vector, data + vector * size, stage.scale);
}

// Each vector keeps its place within its own element.
template <typename Index, typename T>
void ReadSeparateNormals(Cursor& cursor, const Stage& stage)
{
  constexpr u32 size = 3 * sizeof(T);
  for (u32 vector = 0; vector < 3; ++vector)
  {
    // Each vector takes an index of its own. For a direct attribute the skip is ignored, since the
    // source has already moved past the previous vector.
    const u8* data = Locate<Index>(cursor, CPArray::NORMAL, size, vector * size);
    AppendNormal<T>(cursor, vector, data, stage.scale);
  }
}

// Widens a field of a packed colour to eight bits by repeating its top bits.
template <u32 First, u32 Width>
u8 Widen(u32 packed)
{
  const u32 field = Register32{packed}.Bits<First, Width>();
  // Five bits of 22 give 22 << 3 | 22 >> 2 = 176 | 5 = 181, and 31 gives 255. The second shift
  // needs a width of at least 4.
  return u8(field << (8 - Width) | field >> (2 * Width - 8));
}

template <ColorFormat Format>
std::array<u8, 4> ConvertColor(const u8* data)
{
  if constexpr (Format == ColorFormat::RGB565)
  {
    const u32 packed = Common::ReadBigEndian<u16>(data);
    return {Widen<11, 5>(packed), Widen<5, 6>(packed), Widen<0, 5>(packed), 0xFF};
  }
  else if constexpr (Format == ColorFormat::RGBA4444)
  {
    const u32 packed = Common::ReadBigEndian<u16>(data);
    return {Widen<12, 4>(packed), Widen<8, 4>(packed), Widen<4, 4>(packed), Widen<0, 4>(packed)};
  }
  else if constexpr (Format == ColorFormat::RGBA6666)
  {
    // Three bytes form one 24-bit number with red in its top six bits.
    const u32 packed = u32{Common::ReadBigEndian<u16>(data)} << 8 | data[2];
    return {Widen<18, 6>(packed), Widen<12, 6>(packed), Widen<6, 6>(packed), Widen<0, 6>(packed)};
  }
  else
  {
    return {data[0], data[1], data[2], Format == ColorFormat::RGBA8888 ? data[3] : u8{0xFF}};
  }
}

template <typename Index, ColorFormat Format>
void ReadColor(Cursor& cursor, const Stage& stage)
{
  const u8* data = Locate<Index>(cursor, CPArray::COLOR0 + stage.index, GetColorSize(Format));
  Append(cursor, ConvertColor<Format>(data));
}

void WriteInvalidColor(Cursor& cursor, const Stage&)
{
  // Four bytes, as for any other colour, so the attributes after it keep their places in the host
  // vertex.
  Append(cursor, u32{0});
}

template <typename Index, typename T, u32 N>
void ReadTexCoord(Cursor& cursor, const Stage& stage)
{
  const u8* data = Locate<Index>(cursor, CPArray::TEXCOORD0 + stage.index, N * sizeof(T));
  Append(cursor, Convert<T, N>(data, stage.scale));
}

// N is what is missing from three components. After one component N is 2, which appends a zero and
// then the index; after two, the index alone.
template <u32 N>
void WriteTexMatrixIndex(Cursor& cursor, const Stage& stage)
{
  std::array<float, N> rest{};
  rest.back() = cursor.tex_matrices[stage.index];
  Append(cursor, rest);
}

// These two turn register values into template arguments: `pick` receives values of the types.
template <typename Pick>
Reader ByForm(VertexComponentFormat form, Pick pick)
{
  if (form == VertexComponentFormat::Direct)
    return pick(Direct{});
  return form == VertexComponentFormat::Index8 ? pick(u8{}) : pick(u16{});
}

template <typename Pick>
Reader ByFormAndFormat(VertexComponentFormat form, ComponentFormat format, Pick pick)
{
  return ByForm(form, [&](auto index) -> Reader {
    switch (format)
    {
    case ComponentFormat::UByte:
      return pick(index, u8{});
    case ComponentFormat::Byte:
      return pick(index, s8{});
    case ComponentFormat::UShort:
      return pick(index, u16{});
    case ComponentFormat::Short:
      return pick(index, s16{});
    default:
      return pick(index, float{});
    }
  });
}
}  // namespace

void ReadPositionMatrixIndex(Cursor& cursor, const Stage&)
{
  const u32 index = Take<u8>(cursor) & MATRIX_INDEX_MASK;
  // Stored as 32 bits. The cache is filled without asking drop_vertex, which at this point still
  // describes the previous vertex.
  Append(cursor, index);
  if (cursor.remaining < VertexCaches::NUM_POSITIONS)
    g_vertex_caches.position_matrix_indices[cursor.remaining] = index;
}

void ReadTexMatrixIndex(Cursor& cursor, const Stage& stage)
{
  // Appends nothing: the index waits in the cursor until the stage from GetTexMatrixWriter puts it
  // behind its coordinate.
  cursor.tex_matrices[stage.index] = Take<u8>(cursor) & MATRIX_INDEX_MASK;
}

Reader GetPositionReader(VertexComponentFormat form, ComponentFormat format,
                         CoordComponentCount elements)
{
  const bool has_z = elements == CoordComponentCount::XYZ;
  if (!IsPresent(form))
    return has_z ? &WriteMissingPosition<3> : &WriteMissingPosition<2>;
  return ByFormAndFormat(form, format, [has_z]<typename Index, typename T>(Index, T) {
    return has_z ? &ReadPosition<Index, T, 3> : &ReadPosition<Index, T, 2>;
  });
}

Reader GetNormalReader(VertexComponentFormat form, ComponentFormat format,
                       NormalComponentCount vectors, bool three_indices)
{
  return ByFormAndFormat(form, format, [=]<typename Index, typename T>(Index, T) {
    if (vectors == NormalComponentCount::N)
      return &ReadNormals<Index, T, 1>;
    return three_indices ? &ReadSeparateNormals<Index, T> : &ReadNormals<Index, T, 3>;
  });
}

Reader GetColorReader(VertexComponentFormat form, ColorFormat format)
{
  // Must come before the table lookup below, which has entries for the six valid formats only.
  if (!IsValid(format))
    return WriteInvalidColor;
  return ByForm(form, [format]<typename Index>(Index) {
    // Indexed by the format's value, so the order has to follow the enumeration.
    constexpr std::array readers = {
        &ReadColor<Index, ColorFormat::RGB565>,   &ReadColor<Index, ColorFormat::RGB888>,
        &ReadColor<Index, ColorFormat::RGB888x>,  &ReadColor<Index, ColorFormat::RGBA4444>,
        &ReadColor<Index, ColorFormat::RGBA6666>, &ReadColor<Index, ColorFormat::RGBA8888>};
    return readers[u32(format)];
  });
}

Reader GetTexCoordReader(VertexComponentFormat form, ComponentFormat format,
                         TexComponentCount elements)
{
  return ByFormAndFormat(form, format, [elements]<typename Index, typename T>(Index, T) {
    return elements == TexComponentCount::ST ? &ReadTexCoord<Index, T, 2>
                                             : &ReadTexCoord<Index, T, 1>;
  });
}

Reader GetTexMatrixWriter(u32 components_written)
{
  constexpr std::array writers = {&WriteTexMatrixIndex<3>, &WriteTexMatrixIndex<2>,
                                  &WriteTexMatrixIndex<1>};
  // Takes 0 to 2 components; with none written, the writer appends two zeros and the index.
  return writers[components_written];
}
}  // namespace AttributeReaders
