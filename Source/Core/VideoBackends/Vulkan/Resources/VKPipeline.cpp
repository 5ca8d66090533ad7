/*
 * Translates the video core's pipeline description into Vulkan's and builds the pipeline from it.
 * Each Describe function fills one of Vulkan's state structures from the matching part of the
 * config, with backend capabilities deciding the fallbacks. Several of these structures hold
 * pointers, so what they point to is either static or kept in Create's locals until the pipeline
 * exists. Render passes and layouts come from the object cache and stay its property.
 */
#include "VideoBackends/Vulkan/Resources/VKPipeline.h"

#include <vector>

#include "Common/Alert.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Device/DepthClampControl.h"
#include "VideoBackends/Vulkan/Device/ObjectCache.h"
#include "VideoBackends/Vulkan/Resources/VKShader.h"
#include "VideoBackends/Vulkan/Resources/VKTexture.h"
#include "VideoBackends/Vulkan/Resources/VKVertexFormat.h"
#include "VideoCommon/BackendInfo.h"

namespace Vulkan
{
namespace
{
// Each table is indexed by the render state's field.
constexpr std::array TOPOLOGIES = {
    VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
    VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP};
constexpr std::array CULL_MODES = {VK_CULL_MODE_NONE, VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT,
                                   VK_CULL_MODE_FRONT_AND_BACK};
// For depth stored the other way round, where nearer values are larger. Less, at index 1, becomes
// GREATER: a guest test of 0.2 < 0.5 turns into 0.8 > 0.5 and gives the same answer. Never, equal,
// not equal and always don't depend on direction and stay as they are.
constexpr std::array COMPARE_OPS_FOR_INVERTED_DEPTH = {
    VK_COMPARE_OP_NEVER,         VK_COMPARE_OP_GREATER,
    VK_COMPARE_OP_EQUAL,         VK_COMPARE_OP_GREATER_OR_EQUAL,
    VK_COMPARE_OP_LESS,          VK_COMPARE_OP_NOT_EQUAL,
    VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
// The source and destination tables differ only at indices 2 and 3, where each names the other
// side's colour. The same field value thus means different things for the two sides, and the
// tables can't be merged.
constexpr std::array SRC_FACTORS = {VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
                                    VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
                                    VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                    VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA};
constexpr std::array DST_FACTORS = {VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
                                    VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                    VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                    VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA};

// The guest numbers its comparisons and logic operations as Vulkan does.
static_assert(VkCompareOp(CompareMode::GEqual) == VK_COMPARE_OP_GREATER_OR_EQUAL);
static_assert(VkLogicOp(LogicOp::OrInverted) == VK_LOGIC_OP_OR_INVERTED);

// One pipeline serves every viewport and scissor size, but both must be set in a command buffer
// before it draws.
constexpr std::array DYNAMIC_STATES = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
constexpr VkPipelineDynamicStateCreateInfo DYNAMIC_STATE = {
    .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
    .dynamicStateCount = DYNAMIC_STATES.size(),
    .pDynamicStates = DYNAMIC_STATES.data(),
};

VkPipelineLayout GetPipelineLayout(AbstractPipelineUsage usage)
{
  // With no default case, a compiler can warn when a usage is added but not handled. Values
  // outside the enumeration fall through to the alert.
  switch (usage)
  {
  case AbstractPipelineUsage::GX:
    return g_object_cache->GetPipelineLayout(PipelineLayoutKind::Standard);
  case AbstractPipelineUsage::GXUber:
    return g_object_cache->GetPipelineLayout(PipelineLayoutKind::Uber);
  case AbstractPipelineUsage::Utility:
    return g_object_cache->GetPipelineLayout(PipelineLayoutKind::Utility);
  }
  ALERT_WARNING("Unknown pipeline layout.");
  return VK_NULL_HANDLE;
}

// Asks for the load variant only. Pipelines also work in passes that differ just in load
// operation, so the discard and clear passes of a framebuffer with the same formats and samples
// need no pipelines of their own.
VkRenderPass GetRenderPass(FramebufferState state)
{
  const VkRenderPass pass = g_object_cache->GetRenderPass(
      {VKTexture::GetVkFormat(state.ColorTextureFormat()),
       VKTexture::GetVkFormat(state.DepthTextureFormat()), state.Samples(),
       VK_ATTACHMENT_LOAD_OP_LOAD, state.AdditionalColorAttachmentCount()});
  if (!pass)
    ALERT_WARNING("Failed to get render pass");
  return pass;
}

std::vector<VkPipelineShaderStageCreateInfo> DescribeStages(const AbstractPipelineConfig& config)
{
  std::vector<VkPipelineShaderStageCreateInfo> stages;
  for (const AbstractShader* shader :
       {config.vertex_shader, config.geometry_shader, config.pixel_shader})
  {
    // A stage without a shader is left out, so the stage count varies with the config.
    if (shader)
      stages.push_back(static_cast<const VKShader*>(shader)->GetStageInfo());
  }
  return stages;
}

VkPipelineVertexInputStateCreateInfo DescribeVertexInput(const NativeVertexFormat* format)
{
  // Without a format the pipeline has no vertex attributes, and the vertex shader must derive its
  // output from something else, such as the vertex index.
  if (!format)
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  return static_cast<const VKVertexFormat*>(format)->GetVertexInputStateInfo();
}

VkPipelineInputAssemblyStateCreateInfo DescribeInputAssembly(PrimitiveType primitive)
{
  // Restart lets an index with all bits set begin a new strip. It is limited to strips because
  // list topologies can't use it without a further feature.
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
      .topology = TOPOLOGIES[size_t(primitive)],
      .primitiveRestartEnable =
          g_backend_info.bSupportsPrimitiveRestart && primitive == PrimitiveType::TriangleStrip,
  };
}

// A viewport beyond the usual depth range still gives no depth that the guest could not have.
VkPipelineViewportStateCreateInfo DescribeViewport()
{
  // The upper bound is just short of 1.0: a maximum of 3 would give 3/4. These two are static
  // because the returned structure points to them after the function has ended.
  static constexpr VkDepthClampRangeEXT GUEST_DEPTHS = {0.0f,
                                                        float(MAX_EFB_DEPTH) / (MAX_EFB_DEPTH + 1)};
  static constexpr VkPipelineViewportDepthClampControlCreateInfoEXT CLAMP = {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_DEPTH_CLAMP_CONTROL_CREATE_INFO_EXT,
      .depthClampMode = VK_DEPTH_CLAMP_MODE_USER_DEFINED_RANGE_EXT,
      .pDepthClampRange = &GUEST_DEPTHS,
  };
  // Without the extension structure, depth is clamped to the viewport's own range. The counts are
  // required even though the viewport and scissor themselves are dynamic.
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
      .pNext = g_backend_info.bSupportsUnrestrictedDepthRange ? &CLAMP : nullptr,
      .viewportCount = 1,
      .scissorCount = 1,
  };
}

// Enabling depth clamp also turns off clipping at the near and far planes, so geometry beyond them
// is drawn with clamped depth instead of vanishing.
VkPipelineRasterizationStateCreateInfo DescribeRasterization(RasterizationState state)
{
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
      .depthClampEnable = g_backend_info.bSupportsDepthClamp,
      .polygonMode = VK_POLYGON_MODE_FILL,
      .cullMode = CULL_MODES[size_t(state.GetCullMode())],
      .frontFace = VK_FRONT_FACE_CLOCKWISE,
      .lineWidth = 1.0f,
  };
}

