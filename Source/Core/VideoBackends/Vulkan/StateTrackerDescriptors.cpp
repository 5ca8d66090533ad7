// The state tracker's descriptor sets. A set is never changed: new bindings get a new one. Uniforms
// that have only moved within their buffer need no more than new dynamic offsets.

#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Resources/VKTexture.h"
#include "VideoBackends/Vulkan/StateTracker.h"

namespace Vulkan
{
namespace
{
// Collects the writes into one set, and makes them as it goes out of scope.
class DescriptorWriter
{
public:
  explicit DescriptorWriter(VkDescriptorSet set) : m_set(set) {}
  // The writes only hold pointers, so the buffers, images and views added must live until here.
  // The writer must also be gone before the set is bound, which is why each one has a narrow
  // scope.
  ~DescriptorWriter() { vkUpdateDescriptorSets(GetDevice(), m_count, m_writes.data(), 0, nullptr); }

  // A buffer that has never been set is one that no shader reads.
  void AddBuffer(u32 binding, VkDescriptorType type, const VkDescriptorBufferInfo& buffer)
  {
    if (buffer.range != 0)
      Add(binding, type, 1).pBufferInfo = &buffer;
  }

  void AddUniforms(u32 binding, const VkDescriptorBufferInfo& buffer)
  {
    // Being dynamic, the descriptor's own offset of 0 has the offset given at bind time added to
    // it.
    AddBuffer(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, buffer);
  }

  void AddImages(u32 binding, std::span<const VkDescriptorImageInfo> images,
                 VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)
  {
    Add(binding, type, images.size()).pImageInfo = images.data();
  }

  void AddTexelBuffers(u32 binding, std::span<const VkBufferView> views)
  {
    Add(binding, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, views.size()).pTexelBufferView =
        views.data();
  }

private:
  // Returns the stored write, so that the caller can fill in the one pointer that goes with the
  // type. A writer has room for four writes, and the compute set uses them all.
  VkWriteDescriptorSet& Add(u32 binding, VkDescriptorType type, size_t count)
  {
    return m_writes[m_count++] = {
               .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
               .dstSet = m_set,
               .dstBinding = binding,
               .descriptorCount = u32(count),
               .descriptorType = type,
           };
  }

