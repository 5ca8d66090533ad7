#include "Common/GL/GLHelpers.h"

#include "Common/GL/GLContext.h"
#include "Common/GL/GLExtensions.h"

namespace GLHelpers
{
namespace
{
constexpr GLuint RESTART_INDEX = 0xFFFF;

void AttachNewShader(GLuint program, GLenum type, const std::string& source)
{
  const GLuint shader = glCreateShader(type);
  const char* const text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  glAttachShader(program, shader);
  // It lives on for as long as it is attached.
  glDeleteShader(shader);
}
}  // namespace

GLint GetInteger(GLenum name)
{
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

std::string_view GetString(GLenum name)
{
  const GLubyte* const text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

GLuint CompileProgram(const std::string& vertex_source, const std::string& pixel_source)
{
  const GLuint program = glCreateProgram();
  AttachNewShader(program, GL_VERTEX_SHADER, vertex_source);
  AttachNewShader(program, GL_FRAGMENT_SHADER, pixel_source);
  glLinkProgram(program);
  return program;
}

void EnablePrimitiveRestart(const GLContext& context)
{
  if (context.IsGLES())
  {
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
  }
  else if (GLExtensions::Version() < 310)
  {
    glEnableClientState(GL_PRIMITIVE_RESTART_NV);
    glPrimitiveRestartIndexNV(RESTART_INDEX);
  }
  else
  {
    glEnable(GL_PRIMITIVE_RESTART);
    glPrimitiveRestartIndex(RESTART_INDEX);
  }
}
}  // namespace GLHelpers
