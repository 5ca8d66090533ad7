/*
 * Builds the GLSL text that precedes each shader, from what the driver and backend are known to
 * support. The version comes first, then the extensions, the macros and, for ES, the default
 * precisions. Tables pair each optional line with the condition for it, and the lines that are
 * wanted are joined. Shader code can then use one set of macros, whose expansion depends on the
 * driver. The result is a snapshot, so both global configurations must be filled in before.
 */
#include "VideoBackends/OGL/ShaderPrelude.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "VideoBackends/OGL/OGLConfig.h"
#include "VideoCommon/BackendInfo.h"

namespace OGL
{
namespace
{
using enum GLSLVersion;

// ATTRIBUTE_LOCATION(1) becomes layout(location = 1). The extension line may come after other
// macros, since only preprocessor lines precede it.
constexpr std::string_view EXPLICIT_LOCATIONS =
    R"(#extension GL_ARB_explicit_attrib_location : enable
#define ATTRIBUTE_LOCATION(x) layout(location = x)
#define FRAGMENT_OUTPUT_LOCATION(x) layout(location = x)
#define FRAGMENT_OUTPUT_LOCATION_INDEXED(x, y) layout(location = x, index = y)
)";

// The same macros vanish here, so the numbers are lost to the driver and locations must be
// assigned by name from outside the shader.
constexpr std::string_view LOCATIONS_BY_NAME = R"(#define ATTRIBUTE_LOCATION(x)
#define FRAGMENT_OUTPUT_LOCATION(x)
#define FRAGMENT_OUTPUT_LOCATION_INDEXED(x, y)
)";

constexpr std::string_view EXPLICIT_BINDINGS =
    R"(#define UBO_BINDING(packing, x) layout(packing, binding = x)
#define SAMPLER_BINDING(x) layout(binding = x)
#define TEXEL_BUFFER_BINDING(x) layout(binding = x)
#define SSBO_BINDING(x) layout(std430, binding = x)
#define IMAGE_BINDING(format, x) layout(format, binding = x)
)";

// Only the binding number is dropped. The packing and the image format stay, because they cannot
// be set through the API afterwards.
constexpr std::string_view BINDINGS_BY_NAME = R"(#define UBO_BINDING(packing, x) layout(packing)
#define SAMPLER_BINDING(x)
#define TEXEL_BUFFER_BINDING(x)
#define SSBO_BINDING(x) layout(std430)
#define IMAGE_BINDING(format, x) layout(format)
)";

// SUBGROUP_MIN and SUBGROUP_MAX write the result back to their argument, so it must be assignable.
// The first macro is defined only here, so shaders can test for it.
constexpr std::string_view SUBGROUPS = R"(#extension GL_KHR_shader_subgroup_basic : enable
#extension GL_KHR_shader_subgroup_arithmetic : enable
#extension GL_KHR_shader_subgroup_ballot : enable
#define SUPPORTS_SUBGROUP_REDUCTION 1
#define IS_HELPER_INVOCATION gl_HelperInvocation
#define IS_FIRST_ACTIVE_INVOCATION (subgroupElect())
#define SUBGROUP_MIN(value) value = subgroupMin(value)
#define SUBGROUP_MAX(value) value = subgroupMax(value)
)";

constexpr std::string_view COMMON_NAMES = R"(#define API_OPENGL 1
#define float2 vec2
#define float3 vec3
#define float4 vec4
#define uint2 uvec2
#define uint3 uvec3
#define uint4 uvec4
#define int2 ivec2
#define int3 ivec3
#define int4 ivec4
#define frac fract
#define lerp mix
)";

struct Choice
{
  std::string_view name;
  bool wanted;
};

std::string GetVersionDirective(GLSLVersion version)
{
  // Indexed by GLSLVersion, so the order must follow the enum: desktop versions first, then ES.
  // The comparisons in GetExtensions rest on the same order.
  constexpr std::array NAMES = {"130", "140", "150",    "330",    "400",
                                "430", "450", "300 es", "310 es", "320 es"};
  return fmt::format("#version {}\n", NAMES[u32(version)]);
}

