// OpenGL's types, constants and functions. The functions are process-wide pointers, which
// GLExtensions::Init fills; one whose requirement the context does not meet must not be called.

#pragma once

// x86-64 has one calling convention, so there is no need for <windows.h> to name it.
#pragma push_macro("APIENTRY")
#undef APIENTRY
#define APIENTRY
#include <GL/glcorearb.h>
#pragma pop_macro("APIENTRY")

class GLContext;

// What the header of the core profile leaves out.
constexpr GLenum GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD = 0x9160;
constexpr GLenum GL_OCCLUSION_TEST_RESULT_HP = 0x8166;
constexpr GLenum GL_PIXEL_COUNT_AVAILABLE_NV = 0x8867;
constexpr GLenum GL_PRIMITIVE_RESTART_NV = 0x8558;
#include "Common/GL/GLFunctionTypes.h"

// The namespace keeps the pointers' symbols apart from the functions that a driver exports.
inline namespace GLEntryPoints
{
extern PFNGLGETERRORPROC glGetError;
extern PFNGLGETINTEGERVPROC glGetIntegerv;
extern PFNGLGETSTRINGPROC glGetString;

#define GL_REQUIRES(expression)
#define GL_FUNCTION(name, type) extern type name;
#define GL_ALTERNATIVE(pointer, name)
#include "Common/GL/GLFunctions.inc"
#undef GL_ALTERNATIVE
#undef GL_FUNCTION
#undef GL_REQUIRES
}  // namespace GLEntryPoints

// The steps of GLExtensions::Init. Each logs the names that the driver lacks.
namespace GLExtensions::detail
{
bool LoadVersionQueries(GLContext& context);
bool LoadExtensionQuery(GLContext& context);
bool LoadSupportedFunctions(GLContext& context);
}  // namespace GLExtensions::detail
