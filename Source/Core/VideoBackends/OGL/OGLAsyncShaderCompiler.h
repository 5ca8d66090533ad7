// Gives each thread of the shader compiler a context that shares its objects with the main one.

#pragma once

#include "VideoCommon/Shaders/AsyncShaderCompiler.h"

class GLContext;

namespace OGL
{
class OGLAsyncShaderCompiler final : public VideoCommon::AsyncShaderCompiler
{
public:
  explicit OGLAsyncShaderCompiler(GLContext& main_context) : m_main_context(main_context) {}

protected:
  bool PrepareWorkerContext(void** context) override;
  bool BindWorkerContext(void* context) override;
  void ReleaseWorkerContext(void* context) override;

private:
  GLContext& m_main_context;
};

// A worker shares neither vertex arrays nor bindings with the video thread.
bool IsOnWorkerContext();
}  // namespace OGL
