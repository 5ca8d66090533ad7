/*
 * Writes 16-bit indices for successive draws into one buffer, through a table with one writer for
 * each kind of primitive. Init chooses the table by whether strips can be cut by a restart index
 * and whether lines and points are expanded to quads; Start then sets the buffer, and each draw
 * moves the write pointer and the base index on. No writer checks for space, so callers have to
 * ask GetRemainingIndices and GetVerticesThatFit beforehand, whose sums must match what the
 * writers put out.
 */
#include "VideoCommon/Vertices/IndexGenerator.h"

#include <algorithm>
#include <cstring>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
using OpcodeDecoder::Primitive;

constexpr u32 RESTART = IndexGenerator::RESTART_INDEX;
constexpr u32 CORNERS = 4;

// Stores the indices from left to right, each cut to 16 bits, and returns the position after the
// last.
template <typename... Indices>
u16* Put(u16* out, Indices... indices)
{
  ((*out++ = u16(indices)), ...);
  return out;
}

template <bool Restart>
u16* PutTriangle(u16* out, u32 a, u32 b, u32 c)
{
  return Restart ? Put(out, a, b, c, RESTART) : Put(out, a, b, c);
}

// Takes the corners in the order of a strip.
template <bool Restart>
u16* PutExpandedQuad(u16* out, u32 a, u32 b, u32 c, u32 d)
{
  return Restart ? Put(out, a, b, c, d, RESTART) : Put(out, a, b, c, b, c, d);
}

// With a count of 35, the vector loop writes 32 indices in two steps and the scalar loop the last
// 3. The copies go through memcpy because the output need not be aligned to a vector.
u16* WriteSequence(u16* out, u32 count, u32 base)
{
  using Lanes [[gnu::vector_size(16)]] = u16;
  constexpr u32 LANES = sizeof(Lanes) / sizeof(u16);

  // Sixteen indices a step, in two vectors.
  constexpr u32 STEP = 2 * LANES;
  Lanes next = Lanes{0, 1, 2, 3, 4, 5, 6, 7} + u16(base);
  u32 i = 0;
  for (; i + STEP <= count; i += STEP, next += u16{STEP})
  {
    const Lanes second = next + u16{LANES};
    std::memcpy(out + i, &next, sizeof(next));
    std::memcpy(out + i + LANES, &second, sizeof(second));
  }
  for (; i < count; ++i)
    out[i] = u16(base + i);
  return out + count;
}

template <bool Restart>
u16* WriteTriangles(u16* out, u32 count, u32 base)
{
  // A plain list has no gaps, so the indices simply count up. Vertices that fill no triangle are
  // dropped: 7 vertices give 6 indices.
  if (!Restart)
    return WriteSequence(out, count - count % 3, base);
  for (u32 v = base; v + 3 <= base + count; v += 3)
    out = PutTriangle<Restart>(out, v, v + 1, v + 2);
  return out;
}

template <bool Restart>
u16* WriteStrip(u16* out, u32 count, u32 base)
{
  if (Restart)
    return Put(WriteSequence(out, count, base), RESTART);

  // Every other triangle is wound the other way round.
  for (u32 i = 0; i + 3 <= count; ++i)
  {
    // Five vertices from base 0 give 0 1 2, 1 3 2 and 2 3 4. Swapping the last two indices of odd
    // triangles keeps the winding of all the same.
    const u32 v = base + i;
    out = Put(out, v, v + 1 + i % 2, v + 2 - i % 2);
  }
  return out;
}

// A strip whose third vertex is the fan's centre covers up to three of the fan's triangles.
template <bool Restart>
u16* WriteFan(u16* out, u32 count, u32 center)
{
  const u32 end = center + count;
  u32 v = center + 2;
  if (Restart)
  {
    // Six vertices around centre 0 give the strip 1 2 0 3 4, which holds the triangles 1 2 0, 0 2
    // 3 and 0 3 4. Vertex 5 is left for the last loop, which writes 0 4 5.
    for (; v + 3 <= end; v += 3)
      out = Put(out, v - 1, v, center, v + 1, v + 2, RESTART);
    for (; v + 2 <= end; v += 2)
      out = Put(out, v - 1, v, center, v + 1, RESTART);
  }
  for (; v < end; ++v)
    out = PutTriangle<Restart>(out, center, v - 1, v);
  return out;
}

template <bool Restart>
u16* WriteQuads(u16* out, u32 count, u32 base)
{
  u32 v = base;
  for (; v + 4 <= base + count; v += 4)
  {
    // The strip 1 2 0 3 makes the same two triangles as the list 0 1 2, 0 2 3, with five indices
    // instead of six, the restart included.
    out = Restart ? Put(out, v + 1, v + 2, v, v + 3, RESTART)
                  : Put(out, v, v + 1, v + 2, v, v + 2, v + 3);
  }

  // The hardware draws a quad's first triangle as soon as it has three vertices.
  return count % 4 == 3 ? PutTriangle<Restart>(out, v, v + 1, v + 2) : out;
}

