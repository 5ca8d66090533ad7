/*
 * Puts a wrapper around the OpenGL back end's context, so that its lookups of the version and
 * extension queries find functions that answer from s_driver. Other lookups go to the real
 * context, except for the one name declared missing. The disguise must be in place before the
 * context is made, and its state is shared by the whole file, so one can stand at a time.
 */
#include "DriverDisguise.h"

#include <string_view>

#include "Common/GL/GLContext.h"
#include "Common/GL/GLEntryPoints.h"
#include "VideoBackends/OGL/OGLVideoBackend.h"

namespace
{
Driver s_driver;
PFNGLGETINTEGERVPROC s_real_get_integer;

const GLubyte* AsGLString(const char* text)
{
  return reinterpret_cast<const GLubyte*>(text);
}

void GetInteger(GLenum name, GLint* value)
{
  // Version 330 is split into 330 / 100 = 3 and 330 / 10 % 10 = 3.
  if (name == GL_MAJOR_VERSION)
    *value = GLint(s_driver.version / 100);
  else if (name == GL_MINOR_VERSION)
    *value = GLint(s_driver.version / 10 % 10);
  else if (name == GL_NUM_EXTENSIONS)
    *value = GLint(s_driver.extensions.size());
  else
    s_real_get_integer(name, value);
}

const GLubyte* GetString(GLenum name)
{
  return AsGLString(name == GL_VENDOR ? s_driver.vendor.c_str() : "");
}

const GLubyte* GetExtension(GLenum, GLuint index)
{
  return AsGLString(s_driver.extensions.at(index).c_str());
}

class DisguisedContext final : public GLContext
{
public:
  explicit DisguisedContext(std::unique_ptr<GLContext> real) : m_real(std::move(real))
  {
    m_mode = m_real->GetMode();
    // Taken from the real context, since a lookup through this class would return GetInteger,
    // which would then call itself.
    s_real_get_integer =
        reinterpret_cast<PFNGLGETINTEGERVPROC>(m_real->GetFuncAddress("glGetIntegerv"));
  }

  std::unique_ptr<GLContext> CreateSharedContext() override
  {
    // Shared contexts come back unwrapped.
    return m_real->CreateSharedContext();
  }

  void* GetFuncAddress(const char* name) override
  {
    const std::string_view function = name;
    if (function == "glGetIntegerv")
      return reinterpret_cast<void*>(GetInteger);
    if (function == "glGetString")
      return reinterpret_cast<void*>(GetString);
    if (function == "glGetStringi")
      return reinterpret_cast<void*>(GetExtension);
    return function == s_driver.missing_function ? nullptr : m_real->GetFuncAddress(name);
  }

private:
  const std::unique_ptr<GLContext> m_real;
};

OGL::OGLVideoBackend& GetBackend()
{
  VideoBackendBase::ActivateBackend("OGL");
  return static_cast<OGL::OGLVideoBackend&>(*g_video_backend);
}
}  // namespace

DriverDisguise::DriverDisguise(Driver driver)
{
  s_driver = std::move(driver);
  s_driver.extensions.push_back("GL_KHR_debug");
  GetBackend().SetContextWrapper(
      [](auto real) { return std::make_unique<DisguisedContext>(std::move(real)); });
}

DriverDisguise::~DriverDisguise()
{
  GetBackend().SetContextWrapper({});
}
