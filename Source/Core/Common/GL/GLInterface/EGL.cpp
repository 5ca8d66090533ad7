// OpenGL and OpenGL ES contexts on Linux, for an X11 window or for no window at all.

#include <algorithm>
#include <vector>

#include "Common/Alert.h"
#include "Common/GL/GLContext.h"
#include "Common/GL/GLInterface/EGLLibrary.h"
#include "Common/Logging/Log.h"

namespace
{
constexpr EGLint CHANNEL_BITS = 8;

// Owns a context, its surface and, unless it is shared, the display. Initialize sets up display,
// config, context and surface in that order, since each needs the ones before it.
// CreateSharedContext borrows the display and config instead, so a shared context has to be
// destroyed before the one it came from, whose destructor terminates the display.
class GLContextEGL final : public GLContext
{
public:
  ~GLContextEGL() override;

  bool IsHeadless() const override { return m_window == nullptr; }
  std::unique_ptr<GLContext> CreateSharedContext() override;
  bool MakeCurrent() override;
  bool ClearCurrent() override;
  void Update() override;
  void UpdateSurface(void* surface) override;
  void Swap() override;
  void SwapInterval(int interval) override;
  void* GetFuncAddress(const char* name) override;

private:
  bool Initialize(const WindowInfo& window, bool stereo, bool core) override;

  bool Fail(const char* step) const;
  EGLDisplay FindDisplay(const WindowInfo& window) const;
  bool BindAPI() const { return m_egl->BindAPI(IsGLES() ? EGL_OPENGL_ES_API : EGL_OPENGL_API); }
  bool ChooseConfig();
  bool CreateContextInMode(Mode mode, bool core);
  bool CreateCoreContext();
  bool CreateContext(std::vector<EGLint> attributes, EGLContext share_context = EGL_NO_CONTEXT);
  bool CreateSurface();
  void DestroySurface();

  const EGLLibrary* m_egl = EGLLibrary::Get();
  void* m_window = nullptr;
  EGLDisplay m_display = EGL_NO_DISPLAY;
  // True if the driver can't make a context current without a surface, so that a windowless one
  // needs a pbuffer.
  bool m_needs_surface = true;
  EGLConfig m_config = nullptr;
  EGLContext m_context = EGL_NO_CONTEXT;
  // What the driver accepted, for the shared contexts.
  std::vector<EGLint> m_attributes;
  EGLSurface m_surface = EGL_NO_SURFACE;
};

// Also runs after a failed Initialize. If the library is missing, m_egl is null, but then the
// handles are still empty and nothing is called through it.
GLContextEGL::~GLContextEGL()
{
  if (m_context != EGL_NO_CONTEXT)
  {
    if (m_egl->GetCurrentContext() == m_context && !ClearCurrent())
      LOG_NOTICE(Video, "Could not release drawing context.");
    if (!m_egl->DestroyContext(m_display, m_context))
      LOG_ERROR(Video, "Attempt to release rendering context failed.");
  }
  DestroySurface();
  if (m_display != EGL_NO_DISPLAY && !m_shared)
    m_egl->Terminate(m_display);
}

bool GLContextEGL::Initialize(const WindowInfo& window, bool stereo, bool core)
{
  // m_window has to be set before FindDisplay, which chooses the platform by IsHeadless.
  if (window.type != WindowSystemType::Headless)
  {
    m_window = window.render_surface;
    if (!m_window)
      return false;
  }
  if (!m_egl)
  {
    ALERT_WARNING("Can't load the EGL library. Is an OpenGL driver installed?");
    return false;
  }
  if (stereo)
    LOG_WARNING(Video, "EGL has no quad-buffered stereo.");

  m_display = FindDisplay(window);
  if (m_display == EGL_NO_DISPLAY || !m_egl->Initialize(m_display, nullptr, nullptr))
    return Fail("Can't open the EGL display. Is an OpenGL driver installed?");
  m_needs_surface = !m_egl->HasExtension(m_display, "EGL_KHR_surfaceless_context");

  // Both are worked out now because the first attempt overwrites m_mode.
  const Mode preferred = IsGLES() ? Mode::GLES : Mode::DesktopGL;
  const Mode other = IsGLES() ? Mode::DesktopGL : Mode::GLES;
  if (!CreateContextInMode(preferred, core) && !CreateContextInMode(other, core))
    return Fail("Can't create an OpenGL rendering context.");
  if (!CreateSurface())
    return Fail("Can't create an OpenGL surface.");
  return MakeCurrent() || Fail("Can't make the OpenGL context current.");
}

// The result is always false, so that a step can end with it, as in "MakeCurrent() || Fail(...)".
// Must not be called before m_egl is known to be there.
bool GLContextEGL::Fail(const char* step) const
{
  ALERT_WARNING("{} (EGL error {:#x})", step, m_egl->GetError());
  return false;
}

// The default display needs a window system, which a headless host may lack.
EGLDisplay GLContextEGL::FindDisplay(const WindowInfo& window) const
{
  const auto [extension, platform] =
      IsHeadless() ? std::pair{"EGL_MESA_platform_surfaceless", EGL_PLATFORM_SURFACELESS_MESA}
                   : std::pair{"EGL_EXT_platform_x11", EGL_PLATFORM_X11_EXT};
  void* const native_display = IsHeadless() ? nullptr : window.display;
  // Without the platform extension, eglGetDisplay is the way left. A headless host then passes
  // null, which means the default display.
  if (!m_egl->HasExtension(EGL_NO_DISPLAY, extension))
    return m_egl->GetDisplay(native_display);

  const auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      m_egl->GetProcAddress("eglGetPlatformDisplayEXT"));
  return get_platform_display(platform, native_display, nullptr);
}

