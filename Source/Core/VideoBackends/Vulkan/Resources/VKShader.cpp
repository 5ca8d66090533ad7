/*
 * Turns shader source or stored SPIR-V into Vulkan objects. Source gets a header for its stage and
 * is compiled first; a binary skips that, and both paths meet in CreateShaderObject. The SPIR-V is
 * kept so that GetBinary can return it for a later CreateFromBinary. Graphics shaders keep their
 * module for use in pipelines, while a compute shader becomes a complete pipeline and gives its
 * module up.
 */
#include "VideoBackends/Vulkan/Resources/VKShader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "Common/Align.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Device/ObjectCache.h"
#include "VideoCommon/Gfx/DriverBugs.h"

namespace Vulkan
{
namespace
{
// The bindings in these two headers are those of the object cache's layouts.
constexpr std::string_view GRAPHICS_HEADER = R"(
  // Target GLSL 4.5.
  #version 450 core
  #extension GL_ARB_shading_language_include : enable
  #define ATTRIBUTE_LOCATION(x) layout(location = x)
  #define FRAGMENT_OUTPUT_LOCATION(x) layout(location = x)
  #define FRAGMENT_OUTPUT_LOCATION_INDEXED(x, y) layout(location = x, index = y)
  #define UBO_BINDING(packing, x) layout(packing, set = 0, binding = (x - 1))
  #define SAMPLER_BINDING(x) layout(set = 1, binding = x)
  #define TEXEL_BUFFER_BINDING(x) layout(set = 1, binding = (x + 8))
  #define SSBO_BINDING(x) layout(std430, set = 2, binding = x)
  #define INPUT_ATTACHMENT_BINDING(x, y, z) layout(set = x, binding = y, input_attachment_index = z)
  #define VARYING_LOCATION(x) layout(location = x)
  #define FORCE_EARLY_Z layout(early_fragment_tests) in
  // Metal framebuffer fetch helpers.
  #define FB_FETCH_VALUE subpassLoad(in_ocol0)
)";

// Added for graphics stages only, since compute shaders have neither input.
constexpr std::string_view RENAMED_INPUTS = R"(
  // These were changed in Vulkan
  #define gl_VertexID gl_VertexIndex
  #define gl_InstanceID gl_InstanceIndex
)";

// The offsets keep the kinds apart within the one set: uniform buffer 1 goes to binding 0, sampler
// 0 to 1, texel buffer 0 to 9 and image 0 to 11. This leaves room for eight samplers and two texel
// buffers, and one more of either would run into the next kind.
constexpr std::string_view COMPUTE_HEADER = R"(
  // Target GLSL 4.5.
  #version 450 core
  // All resources are packed into one descriptor set for compute.
  #define UBO_BINDING(packing, x) layout(packing, set = 0, binding = (x - 1))
  #define SAMPLER_BINDING(x) layout(set = 0, binding = (1 + x))
  #define TEXEL_BUFFER_BINDING(x) layout(set = 0, binding = (9 + x))
  #define IMAGE_BINDING(format, x) layout(format, set = 0, binding = (11 + x))
)";

constexpr std::string_view TRANSLATION_HEADER = R"(
  // hlsl to glsl function translation
  #define API_VULKAN 1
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

// The minimum and maximum macros assign the result back to their argument, so it has to be a
// variable.
constexpr std::string_view SUBGROUP_HEADER = R"(
  #extension GL_KHR_shader_subgroup_basic : enable
  #extension GL_KHR_shader_subgroup_arithmetic : enable
  #extension GL_KHR_shader_subgroup_ballot : enable
  #extension GL_KHR_shader_subgroup_shuffle : enable
  #define SUPPORTS_SUBGROUP_REDUCTION 1
  #define IS_HELPER_INVOCATION gl_HelperInvocation
  #define IS_FIRST_ACTIVE_INVOCATION (subgroupElect())
  #define SUBGROUP_MIN(value) value = subgroupMin(value)
  #define SUBGROUP_MAX(value) value = subgroupMax(value)
)";

struct StageInfo
{
  // Typed after the vertex compiler, so all the compile functions in the table must share its
  // signature.
  decltype(&SPIRV::CompileVertexShader) compile;
  VkShaderStageFlagBits flag;
};

// By ShaderStage.
constexpr std::array<StageInfo, 4> STAGES = {{
    {SPIRV::CompileVertexShader, VK_SHADER_STAGE_VERTEX_BIT},
    {SPIRV::CompileGeometryShader, VK_SHADER_STAGE_GEOMETRY_BIT},
    {SPIRV::CompileFragmentShader, VK_SHADER_STAGE_FRAGMENT_BIT},
    {SPIRV::CompileComputeShader, VK_SHADER_STAGE_COMPUTE_BIT},
}};

