// The bounding box, in a storage buffer that the pixel shaders extend.

#pragma once

#include "Common/GL/GLEntryPoints.h"
#include "VideoCommon/Gfx/BoundingBox.h"

namespace OGL
{
class OGLBoundingBox final : public BoundingBox
{
public:
  ~OGLBoundingBox() override;

  bool Initialize() override;

protected:
  std::vector<s32> Read(u32 index, u32 count) override;
  void Write(u32 index, std::span<const s32> values) override;

private:
  GLuint m_buffer = 0;
};
}  // namespace OGL
