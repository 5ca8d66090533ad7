/*
 * Assembles the software renderer and hands it to the shared video code. Initialize opens a window
 * if one is wanted, sets up the rasterizer, and gives the device and its companion objects to
 * InitializeShared; Shutdown leaves the taking down to the shared code. InitBackendInfo describes
 * the abilities of this back end in the global that the shared code uses.
 */
#include "VideoBackends/Software/SWVideoBackend.h"

#include <utility>

#include "VideoBackends/Software/Geometry/SWVertexLoader.h"
#include "VideoBackends/Software/Pixels/Rasterizer.h"
#include "VideoBackends/Software/SWBoundingBox.h"
#include "VideoBackends/Software/SWGfx.h"
#include "VideoBackends/Software/SWObjects.h"
#include "VideoCommon/BackendInfo.h"

namespace SW
{
// A run without a window needs no OpenGL on the host.
bool SWVideoBackend::Initialize(const WindowInfo& window_info)
{
  std::unique_ptr<SWOGLWindow> window;
  if (window_info.type != WindowSystemType::Headless)
  {
    window = SWOGLWindow::Create(window_info);
    // Nothing else has been set up at this point, so there is nothing to undo.
    if (!window)
      return false;
  }

  Rasterizer::Init();
  return InitializeShared(std::make_unique<SWGfx>(std::move(window)),
                          std::make_unique<SWVertexLoader>(), std::make_unique<SWPerfQuery>(),
                          std::make_unique<SWBoundingBox>(), std::make_unique<SWEfbInterface>(),
                          std::make_unique<SWTextureCache>());
}

void SWVideoBackend::Shutdown()
{
  ShutdownShared();
}

void SWVideoBackend::InitBackendInfo(const WindowInfo&)
{
  BackendInfo& info = g_backend_info;
  info.api_type = APIType::None;
  // One sample per pixel is the only mode on offer.
  info.AAModes = {1};
  info.bSupportsDualSourceBlend = true;
  info.bSupportsEarlyZ = true;
  info.bSupportsBBox = true;
  info.bSupportsLogicOps = true;
  info.bSupportsPartialMultisampleResolve = true;
}

std::optional<std::string> SWVideoBackend::GetWarningMessage() const
{
  // There is always a text, and it ends in a yes or no question for whoever shows it.
  return "The software renderer is significantly slower than other backends and is only "
         "recommended for debugging purposes.\n\nDo you really want to enable software rendering? "
         "If unsure, select 'No'.";
}
}  // namespace SW
