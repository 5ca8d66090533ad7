// Turns GLSL into shader objects and linked programs, on any thread that has a context. A failure
// is logged, dumped to a file and shown to the user.

#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/GL/GLEntryPoints.h"
#include "VideoCommon/Gfx/AbstractShader.h"

namespace OGL
{
class ShaderCompiler
{
public:
  using Sources = std::initializer_list<std::string_view>;

  ShaderCompiler();

  // These give 0 on failure.
  GLuint CompileShaderObject(ShaderStage stage, std::string_view code) const;
  GLuint CompileComputeProgram(std::string_view code) const;

  // The program's shaders have been attached. Their sources are for the dump.
  bool Link(GLuint program, Sources sources) const;

private:
  bool CheckCompileStatus(GLuint shader, ShaderStage stage, std::string_view code) const;
  bool CheckLinkStatus(GLuint program, Sources sources) const;

  const std::string m_prelude;
};
}  // namespace OGL