  const VkDescriptorSet m_set;
  std::array<VkWriteDescriptorSet, 4> m_writes;
  u32 m_count = 0;
};
}  // namespace

// True if the set is a new one, which the caller must fill. If none is to be had it is left null,
// and the next draw tries again.
bool StateTracker::RenewSet(VkDescriptorSet& set, DescriptorSetLayoutKind kind, Dirty reason,
                            Dirty rebind)
{
  // TakeDirty comes first so that the flag is cleared in either case. A null set is renewed even
  // with no flag up, which is what makes the retry work.
  if (!TakeDirty(reason) && set)
    return false;
  // The old set is left as it is, since draws already recorded may still refer to it.
  set = g_command_buffer_mgr->AcquireDescriptorSet(g_object_cache->GetDescriptorSetLayout(kind));
  m_dirty_flags |= rebind;
  return set != VK_NULL_HANDLE;
}

std::span<const VkDescriptorImageInfo> StateTracker::UseSamplers(u32 first, u32 count)
{
  // Marking the textures only when a set is renewed is enough: a reused set holds the same ones,
  // and invalidating the state for a new command buffer renews the sets.
  for (const VKTexture* texture : std::span(m_textures).subspan(first, count))
    texture->MarkUsedInDrawBuffer();
  return std::span(m_samplers).subspan(first, count);
}

// The uniforms are the first set.
void StateTracker::BindGraphicsSets(std::span<const VkDescriptorSet> sets,
                                    std::span<const u32> offsets, Dirty offsets_changed)
{
  const bool all = TakeDirty(DIRTY_DESCRIPTOR_SETS);
  // The offsets flag is taken even when everything is bound anyway, or the next draw would bind
  // the uniforms again for nothing. If only offsets have changed, a GX draw binds one set instead
  // of three. The offsets all belong to that first set, so their number is the same either way.
  if (TakeDirty(offsets_changed) || all)
  {
    vkCmdBindDescriptorSets(GetDrawCommandBuffer(), VK_PIPELINE_BIND_POINT_GRAPHICS,
                            m_pipeline_layout, 0, all ? u32(sets.size()) : 1, sets.data(),
                            u32(offsets.size()), offsets.data());
  }
}

bool StateTracker::BindGXDescriptorSets()
{
  using enum DescriptorSetLayoutKind;
  auto& [uniforms, samplers, storage] = m_gx_sets;

  if (RenewSet(uniforms, StandardUniforms, DIRTY_GX_UNIFORM_BUFFERS, DIRTY_DESCRIPTOR_SETS))
  {
    DescriptorWriter writer(uniforms);
    for (u32 binding = 0; binding < m_gx_uniforms.size(); ++binding)
      writer.AddUniforms(binding, m_gx_uniforms[binding]);
  }
  if (RenewSet(samplers, StandardSamplers, DIRTY_GX_SAMPLERS, DIRTY_DESCRIPTOR_SETS))
  {
    DescriptorWriter writer(samplers);
    writer.AddImages(0, UseSamplers(0, NUM_GUEST_SAMPLERS));
    // The remaining samplers start at the binding whose number equals their first slot.
    writer.AddImages(NUM_GUEST_SAMPLERS, UseSamplers(NUM_GUEST_SAMPLERS, NUM_PIXEL_SHADER_SAMPLERS -
                                                                             NUM_GUEST_SAMPLERS));
  }
  if (RenewSet(storage, StandardStorage, DIRTY_GX_STORAGE, DIRTY_DESCRIPTOR_SETS))
  {
    DescriptorWriter writer(storage);
    writer.AddBuffer(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, m_ssbo);
    // For shaders that fetch vertices themselves, and the reason why SetVertexBuffer makes this
    // set dirty.
    writer.AddBuffer(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, m_vertex_buffer);
  }
  // Returning before the sets are bound leaves DIRTY_DESCRIPTOR_SETS up, so a later draw binds
  // whatever was renewed here.
  if (!uniforms || !samplers || !storage)
    return false;

  BindGraphicsSets(m_gx_sets, m_gx_uniform_offsets, DIRTY_GX_UNIFORM_OFFSETS);
  return true;
}

bool StateTracker::BindUtilityDescriptorSets()
{
  using enum DescriptorSetLayoutKind;
  auto& [uniforms, samplers] = m_utility_sets;

  // The temporary writer is destroyed at the end of the statement, and that makes the write.
  if (RenewSet(uniforms, UtilityUniforms, DIRTY_UTILITY_UNIFORM_BUFFER, DIRTY_DESCRIPTOR_SETS))
    DescriptorWriter{uniforms}.AddUniforms(0, m_utility_uniforms);
  if (RenewSet(samplers, UtilitySamplers, DIRTY_UTILITY_BINDINGS, DIRTY_DESCRIPTOR_SETS))
  {
    DescriptorWriter writer(samplers);
    writer.AddImages(0, UseSamplers(0, NUM_GUEST_SAMPLERS));
    // Utility shaders see only the first texel buffer, while compute shaders get them all.
    writer.AddTexelBuffers(UTILITY_TEXEL_BUFFER_BINDING, std::span(m_texel_buffers).first(1));
  }
  if (!uniforms || !samplers)
    return false;

  BindGraphicsSets(m_utility_sets, {&m_utility_uniform_offset, 1}, DIRTY_UTILITY_UNIFORM_OFFSET);
  return true;
}

bool StateTracker::BindComputeDescriptorSet()
{
  // Compute has a single set, so new bindings and a moved uniform block both end in the same bind
  // below. In the second case the set is the old one and only the dynamic offset differs.
  if (RenewSet(m_compute_set, DescriptorSetLayoutKind::Compute, DIRTY_COMPUTE_BINDINGS,
               DIRTY_COMPUTE_DESCRIPTOR_SET))
  {
    DescriptorWriter writer(m_compute_set);
    writer.AddUniforms(0, m_utility_uniforms);
    writer.AddImages(COMPUTE_SAMPLER_BINDING, UseSamplers(0, NUM_GUEST_SAMPLERS));
    writer.AddTexelBuffers(COMPUTE_TEXEL_BUFFER_BINDING, m_texel_buffers);
    // Vulkan ignores the sampler in these entries, as storage images have none.
    writer.AddImages(COMPUTE_IMAGE_BINDING, m_images, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  }
  if (!m_compute_set)
    return false;

  if (TakeDirty(DIRTY_COMPUTE_DESCRIPTOR_SET))
  {
    // The layout is the same for all compute shaders, so changing the shader does not call for
    // binding the set again.
    vkCmdBindDescriptorSets(GetDrawCommandBuffer(), VK_PIPELINE_BIND_POINT_COMPUTE,
                            g_object_cache->GetPipelineLayout(PipelineLayoutKind::Compute), 0, 1,
                            &m_compute_set, 1, &m_utility_uniform_offset);
  }
  return true;
}
}  // namespace Vulkan
