// The video settings as one record. g_video_config follows the settings store; the video code reads
// g_active_video_config, which catches up with it between frames. Fields bear their settings' keys.

#pragma once

#include <memory>
#include <string>

#include "Common/CommonTypes.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/VideoSettingTypes.h"

class GraphicsModGroupConfig;

struct VideoConfig
{
  // Between these two, changed settings take effect at the end of each frame.
  static void Init();
  static void Shutdown();

  // Reads the settings. The first call also makes g_video_config follow their changes.
  void Refresh();
  // Corrects what the active back end cannot do.
  void VerifyValidity();

  bool IsMultisampled() const { return MSAA > 1; }
  bool IsStereo() const { return StereoMode != ::StereoMode::Off; }
  bool IsUsingUberShaders() const;
  // Whether wide lines and points are expanded in the vertex shader, not in a geometry shader.
  bool UsesVSForLinePointExpansion() const;
  s32 GetShaderCompilerThreads() const;
  s32 GetShaderPrecompilerThreads() const;

  bool operator==(const VideoConfig&) const = default;

  bool VSync = false;
  // Only in the active copy: v-sync would fight any speed but the console's.
  bool VSyncActive = false;
  bool wideScreenHack = false;
  AspectMode AspectRatio = AspectMode::Auto;
  s32 CustomAspectRatioWidth = 1;
  s32 CustomAspectRatioHeight = 1;
  AspectMode SuggestedAspectRatio = AspectMode::Auto;
  u32 WidescreenHeuristicTransitionThreshold = 3;
  float WidescreenHeuristicAspectRatioSlop = 0.11f;
  float WidescreenHeuristicStandardRatio = 1.0f;
  float WidescreenHeuristicWidescreenRatio = 1.3333333f;
  bool Crop = false;
  bool CropCustom = false;
  s32 CropCustomLeft = 0;
  s32 CropCustomTop = 0;
  s32 CropCustomRight = 0;
  s32 CropCustomBottom = 0;
  bool ShaderCache = true;

  u32 MSAA = 1;
  bool SSAA = false;
  // 0 follows the window.
  s32 InternalResolution = 1;
  TextureFilteringMode ForceTextureFiltering = {};
  OutputResamplingMode OutputResampling = {};
  AnisotropicFilteringMode MaxAnisotropy = AnisotropicFilteringMode::Default;
  std::string PostProcessingShader;
  bool ForceTrueColor = true;
  bool DisableCopyFilter = true;
  bool ArbitraryMipmapDetection = false;
  float ArbitraryMipmapDetectionThreshold = 14.0f;
  bool HDROutput = false;

  bool CorrectColorSpace = false;
  ::GameColorSpace GameColorSpace = {};
  bool CorrectGamma = false;
  float GameGamma = 2.35f;
  bool SDRDisplayGammaSRGB = true;
  float SDRDisplayCustomGamma = 2.2f;
  float HDRPaperWhiteNits = 203.0f;

  bool ShowFPS = false;
  bool ShowInternalResolution = false;
  bool ShowFTimes = false;
  bool ShowVPS = false;
  bool ShowVTimes = false;
  bool ShowGraphs = false;
  bool ShowSpeed = false;
  bool ShowSpeedColors = true;
  s32 PerfSampWindowMS = 1000;
  bool OverlayStats = false;
  bool OverlayProjStats = false;
  bool OverlayScissorStats = false;
  bool TexFmtOverlayEnable = false;
  bool TexFmtOverlayCenter = false;
  bool LogRenderTimeToFile = false;

  bool WireFrame = false;
  bool DisableFog = false;

  bool DumpTextures = false;
  bool DumpMipTextures = true;
  bool DumpBaseTextures = true;
  bool HiresTextures = false;
  bool CacheHiresTextures = false;
  bool DumpEFBTarget = false;
  bool DumpXFBTarget = false;
  bool BorderlessFullscreen = false;
  bool EnableGPUTextureDecoding = false;
  bool PreferVSForLinePointExpansion = false;
  bool EnableMods = false;
  // The running game's mods, only ever in the active copy: making the settings active drops it.
  std::shared_ptr<GraphicsModGroupConfig> graphics_mod_config;

  bool EFBAccessEnable = false;
  bool EFBAccessDeferInvalidation = false;
  bool PerfQueriesEnable = false;
  bool BBoxEnable = false;
  bool CPUCull = false;
  bool EFBEmulateFormatChanges = false;
  bool EFBToTextureEnable = true;
  bool XFBToTextureEnable = true;
  bool DisableCopyToVRAM = false;
  bool DeferEFBCopies = true;
  bool ImmediateXFBEnable = false;
  // SkipDuplicateXFBs or VISkip.
  bool SkipPresentingDuplicateXFBs = true;
  bool EFBScaledCopy = true;
  s32 SafeTextureCacheColorSamples = 128;
  // Not settings: the presenter works them out, and the projection is multiplied by them.
  float WidescreenHackWidthScale = 1.0f;
  float WidescreenHackHeightScale = 1.0f;
  bool EnablePixelLighting = false;
  bool FastDepthCalc = true;
  bool VertexRounding = false;
  bool VISkip = false;
  s32 EFBAccessTileSize = 64;
  u32 MissingColorValue = 0xFFFFFFFF;
  bool FastTextureSampling = true;

  ::StereoMode StereoMode = ::StereoMode::Off;
  bool StereoPerEyeResolutionFull = false;
  // Depth and convergence, each times its percentage.
  float StereoDepthFactor = 100.0f * 20.0f * 0.00001f;
  float StereoConvergenceFactor = 20.0f;
  bool StereoSwapEyes = false;
  bool StereoEFBMonoDepth = false;

  s32 Adapter = 0;
  s32 ManuallyUploadBuffers = 2;
  s32 MTLUsePresentDrawable = 2;
  bool EnableValidationLayer = false;
  bool BackendMultithreading = true;
  s32 CommandBufferExecuteInterval = 100;
  bool WaitForShadersBeforeStarting = false;
  ::ShaderCompilationMode ShaderCompilationMode = {};
  // A negative count is chosen to suit the host.
  s32 ShaderCompilerThreads = 1;
  s32 ShaderPrecompilerThreads = -1;
  std::string DriverLibName;
  ::VertexLoaderType VertexLoaderType = {};
};

extern VideoConfig g_video_config;
extern VideoConfig g_active_video_config;

// Makes g_video_config the active configuration without telling anybody.
void UpdateActiveConfig();
// Makes it active, applies what has changed to the running video objects, and reports that in the
// configuration-changed event.
void CheckForConfigChanges();
