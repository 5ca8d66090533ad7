/*
 * Turns the vertex format into a list of stages once, in the constructor, so that the loop over
 * the vertices has no format to examine. The stages share one cursor, which runs through the
 * guest's bytes and the host's. Their order is therefore the order of the data: matrix indices,
 * position, normal, colours, coordinates. What they write for a vertex has to add up to the stride
 * that the base class declares.
 */
#include "VideoCommon/Vertices/VertexLoader.h"

#include <cmath>

#include "Common/Assert.h"

using namespace AttributeReaders;

namespace
{
float ScaleOf(u32 shift)
{
  // The shift is the number of fraction bits: 3 gives a scale of 0.125, which makes 2.5 of a raw
  // 20.
  return std::ldexp(1.0f, -int(shift));
}
}  // namespace

VertexLoader::VertexLoader(const VertexDescriptor& descriptor, const VertexAttributeTable& table)
    : VertexLoaderBase(descriptor, table, DisabledEntries::Described)
{
  AddMatrixIndexStages();
  AddPositionStage();
  AddNormalStage();
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
    AddColorStage(i);
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    AddTexCoordStages(i);
}

void VertexLoader::AddMatrixIndexStages()
{
  if (m_VtxDesc.low.HasPosMatrixIndex())
    m_stages.push_back({ReadPositionMatrixIndex});
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
  {
    if (m_VtxDesc.low.HasTexMatrixIndex(i))
      m_stages.push_back({ReadTexMatrixIndex, i});
  }
}

void VertexLoader::AddPositionStage()
{
  const Reader reader =
      GetPositionReader(m_VtxDesc.low.Position(), m_VtxAttr.PosFormat(), m_VtxAttr.PosElements());
  m_stages.push_back({reader, 0, ScaleOf(m_VtxAttr.PosShift())});
}

void VertexLoader::AddNormalStage()
{
  if (!IsPresent(m_VtxDesc.low.Normal()))
    return;
  const ComponentFormat format = m_VtxAttr.NormalFormat();
  const Reader reader = GetNormalReader(m_VtxDesc.low.Normal(), format, m_VtxAttr.NormalElements(),
                                        m_VtxAttr.NormalThreeIndices());
  m_stages.push_back({reader, 0, ScaleOf(GetNormalShift(format))});
}

void VertexLoader::AddColorStage(u32 i)
{
  const ColorFormat format = m_VtxAttr.GetColorFormat(i);
  if (!IsValid(format))
    ASSERT(m_VtxDesc.low.Color(i) == VertexComponentFormat::NotPresent);
  if (IsPresent(m_VtxDesc.low.Color(i)))
    m_stages.push_back({GetColorReader(m_VtxDesc.low.Color(i), format), i});
}

void VertexLoader::AddTexCoordStages(u32 i)
{
  // The matrix index is read near the start of the vertex, but its place in the output is behind
  // the coordinate, so its writer comes last. The writer is told how many components precede it; 0
  // stands for an index without a coordinate.
  u32 components = 0;
  if (const VertexComponentFormat form = m_VtxDesc.high.TexCoord(i); IsPresent(form))
  {
    const ComponentFormat format = m_VtxAttr.TexFormat(i);
    ASSERT_MSG(Video, ComponentFormat::UByte <= format && format <= ComponentFormat::Float,
               "Invalid texture coordinates format!\n(format = {})", format);
    const Reader reader = GetTexCoordReader(form, format, m_VtxAttr.TexElements(i));
    m_stages.push_back({reader, i, ScaleOf(m_VtxAttr.TexShift(i))});
    components = CountOf(m_VtxAttr.TexElements(i));
  }

  if (m_VtxDesc.low.HasTexMatrixIndex(i))
    m_stages.push_back({GetTexMatrixWriter(components), i});
}

u32 VertexLoader::RunVertices(const u8* source, u8* destination, u32 count)
{
  m_num_loaded_vertices += count;

  u32 written = 0;
  Cursor cursor = {source, destination};
  for (u32 i = 1; i <= count; ++i)
  {
    // Reaches 0 at the last vertex: three vertices give 2, 1, 0.
    cursor.remaining = count - i;
    for (const Stage& stage : m_stages)
      stage.read(cursor, stage);

    // All stages have run by now, so the source is already at the next vertex. Only the output is
    // taken back, and the next vertex overwrites it.
    if (cursor.drop_vertex)
      cursor.destination -= GetStride();
    else
      ++written;
  }
  return written;
}
