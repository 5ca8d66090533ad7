/*
 * Picks the host's kind of context, sets the GLES preference before initializing it, and gives
 * null when either step fails.
 */
#include "Common/GL/GLContext.h"

std::unique_ptr<GLContext> GLContext::Create(const WindowInfo& window, bool stereo, bool core,
                                             bool prefer_gles)
{
  std::unique_ptr<GLContext> context = CreateForHost(window.type);
  if (!context)
    return nullptr;

  if (prefer_gles)
    context->m_mode = Mode::GLES;
  if (!context->Initialize(window, stereo, core))
    return nullptr;
  return context;
}
