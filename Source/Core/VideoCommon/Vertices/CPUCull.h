// Finds out on the CPU whether all triangles of a draw face away or lie outside the view, in which
// case the host need not hear of them, nor of the state changes that they would have forced.

#pragma once

#include <vector>

#include "Common/CommonTypes.h"
#include "VideoCommon/Commands/Primitive.h"
#include "VideoCommon/Vertices/ClipTransform.h"

struct PortableVertexDeclaration;

class CPUCull
{
public:
  void Init();

  // Takes loaded vertices of a primitive that is made of triangles.
  bool AreAllVerticesCulled(const PortableVertexDeclaration& declaration,
                            OpcodeDecoder::Primitive primitive, const u8* vertices, u32 count);

private:
  ClipTransform::Table m_transforms{};
  std::vector<TransformedVertex> m_buffer;
};
