/*
 * Collects the facts that reports carry, as pairs of a key and a value. BuildBaseReport gathers
 * what concerns the build and the host, and CorvaneAnalytics keeps its result for as long as it
 * lives. DescribeEmulation adds the settings, the GPU and the session to a copy of it at each game
 * start, so those values are the ones found then. Both read global state, such as the
 * configuration, cpu_info and g_backend_info, at the moment they are called.
 */
#include "Core/Analytics/ReportContents.h"

#include "Common/Version.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/Config/AudioSettings.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Config/TimingSettings.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/Movie.h"
#include "Core/System.h"
#include "InputCommon/InputConfig.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/VideoBackendBase.h"

namespace
{
// A mode without a case of its own is reported as sync, so a new mode needs a case here to be told
// apart.
const char* ShaderCompilationName(ShaderCompilationMode mode)
{
  switch (mode)
  {
  case ShaderCompilationMode::SynchronousUberShaders:
    return "sync-ubershaders";
  case ShaderCompilationMode::AsynchronousUberShaders:
    return "async-ubershaders";
  case ShaderCompilationMode::AsynchronousSkipRendering:
    return "async-skip-rendering";
  default:
    return "sync";
  }
}

void DescribeMainSettings(AnalyticsReportBuilder& report)
{
  report.Add("cfg-dsp-hle", GetSetting(Config::Core::DSPHLE));
  report.Add("cfg-dsp-jit", GetSetting(Config::DSP::EnableJIT));
  report.Add("cfg-dsp-thread", GetSetting(Config::DSP::DSPThread));
  report.Add("cfg-cpu-thread", GetSetting(Config::Core::CPUThread));
  report.Add("cfg-fastmem", GetSetting(Config::Core::Fastmem));
  report.Add("cfg-syncgpu", GetSetting(Config::Core::SyncGPU));
  report.Add("cfg-audio-backend", GetSetting(Config::DSP::Backend));
  report.Add("cfg-oc-enable", GetSetting(Config::Core::OverclockEnable));
  report.Add("cfg-oc-factor", GetSetting(Config::Core::Overclock));
  report.Add("cfg-vi-oc-enable", GetSetting(Config::Core::VIOverclockEnable));
  report.Add("cfg-vi-oc-factor", GetSetting(Config::Core::VIOverclock));
  report.Add("cfg-render-to-main", GetSetting(Config::Display::RenderToMain));
  // The pointer may be null, and the report then has no such key.
  if (g_video_backend)
    report.Add("cfg-video-backend", g_video_backend->GetName());
}

void DescribeGraphicsSettings(AnalyticsReportBuilder& report)
{
  namespace Gfx = Config::Graphics;
  report.Add("cfg-gfx-multisamples", GetSetting(Gfx::MSAA));
  report.Add("cfg-gfx-ssaa", GetSetting(Gfx::SSAA));
  report.Add("cfg-gfx-anisotropy", GetSettingInt(Gfx::MaxAnisotropy));
  report.Add("cfg-gfx-vsync", GetSetting(Gfx::VSync));
  // Reported as a number, so renumbering the setting's values would change what reports mean; the
  // shader compilation mode below goes by name.
  report.Add("cfg-gfx-aspect-ratio", GetSettingInt(Gfx::AspectRatio));
  report.Add("cfg-gfx-efb-access", GetSetting(Gfx::EFBAccessEnable));
  report.Add("cfg-gfx-efb-copy-format-changes", GetSetting(Gfx::EFBEmulateFormatChanges));
  // The setting is about copies to a texture and the key about copies to RAM, hence the negation
  // here and in the next line: true is reported as false.
  report.Add("cfg-gfx-efb-copy-ram", !GetSetting(Gfx::EFBToTextureEnable));
  report.Add("cfg-gfx-xfb-copy-ram", !GetSetting(Gfx::XFBToTextureEnable));
  report.Add("cfg-gfx-defer-efb-copies", GetSetting(Gfx::DeferEFBCopies));
  report.Add("cfg-gfx-immediate-xfb", GetSetting(Gfx::ImmediateXFBEnable));
  report.Add("cfg-gfx-efb-copy-scaled", GetSetting(Gfx::EFBScaledCopy));
  report.Add("cfg-gfx-internal-resolution", GetSetting(Gfx::InternalResolution));
  report.Add("cfg-gfx-tc-samples", GetSetting(Gfx::SafeTextureCacheColorSamples));
  report.Add("cfg-gfx-stereo-mode", GetSettingInt(Gfx::StereoMode));
  report.Add("cfg-gfx-stereo-per-eye-resolution-full", GetSetting(Gfx::StereoPerEyeResolutionFull));
  // The braces make the value an s32 and would not compile if the conversion were a narrowing one.
  report.Add("cfg-gfx-hdr", s32{GetSetting(Gfx::HDROutput)});
  report.Add("cfg-gfx-per-pixel-lighting", GetSetting(Gfx::EnablePixelLighting));
  report.Add("cfg-gfx-shader-compilation-mode",
             ShaderCompilationName(GetSetting(Gfx::ShaderCompilationMode)));
  report.Add("cfg-gfx-wait-for-shaders", GetSetting(Gfx::WaitForShadersBeforeStarting));
  report.Add("cfg-gfx-fast-depth", GetSetting(Gfx::FastDepthCalc));
  // Not the bare setting: with rounding switched on, an internal resolution of 1 is reported as
  // false and 2 as true.
  report.Add("cfg-gfx-vertex-rounding",
             GetSetting(Gfx::VertexRounding) && GetSetting(Gfx::InternalResolution) != 1);
}

void DescribeGPU(AnalyticsReportBuilder& report, const BackendInfo& gpu)
{
  // A negative number becomes a huge size_t and fails the range check, like one that is too big.
  // With two adapters, 1 gives the second one's name, while 2 falls back to AdapterName; if that
  // is empty, the key is left out.
  if (const size_t adapter = size_t(GetSetting(Config::Graphics::Adapter));
      adapter < gpu.Adapters.size())
    report.Add("gpu-adapter", gpu.Adapters[adapter]);
  else if (!gpu.AdapterName.empty())
    report.Add("gpu-adapter", gpu.AdapterName);

  report.Add("gpu-has-exclusive-fullscreen", gpu.bSupportsExclusiveFullscreen);
  report.Add("gpu-has-dual-source-blend", gpu.bSupportsDualSourceBlend);
  report.Add("gpu-has-primitive-restart", gpu.bSupportsPrimitiveRestart);
  report.Add("gpu-has-geometry-shaders", gpu.bSupportsGeometryShaders);
  report.Add("gpu-has-3d-vision", gpu.bSupports3DVision);
  report.Add("gpu-has-early-z", gpu.bSupportsEarlyZ);
  report.Add("gpu-has-binding-layout", gpu.bSupportsBindingLayout);
  report.Add("gpu-has-bbox", gpu.bSupportsBBox);
  report.Add("gpu-has-fragment-stores-and-atomics", gpu.bSupportsFragmentStoresAndAtomics);
  report.Add("gpu-has-gs-instancing", gpu.bSupportsGSInstancing);
  report.Add("gpu-has-post-processing", gpu.bSupportsPostProcessing);
  report.Add("gpu-has-palette-conversion", gpu.bSupportsPaletteConversion);
  report.Add("gpu-has-clip-control", gpu.bSupportsClipControl);
  report.Add("gpu-has-ssaa", gpu.bSupportsSSAA);
  report.Add("gpu-has-logic-ops", gpu.bSupportsLogicOps);
  report.Add("gpu-has-framebuffer-fetch", gpu.bSupportsFramebufferFetch);
}
}  // namespace

AnalyticsReportBuilder BuildBaseReport()
{
  AnalyticsReportBuilder report;
  report.Add("version-desc", GetVersionNumber());
  report.Add("version-hash", GetVersionDescription());
  report.Add("version-branch", GetBranchName());
  report.Add("version-dist", GetDistributorName());
  // Read once with the rest of this report, so a later change of track does not show in reports
  // copied from it.
  report.Add("update-track", GetSetting(Config::AutoUpdate::UpdateTrack));
  report.Add("cpu-summary", cpu_info.Summarize());
  DescribeOperatingSystem(report);
  return report;
}

void DescribeEmulation(AnalyticsReportBuilder& report)
{
  DescribeMainSettings(report);
  DescribeGraphicsSettings(report);
  DescribeGPU(report, g_backend_info);
  report.Add("movie", Core::System::GetInstance().GetMovie().IsMovieActive());
  // Asks about controller 0 alone.
  report.Add("has-controller", Pad::GetConfig()->IsDrivenByGamepad(0));
}