template <bool Restart>
u16* WriteNonstandardQuads(u16* out, u32 count, u32 base)
{
  LOG_WARNING(Video, "Non-standard primitive drawing command GL_DRAW_QUADS_2");
  return WriteQuads<Restart>(out, count, base);
}

// The step is 2 for a list and 1 for a strip.
template <u32 Step>
u16* WriteLines(u16* out, u32 count, u32 base)
{
  for (u32 v = base; v + 2 <= base + count; v += Step)
    out = Put(out, v, v + 1);
  return out;
}

// Corners 0 and 1 come from a line's first end, corners 2 and 3 from its second.
template <bool Restart, u32 Step>
u16* WriteExpandedLines(u16* out, u32 count, u32 base)
{
  // Five vertices make two lines in a list, where the last vertex is dropped, and four in a strip.
  // A line from vertex 3 to vertex 4 takes corners 12, 13, 18 and 19.
  for (u32 v = base; v + 2 <= base + count; v += Step)
  {
    const u32 from = v * CORNERS;
    const u32 to = from + CORNERS;
    out = PutExpandedQuad<Restart>(out, from, from + 1, to + 2, to + 3);
  }
  return out;
}

template <bool Restart>
u16* WriteExpandedPoints(u16* out, u32 count, u32 base)
{
  for (u32 corner = base * CORNERS; corner < (base + count) * CORNERS; corner += CORNERS)
    out = PutExpandedQuad<Restart>(out, corner, corner + 1, corner + 2, corner + 3);
  return out;
}

// AddIndices uses the primitive's number as the index into this array, so the order must be that
// of the Primitive enumeration.
template <bool Restart>
auto SelectWriters(bool expand)
{
  return std::array{
      WriteQuads<Restart>,
      WriteNonstandardQuads<Restart>,
      WriteTriangles<Restart>,
      WriteStrip<Restart>,
      WriteFan<Restart>,
      expand ? &WriteExpandedLines<Restart, 2> : &WriteLines<2>,
      expand ? &WriteExpandedLines<Restart, 1> : &WriteLines<1>,
      expand ? &WriteExpandedPoints<Restart> : &WriteSequence,
  };
}
}  // namespace

void IndexGenerator::Init()
{
  m_restart = g_backend_info.bSupportsPrimitiveRestart;
  m_expand = g_active_video_config.UsesVSForLinePointExpansion();
  m_writers = m_restart ? SelectWriters<true>(m_expand) : SelectWriters<false>(m_expand);
}

void IndexGenerator::Start(u16* buffer)
{
  m_write_pointer = buffer;
  m_buffer_start = buffer;
  m_base_index = 0;
}

// The indices are copied as they are, without the base index being added, so they must already
// count from the start of the buffer's vertices.
void IndexGenerator::AppendIndices(std::span<const u16> indices, u32 vertex_count)
{
  m_write_pointer = std::ranges::copy(indices, m_write_pointer).out;
  m_base_index += vertex_count;
}

u32 IndexGenerator::GetRemainingIndices(Primitive primitive) const
{
  // 65535 vertices use indices 0 to 65534, which keeps 0xFFFF free for the restart. Expanded
  // vertices take four indices each, so only 65535 / 4 = 16383 of them fit.
  const u32 max_index = m_expand && !IsPolygon(primitive) ? RESTART / CORNERS : RESTART;
  if (m_base_index <= max_index)
    return max_index - m_base_index;

  ALERT_WARNING("GetRemainingIndices would overflow; we've already written too many indices? base "
                "index {} > max index {}",
                m_base_index, max_index);
  return 0;
}

u32 IndexGenerator::GetVerticesThatFit(Primitive primitive, u32 index_count) const
{
  const u32 quads = index_count / (m_restart ? 5 : 6);
  switch (primitive)
  {
  case Primitive::GX_DRAW_QUADS:
  case Primitive::GX_DRAW_QUADS_2:
    return quads * 4;
  case Primitive::GX_DRAW_TRIANGLES:
    return m_restart ? index_count / 4 * 3 : index_count;
  case Primitive::GX_DRAW_TRIANGLE_STRIP:
    // A strip of n vertices needs n + 1 indices with restart and 3 * (n - 2) without. The max
    // keeps a count of 0 from wrapping round.
    return m_restart ? std::max(index_count, 1u) - 1 : index_count / 3 + 2;
  case Primitive::GX_DRAW_TRIANGLE_FAN:
    // Six indices buy three triangles with restart: 12 give 6 + 2 = 8 vertices, which WriteFan
    // turns into two strips of 6 indices.
    return (m_restart ? index_count / 6 * 3 : index_count / 3) + 2;
  case Primitive::GX_DRAW_LINES:
    return m_expand ? quads * 2 : index_count;
  case Primitive::GX_DRAW_LINE_STRIP:
    return (m_expand ? quads : index_count / 2) + 1;
  case Primitive::GX_DRAW_POINTS:
    return m_expand ? quads : index_count;
  }
  return 0;
}