bool GLContextEGL::ChooseConfig()
{
  // The pbuffer bit is asked for even with a window, because shared contexts use the same config
  // and have no window. With neither bit the mask is 0, which any config meets; leaving the
  // attribute out would demand window support, its default.
  const EGLint surfaces = (m_window ? EGL_WINDOW_BIT : 0) | (m_needs_surface ? EGL_PBUFFER_BIT : 0);
  // clang-format off
  const EGLint attributes[] = {
      EGL_RENDERABLE_TYPE, IsGLES() ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT,
      EGL_SURFACE_TYPE,    surfaces,
      EGL_RED_SIZE,        CHANNEL_BITS,
      EGL_GREEN_SIZE,      CHANNEL_BITS,
      EGL_BLUE_SIZE,       CHANNEL_BITS,
      EGL_NONE};
  // clang-format on

  EGLint count = 0;
  // The first call only counts and the second fills the array. Zero matches end here, so front()
  // below has an element.
  if (!m_egl->ChooseConfig(m_display, attributes, nullptr, 0, &count) || count == 0)
    return false;
  std::vector<EGLConfig> configs(count);
  m_egl->ChooseConfig(m_display, attributes, configs.data(), count, &count);

  // Deeper colours are listed first, and do not suit an ordinary window.
  const auto exact = std::ranges::find_if(configs, [this](EGLConfig config) {
    // The sizes in the attributes are minimums, so a config with 10 bits of red matches too. This
    // looks for the first with exactly 8; if there is none, the front one is taken.
    EGLint bits = 0;
    return m_egl->GetConfigAttrib(m_display, config, EGL_RED_SIZE, &bits) && bits == CHANNEL_BITS;
  });
  m_config = exact != configs.end() ? *exact : configs.front();
  return true;
}

bool GLContextEGL::CreateContextInMode(Mode mode, bool core)
{
  m_mode = mode;
  if (!BindAPI() || !ChooseConfig())
    return false;
  if (IsGLES())
    return CreateContext({EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE});
  return (core && CreateCoreContext()) || CreateContext({EGL_NONE});
}

bool GLContextEGL::CreateCoreContext()
{
  // The first version that the driver accepts wins, so the order of the list is the order of
  // preference.
  for (const auto [major, minor] : s_core_context_versions)
  {
    // clang-format off
    const bool created = CreateContext({
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_CONTEXT_FLAGS_KHR,           EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR,
        EGL_CONTEXT_MAJOR_VERSION,       major,
        EGL_CONTEXT_MINOR_VERSION,       minor,
        EGL_NONE});
    // clang-format on
    if (created)
    {
      LOG_INFO(Video, "EGL: Created a GL {}.{} core context", major, minor);
      return true;
    }
  }

  LOG_WARNING(Video, "Failed to create a core OpenGL context. Using fallback context.");
  return false;
}

