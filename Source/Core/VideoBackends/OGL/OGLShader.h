// One compiled stage of a graphics program, or a whole compute program.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Common/GL/GLEntryPoints.h"
#include "VideoCommon/Gfx/AbstractShader.h"

namespace VideoCommon
{
class ShaderIncluder;
}

namespace OGL
{
class OGLShader final : public AbstractShader
{
public:
  static std::unique_ptr<OGLShader> CreateFromSource(ShaderStage stage, std::string_view source,
                                                     VideoCommon::ShaderIncluder* includer,
                                                     std::string_view name);

  OGLShader(ShaderStage stage, GLuint gl_name, std::string source, std::string_view name);
  ~OGLShader() override;

  // Never 0 and never used again, unlike the names that OpenGL gives.
  u64 GetId() const { return m_id; }
  // Of the shader object, or of the program if this is a compute shader.
  GLuint GetGLName() const { return m_gl_name; }
  const std::string& GetSource() const { return m_source; }

private:
  const u64 m_id;
  const GLuint m_gl_name;
  const std::string m_source;
};

// GLSL has no #include. A line that cannot be resolved stays, for the compiler to complain about.
std::string ResolveShaderIncludes(VideoCommon::ShaderIncluder* includer, std::string_view text,
                                  const std::string& including_name = "", size_t depth = 1);
}  // namespace OGL
