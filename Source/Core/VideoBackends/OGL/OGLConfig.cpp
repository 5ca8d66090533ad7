/*
 * Works out what the current OpenGL or OpenGL ES context can do and records it in g_ogl_config and
 * g_backend_info. PopulateConfig runs in stages that build on one another: it identifies the
 * driver, probes extensions by name, lets the ES or desktop step correct those answers by version,
 * and finally derives the features that combine several flags. Problems are reported to the user
 * along the way, and probing continues so that one run shows them all. AnnounceDriver reads the
 * finished records, so it has to come after PopulateConfig.
 */
#include "VideoBackends/OGL/OGLConfig.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/GL/GLContext.h"
#include "Common/GL/GLExtensions.h"
#include "Common/GL/GLHelpers.h"
#include "VideoBackends/OGL/DriverDetection.h"
#include "VideoBackends/OGL/OGLTexture.h"
#include "VideoCommon/EFB/EFBTargets.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoConfig.h"

namespace OGL
{
// Shared by the whole back end; it means nothing until PopulateConfig has run on a current
// context.
OGLVideoConfig g_ogl_config;

namespace
{
using GLExtensions::Meets;
using GLExtensions::Supports;
using GLExtensions::Version;
using GLHelpers::GetInteger;
using enum GLSLVersion;

bool CheckDesktopRequirements()
{
  struct Requirement
  {
    const char* extension;
    const char* complaint;
  };
  constexpr Requirement REQUIREMENTS[] = {
      {"GL_ARB_framebuffer_object",
       "GPU: ERROR: Need GL_ARB_framebuffer_object for multiple render targets.\n"
       "GPU: Does your video card support OpenGL 3.0?"},
      {"GL_ARB_vertex_array_object", "GPU: OGL ERROR: Need GL_ARB_vertex_array_object.\n"
                                     "GPU: Does your video card support OpenGL 3.0?"},
      {"GL_ARB_map_buffer_range", "GPU: OGL ERROR: Need GL_ARB_map_buffer_range.\n"
                                  "GPU: Does your video card support OpenGL 3.0?"},
      {"GL_ARB_uniform_buffer_object", "GPU: OGL ERROR: Need GL_ARB_uniform_buffer_object.\n"
                                       "GPU: Does your video card support OpenGL 3.1?"},
      {"GL_ARB_sampler_objects", "GPU: OGL ERROR: Need GL_ARB_sampler_objects.\n"
                                 "GPU: Does your video card support OpenGL 3.3?"},
  };

  // Collected rather than returned at once, so the user sees each missing extension in one go.
  bool met = true;
  for (const auto& [extension, complaint] : REQUIREMENTS)
  {
    if (!Supports(extension))
    {
      ALERT_WARNING("{}", Common::GetTranslatedString(complaint));
      met = false;
    }
  }
  // Tested only if the extension is there, since its absence has been reported above.
  if (Supports("GL_ARB_uniform_buffer_object") && HasDriverBug(DriverBug::BrokenUniformBuffers))
  {
    ALERT_WARNING("Buggy GPU driver detected.\nPlease either install the closed-source GPU driver "
                  "or update your Mesa 3D version.");
    met = false;
  }
  return met;
}

// The list is in order of preference: the first supported name wins, and None means that none of
// them is there.
FeatureSource FirstSupported(std::initializer_list<std::pair<const char*, FeatureSource>> sources)
{
  for (const auto& [name, source] : sources)
  {
    if (Supports(name))
      return source;
  }
  return FeatureSource::None;
}

void ProbeExtensions(OGLVideoConfig& gl)
{
  gl.bSupportsPinnedMemory = Supports("GL_AMD_pinned_memory");
  gl.bSupportsSync = Supports("GL_ARB_sync");
  // Any one of the three names is enough, as desktop and ES drivers list the feature under
  // different ones.
  gl.bSupportsBaseVertex = Meets("GL_ARB_draw_elements_base_vertex "
                                 "|GL_EXT_draw_elements_base_vertex "
                                 "|GL_OES_draw_elements_base_vertex");
  gl.bSupportsBufferStorage = Meets("GL_ARB_buffer_storage |GL_EXT_buffer_storage");
  gl.bSupportsMSAA = Supports("GL_ARB_texture_multisample");
  gl.bSupportsViewportArray = Supports("GL_ARB_viewport_array");
  gl.bSupportsDebugOutput = Meets("GL_KHR_debug |GL_ARB_debug_output");
  // A driver may list the extension and still be ruled out by the bug table, which is why the
  // driver must be identified first.
  gl.bSupportsCopyImage =
      Meets("GL_ARB_copy_image |GL_NV_copy_image |GL_EXT_copy_image |GL_OES_copy_image") &&
      !HasDriverBug(DriverBug::BrokenCopyImage);
  gl.bSupportsTextureStorage = Supports("GL_ARB_texture_storage");
  gl.bSupportsConservativeDepth = Supports("GL_ARB_conservative_depth");
  gl.bSupportsImageLoadStore = Supports("GL_ARB_shader_image_load_store");
  gl.bSupportsAnisotropicFiltering = Supports("GL_EXT_texture_filter_anisotropic");
  gl.bSupportsGetTextureSubImage = Supports("GL_ARB_get_texture_sub_image");
  // With both extensions present EXT is chosen, as it is listed first.
  gl.eFramebufferFetch = FirstSupported({{"GL_EXT_shader_framebuffer_fetch", FeatureSource::EXT},
                                         {"GL_ARM_shader_framebuffer_fetch", FeatureSource::ARM}});
}

void ProbeExtensions(BackendInfo& info)
{
  const bool has_shader5 = Supports("GL_ARB_gpu_shader5");
  const bool has_storage_buffers = Supports("GL_ARB_shader_storage_buffer_object");

  info.bSupportsDualSourceBlend = Meets("GL_ARB_blend_func_extended |GL_EXT_blend_func_extended");
  // Part of OpenGL since 3.1, so the extension matters just for older contexts.
  info.bSupportsPrimitiveRestart = (Version() >= 310 || Supports("GL_NV_primitive_restart")) &&
                                   !HasDriverBug(DriverBug::BrokenPrimitiveRestart);
  info.bSupportsGSInstancing = has_shader5;
  info.bSupportsSSAA = has_shader5 && Supports("GL_ARB_sample_shading");
  info.bSupportsGeometryShaders =
      Version() >= 320 && !HasDriverBug(DriverBug::BrokenGeometryShaders);
  info.bSupportsPaletteConversion =
      Meets("GL_ARB_texture_buffer_object |GL_OES_texture_buffer |GL_EXT_texture_buffer");
  info.bSupportsClipControl = Supports("GL_ARB_clip_control");
  info.bSupportsBindingLayout = Supports("GL_ARB_shading_language_420pack");
  info.bSupportsBitfield = has_shader5;
  info.bSupportsDynamicSamplerIndexing = has_shader5;
  info.bSupportsComputeShaders = Supports("GL_ARB_compute_shader");
  info.bSupportsS3TCTextures = Supports("GL_EXT_texture_compression_s3tc");
  info.bSupportsBPTCTextures = Supports("GL_ARB_texture_compression_bptc");
  info.bSupportsCoarseDerivatives = Supports("GL_ARB_derivative_control");
  info.bSupportsTextureQueryLevels = Supports("GL_ARB_texture_query_levels");
  // The extension alone is not enough, because a driver may allow a shader stage zero storage
  // blocks. The limit is queried only if the extension is there, since the constant is not valid
  // without it.
  info.bSupportsFragmentStoresAndAtomics =
      has_storage_buffers && GetInteger(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS) > 0;
  info.bSupportsVSLinePointExpand =
      has_storage_buffers && GetInteger(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS) > 0;
}

// Sets what ES 3.1 guarantees, which the probes by desktop extension name cannot find, and takes
// geometry shaders, sample shading and dynamic sampler indexing from the Android extension pack.
void AddES31Features(OGLVideoConfig& gl, BackendInfo& info)
{
  const bool has_pack = Supports("GL_ANDROID_extension_pack_es31a");

  gl.eGLSLVersion = GLSLES_310;
  gl.bSupportsAndroidExtensionPack = has_pack;
  gl.bSupportsImageLoadStore = true;
  gl.bSupportsMSAA = true;
  // Provisional: on ES 3.2 the next step replaces this with Core.
  gl.eMultisampleTextureStorage =
      FirstSupported({{"GL_OES_texture_storage_multisample_2d_array", FeatureSource::OES}});
  info.bSupportsBindingLayout = true;
  info.bSupportsComputeShaders = true;
  info.bSupportsFragmentStoresAndAtomics = true;
  info.bSupportsBitfield = true;
  info.bSupportsGeometryShaders = has_pack;
  info.bSupportsSSAA = has_pack;
  info.bSupportsDynamicSamplerIndexing = has_pack;
}

// Runs on top of the ES 3.1 step and lifts its conditions: what depended on the extension pack
// there is guaranteed here.
void AddES32Features(OGLVideoConfig& gl, BackendInfo& info)
{
  gl.eGLSLVersion = GLSLES_320;
  gl.bSupportsDebugOutput = true;
  gl.bSupportsCopyImage = true;
  gl.bSupportsBaseVertex = true;
  gl.eMultisampleTextureStorage = FeatureSource::Core;
  info.bSupportsGeometryShaders = true;
  info.bSupportsSSAA = true;
  info.bSupportsDynamicSamplerIndexing = true;
  info.bSupportsPaletteConversion = true;
  info.bSupportsSettingObjectNames = true;
}

// Starts from the ES 3.0 baseline and raises it in steps. A 3.2 context passes through both
// helpers, in ascending order, so that the later one has the last word.
void ProbeES(OGLVideoConfig& gl, BackendInfo& info)
{
  gl.eGLSLVersion = GLSLES_300;
  gl.eGeometryPointSize = FirstSupported({{"GL_OES_geometry_point_size", FeatureSource::OES},
                                          {"GL_EXT_geometry_point_size", FeatureSource::EXT}});
  // Core comes first, so a 3.2 driver that also lists the older extensions does not get their
  // variant.
  gl.eTextureBuffer = FirstSupported({{"VERSION_GLES_3_2", FeatureSource::Core},
                                      {"GL_OES_texture_buffer", FeatureSource::OES},
                                      {"GL_EXT_texture_buffer", FeatureSource::EXT}});
  gl.bSupportsSync = true;
  gl.bSupportsTextureStorage = true;
  // Relies on the earlier extension probe having filled the flag on the right.
  info.bSupportsDepthReadback = gl.bSupportsGetTextureSubImage;

  if (Supports("VERSION_GLES_3_1"))
    AddES31Features(gl, info);
  if (Supports("VERSION_GLES_3_2"))
    AddES32Features(gl, info);

  // Has to follow both helpers, which settle geometry shader support. It replaces the
  // desktop-style answer: on ES, instancing also needs a way to write the point size from a
  // geometry shader.
  info.bSupportsGSInstancing =
      info.bSupportsGeometryShaders && gl.eGeometryPointSize != FeatureSource::None;
  info.bSupportsGLLayerInFS = gl.eGLSLVersion >= GLSLES_310;
}

GLSLVersion GetDesktopDialect()
{
  // Highest first, since the first entry that the context reaches is taken. OpenGL 4.2 is below
  // 430 and so gets GLSL_400; 3.0 reaches no entry and falls through to GLSL_130.
  constexpr std::pair<u32, GLSLVersion> DIALECTS[] = {{450, GLSL_450}, {430, GLSL_430},
                                                      {400, GLSL_400}, {330, GLSL_330},
                                                      {320, GLSL_150}, {310, GLSL_140}};
  for (const auto& [version, dialect] : DIALECTS)
  {
    if (Version() >= version)
      return dialect;
  }
  return GLSL_130;
}

// What a version guarantees is in the extension set already.
bool ProbeDesktop(OGLVideoConfig& gl, BackendInfo& info)
{
  gl.eGLSLVersion = GetDesktopDialect();
  // The desktop extension is recorded as Core, with no separate source for it.
  gl.eMultisampleTextureStorage =
      FirstSupported({{"GL_ARB_texture_storage_multisample", FeatureSource::Core}});
  gl.bSupportsExplicitAttribLocation = gl.eGLSLVersion == GLSL_330 || gl.eGLSLVersion >= GLSL_430;
  // Withdraws two features that the extension probe may have granted. An OpenGL 3.1 context gets
  // GLSL_140 and loses both, and with them the early depth and GPU texture decoding flags derived
  // later.
  if (gl.eGLSLVersion < GLSL_150)
  {
    gl.bSupportsConservativeDepth = false;
    gl.bSupportsImageLoadStore = false;
  }

  info.bSupportsDepthClamp = Supports("GL_ARB_depth_clamp");
  info.bSupportsLogicOps = true;
  info.bSupportsLodBiasInSampler = true;
  info.bSupportsDepthReadback = true;
  // Object labels became core in OpenGL 4.3, the version that selects GLSL_430.
  info.bSupportsSettingObjectNames = gl.eGLSLVersion >= GLSL_430;
  // Uses the geometry shader flag from the extension probe, driver bugs included.
  info.bSupportsGLLayerInFS = info.bSupportsGeometryShaders && gl.eGLSLVersion >= GLSL_430;

  // Checked last, so the records are filled even when the context is refused.
  if (Version() < 300)
  {
    ALERT_WARNING("GPU: OGL ERROR: Need at least GLSL 1.30\n"
                  "GPU: Does your video card support OpenGL 3.0?\n"
                  "GPU: Your driver supports GLSL {0}",
                  GLHelpers::GetString(GL_SHADING_LANGUAGE_VERSION));
    return false;
  }
  return true;
}

// In descending order, down to 1.
std::vector<GLint> QuerySampleCounts(AbstractTextureFormat format, const char* use,
                                     const char* kind)
{
  const GLenum gl_format = GetGLFormat(format).internal_format;
  GLint count = 0;
  // The first query gives the number of entries, and the second fills an array of that size.
  glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl_format, GL_NUM_SAMPLE_COUNTS, 1, &count);
  ASSERT_MSG(Video, count >= 0, "negative GL_NUM_SAMPLE_COUNTS for {} does not make sense: {}", use,
             count);

