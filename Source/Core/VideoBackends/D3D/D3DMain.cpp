/*
 * Starts and stops the Direct3D 11 back end and reports what it can do. Capabilities are filled
 * twice: InitBackendInfo() asks before any device exists, and Initialize() asks again once
 * D3D::Create() has made the real one. Initialize() then builds the swap chain, if there is a
 * window, and hands the graphics device, vertex manager, queries and bounding box to the shared
 * code. Shutdown() goes the other way, with the device last.
 */
#include "VideoBackends/D3D/VideoBackend.h"

#include "Common/Alert.h"
#include "VideoBackends/D3D/D3DBase.h"
#include "VideoBackends/D3D/D3DGfx.h"
#include "VideoBackends/D3D/D3DPerfQuery.h"
#include "VideoBackends/D3D/D3DVertexManager.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/VideoConfig.h"

namespace DX11
{
namespace
{
// Works with or without D3D::device. Without one, the answers that depend on hardware come from
// the configured adapter or are assumed from the full feature level, and the next call with a
// device replaces them.
void FillBackendInfo()
{
  BackendInfo& info = g_backend_info;
  info.api_type = APIType::D3D;
  info.MaxTextureSize = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
  info.Adapters = D3DCommon::GetAdapterNames();
  info.AAModes = D3D::GetAAModes(g_video_config.Adapter);

  info.bUsesLowerLeftOrigin = false;
  info.bSupportsExclusiveFullscreen = true;
  info.bSupportsDualSourceBlend = true;
  info.bSupportsPrimitiveRestart = true;
  // Has to be set before bSupportsVSLinePointExpand below, which is derived from it.
  info.bSupportsGeometryShaders = D3DCommon::CompilerTakesGeometryShaders();
  info.bSupportsComputeShaders = false;
  info.bSupports3DVision = true;
  info.bSupportsPostProcessing = true;
  info.bSupportsPaletteConversion = true;
  info.bSupportsClipControl = true;
  info.bSupportsDepthClamp = D3DCommon::CompilerTakesClipDistances();
  info.bSupportsReversedDepthRange = false;
  info.bSupportsLogicOps = D3D::SupportsLogicOp(g_video_config.Adapter);
  info.bSupportsMultithreading = false;
  info.bSupportsCopyToVRAM = true;
  info.bSupportsBitfield = false;
  info.bSupportsDynamicSamplerIndexing = false;
  info.bSupportsFramebufferFetch = false;
  info.bSupportsBackgroundCompiling = true;
  info.bSupportsLargePoints = false;
  info.bSupportsPartialDepthCopies = false;
  info.bSupportsDepthReadback = true;
  info.bSupportsShaderBinaries = true;
  info.bSupportsPipelineCacheData = false;
  info.bSupportsCoarseDerivatives = true;
  info.bSupportsTextureQueryLevels = true;
  info.bSupportsLodBiasInSampler = true;
  info.bSupportsSettingObjectNames = true;
  info.bSupportsPartialMultisampleResolve = true;
  info.bSupportsDynamicVertexLoader = false;
  info.bSupportsHDROutput = true;

  // Without a device, what any device of the full feature level has.
  const bool full_level = !D3D::device || D3D::feature_level >= D3D_FEATURE_LEVEL_11_0;
  // Feature level 11_0 brings unordered access views to the pixel shaders and compute shaders of
  // model 5, on which several of these rest. A device of level 10_1 or 10_0 gets false for all of
  // them.
  info.bSupportsEarlyZ = full_level;
  info.bSupportsBBox = full_level;
  info.bSupportsGSInstancing = full_level;
  info.bSupportsSSAA = full_level && D3DCommon::CompilerTakesSampleShading();
  info.bSupportsFragmentStoresAndAtomics = full_level;
  info.bSupportsGPUTextureDecoding = full_level;
  // A compiler without geometry shaders leaves the vertex shaders to widen lines and points, which
  // read the vertices from a raw view as the full feature level allows.
  info.bSupportsVSLinePointExpand = full_level && !info.bSupportsGeometryShaders;
  info.bSupportsS3TCTextures = true;
  info.bSupportsBPTCTextures = true;
  if (D3D::device)
  {
    // The three formats stand or fall together: one missing turns S3TC off as a whole.
    info.bSupportsS3TCTextures = D3D::SupportsTextureFormat(DXGI_FORMAT_BC1_UNORM) &&
                                 D3D::SupportsTextureFormat(DXGI_FORMAT_BC2_UNORM) &&
                                 D3D::SupportsTextureFormat(DXGI_FORMAT_BC3_UNORM);
    info.bSupportsBPTCTextures = D3D::SupportsTextureFormat(DXGI_FORMAT_BC7_UNORM);
  }
}
}  // namespace

void VideoBackend::InitBackendInfo(const WindowInfo&)
{
  // Without the libraries g_backend_info keeps its former contents. They are needed just for the
  // questions, so they are released straight after.
  if (!D3DCommon::LoadLibraries())
    return;
  FillBackendInfo();
  D3DCommon::UnloadLibraries();
}

// No value means no warning. The one feature asked about is logic operations, which can be missing
// while the back end still runs with an approximation by blending.
std::optional<std::string> VideoBackend::GetWarningMessage() const
{
  const bool supported = D3DCommon::LoadLibraries() && D3D::SupportsLogicOp(g_video_config.Adapter);
  D3DCommon::UnloadLibraries();
  if (supported)
    return std::nullopt;
  return Common::GetTranslatedString(
      "The Direct3D 11 renderer requires support for features not supported by your system "
      "configuration. You may still use this backend, but you will encounter graphical "
      "artifacts in certain games.\n\nDo you really want to switch to Direct3D 11? If unsure, "
      "select 'No'.");
}

bool VideoBackend::Initialize(const WindowInfo& window)
{
  if (!D3D::Create(g_video_config.Adapter, g_video_config.EnableValidationLayer))
    return false;

  // Asked again because the fill in InitBackendInfo() had no device, and so could only assume the
  // feature level and the texture formats.
  FillBackendInfo();
  UpdateActiveConfig();

  std::unique_ptr<D3DSwapChain> swap_chain;
  // No surface leaves the swap chain null, and the back end runs headless.
  if (window.render_surface)
  {
    swap_chain = D3DSwapChain::Create(window);
    if (!swap_chain)
    {
      ALERT_WARNING("Failed to create D3D swap chain");
      // The device exists by now, so a failure has to undo it here. The shared part goes first, as
      // its objects may still use the device.
      ShutdownShared();
      D3D::Destroy();
      return false;
    }
  }

  auto gfx = std::make_unique<D3DGfx>(std::move(swap_chain), window.render_surface_scale);
  // From here on the shared code owns all four objects, and its result is the result of
  // Initialize().
  return InitializeSharedHardware(std::move(gfx), std::make_unique<D3DVertexManager>(),
                                  std::make_unique<D3DPerfQuery>(),
                                  std::make_unique<D3DBoundingBox>());
}

void VideoBackend::Shutdown()
{
  // No device means that Initialize() failed or never ran, and there is nothing to take down.
  if (!D3D::device)
    return;
  ShutdownShared();
  D3D::Destroy();
}
}  // namespace DX11
