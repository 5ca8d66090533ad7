/*
 * Copies the settings store into g_video_config, fits the result to the back end, and passes it on
 * to g_active_video_config. The first Refresh registers a listener, which from then on repeats
 * Refresh and VerifyValidity whenever settings change, with the GPU paused if emulation is
 * running. The hook set by Init checks for changes at the end of each frame, and
 * UpdateActiveConfig makes the copy that the video code reads. Refresh must come before
 * VerifyValidity, which overrides values that were just read.
 */
#include "VideoCommon/VideoConfig.h"

#include <algorithm>
#include <optional>

#include "Common/X64/HostCpuInfo.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/Core.h"
#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoEvents.h"

BackendInfo g_backend_info;
// The CPU thread writes this one, with the GPU at rest, and is free to read it.
VideoConfig g_video_config;
// This one is the GPU thread's alone.
VideoConfig g_active_video_config;

namespace
{
namespace Graphics = Config::Graphics;

// Also tells Refresh whether the listener is registered already.
std::optional<ConfigListenerHandle> s_settings_listener;
Common::EventHook s_frame_end_hook;

// Works only for a field that has exactly the name of its key and a type that the setting's value
// converts to. Fields worked out from several settings are assigned by hand.
#define READ(key) config.key = GetSetting(Graphics::key)

void ReadPictureSettings(VideoConfig& config)
{
  READ(VSync);
  READ(wideScreenHack);
  READ(AspectRatio);
  READ(CustomAspectRatioWidth);
  READ(CustomAspectRatioHeight);
  READ(SuggestedAspectRatio);
  READ(WidescreenHeuristicTransitionThreshold);
  READ(WidescreenHeuristicAspectRatioSlop);
  READ(WidescreenHeuristicStandardRatio);
  READ(WidescreenHeuristicWidescreenRatio);
  READ(Crop);
  READ(CropCustom);
  READ(CropCustomLeft);
  READ(CropCustomTop);
  READ(CropCustomRight);
  READ(CropCustomBottom);
  READ(ShaderCache);
}

void ReadEnhancementSettings(VideoConfig& config)
{
  READ(MSAA);
  READ(SSAA);
  READ(InternalResolution);
  READ(ForceTextureFiltering);
  READ(OutputResampling);
  READ(MaxAnisotropy);
  READ(PostProcessingShader);
  READ(ForceTrueColor);
  READ(DisableCopyFilter);
  READ(ArbitraryMipmapDetection);
  READ(ArbitraryMipmapDetectionThreshold);
  READ(HDROutput);

  READ(CorrectColorSpace);
  READ(GameColorSpace);
  READ(CorrectGamma);
  READ(GameGamma);
  READ(SDRDisplayGammaSRGB);
  READ(SDRDisplayCustomGamma);
  READ(HDRPaperWhiteNits);
}

void ReadOverlaySettings(VideoConfig& config)
{
  READ(ShowFPS);
  READ(ShowInternalResolution);
  READ(ShowFTimes);
  READ(ShowVPS);
  READ(ShowVTimes);
  READ(ShowGraphs);
  READ(ShowSpeed);
  READ(ShowSpeedColors);
  READ(PerfSampWindowMS);
  READ(OverlayStats);
  READ(OverlayProjStats);
  READ(OverlayScissorStats);
  READ(TexFmtOverlayEnable);
  READ(TexFmtOverlayCenter);
  READ(LogRenderTimeToFile);
}

void ReadUtilitySettings(VideoConfig& config)
{
  READ(WireFrame);
  READ(DisableFog);

  READ(DumpTextures);
  READ(DumpMipTextures);
  READ(DumpBaseTextures);
  READ(HiresTextures);
  READ(CacheHiresTextures);
  READ(DumpEFBTarget);
  READ(DumpXFBTarget);
  READ(BorderlessFullscreen);
  READ(EnableGPUTextureDecoding);
  READ(PreferVSForLinePointExpansion);
  READ(EnableMods);
}

void ReadHackSettings(VideoConfig& config)
{
  READ(EFBAccessEnable);
  READ(EFBAccessDeferInvalidation);
  READ(PerfQueriesEnable);
  READ(BBoxEnable);
  READ(CPUCull);
  READ(EFBEmulateFormatChanges);
  READ(EFBToTextureEnable);
  READ(XFBToTextureEnable);
  READ(DisableCopyToVRAM);
  READ(DeferEFBCopies);
  READ(ImmediateXFBEnable);
  READ(EFBScaledCopy);
  READ(SafeTextureCacheColorSamples);
  READ(EnablePixelLighting);
  READ(FastDepthCalc);
  READ(VertexRounding);
  READ(VISkip);
  READ(EFBAccessTileSize);
  READ(MissingColorValue);
  READ(FastTextureSampling);
  // Skipping VIs implies skipping duplicates, whatever the other setting says. It uses the field,
  // so VISkip has to be read before this line.
  config.SkipPresentingDuplicateXFBs = config.VISkip || GetSetting(Graphics::SkipDuplicateXFBs);
}

void ReadStereoSettings(VideoConfig& config)
{
  READ(StereoMode);
  READ(StereoPerEyeResolutionFull);
  READ(StereoSwapEyes);
  READ(StereoEFBMonoDepth);
  // A depth of 20 at 100 percent gives 100 * 20 * 0.00001 = 0.02.
  config.StereoDepthFactor =
      GetSetting(Graphics::StereoDepthPercentage) * GetSetting(Graphics::StereoDepth) * 0.00001f;
  // The factor here only undoes the percentage: a convergence of 20 at 100 percent stays 20, and
  // at 50 percent becomes 10.
  config.StereoConvergenceFactor = GetSetting(Graphics::StereoConvergencePercentage) *
                                   GetSetting(Graphics::StereoConvergence) * 0.01f;
}

void ReadDeviceSettings(VideoConfig& config)
{
  READ(Adapter);
  READ(ManuallyUploadBuffers);
  READ(MTLUsePresentDrawable);
  READ(EnableValidationLayer);
  READ(BackendMultithreading);
  READ(CommandBufferExecuteInterval);
  READ(WaitForShadersBeforeStarting);
  READ(ShaderCompilationMode);
  READ(ShaderCompilerThreads);
  READ(ShaderPrecompilerThreads);
  READ(DriverLibName);
  READ(VertexLoaderType);
}

#undef READ

// Reads the settings again while the GPU thread cannot copy them, so that it sees neither a
// half-read record nor one that has not been validated.
void OnSettingsChanged()
{
  // The GPU thread copies g_video_config whenever it ends a frame.
  Core::System& system = Core::System::GetInstance();
  // Kept in a variable so that the pause and the resume below go together.
  const bool is_running = Core::IsRunning(system);
  // Under a guard or in a job the GPU is at rest already, and has to stay so.
  const bool gpu_was_running = system.GetFifo().IsEmulatorRunning();
  if (is_running)
    system.GetFifo().PauseAndLock();

  g_video_config.Refresh();
  g_video_config.VerifyValidity();

  if (is_running)
    system.GetFifo().ResumeAfterPause(gpu_was_running);
}
}  // namespace

