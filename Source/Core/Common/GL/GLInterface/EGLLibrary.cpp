/*
 * Loads the EGL functions by name into a table of pointers, once per process, and searches EGL's
 * extension lists. The table is all or nothing: if a symbol is missing, Get returns null from then
 * on.
 */
#include "Common/GL/GLInterface/EGLLibrary.h"

#include <optional>

#include <fmt/format.h>

#include "Common/Host/LoadedLibrary.h"

namespace
{
std::optional<EGLLibrary> LoadFunctions(const LoadedLibrary& library)
{
  EGLLibrary egl;
  bool complete = true;
// The bitwise form does not stop at a failure, so the remaining symbols are still tried.
#define LOAD(name) complete &= library.GetSymbol("egl" #name, &egl.name)
  LOAD(BindAPI);
  LOAD(ChooseConfig);
  LOAD(CreateContext);
  LOAD(CreatePbufferSurface);
  LOAD(CreateWindowSurface);
  LOAD(DestroyContext);
  LOAD(DestroySurface);
  LOAD(GetConfigAttrib);
  LOAD(GetCurrentContext);
  LOAD(GetDisplay);
  LOAD(GetError);
  LOAD(GetProcAddress);
  LOAD(Initialize);
  LOAD(MakeCurrent);
  LOAD(QueryString);
  LOAD(QuerySurface);
  LOAD(SwapBuffers);
  LOAD(SwapInterval);
  LOAD(Terminate);
#undef LOAD
  return complete ? std::optional(egl) : std::nullopt;
}
}  // namespace

const EGLLibrary* EGLLibrary::Get()
{
  // Never closed: drivers leave exit handlers and thread destructors behind.
  static const auto* const library = new LoadedLibrary(LoadedLibrary::GetVersionedName("EGL", 1));
  static const std::optional<EGLLibrary> egl = LoadFunctions(*library);
  return egl ? &*egl : nullptr;
}

bool EGLLibrary::HasExtension(EGLDisplay display, std::string_view name) const
{
  const char* const names = QueryString(display, EGL_EXTENSIONS);
  // The added spaces make whole words match: "EGL_KHR_image" is not found in "EGL_KHR_image_base".
  // A failed query gives null, which counts as not supported.
  return names && fmt::format(" {} ", names).contains(fmt::format(" {} ", name));
}
