/*
 * Creates the Vulkan objects that are shared across the back end and destroys them together at the
 * end. Initialization builds the fixed ones in order of dependence: descriptor set layouts, the
 * pipeline layouts made from them, two static samplers, the upload buffer and the pipeline cache.
 * Samplers and render passes are instead made on first request and kept in maps under their
 * description. Render pass lookups take a lock, while sampler lookups do not. The helpers at the
 * top translate the back end's own enums and state into Vulkan's structures.
 */
#include "VideoBackends/Vulkan/Device/ObjectCache.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Common/Alert.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Resources/VKStreamBuffer.h"
#include "VideoCommon/VideoConfig.h"

namespace Vulkan
{
std::unique_ptr<ObjectCache> g_object_cache;

namespace
{
// In bytes: 32 << 20 is 33,554,432, or 32 MiB.
constexpr u32 TEXTURE_UPLOAD_BUFFER_SIZE = 32 << 20;

using Bindings = std::vector<VkDescriptorSetLayoutBinding>;

// Whether lines and points are expanded in the vertex shader is a setting, which may change while
// the layouts stay. So they always provide for it.
Bindings DescribeBindings(DescriptorSetLayoutKind kind)
{
  constexpr auto UNIFORMS = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  constexpr auto SAMPLER = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  constexpr auto STORAGE = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  constexpr auto TEXELS = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
  constexpr auto IMAGE = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  constexpr VkShaderStageFlags VERTEX = VK_SHADER_STAGE_VERTEX_BIT;
  constexpr VkShaderStageFlags PIXEL = VK_SHADER_STAGE_FRAGMENT_BIT;
  constexpr VkShaderStageFlags COMPUTE = VK_SHADER_STAGE_COMPUTE_BIT;
  // Zero adds no stage when it is combined with others, so the layouts name the geometry stage
  // only where the device supports it.
  const VkShaderStageFlags geometry =
      g_backend_info.bSupportsGeometryShaders ? VK_SHADER_STAGE_GEOMETRY_BIT : 0;

  Bindings bindings;
  // Makes separate bindings of one descriptor each, with consecutive numbers. An array within a
  // single binding has to be pushed directly instead.
  const auto add = [&](u32 first, u32 count, VkDescriptorType type, VkShaderStageFlags stages) {
    for (u32 i = 0; i < count; ++i)
      bindings.push_back({first + i, type, 1, stages});
  };

  switch (kind)
  {
  case DescriptorSetLayoutKind::StandardUniforms:
    add(u32(GXUniformBuffer::Pixel), 1, UNIFORMS, PIXEL);
    add(u32(GXUniformBuffer::Vertex), 1, UNIFORMS, VERTEX | PIXEL);
    add(u32(GXUniformBuffer::Custom), 1, UNIFORMS, VERTEX | PIXEL);
    // The vertex stage is included for the case where it does the expansion of lines and points
    // itself.
    add(u32(GXUniformBuffer::Geometry), 1, UNIFORMS, VERTEX | geometry);
    break;
  case DescriptorSetLayoutKind::StandardSamplers:
    // Binding 0 is an array of 8, and the remaining 16 - 8 = 8 samplers get bindings 8 to 15.
    // Numbers 1 to 7 stay unused, so sampler 8 is still at binding 8.
    bindings.push_back({0, SAMPLER, NUM_GUEST_SAMPLERS, PIXEL});
    add(NUM_GUEST_SAMPLERS, NUM_PIXEL_SHADER_SAMPLERS - NUM_GUEST_SAMPLERS, SAMPLER, PIXEL);
    break;
  case DescriptorSetLayoutKind::StandardStorage:
    add(0, 1, STORAGE, PIXEL);
    add(1, 1, STORAGE, VERTEX);
    break;
  case DescriptorSetLayoutKind::UtilityUniforms:
    add(0, 1, UNIFORMS, VERTEX | geometry | PIXEL);
    break;
  case DescriptorSetLayoutKind::UtilitySamplers:
    // Unlike the standard set, this has eight single bindings, 0 to 7, and the texel buffer
    // follows at 8.
    add(0, NUM_GUEST_SAMPLERS, SAMPLER, PIXEL);
    add(UTILITY_TEXEL_BUFFER_BINDING, 1, TEXELS, PIXEL);
    break;
  case DescriptorSetLayoutKind::Compute:
    // Everything is in one set, so the ranges must not overlap: uniforms at 0, samplers at 1 to 8,
    // texel buffers at 9 and 10, images at 11 to 18. The constants in the header derive each start
    // from the range before it.
    add(0, 1, UNIFORMS, COMPUTE);
    add(COMPUTE_SAMPLER_BINDING, NUM_GUEST_SAMPLERS, SAMPLER, COMPUTE);
    add(COMPUTE_TEXEL_BUFFER_BINDING, NUM_TEXEL_BUFFERS, TEXELS, COMPUTE);
    add(COMPUTE_IMAGE_BINDING, NUM_COMPUTE_IMAGES, IMAGE, COMPUTE);
    break;
  }
  return bindings;
}

// The position in the list is the set number that shaders must use. The standard and uber kinds
// both reach the last return and get the same three sets.
std::vector<DescriptorSetLayoutKind> DescribeSets(PipelineLayoutKind kind)
{
  using enum DescriptorSetLayoutKind;
  if (kind == PipelineLayoutKind::Compute)
    return {Compute};
  if (kind == PipelineLayoutKind::Utility)
    return {UtilityUniforms, UtilitySamplers};
  return {StandardUniforms, StandardSamplers, StandardStorage};
}

VkFilter GetFilter(bool linear)
{
  return linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

VkSamplerMipmapMode GetMipmapMode(bool linear)
{
  return linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
}

// Any mode other than clamp and mirror becomes repeat.
VkSamplerAddressMode GetAddressMode(WrapMode wrap)
{
  return wrap == WrapMode::Clamp    ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE
         : wrap == WrapMode::Mirror ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT
                                    : VK_SAMPLER_ADDRESS_MODE_REPEAT;
}

// Fills in the fields that all samplers here have in common, overwriting what the caller put
// there. Comparison is left disabled by both callers, so the compare operation has no effect. The
// border colour matters only to samplers that clamp to the border.
VkSampler CreateSampler(VkSamplerCreateInfo info)
{
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.compareOp = VK_COMPARE_OP_ALWAYS;
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;

  VkSampler sampler;
  if (!CHECK_VULKAN(vkCreateSampler(GetDevice(), &info, nullptr, &sampler),
                    "vkCreateSampler failed: "))
  {
    return VK_NULL_HANDLE;
  }
  return sampler;
}

// Coordinates outside the texture read the border colour, transparent black, rather than the edge
// texel. Anisotropy is not enabled, so its maximum is not used.
VkSampler CreateStaticSampler(bool linear)
{
  return CreateSampler({
      .magFilter = GetFilter(linear),
      .minFilter = GetFilter(linear),
      .mipmapMode = GetMipmapMode(linear),
      .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
      .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
      .maxAnisotropy = 1.0f,
      .minLod = std::numeric_limits<float>::min(),
      .maxLod = std::numeric_limits<float>::max(),
  });
}

VkSamplerCreateInfo DescribeSampler(const SamplerState& state)
{
  const VulkanDeviceInfo& device = g_vulkan_context->GetDeviceInfo();
  // The state holds an exponent, with 0 for off. A value of 4 asks for 1 << 4 = 16 samples, which
  // is cut to 8 on a device whose limit is 8.
  const bool anisotropic = state.AnisotropicFiltering() != 0 && device.features.samplerAnisotropy;
  const float anisotropy =
      std::min(float(1 << state.AnisotropicFiltering()), device.limits.maxSamplerAnisotropy);
  // Vulkan does not allow a bias beyond this limit in either direction, so the scaled value is
  // clamped to it.
  const float max_bias = device.limits.maxSamplerLodBias;
  return {
      .magFilter = GetFilter(state.MagLinear()),
      .minFilter = GetFilter(state.MinLinear()),
      .mipmapMode = GetMipmapMode(state.MipmapLinear()),
      .addressModeU = GetAddressMode(state.WrapU()),
      .addressModeV = GetAddressMode(state.WrapV()),
      .mipLodBias = std::clamp(state.LodBias() * SamplerState::LOD_BIAS_STEP, -max_bias, max_bias),
      .anisotropyEnable = anisotropic,
      .maxAnisotropy = anisotropic ? anisotropy : 0.0f,
      .minLod = state.MinLod() * SamplerState::LOD_STEP,
      .maxLod = state.MaxLod() * SamplerState::LOD_STEP,
  };
}

// The attachments are colour, depth and then the additional colour ones.
VkRenderPass CreateRenderPass(const RenderPassKey& key)
{
  std::vector<VkAttachmentDescription> attachments;
  // The initial and final layouts are equal, so the pass changes no layout. The image must already
  // be in the given layout when the pass begins, and is still in it afterwards.
  const auto attach = [&](VkFormat format, VkImageLayout layout) {
    attachments.push_back({
        .format = format,
        .samples = VkSampleCountFlagBits(key.samples),
        .loadOp = key.load_op,
        .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
        .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
        .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
        .initialLayout = layout,
        .finalLayout = layout,
    });
    // The reference is the index of the attachment just added. With colour, depth and two
    // additional ones, colour gets 0, depth 1 and the others 2 and 3. A framebuffer must list its
    // views in this order.
    return VkAttachmentReference{u32(attachments.size() - 1), layout};
  };

  std::vector<VkAttachmentReference> colors;
  VkAttachmentReference depth;
  const bool has_depth = key.depth_format != VK_FORMAT_UNDEFINED;
  if (key.color_format != VK_FORMAT_UNDEFINED)
    colors.push_back(attach(key.color_format, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
  if (has_depth)
    depth = attach(key.depth_format, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
  for (u32 i = 0; i < key.additional_color_attachments; ++i)
    colors.push_back(attach(key.color_format, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));

  // The depth reference is set only if there is a depth format, so it must not be pointed to
  // otherwise.
  const VkSubpassDescription subpass = {
      .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
      .colorAttachmentCount = u32(colors.size()),
      .pColorAttachments = colors.data(),
      .pDepthStencilAttachment = has_depth ? &depth : nullptr,
  };
  const VkRenderPassCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
      .attachmentCount = u32(attachments.size()),
      .pAttachments = attachments.data(),
      .subpassCount = 1,
      .pSubpasses = &subpass,
  };
  VkRenderPass pass;
  if (!CHECK_VULKAN(vkCreateRenderPass(GetDevice(), &info, nullptr, &pass),
                    "vkCreateRenderPass failed: "))
  {
    return VK_NULL_HANDLE;
  }
  return pass;
}
}  // namespace

// Defined here because the owning pointer to the stream buffer needs its complete type, which the
// header only declares.
ObjectCache::ObjectCache() = default;

// The device must still exist and be done with all of these. Vulkan ignores null handles on
// destruction, so this also works after an initialization that stopped halfway.
ObjectCache::~ObjectCache()
{
  const VkDevice device = GetDevice();
  ClearSamplerCache();
  vkDestroySampler(device, m_point_sampler, nullptr);
  vkDestroySampler(device, m_linear_sampler, nullptr);
  for (const VkPipelineLayout layout : m_pipeline_layouts)
    vkDestroyPipelineLayout(device, layout, nullptr);
  for (const VkDescriptorSetLayout layout : m_descriptor_set_layouts)
    vkDestroyDescriptorSetLayout(device, layout, nullptr);
  for (const auto& [key, pass] : m_render_passes)
    vkDestroyRenderPass(device, pass, nullptr);
}

// After a failure, what was already created stays in the members until the destructor releases it.
bool ObjectCache::Initialize()
{
  if (!CreateDescriptorSetLayouts() || !CreatePipelineLayouts() || !CreateStaticSamplers())
    return false;

  m_texture_upload_buffer =
      VKStreamBuffer::Create(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, TEXTURE_UPLOAD_BUFFER_SIZE);
  if (!m_texture_upload_buffer)
  {
    ALERT_WARNING("Failed to create texture upload buffer");
    return false;
  }
  return m_pipeline_cache.Open();
}

void ObjectCache::Shutdown()
{
  if (g_active_video_config.ShaderCache)
    m_pipeline_cache.Save();
}

// The order matters: saving uses the path of the old configuration, and opening then replaces that
// path by the new one.
void ObjectCache::ReloadPipelineCache()
{
  m_pipeline_cache.Save();
  m_pipeline_cache.Open();
}

bool ObjectCache::CreateDescriptorSetLayouts()
{
  // The index is the enum's value, so the array's size must match the number of kinds.
  for (size_t kind = 0; kind < m_descriptor_set_layouts.size(); ++kind)
  {
    const Bindings bindings = DescribeBindings(DescriptorSetLayoutKind(kind));
    const VkDescriptorSetLayoutCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = u32(bindings.size()),
        .pBindings = bindings.data(),
    };
    if (!CHECK_VULKAN(vkCreateDescriptorSetLayout(GetDevice(), &info, nullptr,
                                                  &m_descriptor_set_layouts[kind]),
                      "vkCreateDescriptorSetLayout failed: "))
    {
      return false;
    }
  }
  return true;
}

bool ObjectCache::CreatePipelineLayouts()
{
  for (size_t kind = 0; kind < m_pipeline_layouts.size(); ++kind)
  {
    std::vector<VkDescriptorSetLayout> sets;
    // Copies the handles made by CreateDescriptorSetLayouts, which must have succeeded before.
    for (const DescriptorSetLayoutKind set : DescribeSets(PipelineLayoutKind(kind)))
      sets.push_back(GetDescriptorSetLayout(set));

    const VkPipelineLayoutCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .setLayoutCount = u32(sets.size()),
        .pSetLayouts = sets.data(),
    };
    if (!CHECK_VULKAN(
            vkCreatePipelineLayout(GetDevice(), &info, nullptr, &m_pipeline_layouts[kind]),
            "vkCreatePipelineLayout failed: "))
    {
      return false;
    }
  }
  return true;
}

bool ObjectCache::CreateStaticSamplers()
{
  m_point_sampler = CreateStaticSampler(/*linear=*/false);
  m_linear_sampler = CreateStaticSampler(/*linear=*/true);
  return m_point_sampler && m_linear_sampler;
}

// A failure is kept too, so that it is not tried again at every draw.
VkSampler ObjectCache::GetSampler(const SamplerState& state)
{
  // A new entry starts as null, and stays so if creation fails. No lock is taken, so this is not
  // for the compiler threads.
  const auto [entry, is_new] = m_samplers.try_emplace(state.Hex());
  if (is_new)
    entry->second = CreateSampler(DescribeSampler(state));
  return entry->second;
}

// Handles given out by GetSampler are invalid after this. Failed entries are dropped too, so those
// states are tried again at their next use.
void ObjectCache::ClearSamplerCache()
{
  for (const auto& [state, sampler] : m_samplers)
    vkDestroySampler(GetDevice(), sampler, nullptr);
  m_samplers.clear();
}

VkRenderPass ObjectCache::GetRenderPass(const RenderPassKey& key)
{
  // The lock is held during creation as well, so two threads that ask for the same key get one
  // pass.
  const std::lock_guard lock(m_render_pass_mutex);
  VkRenderPass& pass = m_render_passes[key];
  // A failed pass is stored as null, which looks the same as a new entry here, so the next request
  // tries again.
  if (!pass)
    pass = CreateRenderPass(key);
  return pass;
}
}  // namespace Vulkan
