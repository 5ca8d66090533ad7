// Streams the shaders' constants to the GPU, and binds them where the shaders expect them.

#pragma once

#include <memory>

#include "VideoBackends/OGL/StreamBuffer.h"

namespace OGL
{
enum UniformBinding : GLuint
{
  PIXEL_BLOCK = 1,
  VERTEX_BLOCK = 2,
  CUSTOM_PIXEL_BLOCK = 3,
  GEOMETRY_BLOCK = 4,
  UBER_BLOCK = 5,
};

class UniformStream
{
public:
  UniformStream();

  // Uploads all blocks in one region if any is dirty.
  void UploadShaderConstants();
  // Every stage of a utility draw sees the same block.
  void UploadUtilityConstants(const void* data, u32 size);

private:
  StreamBuffer::Region Map(u32 size);
  void Bind(GLuint binding, u32 offset, u32 size) const;

  const u32 m_alignment;
  const std::unique_ptr<StreamBuffer> m_stream;
};
}  // namespace OGL
