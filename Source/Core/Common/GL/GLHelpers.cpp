/*
 * Wraps queries, program building and primitive restart for the context that is current on the
 * calling thread. The functions call through the pointers of GLEntryPoints, so GLExtensions must
 * have loaded the ones they use.
 */
#include "Common/GL/GLHelpers.h"

#include "Common/GL/GLContext.h"
#include "Common/GL/GLExtensions.h"

namespace GLHelpers
{
namespace
{
constexpr GLuint RESTART_INDEX = 0xFFFF;

void CompileShader(GLuint shader, const std::string& source)
{
  const char* const text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
}
}  // namespace

GLint GetInteger(GLenum name)
{
  GLint value = 0;
  // An error leaves value untouched, hence the zero. Names that yield several numbers would
  // overrun it.
  glGetIntegerv(name, &value);
  return value;
}

std::string_view GetString(GLenum name)
{
  const GLubyte* const text = glGetString(name);
  // A string_view must not be made from a null pointer.
  return text ? reinterpret_cast<const char*>(text) : "";
}

GLuint CompileProgram(const std::string& vertex_source, const std::string& pixel_source)
{
  const GLuint vertex_shader = glCreateShader(GL_VERTEX_SHADER);
  const GLuint pixel_shader = glCreateShader(GL_FRAGMENT_SHADER);
  const GLuint program = glCreateProgram();
  CompileShader(vertex_shader, vertex_source);
  CompileShader(pixel_shader, pixel_source);
  glAttachShader(program, vertex_shader);
  glAttachShader(program, pixel_shader);
  glLinkProgram(program);
  // The program keeps them for as long as it lives.
  glDeleteShader(vertex_shader);
  glDeleteShader(pixel_shader);
  return program;
}

// OpenGL ES derives the index from the index type, which gives 0xFFFF for 16 bits. Elsewhere it is
// set by hand: versions 210 and 300 take the NV entry points, 310 and later the core ones.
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
