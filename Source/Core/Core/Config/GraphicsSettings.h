// The graphics settings. Their keys are unique, so the section may be left out of the name.

#pragma once

#include "Core/Config/DefineSetting.h"
#include "VideoCommon/VideoSettingTypes.h"

namespace Config::Graphics::inline Hardware
{
// The namespaces are inline, so Config::Graphics::VSync finds the setting in Hardware. Each has a
// SECTION of its own, and a definition uses that of its own namespace. Two settings with the same
// key in different sections would make the short name ambiguous.
inline constexpr Section SECTION{ConfigSystem::Graphics, "Hardware"};

// The macro turns the variable's name into the key. Renaming a setting therefore also renames its
// entry in the settings files, and a value stored under the old key is no longer found.
DEFINE_SETTING(bool, VSync, false);
DEFINE_SETTING(s32, Adapter, 0);
}  // namespace Config::Graphics::inline Hardware

namespace Config::Graphics::inline Settings
{
// A definition that moves to another namespace changes its section in the file with it, even if
// its short name in the code stays valid.
inline constexpr Section SECTION{ConfigSystem::Graphics, "Settings"};

// The unusual capitals are part of the key in the settings file.
DEFINE_SETTING(bool, wideScreenHack, false);
DEFINE_SETTING(AspectMode, AspectRatio, AspectMode::Auto);
// What the running software asks for: automatic, wide or standard.
DEFINE_SETTING(AspectMode, SuggestedAspectRatio, AspectMode::Auto);
DEFINE_SETTING(s32, CustomAspectRatioWidth, 1);
DEFINE_SETTING(s32, CustomAspectRatioHeight, 1);
DEFINE_SETTING(u32, WidescreenHeuristicTransitionThreshold, 3);
// The two default ratios below lie about 0.333 apart. A slop of 0.11 around each keeps them
// separate: 1 + 0.11 = 1.11 is still below 1.333 - 0.11 = 1.223.
DEFINE_SETTING(float, WidescreenHeuristicAspectRatioSlop, 0.11f);
// With 1 for standard, the wide default is 4/3 of it, which is how 16:9 relates to 4:3: (16/9) /
// (4/3) = 4/3.
DEFINE_SETTING(float, WidescreenHeuristicStandardRatio, 1.0f);
// One step below the float that is nearest to 4/3.
DEFINE_SETTING(float, WidescreenHeuristicWidescreenRatio, 0x1.555554p0f);
DEFINE_SETTING(bool, Crop, false);
DEFINE_SETTING(bool, CropCustom, false);
DEFINE_SETTING(s32, CropCustomLeft, 0);
DEFINE_SETTING(s32, CropCustomTop, 0);
DEFINE_SETTING(s32, CropCustomRight, 0);
DEFINE_SETTING(s32, CropCustomBottom, 0);
DEFINE_SETTING(bool, BorderlessFullscreen, false);

DEFINE_SETTING(s32, InternalResolution, 1);
DEFINE_SETTING(s32, MaxInternalResolution, 12);
// Counts samples per pixel, so 1 and not 0 means no multisampling.
DEFINE_SETTING(u32, MSAA, 1);
DEFINE_SETTING(bool, SSAA, false);
DEFINE_SETTING(bool, FastDepthCalc, true);
DEFINE_SETTING(bool, WireFrame, false);
DEFINE_SETTING(bool, DisableFog, false);
DEFINE_SETTING(bool, CPUCull, false);
DEFINE_SETTING(bool, EnablePixelLighting, false);
DEFINE_SETTING(bool, EnableGPUTextureDecoding, false);
DEFINE_SETTING(bool, PreferVSForLinePointExpansion, false);
// The leading colons are needed because the setting has the name of its type. Once the variable is
// declared, the plain name means the variable, even within its own initializer.
DEFINE_SETTING(::VertexLoaderType, VertexLoaderType, ::VertexLoaderType::Native);

DEFINE_SETTING(bool, ShowFPS, false);
DEFINE_SETTING(bool, ShowInternalResolution, false);
DEFINE_SETTING(bool, ShowFTimes, false);
DEFINE_SETTING(bool, ShowVPS, false);
DEFINE_SETTING(bool, ShowVTimes, false);
DEFINE_SETTING(bool, ShowGraphs, false);
DEFINE_SETTING(bool, ShowSpeed, false);
DEFINE_SETTING(bool, ShowSpeedColors, true);
// In milliseconds: the default window is one second.
DEFINE_SETTING(s32, PerfSampWindowMS, 1000);
DEFINE_SETTING(bool, MovablePerformanceMetrics, false);
DEFINE_SETTING(bool, LogRenderTimeToFile, false);
DEFINE_SETTING(bool, OverlayStats, false);
DEFINE_SETTING(bool, OverlayProjStats, false);
DEFINE_SETTING(bool, OverlayScissorStats, false);
DEFINE_SETTING(bool, TexFmtOverlayEnable, false);
DEFINE_SETTING(bool, TexFmtOverlayCenter, false);
DEFINE_SETTING(bool, ShowNetPlayPing, false);
DEFINE_SETTING(bool, ShowNetPlayMessages, false);

DEFINE_SETTING(bool, DumpTextures, false);
DEFINE_SETTING(bool, DumpMipTextures, true);
DEFINE_SETTING(bool, DumpBaseTextures, true);
// PNG data is deflated; zlib's levels run from 0 for no compression to 9 for the smallest output,
// and 6 is zlib's own default.
DEFINE_SETTING(s32, TexturePNGCompressionLevel, 6);
DEFINE_SETTING(bool, HiresTextures, false);
DEFINE_SETTING(bool, CacheHiresTextures, false);
DEFINE_SETTING(bool, DumpEFBTarget, false);
DEFINE_SETTING(bool, DumpXFBTarget, false);
DEFINE_SETTING(bool, DumpFramesAsImages, false);
// The setting's name has an "s" that the type's lacks, so the two do not clash and the type needs
// no leading colons.
DEFINE_SETTING(FrameDumpResolutionType, FrameDumpsResolutionType,
               FrameDumpResolutionType::AspectCorrected);
DEFINE_SETTING(s32, PNGCompressionLevel, 6);
DEFINE_SETTING(s32, SafeTextureCacheColorSamples, 128);
DEFINE_SETTING(bool, SaveTextureCacheToState, true);
DEFINE_SETTING(bool, EnableMods, false);

DEFINE_SETTING(std::string, DriverLibName, "");
DEFINE_SETTING(bool, PreferGLES, false);
DEFINE_SETTING(bool, EnableValidationLayer, false);
DEFINE_SETTING(bool, BackendMultithreading, true);
DEFINE_SETTING(s32, CommandBufferExecuteInterval, 100);
// A number and not a bool, as is the next one: the default of 2 is neither 0 nor 1, and a bool
// would turn it into true.
DEFINE_SETTING(s32, ManuallyUploadBuffers, 2);
DEFINE_SETTING(s32, MTLUsePresentDrawable, 2);
DEFINE_SETTING(bool, ShaderCache, true);
// Named like its type, so the type must be written with leading colons, as for VertexLoaderType.
DEFINE_SETTING(::ShaderCompilationMode, ShaderCompilationMode,
               ::ShaderCompilationMode::Synchronous);
DEFINE_SETTING(bool, WaitForShadersBeforeStarting, false);
DEFINE_SETTING(s32, ShaderCompilerThreads, 1);
// Must stay signed for its default of -1; as a u32 that would read 4294967295.
DEFINE_SETTING(s32, ShaderPrecompilerThreads, -1);
}  // namespace Config::Graphics::inline Settings

