/*
 * Defines the OpenGL function pointers and fills them through a GLContext. The table
 * GLFunctions.inc is included three times, with its row macros defined anew: to define the
 * pointers, to count the rows and to load the functions. Two smaller loaders fetch only the
 * functions for querying versions and extensions.
 */
#include "Common/GL/GLEntryPoints.h"

#include "Common/GL/GLContext.h"
#include "Common/GL/GLExtensions.h"
#include "Common/Logging/Log.h"

inline namespace GLEntryPoints
{
// Defined by hand, so the table must not list these three; a second definition would not compile.
PFNGLGETERRORPROC glGetError;
PFNGLGETINTEGERVPROC glGetIntegerv;
PFNGLGETSTRINGPROC glGetString;

#define GL_REQUIRES(expression)
#define GL_FUNCTION(name, type) type name;
// An alternative name defines nothing, as it is loaded into a pointer that another row defines.
#define GL_ALTERNATIVE(pointer, name)
#include "Common/GL/GLFunctions.inc"
#undef GL_ALTERNATIVE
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
    // A function that is not wanted keeps its pointer as it was, which is null before the first
    // load.
    if (m_wanted)
      function = reinterpret_cast<Function>(Find(name));
    // Tells whether every wanted load of this loader has succeeded so far, not just this one.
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

// The rows of the table, each function and each alternative name once.
constexpr size_t ROW_COUNT = 0
#define GL_REQUIRES(expression)
#define GL_FUNCTION(name, type) +1
#define GL_ALTERNATIVE(pointer, name) +1
#include "Common/GL/GLFunctions.inc"
#undef GL_ALTERNATIVE
#undef GL_FUNCTION
#undef GL_REQUIRES
    ;
// Adding or removing a row of the table means changing this number too.
static_assert(ROW_COUNT == 939);
}  // namespace

namespace GLExtensions::detail
{
bool LoadVersionQueries(GLContext& context)
{
  Loader loader(context);
  // Stops at the first function that is missing.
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
#define GL_ALTERNATIVE(pointer, name) loader.Load(pointer, #name);
#include "Common/GL/GLFunctions.inc"
#undef GL_ALTERNATIVE
#undef GL_FUNCTION
#undef GL_REQUIRES
  return loader.IsComplete();
}
}  // namespace GLExtensions::detail
