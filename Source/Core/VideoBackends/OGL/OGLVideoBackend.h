// The back end for OpenGL 3.0 and OpenGL ES 3.0, and everything since.

#pragma once

#include <functional>
#include <memory>

#include "Common/GL/GLContext.h"
#include "VideoCommon/VideoBackendBase.h"

namespace OGL
{
class OGLVideoBackend final : public VideoBackendBase
{
public:
  bool Initialize(const WindowInfo& window) override;
  void Shutdown() override;
  std::string GetName() const override { return "OGL"; }
  std::string GetDisplayName() const override;
  void InitBackendInfo(const WindowInfo& window) override;

  // Puts a layer between the back end and the driver, such as one that passes for an older driver.
  using ContextWrapper = std::function<std::unique_ptr<GLContext>(std::unique_ptr<GLContext>)>;
  void SetContextWrapper(ContextWrapper wrapper) { m_wrap_context = std::move(wrapper); }

private:
  std::unique_ptr<GLContext> CreateContext(const WindowInfo& window) const;

  ContextWrapper m_wrap_context;
  // Outlives every object that was made with it.
  std::unique_ptr<GLContext> m_context;
};

// Loads the entry points of the current context and fills g_backend_info and g_ogl_config. False,
// after an alert, if the driver cannot run the back end.
bool ProbeBackendInfo(GLContext& context);
}  // namespace OGL
