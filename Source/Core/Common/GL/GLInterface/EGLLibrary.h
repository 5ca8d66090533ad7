// The system's EGL library. It is opened on first use, so that a host without it still runs the
// other video back ends.

#pragma once

#include <string_view>

#define EGL_EGL_PROTOTYPES 0
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

struct EGLLibrary
{
  // Null if the library is missing or incomplete.
  static const EGLLibrary* Get();

  // Without a display, asks for an extension of the library itself.
  bool HasExtension(EGLDisplay display, std::string_view name) const;

  PFNEGLBINDAPIPROC BindAPI;
  PFNEGLCHOOSECONFIGPROC ChooseConfig;
  PFNEGLCREATECONTEXTPROC CreateContext;
  PFNEGLCREATEPBUFFERSURFACEPROC CreatePbufferSurface;
  PFNEGLCREATEWINDOWSURFACEPROC CreateWindowSurface;
  PFNEGLDESTROYCONTEXTPROC DestroyContext;
  PFNEGLDESTROYSURFACEPROC DestroySurface;
  PFNEGLGETCONFIGATTRIBPROC GetConfigAttrib;
  PFNEGLGETCURRENTCONTEXTPROC GetCurrentContext;
  PFNEGLGETDISPLAYPROC GetDisplay;
  PFNEGLGETERRORPROC GetError;
  PFNEGLGETPROCADDRESSPROC GetProcAddress;
  PFNEGLINITIALIZEPROC Initialize;
  PFNEGLMAKECURRENTPROC MakeCurrent;
  PFNEGLQUERYSTRINGPROC QueryString;
  PFNEGLQUERYSURFACEPROC QuerySurface;
  PFNEGLSWAPBUFFERSPROC SwapBuffers;
  PFNEGLSWAPINTERVALPROC SwapInterval;
  PFNEGLTERMINATEPROC Terminate;
};
