// One OpenGL rendering context and the surface that it draws to. Each host has one kind of them,
// in GLInterface. A context is current on one thread at a time.

#pragma once

#include <array>
#include <memory>

#include "Common/CommonTypes.h"
#include "Common/WindowInfo.h"

class GLContext
{
public:
  enum class Mode : u32
  {
    Unset,
    DesktopGL,
    GLES,
  };

  // The new context is current on the calling thread. Null on failure. Without `core`, and where
  // the driver refuses a core profile, it is a legacy context.
  static std::unique_ptr<GLContext> Create(const WindowInfo& window, bool stereo = false,
                                           bool core = true, bool prefer_gles = false);

  GLContext() = default;
  virtual ~GLContext() = default;
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  virtual bool IsHeadless() const { return true; }
  // An off-screen context that shares this one's objects, and must be destroyed before it. It is
  // not current anywhere.
  virtual std::unique_ptr<GLContext> CreateSharedContext() { return nullptr; }
  virtual bool MakeCurrent() { return false; }
  virtual bool ClearCurrent() { return false; }
  // Reads the size of the window again.
  virtual void Update() {}
  virtual void UpdateSurface(void* /*surface*/) {}
  virtual void Swap() {}
  virtual void SwapInterval(int /*interval*/) {}
  // An address does not prove that the driver supports the function.
  virtual void* GetFuncAddress(const char* /*name*/) { return nullptr; }

  Mode GetMode() const { return m_mode; }
  bool IsGLES() const { return m_mode == Mode::GLES; }
  // Zero for an off-screen context.
  u32 GetSurfaceWidth() const { return m_surface_width; }
  u32 GetSurfaceHeight() const { return m_surface_height; }

protected:
  struct Version
  {
    int major;
    int minor;
  };

  // In the order in which they are tried.
  static constexpr std::array<Version, 9> s_core_context_versions = {
      {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}, {3, 2}}};

  virtual bool Initialize(const WindowInfo& /*window*/, bool /*stereo*/, bool /*core*/)
  {
    return false;
  }

  Mode m_mode = Mode::Unset;
  u32 m_surface_width = 0;
  u32 m_surface_height = 0;
  bool m_shared = false;

private:
  // Null if the host has no such window system.
  static std::unique_ptr<GLContext> CreateForHost(WindowSystemType type);
};