  // A negative count would turn into an enormous size, so it is clamped to zero.
  std::vector<GLint> samples(std::max(count, 0));
  if (count > 0)
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl_format, GL_SAMPLES, count, samples.data());
  ASSERT_MSG(Video, std::ranges::is_sorted(samples, std::greater{}),
             "GPU driver didn't return sorted {} AA modes: [{}]", kind,
             fmt::to_string(fmt::join(samples, ", ")));

  // In descending order 1 can only be the last entry, so looking there is enough. A list of 8, 4,
  // 2 becomes 8, 4, 2, 1, and an empty one becomes just 1.
  if (samples.empty() || samples.back() != 1)
    samples.push_back(1);
  return samples;
}

std::vector<u32> FindAAModes()
{
  // Reads the flag after the ES step, which may have switched it on.
  if (!g_ogl_config.bSupportsMSAA)
    return {1};

  std::vector<u32> modes;
  // These versions have glGetInternalformativ, which reports counts for each format; older
  // contexts offer just overall limits.
  if (Meets("VERSION_4_2 |VERSION_GLES_3"))
  {
    const auto color = QuerySampleCounts(EFBTargets::COLOR_FORMAT, "colors", "color");
    const auto depth = QuerySampleCounts(EFBTargets::GetDepthFormat(), "depth", "depth");
    // Color and depth attachments need the same sample count, so only counts in both lists remain.
    // Color 8, 4, 2, 1 and depth 4, 2, 1 leave 4, 2, 1. Both lists end in 1, so the result is
    // never empty.
    std::ranges::copy_if(color, std::back_inserter(modes),
                         [&depth](GLint samples) { return std::ranges::count(depth, samples); });
  }
  else
  {
    // The smallest of the limits is the most that color and depth can share.
    const GLint most = std::min({GetInteger(GL_MAX_SAMPLES),  //
                                 GetInteger(GL_MAX_COLOR_TEXTURE_SAMPLES),
                                 GetInteger(GL_MAX_DEPTH_TEXTURE_SAMPLES)});
    // Halves from the limit: 8 gives 8, 4, 2, and the 1 is added afterwards. A limit of 0 or 1
    // skips the loop.
    for (GLint samples = most; samples > 1; samples /= 2)
      modes.push_back(u32(samples));
    modes.push_back(1);
  }
  // Both branches build the list from high to low, while the result is ascending.
  std::ranges::sort(modes);
  return modes;
}

