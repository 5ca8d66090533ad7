#include "VideoBackends/Null/NullVideoBackend.h"

#include "VideoBackends/Null/NullGfx.h"
#include "VideoBackends/Null/NullObjects.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"

namespace Null
{
bool NullVideoBackend::Initialize(const WindowInfo&)
{
  return InitializeShared(std::make_unique<NullGfx>(), std::make_unique<NullVertexManager>(),
                          std::make_unique<PerfQueryBase>(), std::make_unique<NullBoundingBox>(),
                          std::make_unique<NullEFBInterface>(),
                          std::make_unique<NullTextureCache>());
}

void NullVideoBackend::Shutdown()
{
  ShutdownShared();
}

// Claims enough to keep the front end on its ordinary paths.
void NullVideoBackend::InitBackendInfo(const WindowInfo&)
{
  BackendInfo& info = g_backend_info;
  info.api_type = APIType::None;
  info.AAModes = {1};
  info.bSupportsExclusiveFullscreen = true;
  info.bSupportsDualSourceBlend = true;
  info.bSupportsPrimitiveRestart = true;
  info.bSupportsGeometryShaders = true;
  info.bSupportsEarlyZ = true;
  info.bSupportsBindingLayout = true;
  info.bSupportsBBox = true;
  info.bSupportsGSInstancing = true;
  info.bSupportsPaletteConversion = true;
  info.bSupportsClipControl = true;
  info.bSupportsSSAA = true;
  info.bSupportsDepthClamp = true;
  info.bSupportsReversedDepthRange = true;
  info.bSupportsPartialMultisampleResolve = true;
}
}  // namespace Null
