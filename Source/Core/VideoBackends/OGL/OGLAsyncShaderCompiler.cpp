/*
 * Carries each worker's context through the base class as a plain pointer. PrepareWorkerContext
 * gives up ownership of a new shared context, BindWorkerContext makes it current on the calling
 * thread, and ReleaseWorkerContext takes ownership back and destroys it.
 */
#include "VideoBackends/OGL/OGLAsyncShaderCompiler.h"

#include "Common/Alert.h"
#include "Common/GL/GLContext.h"
#include "VideoBackends/OGL/OGLRenderState.h"

namespace OGL
{
namespace
{
// One flag per thread, so binding a worker leaves the video thread's answer false.
thread_local bool t_on_worker_context = false;
}

bool IsOnWorkerContext()
{
  return t_on_worker_context;
}

bool OGLAsyncShaderCompiler::PrepareWorkerContext(void** context)
{
  *context = m_main_context.CreateSharedContext().release();
  if (!*context)
    ALERT_WARNING("Failed to create shared context for shader compiling.");
  return *context != nullptr;
}

bool OGLAsyncShaderCompiler::BindWorkerContext(void* context)
{
  GLContext& gl_context = *static_cast<GLContext*>(context);
  if (!gl_context.MakeCurrent())
  {
    // Destroys the context, so after a false result the pointer must not be used again.
    ReleaseWorkerContext(context);
    return false;
  }

  t_on_worker_context = true;
  SetUpContextState(gl_context);
  return true;
}

void OGLAsyncShaderCompiler::ReleaseWorkerContext(void* context)
{
  const std::unique_ptr<GLContext> gl_context(static_cast<GLContext*>(context));
  gl_context->ClearCurrent();
}
}  // namespace OGL
