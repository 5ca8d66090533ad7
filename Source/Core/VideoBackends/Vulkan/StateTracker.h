// Remembers all that a draw or a dispatch needs, and records only what has changed once it comes.
// It also opens and closes the render passes on the current framebuffer.

#pragma once

#include <array>
#include <memory>

#include "Common/Rect.h"
#include "VideoBackends/Vulkan/Device/ObjectCache.h"
#include "VideoCommon/Gfx/AbstractPipeline.h"

namespace Vulkan
{
class VKFramebuffer;
class VKPipeline;
class VKShader;
class VKTexture;

class StateTracker
{
public:
  static bool CreateInstance();
  static void DestroyInstance();
  static StateTracker* GetInstance() { return s_state_tracker.get(); }

  StateTracker();
  ~StateTracker();

  // Both are bound from their start. Indices have 16 bits.
  void SetVertexBuffer(VkBuffer buffer);
  void SetIndexBuffer(VkBuffer buffer);
  void SetPipeline(const VKPipeline* pipeline);
  void SetComputeShader(const VKShader* shader);
  void SetGXUniformBuffer(GXUniformBuffer index, VkBuffer buffer, u32 offset, u32 size);
  void SetUtilityUniformBuffer(VkBuffer buffer, u32 offset, u32 size);
  void SetSSBO(VkBuffer buffer);
  void SetTexelBuffer(u32 index, VkBufferView view);
  // A dummy takes the place of a null texture.
  void SetTexture(u32 index, const VKTexture* texture);
  void SetImageTexture(u32 index, const VKTexture* texture);
  void SetSampler(u32 index, VkSampler sampler);
  void SetViewport(const VkViewport& viewport);
  void SetScissor(const VkRect2D& scissor);
  void UnbindTexture(const VKTexture* texture);

  // Also makes its attachments ready to be drawn into.
  void SetFramebuffer(VKFramebuffer* framebuffer);
  void UnbindFramebuffer(const VKFramebuffer* framebuffer);
  VKFramebuffer* GetFramebuffer() const { return m_framebuffer; }

  bool InRenderPass() const { return m_render_pass != VK_NULL_HANDLE; }
  // These two leave an open pass as it is.
  void BeginRenderPass();
  void BeginDiscardRenderPass();
  void BeginClearRenderPass(const Common::Rect& area, const VkClearValue& color,
                            const VkClearValue& depth);
  void EndRenderPass();
  // Makes sure that a pass is open and covers the rectangle.
  void BeginRenderPassOver(const Common::Rect& rect);

  // False if the draw or dispatch has to be dropped.
  bool Bind();
  bool BindCompute();

  // For a new command buffer, in which nothing is bound.
  void InvalidateCachedState();

private:
  enum Dirty : u32
  {
    DIRTY_GX_UNIFORM_BUFFERS = 1 << 0,
    DIRTY_GX_UNIFORM_OFFSETS = 1 << 1,
    DIRTY_UTILITY_UNIFORM_BUFFER = 1 << 2,
    DIRTY_UTILITY_UNIFORM_OFFSET = 1 << 3,
    DIRTY_GX_SAMPLERS = 1 << 4,
    DIRTY_GX_STORAGE = 1 << 5,
    DIRTY_UTILITY_BINDINGS = 1 << 6,
    DIRTY_COMPUTE_BINDINGS = 1 << 7,
    DIRTY_VERTEX_BUFFER = 1 << 8,
    DIRTY_INDEX_BUFFER = 1 << 9,
    DIRTY_VIEWPORT = 1 << 10,
    DIRTY_SCISSOR = 1 << 11,
    DIRTY_PIPELINE = 1 << 12,
    DIRTY_COMPUTE_SHADER = 1 << 13,
    DIRTY_DESCRIPTOR_SETS = 1 << 14,
    DIRTY_COMPUTE_DESCRIPTOR_SET = 1 << 15,

    DIRTY_SAMPLER_USERS = DIRTY_GX_SAMPLERS | DIRTY_UTILITY_BINDINGS | DIRTY_COMPUTE_BINDINGS,
    DIRTY_ALL = 0xFFFF,
  };

  template <typename T>
  void Update(T& member, const std::type_identity_t<T>& value, u32 dirty);
  bool TakeDirty(u32 flags);

  bool CreateDummyTextures();
  void BeginPass(VkRenderPass pass, const Common::Rect& area,
                 std::span<const VkClearValue> clear_values = {});
  Common::Rect GetViewportRect() const;

  bool RenewSet(VkDescriptorSet& set, DescriptorSetLayoutKind kind, Dirty reason, Dirty rebind);
  std::span<const VkDescriptorImageInfo> UseSamplers(u32 first, u32 count);
  bool BindGXDescriptorSets();
  bool BindUtilityDescriptorSets();
  bool BindComputeDescriptorSet();
  void BindGraphicsSets(std::span<const VkDescriptorSet> sets, std::span<const u32> offsets,
                        Dirty offsets_changed);

  static std::unique_ptr<StateTracker> s_state_tracker;

  u32 m_dirty_flags = DIRTY_ALL;

  // Uber shaders and the expansion of lines and points read the vertices as a storage buffer.
  VkDescriptorBufferInfo m_vertex_buffer = {};
  VkBuffer m_index_buffer = VK_NULL_HANDLE;
  // Handles, since a pipeline may be destroyed while it is the current one.
  VkPipeline m_pipeline = VK_NULL_HANDLE;
  VkPipelineLayout m_pipeline_layout = VK_NULL_HANDLE;
  AbstractPipelineUsage m_pipeline_usage = AbstractPipelineUsage::GX;
  VkPipeline m_compute_pipeline = VK_NULL_HANDLE;

  std::array<VkDescriptorBufferInfo, NUM_GX_UNIFORM_BUFFERS> m_gx_uniforms = {};
  std::array<u32, NUM_GX_UNIFORM_BUFFERS> m_gx_uniform_offsets = {};
  VkDescriptorBufferInfo m_utility_uniforms = {};
  u32 m_utility_uniform_offset = 0;
  VkDescriptorBufferInfo m_ssbo = {};
  std::array<VkBufferView, NUM_TEXEL_BUFFERS> m_texel_buffers = {};
  std::array<const VKTexture*, NUM_PIXEL_SHADER_SAMPLERS> m_textures = {};
  std::array<VkDescriptorImageInfo, NUM_PIXEL_SHADER_SAMPLERS> m_samplers = {};
  std::array<VkDescriptorImageInfo, NUM_COMPUTE_IMAGES> m_images = {};

  // Uniforms, samplers and storage.
  std::array<VkDescriptorSet, 3> m_gx_sets = {};
  std::array<VkDescriptorSet, 2> m_utility_sets = {};
  VkDescriptorSet m_compute_set = VK_NULL_HANDLE;

  VkViewport m_viewport = {0, 0, 1, 1, 0, 1};
  VkRect2D m_scissor = {{0, 0}, {1, 1}};

  std::unique_ptr<VKTexture> m_dummy_texture;
  std::unique_ptr<VKTexture> m_dummy_compute_texture;

  VKFramebuffer* m_framebuffer = nullptr;
  VkRenderPass m_render_pass = VK_NULL_HANDLE;
  Common::Rect m_render_area;
};
}  // namespace Vulkan
