// An OpenGL texture, all of whose levels have their memory from the start.

#pragma once

#include <string_view>

#include "Common/GL/GLEntryPoints.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace OGL
{
struct GLFormat
{
  GLenum internal_format;
  // How the CPU sees the texels, unless they are compressed.
  GLenum format = GL_NONE;
  GLenum type = GL_NONE;
};

const GLFormat& GetGLFormat(AbstractTextureFormat format);

class OGLTexture final : public AbstractTexture
{
public:
  OGLTexture(const TextureConfig& config, std::string_view name);
  ~OGLTexture() override;

  void CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                u32 dst_layer, u32 dst_level) override;
  void ResolveFromTexture(const AbstractTexture* src, const Common::Rect& rect, u32 layer,
                          u32 level) override;
  void Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
            u32 layer) override;

  GLuint GetGLTextureId() const { return m_texture; }
  GLenum GetGLTarget() const { return m_target; }

  // With an unpack buffer bound, the texels are a position in that.
  void Upload(const Common::Rect& rect, u32 layer, u32 level, u32 row_length, const void* texels);

  // Attaches one layer to the framebuffer that is bound to the target.
  void Attach(GLenum target, GLenum attachment, u32 layer, u32 level) const;
  // The same for a scratch framebuffer, which loses whatever it had.
  void AttachAlone(GLenum target, u32 layer, u32 level) const;

private:
  bool IsArray() const { return GetType() == AbstractTextureType::Texture2DArray; }
  // Of a texture that is not an array: itself, or a face of the cube.
  GLenum GetImageTarget(u32 layer) const;

  void BindForUpdate() const;
  void AllocateMultisampled();
  void AllocateImmutable();
  void AllocateLevel(u32 level);
  void CheckLoad(u32 level, u32 width, u32 height, u32 layer) const;
  void UploadCompressed(u32 width, u32 height, u32 layer, u32 level, std::span<const u8> data);
  void BlitFramebuffer(const OGLTexture& src, const Common::Rect& src_rect, u32 src_layer,
                       u32 src_level, const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level);

  const GLenum m_target;
  GLuint m_texture = 0;
};
}  // namespace OGL
