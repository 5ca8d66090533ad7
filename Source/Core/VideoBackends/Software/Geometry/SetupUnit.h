// Assembles a run of transformed vertices into triangles, lines or points for the clipper.

#pragma once

#include <array>

#include "VideoBackends/Software/Geometry/Vertex.h"
#include "VideoCommon/Commands/Primitive.h"

namespace SW
{
class SetupUnit
{
public:
  // Drops the vertices of an unfinished primitive.
  void Init(OpcodeDecoder::Primitive primitive);

  // Gives the cleared slot for the next vertex, which SetupVertex then accepts.
  OutputVertex& GetVertex();
  void SetupVertex();

private:
  // False while the first primitive still lacks vertices.
  bool HasVertices(u32 count);
  void ProcessTriangle();

  void SetupQuad();
  void SetupTriangle();
  void SetupTriangleStrip();
  void SetupTriangleFan();
  void SetupLine();
  void SetupLineStrip();

  OpcodeDecoder::Primitive m_primitive_type = {};
  u32 m_vertex_counter = 0;
  std::array<OutputVertex, 3> m_vertices;
  // The corners of the current primitive. Strips and fans turn these instead of copying vertices.
  std::array<OutputVertex*, 3> m_vertex_pointer{};
  OutputVertex* m_write_pointer = nullptr;
};
}  // namespace SW
