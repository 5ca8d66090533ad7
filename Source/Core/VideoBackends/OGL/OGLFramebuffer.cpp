/*
 * Wraps an OpenGL framebuffer object around existing textures, or stands for the window's
 * framebuffer, whose GL name is 0. Create checks the attachments first, and the constructor then
 * attaches them and sets the draw buffers once, for good. Building or destroying a texture-backed
 * framebuffer also involves the device, which remembers the current one, so g_gfx must exist at
 * both moments.
 */
#include "VideoBackends/OGL/OGLFramebuffer.h"

#include "VideoBackends/OGL/OGLGfx.h"
#include "VideoBackends/OGL/OGLTexture.h"

namespace OGL
{
namespace
{
// With several layers, the geometry shader chooses among them.
void AttachAllLayers(GLenum attachment, const AbstractTexture& texture)
{
  const auto& gl_texture = static_cast<const OGLTexture&>(texture);
  if (texture.GetLayers() > 1)
    glFramebufferTexture(GL_FRAMEBUFFER, attachment, gl_texture.GetGLTextureId(), 0);
  else
    gl_texture.Attach(GL_FRAMEBUFFER, attachment, 0, 0);
}
}  // namespace

std::unique_ptr<OGLFramebuffer>
OGLFramebuffer::Create(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                       std::vector<AbstractTexture*> additional_color_attachments)
{
  if (!ValidateConfig(color_attachment, depth_attachment, additional_color_attachments))
    return nullptr;
  return std::make_unique<OGLFramebuffer>(color_attachment, depth_attachment,
                                          std::move(additional_color_attachments));
}

OGLFramebuffer::OGLFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                               std::vector<AbstractTexture*> additional_color_attachments)
    : AbstractFramebuffer(color_attachment, depth_attachment,
                          std::move(additional_color_attachments))
{
  glGenFramebuffers(1, &m_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);

  std::vector<GLenum> draw_buffers;
  if (color_attachment)
    AttachAllLayers(draw_buffers.emplace_back(GL_COLOR_ATTACHMENT0), *color_attachment);
  GLenum next_color = GL_COLOR_ATTACHMENT1;
  // The parameter was moved into the base class, so the loop must read the member. A main
  // attachment and two more give the list GL_COLOR_ATTACHMENT0, 1 and 2.
  for (const AbstractTexture* const texture : m_additional_color_attachments)
    AttachAllLayers(draw_buffers.emplace_back(next_color++), *texture);
  if (depth_attachment)
  {
    const bool has_stencil = AbstractTexture::IsStencilFormat(m_depth_format);
    AttachAllLayers(has_stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                    *depth_attachment);
  }

  // The list belongs to the framebuffer object, so it is set while that is bound. With depth alone
  // the list is empty, which turns colour output off.
  glDrawBuffers(GLsizei(draw_buffers.size()), draw_buffers.data());
  GetOGLGfx().RebindCurrentFramebuffer();
}

OGLFramebuffer::OGLFramebuffer(u32 width, u32 height)
    : AbstractFramebuffer(nullptr, nullptr, {}, AbstractTextureFormat::RGBA8,
                          AbstractTextureFormat::Undefined, width, height, 1, 1)
{
}

OGLFramebuffer::~OGLFramebuffer()
{
  // The window's framebuffer owns no GL object. Leaving here also keeps it from calling the device
  // that owns it while that device is being destroyed.
  if (m_fbo == 0)
    return;
  GetOGLGfx().Forget(this);
  glDeleteFramebuffers(1, &m_fbo);
}

void OGLFramebuffer::UpdateDimensions(u32 width, u32 height)
{
  m_width = width;
  m_height = height;
}
}  // namespace OGL