bool SupportsSubgroups(const OGLVideoConfig& gl)
{
  // MinGW's headers are older than the extension.
  constexpr GLenum SUPPORTED_FEATURES = 0x9534;
  constexpr GLint BASIC = 0x1, ARITHMETIC = 0x4, BALLOT = 0x8;
  // All three bits are required, 0xD together. A driver that reports 0x5 lacks ballot and is
  // turned down.
  constexpr GLint NEEDED = BASIC | ARITHMETIC | BALLOT;
  // The order protects the query: its constant is valid only where the extension exists.
  return Supports("GL_KHR_shader_subgroup") &&
         gl.eGLSLVersion >= (gl.bIsES ? GLSLES_320 : GLSL_450) &&
         (GetInteger(SUPPORTED_FEATURES) & NEEDED) == NEEDED;
}

// Combines flags that the earlier steps have settled, so calling it before the ES or desktop step
// would freeze answers that are still provisional.
void DeriveFeatures(OGLVideoConfig& gl, BackendInfo& info)
{
  gl.bSupportsShaderSubgroup = SupportsSubgroups(gl);
  info.AdapterName = gl.gl_renderer;
  // FindAAModes reads the global g_ogl_config, which is the object that gl refers to here.
  info.AAModes = FindAAModes();
  info.bSupportsFramebufferFetch = gl.eFramebufferFetch != FeatureSource::None;
  info.bSupportsBBox = info.bSupportsFragmentStoresAndAtomics;
  // Either feature will do.
  info.bSupportsEarlyZ = gl.bSupportsImageLoadStore || gl.bSupportsConservativeDepth;
  info.bSupportsGPUTextureDecoding =
      info.bSupportsPaletteConversion && info.bSupportsComputeShaders && gl.bSupportsImageLoadStore;
  info.bSupportsBackgroundCompiling = !HasDriverBug(DriverBug::BrokenBackgroundCompile);
  // A driver may offer the functions but no binary format, in which case no program could be
  // saved.
  info.bSupportsPipelineCacheData = Meets("GL_ARB_get_program_binary |VERSION_GLES_3") &&
                                    GetInteger(GL_NUM_PROGRAM_BINARY_FORMATS) > 0;
}