std::string GetExtensions(const OGLVideoConfig& gl, const BackendInfo& info)
{
  using enum FeatureSource;
  const GLSLVersion version = gl.eGLSLVersion;
  // A version test leaves out what later versions have built in. With GLSL_330 and instancing,
  // ARB_gpu_shader5 is enabled; from GLSL_400 on it is not, nor for ES, which sorts higher. The
  // test against GLSLES_310 takes in all desktop versions and GLSLES_300. Conservative depth is
  // wanted only where GetMacros falls back to it for FORCE_EARLY_Z.
  const Choice extensions[] = {
      {"ARB_uniform_buffer_object", version == GLSL_130},
      {"ARB_conservative_depth", gl.bSupportsConservativeDepth && !gl.bSupportsImageLoadStore},
      {"ARB_shading_language_420pack", info.bSupportsBindingLayout && version < GLSLES_310},
      {"ARB_texture_multisample", gl.bSupportsMSAA && version < GLSL_150},
      {"ARB_shader_storage_buffer_object", !gl.bIsES && info.bSupportsFragmentStoresAndAtomics},
      {"ARB_gpu_shader5", version < GLSL_400 && info.bSupportsGSInstancing},
      {"ARB_sample_shading", version < GLSL_400 && info.bSupportsSSAA},
      {"OES_geometry_point_size", gl.eGeometryPointSize == OES},
      {"EXT_geometry_point_size", gl.eGeometryPointSize == EXT},
      {"ANDROID_extension_pack_es31a", gl.bSupportsAndroidExtensionPack},
      {"ARB_texture_buffer_object", version == GLSL_130 && info.bSupportsPaletteConversion},
      {"OES_texture_buffer", gl.eTextureBuffer == OES},
      {"EXT_texture_buffer", gl.eTextureBuffer == EXT},
      {"EXT_blend_func_extended", gl.bIsES && info.bSupportsDualSourceBlend},
      {"ARB_shader_image_load_store",
       gl.bSupportsImageLoadStore && (version <= GLSL_400 || version == GLSLES_300)},
      {"EXT_shader_framebuffer_fetch", gl.eFramebufferFetch == EXT},
      {"ARM_shader_framebuffer_fetch", gl.eFramebufferFetch == ARM},
      {"ARB_derivative_control", info.bSupportsCoarseDerivatives},
      {"ARB_texture_query_levels", info.bSupportsTextureQueryLevels},
      {"OES_texture_storage_multisample_2d_array", gl.eMultisampleTextureStorage == OES},
  };

  std::string text;
  for (const auto& [name, wanted] : extensions)
  {
    // With "enable", an extension that the driver lacks gives a warning instead of an error.
    if (wanted)
      text += fmt::format("#extension GL_{} : enable\n", name);
  }
  return text;
}

std::string GetMacros(const OGLVideoConfig& gl, const BackendInfo& info)
{
  // Always empty, so varyings are matched between stages by name.
  std::string text = "#define VARYING_LOCATION(x)\n";
  text += gl.bSupportsExplicitAttribLocation ? EXPLICIT_LOCATIONS : LOCATIONS_BY_NAME;
  text += info.bSupportsBindingLayout ? EXPLICIT_BINDINGS : BINDINGS_BY_NAME;

  // A promise to leave the depth alone lets the driver test it early too.
  if (gl.bSupportsImageLoadStore)
    text += "#define FORCE_EARLY_Z layout(early_fragment_tests) in\n";
  else if (gl.bSupportsConservativeDepth)
    text += "#define FORCE_EARLY_Z layout(depth_unchanged) out float gl_FragDepth\n";

  // With EXT the output variable itself holds the old colour on entry, hence inout. With ARM the
  // old colour is read from a built-in and the output stays write-only. With neither,
  // FRAGMENT_INOUT is undefined.
  if (gl.eFramebufferFetch == FeatureSource::EXT)
    text += "#define FRAGMENT_INOUT inout\n";
  else if (gl.eFramebufferFetch == FeatureSource::ARM)
    text += "#define FB_FETCH_VALUE gl_LastFragColorARM\n#define FRAGMENT_INOUT out\n";

  if (gl.bSupportsShaderSubgroup)
    text += SUBGROUPS;
  return text += COMMON_NAMES;
}

std::string GetPrecisions(const OGLVideoConfig& gl, const BackendInfo& info)
{
  // ES gives fragment shaders no default precision for float or for these samplers. A type is
  // named only where it exists, since an unknown name would not compile.
  const Choice types[] = {
      {"float", true},
      {"int", true},
      {"sampler2DArray", true},
      {"usamplerBuffer", info.bSupportsPaletteConversion},
      {"sampler2DMSArray", gl.eMultisampleTextureStorage != FeatureSource::None},
      {"image2DArray", gl.eGLSLVersion >= GLSLES_310},
  };

  std::string text;
  for (const auto& [name, wanted] : types)
  {
    if (wanted)
      text += fmt::format("precision highp {};\n", name);
  }
  return text;
}
}  // namespace

std::string BuildPrelude()
{
  const OGLVideoConfig& gl = g_ogl_config;
  const BackendInfo& info = g_backend_info;

  // The version directive must come first, and extensions must precede any real GLSL. The
  // precision statements are the first such text, so they go last.
  return GetVersionDirective(gl.eGLSLVersion) + GetExtensions(gl, info) + GetMacros(gl, info) +
         (gl.bIsES ? GetPrecisions(gl, info) : "");
}
}  // namespace OGL
