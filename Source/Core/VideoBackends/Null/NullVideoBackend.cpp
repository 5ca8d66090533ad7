/*
 * Builds the set of do-nothing objects and passes it to the shared start-up, which the front end
 * then uses like that of a real back end. InitBackendInfo fills the global capability record;
 * nothing is probed, because no driver stands behind the claims.
 */
#include "VideoBackends/Null/NullVideoBackend.h"

#include <utility>

#include "VideoBackends/Null/NullGfx.h"
#include "VideoBackends/Null/NullObjects.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"

namespace Null
{
bool NullVideoBackend::Initialize(const WindowInfo&)
{
  auto texture_cache = std::make_unique<NullTextureCache>();
  auto efb_interface = std::make_unique<NullEFBInterface>();
  auto bounding_box = std::make_unique<NullBoundingBox>();
  auto perf_query = std::make_unique<PerfQueryBase>();
  auto vertex_manager = std::make_unique<NullVertexManager>();
  auto gfx = std::make_unique<NullGfx>();
  // Ownership of all six objects moves into the shared code here, and its result is the result of
  // Initialize.
  return InitializeShared(std::move(gfx), std::move(vertex_manager), std::move(perf_query),
                          std::move(bounding_box), std::move(efb_interface),
                          std::move(texture_cache));
}

void NullVideoBackend::Shutdown()
{
  ShutdownShared();
}

// Claims enough to keep the front end on its ordinary paths.
void NullVideoBackend::InitBackendInfo(const WindowInfo&)
{
  // A reference to the global record: fields that are not assigned below keep the values they had.
  BackendInfo& info = g_backend_info;
  info.api_type = APIType::None;
  // One sample is the sole mode on offer, so no multisampling can be chosen even though SSAA is
  // claimed below.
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
