#include "Common/GL/GLEntryPoints.h"

#include "Common/GL/GLContext.h"
#include "Common/GL/GLExtensions.h"
#include "Common/Logging/Log.h"

inline namespace GLEntryPoints
{
PFNGLGETERRORPROC glGetError;
PFNGLGETINTEGERVPROC glGetIntegerv;
PFNGLGETSTRINGPROC glGetString;
PFNGLGETSTRINGIPROC glGetStringi;

#define GL_REQUIRES(expression)
#define GL_FUNCTION(name, type) type name;
#include "Common/GL/GLFunctions.inc"
#undef GL_FUNCTION
#undef GL_REQUIRES
}  // namespace GLEntryPoints

namespace
{
// Goes on after a missing function, so that all of them are reported.
class Loader
{
public:
  explicit Loader(GLContext& context) : m_context(context) {}

  // Applies to the loads that follow.
  void Require(std::string_view expression) { m_wanted = GLExtensions::Meets(expression); }

  template <typename Function>
  bool Load(Function& function, const char* name)
  {
    if (m_wanted)
      function = reinterpret_cast<Function>(Find(name));
    return m_complete;
  }

  bool IsComplete() const { return m_complete; }

private:
  void* Find(const char* name)
  {
    void* const address = m_context.GetFuncAddress(name);
    if (!address)
    {
      LOG_ERROR(Video, "Couldn't load function {}", name);
      m_complete = false;
    }
    return address;
  }

  GLContext& m_context;
  bool m_wanted = true;
  bool m_complete = true;
};

// Functions that older drivers and OpenGL ES have under the name of an extension.
void LoadAlternatives(Loader& loader)
{
#define ALTERNATIVE(function, suffix) loader.Load(function, #function #suffix)
  loader.Require("GL_APPLE_vertex_array_object !GL_ARB_vertex_array_object");
  ALTERNATIVE(glBindVertexArray, APPLE);
  ALTERNATIVE(glDeleteVertexArrays, APPLE);
  ALTERNATIVE(glGenVertexArrays, APPLE);

  loader.Require("GL_OES_texture_storage_multisample_2d_array !VERSION_GLES_3_2");
  ALTERNATIVE(glTexStorage3DMultisample, OES);

  loader.Require("GL_OES_draw_elements_base_vertex !VERSION_GLES_3_2");
  ALTERNATIVE(glDrawElementsBaseVertex, OES);
  loader.Require(
      "GL_EXT_draw_elements_base_vertex !GL_OES_draw_elements_base_vertex !VERSION_GLES_3_2");
  ALTERNATIVE(glDrawElementsBaseVertex, EXT);

  loader.Require("GL_KHR_debug VERSION_GLES_3 !VERSION_GLES_3_2");
  ALTERNATIVE(glDebugMessageCallback, KHR);
  ALTERNATIVE(glDebugMessageControl, KHR);
  ALTERNATIVE(glObjectLabel, KHR);

  loader.Require("GL_EXT_buffer_storage !GL_ARB_buffer_storage");
  ALTERNATIVE(glBufferStorage, EXT);

  loader.Require("GL_EXT_geometry_shader !VERSION_3_2");
  ALTERNATIVE(glFramebufferTexture, EXT);

  loader.Require("GL_NV_copy_image !GL_ARB_copy_image !VERSION_GLES_3_2");
  ALTERNATIVE(glCopyImageSubData, NV);
  loader.Require("GL_OES_copy_image !VERSION_GLES_3_2");
  ALTERNATIVE(glCopyImageSubData, OES);
  loader.Require("GL_EXT_copy_image !GL_OES_copy_image !VERSION_GLES_3_2");
  ALTERNATIVE(glCopyImageSubData, EXT);

  loader.Require("GL_ARB_texture_buffer_object !VERSION_3_1");
  ALTERNATIVE(glTexBuffer, ARB);
  loader.Require("GL_OES_texture_buffer !VERSION_GLES_3_2");
  ALTERNATIVE(glTexBuffer, OES);
  loader.Require("GL_EXT_texture_buffer !GL_OES_texture_buffer !VERSION_GLES_3_2");
  ALTERNATIVE(glTexBuffer, EXT);

  loader.Require("GL_EXT_blend_func_extended");
  ALTERNATIVE(glBindFragDataLocationIndexed, EXT);
#undef ALTERNATIVE
}
}  // namespace

namespace GLExtensions::detail
{
bool LoadVersionQueries(GLContext& context)
{
  Loader loader(context);
  return loader.Load(glGetIntegerv, "glGetIntegerv") && loader.Load(glGetString, "glGetString") &&
         loader.Load(glGetError, "glGetError");
}

bool LoadExtensionQuery(GLContext& context)
{
  return Loader(context).Load(glGetStringi, "glGetStringi");
}

bool LoadSupportedFunctions(GLContext& context)
{
  Loader loader(context);
#define GL_REQUIRES(expression) loader.Require(expression);
#define GL_FUNCTION(name, type) loader.Load(name, #name);
#include "Common/GL/GLFunctions.inc"
#undef GL_FUNCTION
#undef GL_REQUIRES
  LoadAlternatives(loader);
  return loader.IsComplete();
}
}  // namespace GLExtensions::detail