// From here on changes are picked up at frame ends, until Shutdown drops the hook.
void VideoConfig::Init()
{
  s_frame_end_hook = Core::System::GetInstance().GetVideoEvents().after_frame.Register(
      [](Core::System&) { CheckForConfigChanges(); });
}

void VideoConfig::Shutdown()
{
  s_frame_end_hook.reset();
  // Refresh may never have run, in which case there is no listener to remove. Emptying the handle
  // lets a later Refresh register a new one.
  if (s_settings_listener)
    RemoveCpuThreadConfigListener(*s_settings_listener);
  s_settings_listener.reset();
}

void VideoConfig::Refresh()
{
  // Without this test each Refresh would add another listener, including the Refresh that the
  // listener itself calls.
  if (!s_settings_listener)
    s_settings_listener = AddCpuThreadConfigListener(OnSettingsChanged);

  // Fields that are not settings keep their values through all of this: VSyncActive,
  // graphics_mod_config and the two widescreen hack scales.
  ReadPictureSettings(*this);
  ReadEnhancementSettings(*this);
  ReadOverlaySettings(*this);
  ReadUtilitySettings(*this);
  ReadHackSettings(*this);
  ReadStereoSettings(*this);
  ReadDeviceSettings(*this);
}

// Needs g_backend_info to be filled in. It corrects this record and not the stored settings, so
// the next Refresh brings the unsupported values back and has to be followed by this again.
void VideoConfig::VerifyValidity()
{
  // With two adapters, 0 and 1 are kept and 2 becomes 0. An empty list also gives 0, so the index
  // is not proof that an adapter exists.
  if (Adapter < 0 || Adapter >= std::ssize(g_backend_info.Adapters))
    Adapter = 0;

  if (std::ranges::find(g_backend_info.AAModes, MSAA) == g_backend_info.AAModes.end())
    MSAA = 1;

  if (IsStereo() && !g_backend_info.bSupportsGeometryShaders)
  {
    OSD::AddMessage(
        "Stereoscopic 3D isn't supported by your GPU, support for OpenGL 3.2 is required.",
        OSD::Duration::LONG);
    StereoMode = ::StereoMode::Off;
  }
}