namespace Config::Graphics::inline Enhancements
{
inline constexpr Section SECTION{ConfigSystem::Graphics, "Enhancements"};

DEFINE_SETTING(AnisotropicFilteringMode, MaxAnisotropy, AnisotropicFilteringMode::Default);
DEFINE_SETTING(TextureFilteringMode, ForceTextureFiltering, TextureFilteringMode::Default);
DEFINE_SETTING(OutputResamplingMode, OutputResampling, OutputResamplingMode::Default);
DEFINE_SETTING(bool, ForceTrueColor, true);
DEFINE_SETTING(bool, HDROutput, false);
DEFINE_SETTING(std::string, PostProcessingShader, "");
DEFINE_SETTING(bool, DisableCopyFilter, true);
DEFINE_SETTING(bool, ArbitraryMipmapDetection, false);
DEFINE_SETTING(float, ArbitraryMipmapDetectionThreshold, 14.0f);
}  // namespace Config::Graphics::inline Enhancements

namespace Config::Graphics::inline ColorCorrection
{
inline constexpr Section SECTION{ConfigSystem::Graphics, "ColorCorrection"};

DEFINE_SETTING(bool, CorrectColorSpace, false);
// The same clash of setting and type as above, hence the leading colons.
DEFINE_SETTING(::GameColorSpace, GameColorSpace, ::GameColorSpace::NTSC_M);
DEFINE_SETTING(bool, CorrectGamma, false);
DEFINE_SETTING(float, GameGamma, 2.35f);
DEFINE_SETTING(bool, SDRDisplayGammaSRGB, true);
DEFINE_SETTING(float, SDRDisplayCustomGamma, 2.2f);
// In nits, that is, candelas per square metre.
DEFINE_SETTING(float, HDRPaperWhiteNits, 203.0f);
}  // namespace Config::Graphics::inline ColorCorrection

