// The table-driven vertex loader: a list of readers, one for each piece of a vertex, that is run
// once a vertex. It needs no generated code, and is the measure of the loader that does.

#pragma once

#include <vector>

#include "VideoCommon/Vertices/AttributeReaders.h"
#include "VideoCommon/Vertices/VertexLoaderBase.h"

class VertexLoader final : public VertexLoaderBase
{
public:
  VertexLoader(const VertexDescriptor& descriptor, const VertexAttributeTable& table);

  u32 RunVertices(const u8* source, u8* destination, u32 count) override;

private:
  void AddMatrixIndexStages();
  void AddPositionStage();
  void AddNormalStage();
  void AddColorStage(u32 i);
  void AddTexCoordStages(u32 i);

  std::vector<AttributeReaders::Stage> m_stages;
};
