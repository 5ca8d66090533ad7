/*
 * Collects vertices in three slots and passes a primitive to the clipper whenever its last vertex
 * arrives. Callers run Init, then GetVertex and SetupVertex in turn for each vertex. The pointer
 * array gives the corners in drawing order, and the write pointer names the slot whose vertex is
 * no longer needed. Strips, fans and quads therefore reuse earlier corners by moving pointers.
 */
#include "VideoBackends/Software/Geometry/SetupUnit.h"

#include <utility>

#include "Common/Logging/Log.h"
#include "VideoBackends/Software/Geometry/Clipper.h"

namespace SW
{
using OpcodeDecoder::Primitive;

void SetupUnit::Init(Primitive primitive)
{
  m_primitive_type = primitive;
  m_vertex_counter = 0;
  m_vertex_pointer = {&m_vertices[0], &m_vertices[1], &m_vertices[2]};
  m_write_pointer = &m_vertices[0];
}

OutputVertex& SetupUnit::GetVertex()
{
  // Clearing the slot keeps the previous vertex's values out of fields that the transform leaves
  // unset. Init must have run first, since the write pointer starts as null.
  return *m_write_pointer = {};
}

void SetupUnit::SetupVertex()
{
  switch (m_primitive_type)
  {
  case Primitive::GX_DRAW_QUADS_2:
    LOG_WARNING(Video, "Non-standard primitive drawing command GL_DRAW_QUADS_2");
    [[fallthrough]];
  case Primitive::GX_DRAW_QUADS:
    return SetupQuad();
  case Primitive::GX_DRAW_TRIANGLES:
    return SetupTriangle();
  case Primitive::GX_DRAW_TRIANGLE_STRIP:
    return SetupTriangleStrip();
  case Primitive::GX_DRAW_TRIANGLE_FAN:
    return SetupTriangleFan();
  case Primitive::GX_DRAW_LINES:
    return SetupLine();
  case Primitive::GX_DRAW_LINE_STRIP:
    return SetupLineStrip();
  case Primitive::GX_DRAW_POINTS:
    // A point needs no counting: the write pointer stays on slot 0, where the next point replaces
    // this one.
    return Clipper::ProcessPoint(*m_vertex_pointer[0]);
  }
}

bool SetupUnit::HasVertices(u32 count)
{
  // The counter holds the vertices before the current one. For a triangle it goes 0, 1, 2, and at
  // 2 the test 3 >= 3 succeeds without counting further. Strips, fans and quads keep it at 2 or
  // more, so there each further vertex completes a triangle.
  if (m_vertex_counter + 1 >= count)
    return true;
  m_write_pointer = m_vertex_pointer[++m_vertex_counter];
  return false;
}

void SetupUnit::ProcessTriangle()
{
  Clipper::ProcessTriangle(*m_vertex_pointer[0], *m_vertex_pointer[1], *m_vertex_pointer[2]);
}

// a, b, c, d become (a, b, c) and (a, c, d).
void SetupUnit::SetupQuad()
{
  if (!HasVertices(3))
    return;
  ProcessTriangle();
  // After c the counter is 3, d goes into b's slot 1, and the swap makes the corners (a, c, d).
  // After d the counter wraps to 0, slot 0 is next, and the second swap restores the order for a
  // new quad.
  m_vertex_counter = (m_vertex_counter + 1) % 4;
  m_write_pointer = &m_vertices[m_vertex_counter % 2];
  std::swap(m_vertex_pointer[1], m_vertex_pointer[2]);
}

void SetupUnit::SetupTriangle()
{
  if (!HasVertices(3))
    return;
  ProcessTriangle();
  Init(m_primitive_type);
}

// a, b, c, d, e become (a, b, c), (b, d, c) and (c, d, e), which all wind the same way.
void SetupUnit::SetupTriangleStrip()
{
  if (!HasVertices(3))
    return;
  ProcessTriangle();
  ++m_vertex_counter;
  // The oldest corner's slot takes the next vertex. After (a, b, c) the counter is 3, so d
  // replaces a as corner 1 and b becomes corner 0, giving (b, d, c). At 4, e replaces b as corner
  // 2 and c leads.
  m_write_pointer = m_vertex_pointer[2 - m_vertex_counter % 2] = m_vertex_pointer[0];
  m_vertex_pointer[0] = &m_vertices[(m_vertex_counter + 1) % 3];
}

void SetupUnit::SetupTriangleFan()
{
  if (!HasVertices(3))
    return;
  ProcessTriangle();
  // The first corner stays as the hub. After (a, b, c), c moves to the middle and d overwrites b,
  // giving (a, c, d).
  std::swap(m_vertex_pointer[1], m_vertex_pointer[2]);
  m_write_pointer = m_vertex_pointer[2];
}

void SetupUnit::SetupLine()
{
  if (!HasVertices(2))
    return;
  Clipper::ProcessLine(*m_vertex_pointer[0], *m_vertex_pointer[1]);
  Init(m_primitive_type);
}

void SetupUnit::SetupLineStrip()
{
  if (!HasVertices(2))
    return;
  Clipper::ProcessLine(*m_vertex_pointer[0], *m_vertex_pointer[1]);
  // The end of this line becomes the start of the next, and the old start's slot is free to be
  // overwritten.
  std::swap(m_vertex_pointer[0], m_vertex_pointer[1]);
  m_write_pointer = m_vertex_pointer[1];
}
}  // namespace SW