// Vulkan's sample count flags equal the counts they stand for, so 4 samples cast directly to the
// 4-sample flag; the count must be a power of two. A minimum of 1.0 means that every sample is
// shaded separately, if sample shading is on.
VkPipelineMultisampleStateCreateInfo DescribeMultisampling(FramebufferState state)
{
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
      .rasterizationSamples = VkSampleCountFlagBits(state.Samples()),
      .sampleShadingEnable = state.PerSampleShading(),
      .minSampleShading = 1.0f,
  };
}

// Vulkan writes no depth while the test is disabled, whatever the write flag says. The comparison
// is the guest's own if the backend supports a reversed depth range, and mirrored otherwise.
VkPipelineDepthStencilStateCreateInfo DescribeDepth(DepthState state)
{
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
      .depthTestEnable = state.TestEnable(),
      .depthWriteEnable = state.UpdateEnable(),
      .depthCompareOp = g_backend_info.bSupportsReversedDepthRange
                            ? VkCompareOp(state.Func())
                            : COMPARE_OPS_FOR_INVERTED_DEPTH[size_t(state.Func())],
      .maxDepthBounds = 1.0f,
  };
}

VkPipelineColorBlendAttachmentState DescribeAttachmentBlending(BlendingState state)
{
  // With dual source blending, the factor's alpha comes from the shader's second output, which
  // leaves the first output's alpha free to be written to the target. Only the two source alpha
  // factors change; colour and destination alpha factors pass through.
  const auto factor = [&](const auto& table, auto field) {
    const VkBlendFactor plain = table[size_t(field)];
    if (state.UseDualSrc() && plain == VK_BLEND_FACTOR_SRC_ALPHA)
      return VK_BLEND_FACTOR_SRC1_ALPHA;
    if (state.UseDualSrc() && plain == VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA)
      return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    return plain;
  };

  VkColorComponentFlags written = 0;
  if (state.ColorUpdate())
    written |= VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT;
  if (state.AlphaUpdate())
    written |= VK_COLOR_COMPONENT_A_BIT;

  // Reverse subtract takes the source from the destination: with both factors one, a destination
  // of 0.75 and a source of 0.25 give 0.5.
  return {
      .blendEnable = state.BlendEnable(),
      .srcColorBlendFactor = factor(SRC_FACTORS, state.SrcFactor()),
      .dstColorBlendFactor = factor(DST_FACTORS, state.DstFactor()),
      .colorBlendOp = state.Subtract() ? VK_BLEND_OP_REVERSE_SUBTRACT : VK_BLEND_OP_ADD,
      .srcAlphaBlendFactor = factor(SRC_FACTORS, state.SrcFactorAlpha()),
      .dstAlphaBlendFactor = factor(DST_FACTORS, state.DstFactorAlpha()),
      .alphaBlendOp = state.SubtractAlpha() ? VK_BLEND_OP_REVERSE_SUBTRACT : VK_BLEND_OP_ADD,
      .colorWriteMask = written,
  };
}