namespace Config::Graphics::inline Stereoscopy
{
inline constexpr Section SECTION{ConfigSystem::Graphics, "Stereoscopy"};

DEFINE_SETTING(::StereoMode, StereoMode, ::StereoMode::Off);
DEFINE_SETTING(float, StereoDepth, 20.0f);
// As a percentage, 100 is the neutral value: 100 percent of a depth of 20.0 is still 20.0. The
// same holds for the convergence below.
DEFINE_SETTING(float, StereoDepthPercentage, 100.0f);
DEFINE_SETTING(float, StereoConvergence, 20.0f);
DEFINE_SETTING(float, StereoConvergencePercentage, 100.0f);
DEFINE_SETTING(bool, StereoSwapEyes, false);
DEFINE_SETTING(bool, StereoPerEyeResolutionFull, false);
DEFINE_SETTING(bool, StereoEFBMonoDepth, false);
}  // namespace Config::Graphics::inline Stereoscopy

namespace Config::Graphics::inline Hacks
{
// Many of these flags default to true, so a key that is absent from the file does not mean that
// the flag is off.
inline constexpr Section SECTION{ConfigSystem::Graphics, "Hacks"};

DEFINE_SETTING(bool, EFBAccessEnable, false);
DEFINE_SETTING(bool, EFBAccessDeferInvalidation, false);
DEFINE_SETTING(s32, EFBAccessTileSize, 64);
DEFINE_SETTING(bool, BBoxEnable, false);

DEFINE_SETTING(bool, DeferEFBCopies, true);
DEFINE_SETTING(bool, EFBToTextureEnable, true);
DEFINE_SETTING(bool, EFBScaledCopy, true);
DEFINE_SETTING(bool, EFBEmulateFormatChanges, false);
DEFINE_SETTING(bool, DisableCopyToVRAM, false);

DEFINE_SETTING(bool, XFBToTextureEnable, true);
DEFINE_SETTING(bool, ImmediateXFBEnable, false);
DEFINE_SETTING(bool, CapImmediateXFB, false);
DEFINE_SETTING(bool, SkipDuplicateXFBs, true);
DEFINE_SETTING(bool, EarlyXFBOutput, true);
DEFINE_SETTING(bool, ForceProgressive, true);
DEFINE_SETTING(bool, VISkip, false);

DEFINE_SETTING(bool, VertexRounding, false);
DEFINE_SETTING(bool, FastTextureSampling, true);
// The colour of a vertex that has none, as RGBA from the top byte down.
DEFINE_SETTING(u32, MissingColorValue, 0xFFFF'FFFF);
}  // namespace Config::Graphics::inline Hacks

namespace Config::Graphics::inline GameSpecific
{
// A section needs its own namespace even for one setting, because DEFINE_SETTING takes whichever
// SECTION is in scope.
inline constexpr Section SECTION{ConfigSystem::Graphics, "GameSpecific"};

DEFINE_SETTING(bool, PerfQueriesEnable, false);
}  // namespace Config::Graphics::inline GameSpecific
