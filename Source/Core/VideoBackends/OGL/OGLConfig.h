// What the OpenGL driver can do, as far as only this back end cares. The rest of the video code
// learns about the driver from g_backend_info.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

class GLContext;

namespace OGL
{
// Every dialect of OpenGL ES compares above every desktop one.
enum class GLSLVersion : u32
{
  GLSL_130,
  GLSL_140,
  GLSL_150,
  GLSL_330,
  GLSL_400,
  GLSL_430,
  GLSL_450,
  GLSLES_300,
  GLSLES_310,
  GLSLES_320,
};

// Where a feature comes from.
enum class FeatureSource : u32
{
  None,
  Core,
  OES,
  EXT,
  ARM,
};

struct OGLVideoConfig
{
  bool bIsES = false;
  bool bSupportsPinnedMemory = false;
  bool bSupportsSync = false;
  bool bSupportsBaseVertex = false;
  bool bSupportsBufferStorage = false;
  bool bSupportsMSAA = false;
  GLSLVersion eGLSLVersion = GLSLVersion::GLSL_130;
  // Viewports may lie between pixels.
  bool bSupportsViewportArray = false;
  bool bSupportsAndroidExtensionPack = false;
  bool bSupportsDebugOutput = false;
  bool bSupportsCopyImage = false;
  // These two are for OpenGL ES only.
  FeatureSource eGeometryPointSize = FeatureSource::None;
  FeatureSource eTextureBuffer = FeatureSource::None;
  bool bSupportsTextureStorage = false;
  FeatureSource eMultisampleTextureStorage = FeatureSource::None;
  bool bSupportsConservativeDepth = false;
  bool bSupportsImageLoadStore = false;
  bool bSupportsAnisotropicFiltering = false;
  bool bSupportsGetTextureSubImage = false;
  FeatureSource eFramebufferFetch = FeatureSource::None;
  bool bSupportsShaderSubgroup = false;
  bool bSupportsExplicitAttribLocation = false;

  std::string gl_vendor;
  std::string gl_renderer;
  std::string gl_version;
};

extern OGLVideoConfig g_ogl_config;

// Probes the current context, whose entry points have been loaded, and fills both records. False,
// after alerts, if the driver cannot run the back end.
bool PopulateConfig(const GLContext& context);
// Tells the player which driver runs the game, and the log what it lacks. Once a run: the record is
// also filled before the run, for the settings.
void AnnounceDriver();
}  // namespace OGL
