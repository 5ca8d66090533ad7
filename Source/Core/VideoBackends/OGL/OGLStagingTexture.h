// A pixel buffer in the shape of a texture. Where the driver allows it stays mapped, and a fence
// tells when a copy has finished; elsewhere mapping it is what waits for the copy.

#pragma once

#include "VideoBackends/OGL/Fence.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"

namespace OGL
{
class OGLTexture;

class OGLStagingTexture final : public AbstractStagingTexture
{
public:
  OGLStagingTexture(StagingTextureType type, const TextureConfig& config);
  ~OGLStagingTexture() override;

  void CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect, u32 src_layer,
                       u32 src_level, const Common::Rect& dst_rect) override;
  void CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                     const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level) override;
  bool Map() override;
  void Unmap() override;
  void Flush() override;

private:
  void MapPersistently();
  size_t GetOffset(const Common::Rect& rect) const;
  void ReadIntoBuffer(const OGLTexture& src, const Common::Rect& rect, u32 layer, u32 level,
                      size_t offset) const;
  void EndCopy();

  const GLenum m_target;
  const bool m_is_persistent;
  const size_t m_buffer_size;
  GLuint m_buffer = 0;
  Fence m_fence;
};
}  // namespace OGL