bool CheckWindowIsNotMultisampled()
{
  // GL_SAMPLES describes the framebuffer bound at the moment, so the window's own must be bound
  // here. Both 0 and 1 mean no multisampling.
  const GLint samples = GetInteger(GL_SAMPLES);
  if (samples <= 1)
    return true;

  ALERT_WARNING("The graphics driver is forcibly enabling anti-aliasing for Corvane. You need to "
                "turn this off in the graphics driver's settings in order for Corvane to work.\n\n"
                "(MSAA with {0} samples found on default framebuffer)",
                samples);
  return false;
}

void ShowDriver(const OGLVideoConfig& gl)
{
  constexpr u32 ONE_MINUTE = 60'000;

  const std::string description =
      fmt::format("Video Info: {}, {}, {}", gl.gl_vendor, gl.gl_renderer, gl.gl_version);
  LOG_INFO(Video, "{}", description);
  OSD::AddMessage(description, OSD::Duration::NORMAL);
  // Either kind of buffer is enough to keep the warning away; only a driver with neither gets it.
  if (!gl.bSupportsBufferStorage && !gl.bSupportsPinnedMemory)
  {
    OSD::AddMessage(fmt::format("Your OpenGL driver does not support {}_buffer_storage.",
                                gl.bIsES ? "EXT" : "ARB"),
                    ONE_MINUTE);
    OSD::AddMessage("This device's performance may be poor.", ONE_MINUTE);
  }
}