bool VideoConfig::IsUsingUberShaders() const
{
  return ShaderCompilationMode == ::ShaderCompilationMode::SynchronousUberShaders ||
         ShaderCompilationMode == ::ShaderCompilationMode::AsynchronousUberShaders;
}

// The preference counts only where the back end can do both. Without geometry shaders the vertex
// shader is used whenever it is supported, and without support for it the answer is false.
bool VideoConfig::UsesVSForLinePointExpansion() const
{
  return g_backend_info.bSupportsVSLinePointExpand &&
         (!g_backend_info.bSupportsGeometryShaders || PreferVSForLinePointExpansion);
}

// Gives 0 when the back end cannot compile in the background. Otherwise a setting of 0 or more is
// taken as it is, and a negative one follows the host: 2 cores give 1 thread, 6 give 3, and 12
// give 4, the upper limit.
s32 VideoConfig::GetShaderCompilerThreads() const
{
  if (!g_backend_info.bSupportsBackgroundCompiling)
    return 0;
  // Three cores are left to the emulation and the driver.
  return ShaderCompilerThreads >= 0 ? ShaderCompilerThreads
                                    : std::clamp(cpu_info.core_count - 3, 1, 4);
}

s32 VideoConfig::GetShaderPrecompilerThreads() const
{
  if (!g_backend_info.bSupportsBackgroundCompiling || !WaitForShadersBeforeStarting)
    return GetShaderCompilerThreads();
  // Tested before the driver bug, so an explicit count wins over the limit of one thread.
  if (ShaderPrecompilerThreads >= 0)
    return ShaderPrecompilerThreads;
  if (HasDriverBug(DriverBug::SingleShaderPrecompilerThread))
    return 1;
  // Leaves two cores free and has no upper limit: 12 cores give 10 threads, and 1 or 2 cores give
  // 1.
  return std::max(cpu_info.core_count - 2, 1);
}

void UpdateActiveConfig()
{
  // Replaces the whole record, so VSyncActive has to be worked out after it.
  g_active_video_config = g_video_config;
  // V-sync is held back while the throttler is off or the emulation speed is anything but exactly
  // 1.
  g_active_video_config.VSyncActive = g_video_config.VSync &&
                                      !Core::IsThrottlerTemporarilyDisabled() &&
                                      GetSetting(Config::Core::EmulationSpeed) == 1.0f;
}
