// The long-lived objects that the whole back end shares: layouts, samplers, render passes, the
// pipeline cache and the buffer through which textures are uploaded. Compiler threads may ask for
// layouts, render passes and the pipeline cache.

#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "VideoBackends/Vulkan/Device/PipelineCache.h"
#include "VideoCommon/Gfx/RenderState.h"

namespace Vulkan
{
class VKStreamBuffer;

constexpr u32 NUM_PIXEL_SHADER_SAMPLERS = 16;
// The guest's samplers form one array at binding 0. Utility and compute shaders see only these.
constexpr u32 NUM_GUEST_SAMPLERS = 8;
constexpr u32 NUM_TEXEL_BUFFERS = 2;
constexpr u32 NUM_COMPUTE_IMAGES = 8;

constexpr u32 UTILITY_TEXEL_BUFFER_BINDING = NUM_GUEST_SAMPLERS;
constexpr u32 COMPUTE_SAMPLER_BINDING = 1;
constexpr u32 COMPUTE_TEXEL_BUFFER_BINDING = COMPUTE_SAMPLER_BINDING + NUM_GUEST_SAMPLERS;
constexpr u32 COMPUTE_IMAGE_BINDING = COMPUTE_TEXEL_BUFFER_BINDING + NUM_TEXEL_BUFFERS;

// In the order of their bindings.
enum class GXUniformBuffer : u32
{
  Pixel,
  Vertex,
  Custom,
  Geometry,
};
constexpr u32 NUM_GX_UNIFORM_BUFFERS = 4;

enum class DescriptorSetLayoutKind
{
  StandardUniforms,
  StandardSamplers,
  StandardStorage,
  UtilityUniforms,
  UtilitySamplers,
  Compute,
};

enum class PipelineLayoutKind
{
  Standard,
  Uber,
  Utility,
  Compute,
};

// An attachment that is absent has the undefined format.
struct RenderPassKey
{
  auto operator<=>(const RenderPassKey&) const = default;

  VkFormat color_format;
  VkFormat depth_format;
  u32 samples;
  VkAttachmentLoadOp load_op;
  u32 additional_color_attachments = 0;
};

class ObjectCache
{
public:
  ObjectCache();
  ~ObjectCache();

  bool Initialize();
  // Saves the pipeline cache.
  void Shutdown();

  VkDescriptorSetLayout GetDescriptorSetLayout(DescriptorSetLayoutKind kind) const
  {
    return m_descriptor_set_layouts[size_t(kind)];
  }
  VkPipelineLayout GetPipelineLayout(PipelineLayoutKind kind) const
  {
    return m_pipeline_layouts[size_t(kind)];
  }
  VkSampler GetPointSampler() const { return m_point_sampler; }
  VkSampler GetLinearSampler() const { return m_linear_sampler; }
  VKStreamBuffer& GetTextureUploadBuffer() const { return *m_texture_upload_buffer; }
  VkPipelineCache GetPipelineCache() const { return m_pipeline_cache.GetHandle(); }

  // Created on first use; null on failure.
  VkSampler GetSampler(const SamplerState& state);
  VkRenderPass GetRenderPass(const RenderPassKey& key);

  // The GPU must be done with the samplers.
  void ClearSamplerCache();
  // For when the shader host configuration has changed.
  void ReloadPipelineCache();

private:
  bool CreateDescriptorSetLayouts();
  bool CreatePipelineLayouts();
  bool CreateStaticSamplers();

  std::array<VkDescriptorSetLayout, 6> m_descriptor_set_layouts = {};
  std::array<VkPipelineLayout, 4> m_pipeline_layouts = {};
  std::unique_ptr<VKStreamBuffer> m_texture_upload_buffer;
  VkSampler m_point_sampler = VK_NULL_HANDLE;
  VkSampler m_linear_sampler = VK_NULL_HANDLE;
  std::map<u64, VkSampler> m_samplers;
  std::mutex m_render_pass_mutex;
  std::map<RenderPassKey, VkRenderPass> m_render_passes;
  PipelineCache m_pipeline_cache;
};

extern std::unique_ptr<ObjectCache> g_object_cache;
}  // namespace Vulkan
