/*
 * Reports what the Direct3D 12 backend can do, and brings it up and down. Startup runs in a fixed
 * order: context, backend info, global resources, swap chain if there is a window surface, then
 * the device and its helpers, which go to the shared video code. A failed step on the way undoes
 * what came before and returns false. The global g_dx_context links the steps, and shutdown takes
 * it down last.
 */
#include "VideoBackends/D3D12/VideoBackend.h"

#include "Common/Alert.h"
#include "VideoBackends/D3D12/D3D12Gfx.h"
#include "VideoBackends/D3D12/D3D12PerfQuery.h"
#include "VideoBackends/D3D12/D3D12VertexManager.h"
#include "VideoBackends/D3D12/DX12Context.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/VideoConfig.h"

namespace DX12
{
namespace
{
// Works with or without a context. InitBackendInfo needs the answers before a device exists, and
// Initialize calls this again once the context can be asked about texture formats.
void FillBackendInfo()
{
  BackendInfo& info = g_backend_info;
  info.api_type = APIType::D3D;
  info.Adapters = D3DCommon::GetAdapterNames();
  info.AAModes = DX12Context::GetAAModes(g_video_config.Adapter);

  info.bUsesLowerLeftOrigin = false;
  info.bSupportsExclusiveFullscreen = true;
  info.bSupportsDualSourceBlend = true;
  info.bSupportsPrimitiveRestart = true;
  // This, sample shading and clip distances are asked of D3DCommon and not fixed here.
  // InitBackendInfo keeps the libraries loaded around the call.
  info.bSupportsGeometryShaders = D3DCommon::CompilerTakesGeometryShaders();
  info.bSupportsComputeShaders = true;
  info.bSupports3DVision = false;
  info.bSupportsEarlyZ = true;
  info.bSupportsBindingLayout = false;
  info.bSupportsBBox = true;
  info.bSupportsGSInstancing = true;
  info.bSupportsPostProcessing = true;
  info.bSupportsPaletteConversion = true;
  info.bSupportsClipControl = true;
  info.bSupportsSSAA = D3DCommon::CompilerTakesSampleShading();
  info.bSupportsFragmentStoresAndAtomics = true;
  info.bSupportsDepthClamp = D3DCommon::CompilerTakesClipDistances();
  info.bSupportsReversedDepthRange = false;
  info.bSupportsLogicOps = true;
  info.bSupportsMultithreading = false;
  info.bSupportsGPUTextureDecoding = true;
  // Holds only while there is no context; the check at the end replaces it, and the BPTC value
  // too.
  info.bSupportsS3TCTextures = false;
  info.bSupportsCopyToVRAM = true;
  info.bSupportsBitfield = false;
  info.bSupportsDynamicSamplerIndexing = false;
  info.bSupportsBPTCTextures = false;
  info.bSupportsFramebufferFetch = false;
  info.bSupportsBackgroundCompiling = true;
  info.bSupportsLargePoints = false;
  info.bSupportsPartialDepthCopies = false;
  info.bSupportsDepthReadback = true;
  info.bSupportsShaderBinaries = true;
  info.bSupportsPipelineCacheData = true;
  info.bSupportsCoarseDerivatives = true;
  info.bSupportsTextureQueryLevels = true;
  info.bSupportsLodBiasInSampler = true;
  info.bSupportsSettingObjectNames = true;
  info.bSupportsPartialMultisampleResolve = true;
  info.bSupportsDynamicVertexLoader = true;
  info.bSupportsVSLinePointExpand = true;
  info.bSupportsHDROutput = true;

  if (g_dx_context)
  {
    // All three formats are needed: with BC1 and BC2 but no BC3, the whole feature stays off.
    info.bSupportsS3TCTextures = g_dx_context->SupportsTextureFormat(DXGI_FORMAT_BC1_UNORM) &&
                                 g_dx_context->SupportsTextureFormat(DXGI_FORMAT_BC2_UNORM) &&
                                 g_dx_context->SupportsTextureFormat(DXGI_FORMAT_BC3_UNORM);
    info.bSupportsBPTCTextures = g_dx_context->SupportsTextureFormat(DXGI_FORMAT_BC7_UNORM);
  }
}
}  // namespace

// Loads the libraries just for the query. If they cannot be loaded, g_backend_info keeps its
// former contents.
void VideoBackend::InitBackendInfo(const WindowInfo&)
{
  if (!D3DCommon::LoadLibraries())
    return;
  FillBackendInfo();
  D3DCommon::UnloadLibraries();
}

bool VideoBackend::Initialize(const WindowInfo& window)
{
  if (!DX12Context::Create(g_video_config.Adapter, g_video_config.EnableValidationLayer))
  {
    ALERT_WARNING("Failed to create D3D12 context");
    return false;
  }

  FillBackendInfo();
  UpdateActiveConfig();

  if (!g_dx_context->CreateGlobalResources())
  {
    ALERT_WARNING("Failed to create D3D12 global resources");
    DX12Context::Destroy();
    ShutdownShared();
    return false;
  }

  // Stays null without a render surface, which is a valid headless setup and not an error.
  std::unique_ptr<SwapChain> swap_chain;
  if (window.render_surface)
  {
    swap_chain = SwapChain::Create(window);
    if (!swap_chain)
    {
      ALERT_WARNING("Failed to create D3D swap chain");
      DX12Context::Destroy();
      ShutdownShared();
      return false;
    }
  }

  auto gfx = std::make_unique<D3D12Gfx>(std::move(swap_chain), window.render_surface_scale);
  return InitializeSharedHardware(std::move(gfx), std::make_unique<VertexManager>(),
                                  std::make_unique<PerfQuery>(),
                                  std::make_unique<D3D12BoundingBox>());
}

void VideoBackend::Shutdown()
{
  // There is nothing to take down without a context.
  if (!g_dx_context)
    return;
  // The GPU must be done with all resources before they are released, hence the wait. The device
  // can be missing here if startup did not get that far.
  if (g_gfx)
    D3D12Gfx::ExecuteCommandList(true);
  // Must come before the context is destroyed: the bounding box, for one, frees its descriptor
  // through g_dx_context in its destructor.
  ShutdownShared();
  DX12Context::Destroy();
}
}  // namespace DX12
