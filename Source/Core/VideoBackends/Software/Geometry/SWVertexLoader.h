// The software renderer's vertex manager: it sends each vertex of a batch through the transform
// unit and on to the set-up unit.

#pragma once

#include "VideoBackends/Software/Geometry/SetupUnit.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace SW
{
class SWVertexLoader final : public VertexManagerBase
{
public:
  std::span<u8> PrepareForAdditionalData(OpcodeDecoder::Primitive primitive, u32 count, u32 stride,
                                         bool cull_all) override;

private:
  void DrawCurrentBatch(u32 base_index, u32 index_count, u32 base_vertex) override;

  SetupUnit m_setup_unit;
};
}  // namespace SW