bool GLContextEGL::CreateContext(std::vector<EGLint> attributes, EGLContext share_context)
{
  // Each attempt overwrites the list, so after a success it is the accepted one. It must end with
  // EGL_NONE, as EGL gets no length.
  m_attributes = std::move(attributes);
  m_context = m_egl->CreateContext(m_display, m_config, share_context, m_attributes.data());
  return m_context != EGL_NO_CONTEXT;
}

bool GLContextEGL::CreateSurface()
{
  constexpr EGLint ONE_PIXEL[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};

  if (m_window)
  {
    const auto window = reinterpret_cast<EGLNativeWindowType>(m_window);
    m_surface = m_egl->CreateWindowSurface(m_display, m_config, window, nullptr);
    Update();
  }
  else if (m_needs_surface)
  {
    m_surface = m_egl->CreatePbufferSurface(m_display, m_config, ONE_PIXEL);
  }
  else
  {
    // m_surface stays EGL_NO_SURFACE, which eglMakeCurrent accepts here because the driver has the
    // surfaceless extension.
    return true;
  }
  return m_surface != EGL_NO_SURFACE;
}

void GLContextEGL::DestroySurface()
{
  if (m_surface != EGL_NO_SURFACE)
    m_egl->DestroySurface(m_display, m_surface);
  // Cleared so that neither MakeCurrent after a surfaceless CreateSurface nor the destructor meets
  // a dead handle.
  m_surface = EGL_NO_SURFACE;
}

std::unique_ptr<GLContext> GLContextEGL::CreateSharedContext()
{
  auto context = std::make_unique<GLContextEGL>();
  context->m_mode = m_mode;
  context->m_shared = true;
  context->m_display = m_display;
  context->m_needs_surface = m_needs_surface;
  context->m_config = m_config;
  // m_window stays null in the new context, so it gets a pbuffer or no surface. eglCreateContext
  // goes by the calling thread's API, hence BindAPI. On failure the new object's destructor frees
  // what was made, and m_shared, set above, keeps it from terminating the display. The result is
  // not current yet.
  if (!BindAPI() || !context->CreateContext(m_attributes, m_context) || !context->CreateSurface())
  {
    LOG_ERROR(Video, "Failed to create a shared context (EGL error {:#x})", m_egl->GetError());
    return nullptr;
  }
  return context;
}

// Every thread has its own choice of API.
bool GLContextEGL::MakeCurrent()
{
  return BindAPI() && m_egl->MakeCurrent(m_display, m_surface, m_surface, m_context);
}

bool GLContextEGL::ClearCurrent()
{
  return m_egl->MakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// The size changes only if both queries succeed. Without a window it keeps its earlier value.
void GLContextEGL::Update()
{
  EGLint width = 0;
  EGLint height = 0;
  if (m_window && m_egl->QuerySurface(m_display, m_surface, EGL_WIDTH, &width) &&
      m_egl->QuerySurface(m_display, m_surface, EGL_HEIGHT, &height))
  {
    m_surface_width = u32(width);
    m_surface_height = u32(height);
  }
}

void GLContextEGL::UpdateSurface(void* surface)
{
  // EGL puts off destroying a surface that is current, so it is released first. The context and
  // its objects survive the change. A null surface makes the context headless.
  ClearCurrent();
  DestroySurface();
  m_window = surface;
  if (!CreateSurface() || !MakeCurrent())
    Fail("Can't create an OpenGL surface.");
}

void GLContextEGL::Swap()
{
  // A pbuffer has nothing to present.
  if (m_window)
    m_egl->SwapBuffers(m_display, m_surface);
}

void GLContextEGL::SwapInterval(int interval)
{
  if (m_window && !m_egl->SwapInterval(m_display, interval))
    LOG_ERROR(Video, "No support for SwapInterval (framerate clamped to monitor refresh rate).");
}

void* GLContextEGL::GetFuncAddress(const char* name)
{
  // An address is no proof of support: EGL may return one for a name that the driver lacks.
  return reinterpret_cast<void*>(m_egl->GetProcAddress(name));
}
}  // namespace

// Other window systems get null. The object has no context until Initialize has succeeded.
std::unique_ptr<GLContext> GLContext::CreateForHost(WindowSystemType type)
{
  if (type != WindowSystemType::X11 && type != WindowSystemType::Headless)
    return nullptr;
  return std::make_unique<GLContextEGL>();
}
