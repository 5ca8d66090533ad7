// A framebuffer object, or the window's own framebuffer.

#pragma once

#include <memory>

#include "Common/GL/GLEntryPoints.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"

namespace OGL
{
class OGLFramebuffer final : public AbstractFramebuffer
{
public:
  // Null if the attachments do not go together.
  static std::unique_ptr<OGLFramebuffer>
  Create(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
         std::vector<AbstractTexture*> additional_color_attachments);

  OGLFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                 std::vector<AbstractTexture*> additional_color_attachments);
  // The window's.
  OGLFramebuffer(u32 width, u32 height);
  ~OGLFramebuffer() override;

  GLuint GetFBO() const { return m_fbo; }
  void UpdateDimensions(u32 width, u32 height);

private:
  GLuint m_fbo = 0;
};
}  // namespace OGL