std::optional<SPIRV::CodeVector> CompileVulkanShader(ShaderStage stage, std::string_view source,
                                                     VideoCommon::ShaderIncluder* includer)
{
  // Guards the table lookup below; an unknown stage counts as a failed compilation.
  if (size_t(stage) >= STAGES.size())
    return std::nullopt;

  const bool subgroups = g_vulkan_context->GetDeviceInfo().shaderSubgroupOperations;
  std::string text;
  // The stage header goes first because GLSL allows only comments and white space before #version.
  // The caller's source goes last, as it uses the macros and the #extension lines must precede its
  // code.
  if (stage == ShaderStage::Compute)
    text.append(COMPUTE_HEADER).append(TRANSLATION_HEADER);
  else
    text.append(GRAPHICS_HEADER).append(TRANSLATION_HEADER).append(RENAMED_INPUTS);
  if (subgroups)
    text += SUBGROUP_HEADER;
  // The preprocessor doesn't expand a macro inside itself, so the inner name still means the
  // built-in variable. IS_HELPER_INVOCATION picks up the inversion too.
  if (HasDriverBug(DriverBug::InvertedHelperInvocation))
    text +=
        "#define gl_HelperInvocation !gl_HelperInvocation // Work around broken AMD Metal driver\n";
  if (HasDriverBug(DriverBug::BrokenSubgroupWithDiscard))
    text += "#define BROKEN_SUBGROUP_WITH_DISCARD 1\n";
  text += source;

  // Subgroup operations need SPIR-V 1.3; without them the older version is enough.
  return STAGES[size_t(stage)].compile(
      text, APIType::Vulkan, subgroups ? SPIRV::Version::V1_3 : SPIRV::Version::V1_0, includer);
}
}  // namespace

std::unique_ptr<VKShader> VKShader::CreateFromSource(ShaderStage stage, std::string_view source,
                                                     VideoCommon::ShaderIncluder* includer,
                                                     std::string_view name)
{
  std::optional<SPIRV::CodeVector> code = CompileVulkanShader(stage, source, includer);
  return code ? CreateShaderObject(stage, std::move(*code), name) : nullptr;
}

std::unique_ptr<VKShader> VKShader::CreateFromBinary(ShaderStage stage, std::span<const u8> binary,
                                                     std::string_view name)
{
  // SPIR-V is made of 32-bit words, so a size that isn't a multiple of four is rounded up: 10
  // bytes take 3 words. Copying by bytes avoids any demand on the alignment of the input.
  SPIRV::CodeVector code(Common::DivideRoundingUp(binary.size(), sizeof(u32)));
  std::ranges::copy(binary, reinterpret_cast<u8*>(code.data()));
  return CreateShaderObject(stage, std::move(code), name);
}

std::unique_ptr<VKShader> VKShader::CreateShaderObject(ShaderStage stage, SPIRV::CodeVector code,
                                                       std::string_view name)
{
  // The shader takes the code before the module is made, because code is empty after the move.
  // From here on, an early return destroys whatever the shader already holds.
  auto shader = std::make_unique<VKShader>(stage, std::move(code));
  const VkShaderModuleCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
      .codeSize = std::span(shader->m_code).size_bytes(),
      .pCode = shader->m_code.data(),
  };
  if (!CHECK_VULKAN(vkCreateShaderModule(GetDevice(), &info, nullptr, &shader->m_module),
                    "vkCreateShaderModule failed: "))
  {
    return nullptr;
  }

  // A compute shader has no module left by the time it could be named, so its pipeline gets the
  // name.
  if (stage != ShaderStage::Compute)
    g_vulkan_context->SetObjectName(VK_OBJECT_TYPE_SHADER_MODULE, shader->m_module, name);
  else if (shader->CreateComputePipeline())
    g_vulkan_context->SetObjectName(VK_OBJECT_TYPE_PIPELINE, shader->m_compute_pipeline, name);
  else
    return nullptr;
  return shader;
}

VKShader::VKShader(ShaderStage stage, SPIRV::CodeVector code)
    : AbstractShader(stage), m_code(std::move(code))
{
}

VKShader::~VKShader()
{
  // Vulkan ignores null handles here, such as the module that a compute shader has already given
  // up.
  vkDestroyPipeline(GetDevice(), m_compute_pipeline, nullptr);
  vkDestroyShaderModule(GetDevice(), m_module, nullptr);
}

bool VKShader::CreateComputePipeline()
{
  // The stage info takes m_module as it is now, so this must run while the module still exists.
  const VkComputePipelineCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
      .stage = GetStageInfo(),
      .layout = g_object_cache->GetPipelineLayout(PipelineLayoutKind::Compute),
      .basePipelineIndex = -1,
  };
  const VkResult result = vkCreateComputePipelines(GetDevice(), g_object_cache->GetPipelineCache(),
                                                   1, &info, nullptr, &m_compute_pipeline);
  // A finished pipeline no longer needs its module, and a failed one has no use for it, so it goes
  // before the result is checked. Leaving null behind keeps the destructor from destroying it
  // again.
  vkDestroyShaderModule(GetDevice(), std::exchange(m_module, VK_NULL_HANDLE), nullptr);
  return CHECK_VULKAN(result, "vkCreateComputePipelines failed: ");
}

// Meant for graphics shaders once creation is over, since a compute shader's module is null by
// then.
VkPipelineShaderStageCreateInfo VKShader::GetStageInfo() const
{
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
      .stage = STAGES[size_t(m_stage)].flag,
      .module = m_module,
      .pName = "main",
  };
}

// Returns a copy in whole words, so a shader loaded from 10 bytes gives back 12.
std::vector<u8> VKShader::GetBinary() const
{
  const auto* const bytes = reinterpret_cast<const u8*>(m_code.data());
  return {bytes, bytes + std::span(m_code).size_bytes()};
}
}  // namespace Vulkan
