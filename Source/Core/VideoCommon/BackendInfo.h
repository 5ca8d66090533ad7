// What the active video back end and its device can do. The back end fills it in before the
// emulation starts; afterwards it is only read.

#pragma once

#include <string>
#include <vector>

#include "Common/CommonTypes.h"

// The values reach user shaders as `graphics_api`.
enum class APIType : u32
{
  OpenGL,
  D3D,
  Vulkan,
  Metal,
  None,
};

struct BackendInfo
{
  APIType api_type = APIType::None;
  std::string DisplayName;
  std::vector<std::string> Adapters;
  // The supported sample counts, ascending.
  std::vector<u32> AAModes;
  // The device's name, if there is no list of adapters to choose from.
  std::string AdapterName;
  u32 MaxTextureSize = 16384;

  bool bUsesLowerLeftOrigin = false;
  // Quad-buffered stereo goes through SelectLeftBuffer and SelectRightBuffer, not through layers.
  bool bUsesExplicitQuadBuffering = false;
  bool bSupportsExclusiveFullscreen = false;
  bool bSupportsDualSourceBlend = false;
  bool bSupportsPrimitiveRestart = false;
  bool bSupportsGeometryShaders = false;
  bool bSupportsComputeShaders = false;
  bool bSupports3DVision = false;
  bool bSupportsEarlyZ = false;
  bool bSupportsBindingLayout = false;
  bool bSupportsBBox = false;
  bool bSupportsGSInstancing = false;
  bool bSupportsPostProcessing = false;
  bool bSupportsPaletteConversion = false;
  bool bSupportsClipControl = false;
  bool bSupportsSSAA = false;
  bool bSupportsFragmentStoresAndAtomics = false;
  bool bSupportsDepthClamp = false;
  // Without it the EFB holds 1 - depth.
  bool bSupportsReversedDepthRange = false;
  bool bSupportsLogicOps = false;
  bool bSupportsMultithreading = false;
  bool bSupportsGPUTextureDecoding = false;
  bool bSupportsS3TCTextures = false;
  bool bSupportsCopyToVRAM = false;
  bool bSupportsBitfield = false;
  bool bSupportsDynamicSamplerIndexing = false;
  bool bSupportsBPTCTextures = false;
  bool bSupportsFramebufferFetch = false;
  bool bSupportsBackgroundCompiling = false;
  bool bSupportsLargePoints = false;
  bool bSupportsPartialDepthCopies = false;
  bool bSupportsDepthReadback = false;
  bool bSupportsShaderBinaries = false;
  bool bSupportsPipelineCacheData = false;
  bool bSupportsCoarseDerivatives = false;
  bool bSupportsTextureQueryLevels = false;
  bool bSupportsLodBiasInSampler = false;
  bool bSupportsSettingObjectNames = false;
  bool bSupportsPartialMultisampleResolve = false;
  bool bSupportsDynamicVertexLoader = false;
  bool bSupportsVSLinePointExpand = false;
  bool bSupportsGLLayerInFS = true;
  bool bSupportsHDROutput = false;
  bool bSupportsUnrestrictedDepthRange = false;
};

extern BackendInfo g_backend_info;