VkPipelineColorBlendStateCreateInfo
DescribeBlending(BlendingState state,
                 std::span<const VkPipelineColorBlendAttachmentState> attachments)
{
  // Where the device lacks logic operations the request is dropped, and the ordinary blend state
  // applies. When one is enabled, Vulkan ignores blending for the attachments it applies to.
  const bool logic_op = state.LogicOpEnable() && g_backend_info.bSupportsLogicOps;
  // The result points into the caller's attachments, which must outlive it.
  return {
      .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
      .logicOpEnable = logic_op,
      .logicOp = logic_op ? VkLogicOp(state.LogicMode()) : VK_LOGIC_OP_CLEAR,
      .attachmentCount = u32(attachments.size()),
      .pAttachments = attachments.data(),
      .blendConstants = {1.0f, 1.0f, 1.0f, 1.0f},
  };
}
}  // namespace

std::unique_ptr<VKPipeline> VKPipeline::Create(const AbstractPipelineConfig& config)
{
  const VkRenderPass render_pass = GetRenderPass(config.framebuffer_state);
  const VkPipelineLayout layout = GetPipelineLayout(config.usage);
  if (!render_pass || !layout)
    return nullptr;

  const auto stages = DescribeStages(config);
  const auto vertex_input = DescribeVertexInput(config.vertex_format);
  const auto input_assembly = DescribeInputAssembly(config.rasterization_state.GetPrimitive());
  const auto viewport = DescribeViewport();
  const auto rasterization = DescribeRasterization(config.rasterization_state);
  const auto multisampling = DescribeMultisampling(config.framebuffer_state);
  const auto depth = DescribeDepth(config.depth_state);
  // All colour attachments share one blend state, so two additional ones give three equal entries.
  // Different entries would need Vulkan's independent blending feature.
  const std::vector attachments(1 + config.framebuffer_state.AdditionalColorAttachmentCount(),
                                DescribeAttachmentBlending(config.blending_state));
  const auto blending = DescribeBlending(config.blending_state, attachments);

  // Everything referred to here is a named local or static, since the pointers must hold until
  // vkCreateGraphicsPipelines returns.
  const VkGraphicsPipelineCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
      .stageCount = u32(stages.size()),
      .pStages = stages.data(),
      .pVertexInputState = &vertex_input,
      .pInputAssemblyState = &input_assembly,
      .pViewportState = &viewport,
      .pRasterizationState = &rasterization,
      .pMultisampleState = &multisampling,
      .pDepthStencilState = &depth,
      .pColorBlendState = &blending,
      .pDynamicState = &DYNAMIC_STATE,
      .layout = layout,
      .renderPass = render_pass,
      .basePipelineIndex = -1,
  };
  VkPipeline pipeline;
  if (!CHECK_VULKAN(vkCreateGraphicsPipelines(GetDevice(), g_object_cache->GetPipelineCache(), 1,
                                              &info, nullptr, &pipeline),
                    "vkCreateGraphicsPipelines failed: "))
  {
    return nullptr;
  }
  return std::make_unique<VKPipeline>(config, pipeline, layout);
}

VKPipeline::~VKPipeline()
{
  // Destroyed at once, not deferred as framebuffers and staging buffers are. The layout is left
  // alone, as it belongs to the object cache.
  vkDestroyPipeline(GetDevice(), m_pipeline, nullptr);
}
}  // namespace Vulkan
