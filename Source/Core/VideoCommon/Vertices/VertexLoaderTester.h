// A vertex loader that runs two others on the same vertices and reports where they disagree.

#pragma once

#include <memory>
#include <vector>

#include "VideoCommon/Vertices/VertexLoaderBase.h"

struct VertexCaches;

class VertexLoaderTester final : public VertexLoaderBase
{
public:
  // The output is that of the first.
  VertexLoaderTester(const VertexDescriptor& descriptor, const VertexAttributeTable& table,
                     std::unique_ptr<VertexLoaderBase> a, std::unique_ptr<VertexLoaderBase> b);

  u32 RunVertices(const u8* source, u8* destination, u32 count) override;

private:
  void CompareCaches(const VertexCaches& a, const VertexCaches& b) const;

  std::unique_ptr<VertexLoaderBase> m_a;
  std::unique_ptr<VertexLoaderBase> m_b;
  bool m_comparable = false;
  std::vector<u8> m_buffer_a;
  std::vector<u8> m_buffer_b;
};
