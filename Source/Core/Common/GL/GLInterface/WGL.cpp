// OpenGL contexts on Windows.

#include <windows.h>

#include <GL/glcorearb.h>
#include <GL/wglext.h>

#include "Common/Alert.h"
#include "Common/GL/GLContext.h"
#include "Common/Logging/Log.h"

namespace
{
template <typename Function>
void LoadWGLFunction(Function& function, const char* name)
{
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

// These can only be asked for while some context is current.
struct WGLExtensions
{
  void Load()
  {
    LoadWGLFunction(SwapInterval, "wglSwapIntervalEXT");
    LoadWGLFunction(CreateContextAttribs, "wglCreateContextAttribsARB");
    LoadWGLFunction(ChoosePixelFormat, "wglChoosePixelFormatARB");
    LoadWGLFunction(CreatePbuffer, "wglCreatePbufferARB");
    LoadWGLFunction(GetPbufferDC, "wglGetPbufferDCARB");
    LoadWGLFunction(ReleasePbufferDC, "wglReleasePbufferDCARB");
    LoadWGLFunction(DestroyPbuffer, "wglDestroyPbufferARB");
  }

  // CreatePbuffer and the destructor need all five between them, so a partial set is no use.
  bool HasPbuffers() const
  {
    return ChoosePixelFormat && CreatePbuffer && GetPbufferDC && ReleasePbufferDC && DestroyPbuffer;
  }

  PFNWGLSWAPINTERVALEXTPROC SwapInterval = nullptr;
  PFNWGLCREATECONTEXTATTRIBSARBPROC CreateContextAttribs = nullptr;
  PFNWGLCHOOSEPIXELFORMATARBPROC ChoosePixelFormat = nullptr;
  PFNWGLCREATEPBUFFERARBPROC CreatePbuffer = nullptr;
  PFNWGLGETPBUFFERDCARBPROC GetPbufferDC = nullptr;
  PFNWGLRELEASEPBUFFERDCARBPROC ReleasePbufferDC = nullptr;
  PFNWGLDESTROYPBUFFERARBPROC DestroyPbuffer = nullptr;
};

// Shared by all contexts of the process. Initialize empties it and SwitchToCoreContext fills it. A
// context with a pbuffer still calls through it in its destructor.
WGLExtensions s_wgl;

// Holds a device context and a rendering context. Behind them is the host's window, which it does
// not own, or a hidden window or pbuffer, which it does. Initialize makes a legacy context first,
// because the functions that make a core context can only be looked up while some context is
// current.
class GLContextWGL final : public GLContext
{
public:
  ~GLContextWGL() override;

  bool IsHeadless() const override { return m_window == nullptr; }
  std::unique_ptr<GLContext> CreateSharedContext() override;
  bool MakeCurrent() override { return wglMakeCurrent(m_dc, m_rc) != FALSE; }
  bool ClearCurrent() override { return wglMakeCurrent(m_dc, nullptr) != FALSE; }
  void Update() override { ReadWindowSize(); }
  void Swap() override { SwapBuffers(m_dc); }
  void SwapInterval(int interval) override;
  void* GetFuncAddress(const char* name) override;

private:
  bool Initialize(const WindowInfo& window, bool stereo, bool core) override;

  static HGLRC CreateCoreContext(HDC dc, HGLRC share_context);

  HWND GetDrawnWindow() const { return m_window ? m_window : m_hidden_window; }
  bool AttachToWindow(const WindowInfo& window);
  bool ReadWindowSize();
  bool CreateLegacyContext(bool stereo);
  bool SwitchToCoreContext();
  bool CreatePbuffer(HDC parent);

  HWND m_window = nullptr;
  // The first context always needs a window. A headless one has its own, which is never shown.
  HWND m_hidden_window = nullptr;
  HPBUFFERARB m_pbuffer = nullptr;
  HDC m_dc = nullptr;
  HGLRC m_rc = nullptr;
};

// Copes with a half-built object. The order is the reverse of creation: rendering context, device
// context, then the pbuffer or hidden window it came from. Windows ties ReleaseDC and
// DestroyWindow to the thread that called GetDC and created the window, so a context set up by
// Initialize has to be destroyed on that same thread.
GLContextWGL::~GLContextWGL()
{
  if (m_rc)
  {
    if (wglGetCurrentContext() == m_rc && !ClearCurrent())
      LOG_NOTICE(Video, "Could not release drawing context.");
    if (!wglDeleteContext(m_rc))
      LOG_ERROR(Video, "Attempt to release rendering context failed.");
  }

  // With a pbuffer, m_dc came from it and must go back through s_wgl rather than ReleaseDC.
  if (m_pbuffer)
  {
    if (m_dc)
      s_wgl.ReleasePbufferDC(m_pbuffer, m_dc);
    s_wgl.DestroyPbuffer(m_pbuffer);
  }
  else if (m_dc && !ReleaseDC(GetDrawnWindow(), m_dc))
  {
    LOG_ERROR(Video, "Attempt to release device context failed.");
  }

  if (m_hidden_window)
    DestroyWindow(m_hidden_window);
}

bool GLContextWGL::Initialize(const WindowInfo& window, bool stereo, bool core)
{
  if (!AttachToWindow(window))
    return false;

  // WGL's function addresses belong to the pixel format they were asked under, so those of an
  // earlier context are dropped.
  s_wgl = {};
  if (!CreateLegacyContext(stereo))
    return false;

  m_mode = Mode::DesktopGL;
  // SwitchToCoreContext leaves no context current, hence MakeCurrent at the end.
  return (!core || SwitchToCoreContext()) && MakeCurrent();
}

bool GLContextWGL::AttachToWindow(const WindowInfo& window)
{
  if (window.type == WindowSystemType::Headless)
  {
    // STATIC is a class that Windows itself provides, so none has to be registered. m_window stays
    // null, which makes IsHeadless true.
    m_hidden_window = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    return m_hidden_window != nullptr;
  }

  m_window = static_cast<HWND>(window.render_surface);
  return ReadWindowSize();
}

// Leaves the size as it was for a headless context or a failed query. Initialize takes false as a
// reason to stop, while Update ignores it.
bool GLContextWGL::ReadWindowSize()
{
  RECT client;
  if (!m_window || !GetClientRect(m_window, &client))
    return false;

  m_surface_width = u32(client.right - client.left);
  m_surface_height = u32(client.bottom - client.top);
  return true;
}

bool GLContextWGL::CreateLegacyContext(bool stereo)
{
  PIXELFORMATDESCRIPTOR descriptor = {};
  descriptor.nSize = sizeof(descriptor);
  descriptor.nVersion = 1;
  descriptor.dwFlags =
      PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | (stereo ? PFD_STEREO : 0);
  descriptor.iPixelType = PFD_TYPE_RGBA;
  descriptor.cColorBits = 32;
  descriptor.iLayerType = PFD_MAIN_PLANE;

  m_dc = GetDC(GetDrawnWindow());
  if (!m_dc)
  {
    ALERT_WARNING("(1) Can't create an OpenGL Device context. Fail.");
    return false;
  }

  // This is GDI's function, not the one in s_wgl, which is still empty. It returns the nearest
  // match, so the format may differ from the request, for example by lacking stereo.
  const int format = ChoosePixelFormat(m_dc, &descriptor);
  if (format == 0)
  {
    ALERT_WARNING("(2) Can't find a suitable PixelFormat.");
    return false;
  }
  // Windows lets a window's pixel format be set only once, so the core context has to use this one
  // as well.
  if (!SetPixelFormat(m_dc, format, &descriptor))
  {
    ALERT_WARNING("(3) Can't set the PixelFormat.");
    return false;
  }

  m_rc = wglCreateContext(m_dc);
  if (!m_rc)
    ALERT_WARNING("(4) Can't create an OpenGL rendering context.");
  return m_rc != nullptr;
}

// The core context is made while the legacy one is current, and replaces it only after that one is
// released. Failing to get one is not an error: m_rc keeps the legacy context and the result is
// still true.
bool GLContextWGL::SwitchToCoreContext()
{
  if (!MakeCurrent())
  {
    ALERT_WARNING("(5) Can't make dummy WGL context current.");
    return false;
  }

  s_wgl.Load();
  const HGLRC core_context = CreateCoreContext(m_dc, nullptr);
  if (!ClearCurrent())
  {
    ALERT_WARNING("(6) Failed to switch out temporary context");
    // m_rc still holds the legacy context for the destructor, but nothing else would free this
    // one.
    if (core_context)
      wglDeleteContext(core_context);
    return false;
  }

  if (core_context)
  {
    wglDeleteContext(m_rc);
    m_rc = core_context;
  }
  else
  {
    LOG_WARNING(Video, "Failed to create a core OpenGL context. Using fallback context.");
  }
  return true;
}

// Static, because CreateSharedContext makes a context for another object. The caller owns the
// result, which shares nothing if share_context is null. The first version in the list that the
// driver accepts wins.
HGLRC GLContextWGL::CreateCoreContext(HDC dc, HGLRC share_context)
{
  if (!s_wgl.CreateContextAttribs)
  {
    LOG_WARNING(Video, "Missing WGL_ARB_create_context extension");
    return nullptr;
  }

  for (const auto [major, minor] : s_core_context_versions)
  {
    // clang-format off
    const int attributes[] = {
        WGL_CONTEXT_PROFILE_MASK_ARB,  WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
        WGL_CONTEXT_FLAGS_ARB,         WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
        WGL_CONTEXT_MAJOR_VERSION_ARB, major,
        WGL_CONTEXT_MINOR_VERSION_ARB, minor,
        0};
    // clang-format on
    if (const HGLRC context = s_wgl.CreateContextAttribs(dc, share_context, attributes))
    {
      LOG_INFO(Video, "WGL: Created a GL {}.{} core context", major, minor);
      return context;
    }
  }

  LOG_WARNING(Video, "Unable to create a core OpenGL context of an acceptable version");
  return nullptr;
}

std::unique_ptr<GLContext> GLContextWGL::CreateSharedContext()
{
  auto context = std::make_unique<GLContextWGL>();
  context->m_mode = m_mode;
  context->m_shared = true;
  // The pbuffer comes first, as the rendering context is made for its device context. If a step
  // fails, the new object's destructor cleans up. The result is not current yet.
  if (!context->CreatePbuffer(m_dc))
    return nullptr;

  context->m_rc = CreateCoreContext(context->m_dc, m_rc);
  if (!context->m_rc)
    return nullptr;
  return context;
}

bool GLContextWGL::CreatePbuffer(HDC parent)
{
  if (!s_wgl.HasPbuffers())
  {
    LOG_ERROR(Video, "Missing WGL_ARB_pbuffer extension");
    return false;
  }

  // clang-format off
  constexpr int FORMAT_ATTRIBUTES[] = {
      WGL_DRAW_TO_PBUFFER_ARB, 1,
      WGL_RED_BITS_ARB,        0,
      WGL_GREEN_BITS_ARB,      0,
      WGL_BLUE_BITS_ARB,       0,
      WGL_DEPTH_BITS_ARB,      0,
      WGL_STENCIL_BITS_ARB,    0,
      0};
  // clang-format on
  constexpr float NO_FLOAT_ATTRIBUTES[] = {0, 0};
  constexpr int NO_ATTRIBUTES[] = {0};

  int format = 0;
  UINT count = 0;
  // The zero bit counts are minimums, so apart from pbuffer support they rule out no format. One
  // format at most is asked for, which is why a single int can take the answer.
  if (!s_wgl.ChoosePixelFormat(parent, FORMAT_ATTRIBUTES, NO_FLOAT_ATTRIBUTES, 1, &format, &count))
  {
    LOG_ERROR(Video, "Failed to obtain a compatible pbuffer pixel format");
    return false;
  }

  // One pixel by one is enough to get a device context.
  m_pbuffer = s_wgl.CreatePbuffer(parent, format, 1, 1, NO_ATTRIBUTES);
  if (!m_pbuffer)
  {
    LOG_ERROR(Video, "Failed to create pbuffer");
    return false;
  }

  // If this fails, m_pbuffer is set while m_dc is null, a case that the destructor tells apart.
  m_dc = s_wgl.GetPbufferDC(m_pbuffer);
  if (!m_dc)
    LOG_ERROR(Video, "Failed to get drawing context from pbuffer");
  return m_dc != nullptr;
}

void GLContextWGL::SwapInterval(int interval)
{
  if (s_wgl.SwapInterval)
    s_wgl.SwapInterval(interval);
  else
    LOG_ERROR(Video, "No support for SwapInterval (framerate clamped to monitor refresh rate).");
}

// The driver hands out everything but OpenGL 1.1, which only the system's library exports.
void* GLContextWGL::GetFuncAddress(const char* name)
{
  // Needs a current context, without which WGL finds nothing.
  if (const PROC function = wglGetProcAddress(name))
    return reinterpret_cast<void*>(function);
  // Reached for old functions such as glEnable, for which wglGetProcAddress gives null. A name
  // that the library does not export either ends as null.
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"opengl32.dll"), name));
}
}  // namespace

// Other window systems get null. Until Initialize has succeeded, the object holds no context.
std::unique_ptr<GLContext> GLContext::CreateForHost(WindowSystemType type)
{
  if (type != WindowSystemType::Windows && type != WindowSystemType::Headless)
    return nullptr;
  return std::make_unique<GLContextWGL>();
}
