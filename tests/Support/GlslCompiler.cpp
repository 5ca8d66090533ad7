/*
 * Each stage is parsed behind a prefix that turns the macros of generated shaders into plain GLSL,
 * then the stages are linked and reflected into a table of uniform offsets. CompileGlsl picks the
 * prefix by API, CompileHlsl needs none, and both end in Compile. The first failure in parsing,
 * linking or reflection returns at once with its text and no offsets.
 */
#include "Support/GlslCompiler.h"

#include <list>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

namespace Support
{
namespace
{
constexpr const char* OPENGL_PREFIX = R"(#version 450 core
#define API_OPENGL 1
#define UBO_BINDING(packing, x) layout(packing, binding = x)
#define SAMPLER_BINDING(x) layout(binding = x)
#define TEXEL_BUFFER_BINDING(x) layout(binding = x)
#define SSBO_BINDING(x) layout(std430, binding = x)
#define IMAGE_BINDING(format, x) layout(format, binding = x)
)";

// Vulkan uniform blocks count from 1 in the shader text, so UBO_BINDING(std140, 1) lands on
// binding 0. Texel buffers share set 1 with the samplers and start at binding 8, which leaves 0 to
// 7 for the samplers.
constexpr const char* VULKAN_PREFIX = R"(#version 450 core
#define API_VULKAN 1
#define UBO_BINDING(packing, x) layout(packing, set = 0, binding = (x - 1))
#define SAMPLER_BINDING(x) layout(set = 1, binding = x)
#define TEXEL_BUFFER_BINDING(x) layout(set = 1, binding = (x + 8))
#define SSBO_BINDING(x) layout(std430, set = 2, binding = x)
#define IMAGE_BINDING(format, x) layout(format, set = 3, binding = x)
#define gl_VertexID gl_VertexIndex
#define gl_InstanceID gl_InstanceIndex
)";

// Follows either prefix. The closing #line restarts the line numbers after the prefix.
constexpr const char* DIALECT = R"(
#define ATTRIBUTE_LOCATION(x) layout(location = x)
#define VARYING_LOCATION(x) layout(location = x)
#define FRAGMENT_OUTPUT_LOCATION(x) layout(location = x)
#define FRAGMENT_OUTPUT_LOCATION_INDEXED(x, y) layout(location = x, index = y)
#define FRAGMENT_INOUT out
#define FORCE_EARLY_Z layout(early_fragment_tests) in
#define float2 vec2
#define float3 vec3
#define float4 vec4
#define int2 ivec2
#define int3 ivec3
#define int4 ivec4
#define uint2 uvec2
#define uint3 uvec3
#define uint4 uvec4
#define frac fract
#define lerp mix
#line 1
)";

CompiledProgram Compile(const std::vector<ShaderText>& stages, const std::string& prefix,
                        glslang::EShSource language, bool for_vulkan)
{
  // Indexed by the value of ShaderStage, so the order must match that enum's.
  constexpr EShLanguage languages[] = {EShLangVertex, EShLangGeometry, EShLangFragment,
                                       EShLangCompute};
  // A static, so that glslang is set up once per process, at the first compile.
  [[maybe_unused]] static const bool initialized = glslang::InitializeProcess();
  const auto rules =
      EShMessages((for_vulkan ? EShMsgSpvRules | EShMsgVulkanRules : 0) |
                  (language == glslang::EShSourceHlsl ? EShMsgReadHlsl : EShMsgDefault));

  // The program keeps pointers to the shaders, so they need a container that never moves them.
  // Declared first, they also outlive the program, as glslang requires.
  std::list<glslang::TShader> shaders;
  glslang::TProgram program;
  for (const ShaderText& stage : stages)
  {
    // setStrings keeps only the pointers, so this array has to last until parse is done.
    const char* const texts[] = {prefix.c_str(), stage.text.c_str()};
    glslang::TShader& shader = shaders.emplace_back(languages[u32(stage.stage)]);
    shader.setStrings(texts, 2);
    shader.setEntryPoint("main");
    if (for_vulkan)
    {
      shader.setEnvInput(language, shader.getStage(), glslang::EShClientVulkan, 100);
      shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
      shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    }
    if (!shader.parse(GetDefaultResources(), 450, false, rules))
      return {shader.getInfoLog() + stage.text, {}};
    program.addShader(&shader);
  }
  // The first flag also lists block members that no stage reads; the second keeps the members of
  // storage buffers out of the uniforms.
  if (!program.link(rules) ||
      !program.buildReflection(EShReflectionAllBlockVariables | EShReflectionSeparateBuffers))
    return {std::string("Linking failed: ") + program.getInfoLog(), {}};

  CompiledProgram result;
  for (int i = 0; i < program.getNumUniformVariables(); ++i)
  {
    const glslang::TObjectReflection& uniform = program.getUniform(i);
    // The index is negative for a uniform outside any block, such as a sampler, which has no
    // offset to record.
    if (uniform.index >= 0)
      result.uniform_offsets[program.getUniformBlock(uniform.index).name + "." + uniform.name] =
          uniform.offset;
  }
  return result;
}
}  // namespace

CompiledProgram CompileGlsl(APIType api, const std::vector<ShaderText>& stages)
{
  const bool for_vulkan = api != APIType::OpenGL;
  // The API's prefix goes first because #version must precede the other directives.
  return Compile(stages, std::string(for_vulkan ? VULKAN_PREFIX : OPENGL_PREFIX) + DIALECT,
                 glslang::EShSourceGlsl, for_vulkan);
}

CompiledProgram CompileHlsl(const ShaderText& shader)
{
  // HLSL has no #version and knows float4 and lerp already.
  return Compile({shader}, "\n", glslang::EShSourceHlsl, true);
}
}  // namespace Support