void LogMissingFeatures(const OGLVideoConfig& gl, const BackendInfo& info)
{
  // Lists the final flags, not the driver's extension strings, so a feature withdrawn because of a
  // driver bug or an old dialect also shows up as missing.
  const std::pair<const char*, bool> features[] = {
      {"DualSourceBlend", info.bSupportsDualSourceBlend},
      {"PrimitiveRestart", info.bSupportsPrimitiveRestart},
      {"EarlyZ", info.bSupportsEarlyZ},
      {"PinnedMemory", gl.bSupportsPinnedMemory},
      {"ShaderCache", info.bSupportsPipelineCacheData},
      {"BaseVertex", gl.bSupportsBaseVertex},
      {"BufferStorage", gl.bSupportsBufferStorage},
      {"Sync", gl.bSupportsSync},
      {"MSAA", gl.bSupportsMSAA},
      {"SSAA", info.bSupportsSSAA},
      {"GSInstancing", info.bSupportsGSInstancing},
      {"ClipControl", info.bSupportsClipControl},
      {"CopyImageSubData", gl.bSupportsCopyImage},
      {"DepthClamp", info.bSupportsDepthClamp},
  };

  std::string missing;
  for (const auto& [name, supported] : features)
  {
    if (!supported)
      missing += fmt::format("{} ", name);
  }
  if (missing.empty())
    LOG_INFO(Video, "All used OGL Extensions are available.");
  else
    LOG_WARNING(Video, "Missing OGL Extensions: {}", missing);
}
}  // namespace

