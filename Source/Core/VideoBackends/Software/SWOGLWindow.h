// Shows the software renderer's pictures in the host's window, through the least OpenGL that will
// do. The context is current on the thread that created the window.

#pragma once

#include <memory>

#include "Common/GL/GLContext.h"

namespace SW
{
class SWTexture;

class SWOGLWindow
{
public:
  // Tells the user, and gives null, if it fails.
  static std::unique_ptr<SWOGLWindow> Create(const WindowInfo& window);
  // Over a context that has been made already, which may be null.
  static std::unique_ptr<SWOGLWindow> Create(std::unique_ptr<GLContext> context);

  bool IsHeadless() const { return m_gl_context->IsHeadless(); }
  GLContext& GetContext() const { return *m_gl_context; }

  // Stretches the whole image over the whole window.
  void ShowImage(const SWTexture& image);

private:
  bool Initialize(std::unique_ptr<GLContext> context);

  // These go with the context.
  u32 m_image_program = 0;
  u32 m_image_texture = 0;
  u32 m_image_vao = 0;
  std::unique_ptr<GLContext> m_gl_context;
};
}  // namespace SW
