/*
 * Puts a finished picture on the screen as one textured rectangle. Both Create functions end in
 * Initialize, which takes over the context, checks its OpenGL version and makes the program,
 * texture and vertex array once. ShowImage then uploads the texels and draws with those objects on
 * each call, so the context they belong to must be current.
 */
#include "VideoBackends/Software/SWOGLWindow.h"

#include <string>
#include <utility>

#include "Common/Alert.h"
#include "Common/GL/GLExtensions.h"
#include "Common/GL/GLHelpers.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/Software/SWTexture.h"

namespace SW
{
namespace
{
// Written as 100 times the major number plus 10 times the minor, so 310 is 3.1, the first OpenGL
// with the GLSL 1.40 that the desktop header asks for.
constexpr u32 MINIMUM_GL_VERSION = 310;

// The negated y puts the first row at the top. It relies on the texture repeating.
constexpr const char* VERTEX_SHADER = R"(out vec2 TexCoord;
void main() {
	vec2 rawpos = vec2(gl_VertexID & 1, (gl_VertexID & 2) >> 1);
	gl_Position = vec4(rawpos * 2.0 - 1.0, 0.0, 1.0);
	TexCoord = vec2(rawpos.x, -rawpos.y);
}
)";

constexpr const char* FRAGMENT_SHADER = R"(in vec2 TexCoord;
out vec4 ColorOut;
uniform sampler2D samp;
void main() {
	ColorOut = texture(samp, TexCoord);
}
)";

bool LoadOpenGL(GLContext& context)
{
  if (!GLExtensions::Init(context))
  {
    LOG_ERROR(Video, "GLExtensions::Init failed!Does your video card support OpenGL 2.0?");
    return false;
  }
  if (GLExtensions::Version() < MINIMUM_GL_VERSION)
  {
    LOG_ERROR(Video, "OpenGL Version {} detected, but at least 3.1 is required.",
              GLExtensions::Version());
    return false;
  }
  return true;
}
}  // namespace

std::unique_ptr<SWOGLWindow> SWOGLWindow::Create(const WindowInfo& window)
{
  return Create(GLContext::Create(window));
}

std::unique_ptr<SWOGLWindow> SWOGLWindow::Create(std::unique_ptr<GLContext> context)
{
  auto result = std::make_unique<SWOGLWindow>();
  // On failure the half-made window is dropped here, and the context it took over goes with it.
  if (result->Initialize(std::move(context)))
    return result;
  ALERT_WARNING("Failed to create OpenGL window");
  return nullptr;
}

bool SWOGLWindow::Initialize(std::unique_ptr<GLContext> context)
{
  m_gl_context = std::move(context);
  if (!m_gl_context || !LoadOpenGL(*m_gl_context))
    return false;

  const std::string header =
      m_gl_context->IsGLES() ? "#version 300 es\nprecision highp float;\n" : "#version 140\n";
  m_image_program = GLHelpers::CompileProgram(header + VERTEX_SHADER, header + FRAGMENT_SHADER);
  glUseProgram(m_image_program);
  glUniform1i(glGetUniformLocation(m_image_program, "samp"), 0);

  glGenTextures(1, &m_image_texture);
  glBindTexture(GL_TEXTURE_2D, m_image_texture);
  // The wrap mode stays at GL's default of repeating, which the vertex shader needs. The minifying
  // filter must be set, as its default expects mipmaps and only level 0 is uploaded.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);

  // It holds no attributes, since the corners come from gl_VertexID, but a core profile will not
  // draw without one bound.
  glGenVertexArrays(1, &m_image_vao);
  return true;
}

void SWOGLWindow::ShowImage(const SWTexture& image)
{
  m_gl_context->Update();
  glViewport(0, 0, GLsizei(m_gl_context->GetSurfaceWidth()),
             GLsizei(m_gl_context->GetSurfaceHeight()));

  glBindTexture(GL_TEXTURE_2D, m_image_texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.GetWidth()));
  // The storage is specified anew each time, so the image may change size between calls.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(image.GetWidth()), GLsizei(image.GetHeight()), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.GetData(0, 0).data());

  glUseProgram(m_image_program);
  glBindVertexArray(m_image_vao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  m_gl_context->Swap();
}
}  // namespace SW
