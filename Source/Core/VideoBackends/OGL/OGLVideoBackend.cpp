/*
 * Brings the OpenGL back end up and down. A context comes first, then its entry points, then the
 * checks of version and limits that fill g_backend_info, and after these the objects that draw.
 * InitBackendInfo goes through the same probe with a context that it throws away, so the
 * capabilities can be known before anything is rendered. Shutdown takes things apart with the
 * context last.
 */
#include "VideoBackends/OGL/OGLVideoBackend.h"

#include "Common/Alert.h"
#include "Common/GL/GLExtensions.h"
#include "Common/GL/GLHelpers.h"
#include "Core/Config/GraphicsSettings.h"
#include "VideoBackends/OGL/OGLBoundingBox.h"
#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoBackends/OGL/OGLGfx.h"
#include "VideoBackends/OGL/OGLPerfQuery.h"
#include "VideoBackends/OGL/OGLVertexManager.h"
#include "VideoBackends/OGL/ProgramShaderCache.h"
#include "VideoBackends/OGL/SamplerCache.h"
#include "VideoCommon/VideoConfig.h"

namespace OGL
{
namespace
{
constexpr GLint REQUIRED_VERTEX_ATTRIBUTES = 16;
constexpr u32 REQUIRED_TEXTURE_SIZE = 1024;

// What no driver changes. PopulateConfig adds the rest.
BackendInfo GetCommonBackendInfo()
{
  return {
      .api_type = APIType::OpenGL,
      .DisplayName = g_backend_info.DisplayName,
      .Adapters = {},
      .AAModes = {1, 2, 4, 8},
      .AdapterName = {},
      .bUsesLowerLeftOrigin = true,
      .bUsesExplicitQuadBuffering = true,
      .bSupportsPostProcessing = true,
      .bSupportsReversedDepthRange = true,
      .bSupportsCopyToVRAM = true,
      .bSupportsLargePoints = true,
      .bSupportsPartialDepthCopies = true,
      .bSupportsPartialMultisampleResolve = true,
  };
}

bool LoadOpenGL(GLContext& context)
{
  if (!GLExtensions::Init(context))
  {
    ALERT_WARNING("GPU: OGL ERROR: Does your video card support OpenGL 2.0?");
    return false;
  }
  // The version is a number of three digits, so 2.1 is 210 and fails, while 3.0 is 300 and passes.
  if (GLExtensions::Version() < 300)
  {
    ALERT_WARNING("GPU: OGL ERROR: Need OpenGL version 3.\n"
                  "GPU: Does your video card support OpenGL 3?");
    return false;
  }
  return true;
}

bool ProbeLimits()
{
  const GLint attributes = GLHelpers::GetInteger(GL_MAX_VERTEX_ATTRIBS);
  if (attributes < REQUIRED_VERTEX_ATTRIBUTES)
  {
    ALERT_WARNING("GPU: OGL ERROR: Number of attributes {0} not enough.\n"
                  "GPU: Does your video card support OpenGL 2.x?",
                  attributes);
    return false;
  }

  g_backend_info.MaxTextureSize = u32(GLHelpers::GetInteger(GL_MAX_TEXTURE_SIZE));
  if (g_backend_info.MaxTextureSize < REQUIRED_TEXTURE_SIZE)
  {
    ALERT_WARNING("GL_MAX_TEXTURE_SIZE is {0} - must be at least 1024.",
                  g_backend_info.MaxTextureSize);
    return false;
  }
  return true;
}
}  // namespace

bool ProbeBackendInfo(GLContext& context)
{
  if (!LoadOpenGL(context))
    return false;
  // Replaces the whole structure, so it must come before ProbeLimits and PopulateConfig write to
  // it. The display name is carried over from the old contents.
  g_backend_info = GetCommonBackendInfo();
  return ProbeLimits() && PopulateConfig(context);
}

std::string OGLVideoBackend::GetDisplayName() const
{
  return g_ogl_config.bIsES ? "OpenGL ES" : "OpenGL";
}

std::unique_ptr<GLContext> OGLVideoBackend::CreateContext(const WindowInfo& window) const
{
  const bool stereo = g_video_config.StereoMode == StereoMode::QuadBuffer;
  auto context = GLContext::Create(window, stereo, true, GetSetting(Config::Graphics::PreferGLES));
  // The wrapper takes ownership and is not called for a context that could not be created; the
  // caller gets null then.
  return context && m_wrap_context ? m_wrap_context(std::move(context)) : std::move(context);
}

void OGLVideoBackend::InitBackendInfo(const WindowInfo& window)
{
  // The context dies at the end of this statement. What the probe wrote to the globals remains.
  if (const std::unique_ptr<GLContext> context = CreateContext(window))
    ProbeBackendInfo(*context);
}

bool OGLVideoBackend::Initialize(const WindowInfo& window)
{
  std::unique_ptr<GLContext> context = CreateContext(window);
  if (!context || !ProbeBackendInfo(*context))
    return false;
  AnnounceDriver();
  // Kept only after the probe has succeeded, so m_context stays null after an earlier failure and
  // Shutdown can tell by it. OGLGfx gets a reference to the context, so this must come first.
  m_context = std::move(context);

  auto gfx = std::make_unique<OGLGfx>(*m_context, window.render_surface_scale);
  // OGLVertexManager::Initialize selects the empty vertex array, which is made here, so this has
  // to precede the shared setup.
  ProgramShaderCache::Init();
  g_sampler_cache = std::make_unique<SamplerCache>();
  return InitializeSharedHardware(std::move(gfx), std::make_unique<OGLVertexManager>(),
                                  OGLPerfQuery::Create(m_context->IsGLES()),
                                  std::make_unique<OGLBoundingBox>());
}

void OGLVideoBackend::Shutdown()
{
  // The shared objects go first, while the shader cache and the context that they were made with
  // still exist.
  ShutdownShared();
  if (!m_context)
    return;

  ProgramShaderCache::Shutdown();
  g_sampler_cache.reset();
  m_context.reset();
}
}  // namespace OGL
