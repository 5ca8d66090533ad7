// The stages of the table-driven vertex loader. Each reads one piece of a guest vertex and appends
// its host form; together they are the reference for every conversion.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "VideoCommon/Registers/CPVertexFormat.h"

namespace AttributeReaders
{
// Where a run of vertices has got to.
struct Cursor
{
  const u8* source;
  u8* destination;
  // The vertices after the current one.
  u32 remaining = 0;
  // The current vertex has the position index that stands for none.
  bool drop_vertex = false;
  // These come first in the guest's vertex and last in the host's.
  std::array<u8, NUM_VERTEX_TEXCOORDS> tex_matrices{};
};

struct Stage;
using Reader = void (*)(Cursor& cursor, const Stage& stage);

struct Stage
{
  Reader read;
  // Which of the colours or texture coordinates.
  u32 index = 0;
  // Of integer components.
  float scale = 1.0f;
};

void ReadPositionMatrixIndex(Cursor& cursor, const Stage& stage);
void ReadTexMatrixIndex(Cursor& cursor, const Stage& stage);

// A position that is not present and a colour of an invalid format read nothing and write zeros.
// The other attributes must be present.
Reader GetPositionReader(VertexComponentFormat form, ComponentFormat format,
                         CoordComponentCount elements);
Reader GetNormalReader(VertexComponentFormat form, ComponentFormat format,
                       NormalComponentCount vectors, bool three_indices);
Reader GetColorReader(VertexComponentFormat form, ColorFormat format);
Reader GetTexCoordReader(VertexComponentFormat form, ComponentFormat format,
                         TexComponentCount elements);

// Fills up a coordinate of which so many components have been written, and ends it with its matrix
// index.
Reader GetTexMatrixWriter(u32 components_written);
}  // namespace AttributeReaders