// Returns false when the context cannot be used, after the user has been told why. The records are
// filled in that case too, but the video configuration is not checked against them.
bool PopulateConfig(const GLContext& context)
{
  // Clears what an earlier context left behind and binds gl to the global itself, not to a copy.
  // The shared record below is not cleared, so fields that no step assigns keep their values.
  OGLVideoConfig& gl = g_ogl_config = {};
  BackendInfo& info = g_backend_info;
  gl.bIsES = context.IsGLES();
  gl.gl_vendor = GLHelpers::GetString(GL_VENDOR);
  gl.gl_renderer = GLHelpers::GetString(GL_RENDERER);
  gl.gl_version = GLHelpers::GetString(GL_VERSION);
  // Must precede the checks below, which ask HasDriverBug and would otherwise decide without
  // knowing the driver.
  DetectDriver();

  // ES contexts skip the check, whose names are desktop extensions. A failure is only noted, and
  // probing goes on.
  bool usable = gl.bIsES || CheckDesktopRequirements();
  ProbeExtensions(gl);
  ProbeExtensions(info);
  // Comes after the extension probes because it overrides some of their answers. The &= evaluates
  // its right side even when usable is already false, so ProbeDesktop still fills its fields.
  if (gl.bIsES)
    ProbeES(gl, info);
  else
    usable &= ProbeDesktop(gl, info);
  DeriveFeatures(gl, info);
  // The window check stands first so that its warning appears even if the context has already
  // failed.
  if (!CheckWindowIsNotMultisampled() || !usable)
    return false;

  // Waits until the capabilities are complete, as the user's settings are validated against them
  // before they become active.
  g_video_config.VerifyValidity();
  UpdateActiveConfig();
  return true;
}

// Kept apart from PopulateConfig, so probing a context does not by itself put messages about the
// driver on the screen.
void AnnounceDriver()
{
  ShowDriver(g_ogl_config);
  LogMissingFeatures(g_ogl_config, g_backend_info);
}
}  // namespace OGL
