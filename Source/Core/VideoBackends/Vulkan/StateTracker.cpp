/*
 * Collects the state for draws and dispatches and turns it into commands in the draw command
 * buffer. Setters store values through Update, which raises dirty flags only on a real change, and
 * Bind and BindCompute take the flags down as they record the matching commands. Render passes are
 * opened on the current framebuffer when a draw needs one, and a change of framebuffer or a
 * dispatch closes them. The flags describe what the command buffer being recorded has bound, so a
 * new one calls for InvalidateCachedState.
 */
#include "VideoBackends/Vulkan/StateTracker.h"

#include <cstring>

#include "Common/Assert.h"
#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Resources/Rectangles.h"
#include "VideoBackends/Vulkan/Resources/VKFramebuffer.h"
#include "VideoBackends/Vulkan/Resources/VKPipeline.h"
#include "VideoBackends/Vulkan/Resources/VKShader.h"
#include "VideoBackends/Vulkan/Resources/VKTexture.h"

namespace Vulkan
{
std::unique_ptr<StateTracker> StateTracker::s_state_tracker;

namespace
{
// Colour, depth and as many additional colours as a pipeline can write.
constexpr size_t MAX_ATTACHMENTS = 9;
}  // namespace

// The instance is published only once its dummy textures exist. On failure the half-built tracker
// is destroyed and GetInstance stays null. The object cache and the draw command buffer are used
// here, so both have to be there first.
bool StateTracker::CreateInstance()
{
  ASSERT(!s_state_tracker);
  auto tracker = std::make_unique<StateTracker>();
  if (!tracker->CreateDummyTextures())
    return false;
  s_state_tracker = std::move(tracker);
  return true;
}

void StateTracker::DestroyInstance()
{
  s_state_tracker.reset();
}

StateTracker::StateTracker() = default;
StateTracker::~StateTracker() = default;

bool StateTracker::CreateDummyTextures()
{
  m_dummy_texture = VKTexture::Create({.width = 1, .height = 1});
  m_dummy_compute_texture =
      VKTexture::Create({.width = 1, .height = 1, .flags = TextureConfig::COMPUTE_IMAGE});
  if (!m_dummy_texture || !m_dummy_compute_texture)
    return false;

  constexpr std::array<u8, 4> TRANSPARENT_BLACK = {};
  m_dummy_texture->Load(0, 1, 1, 1, TRANSPARENT_BLACK, 0);
  m_dummy_compute_texture->TransitionToLayout(GetDrawCommandBuffer(),
                                              ComputeImageLayout::ReadWrite);

  // Filling all slots means that a descriptor set can be written before anything has been bound.
  // The setters later replace only the view or the sampler, so the layouts given here stay, and a
  // texture has to be in its slot's layout when a shader reads it.
  const VkSampler sampler = g_object_cache->GetPointSampler();
  m_textures.fill(m_dummy_texture.get());
  m_samplers.fill({sampler, m_dummy_texture->GetView(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  m_images.fill({sampler, m_dummy_compute_texture->GetView(), VK_IMAGE_LAYOUT_GENERAL});
  return true;
}

// Vulkan's structures have no comparisons, and those used here no padding.
template <typename T>
void StateTracker::Update(T& member, const std::type_identity_t<T>& value, u32 dirty)
{
  // Setting the same value again costs nothing and leaves the flags alone, so callers need not
  // check for changes themselves.
  if (std::memcmp(&member, &value, sizeof(T)) == 0)
    return;
  member = value;
  m_dirty_flags |= dirty;
}

// Whoever gets true has to record the state now, because the flags are already cleared.
bool StateTracker::TakeDirty(u32 flags)
{
  const bool dirty = m_dirty_flags & flags;
  m_dirty_flags &= ~flags;
  return dirty;
}

void StateTracker::InvalidateCachedState()
{
  // This also makes the descriptor sets be acquired afresh, as their reasons for renewal are among
  // the flags.
  m_dirty_flags = DIRTY_ALL;
}

void StateTracker::SetVertexBuffer(VkBuffer buffer)
{
  // The vertex buffer is also a binding of the GX storage set, so that set has to be renewed with
  // it.
  Update(m_vertex_buffer, {buffer, 0, VK_WHOLE_SIZE}, DIRTY_VERTEX_BUFFER | DIRTY_GX_STORAGE);
}

void StateTracker::SetIndexBuffer(VkBuffer buffer)
{
  Update(m_index_buffer, buffer, DIRTY_INDEX_BUFFER);
}

void StateTracker::SetPipeline(const VKPipeline* pipeline)
{
  // With a null pipeline, Bind drops draws until another is set. The layout and usage keep their
  // old values meanwhile.
  Update(m_pipeline, pipeline ? pipeline->GetHandle() : VK_NULL_HANDLE, DIRTY_PIPELINE);
  if (!pipeline)
    return;
  // Sets bound with one layout may not be compatible with another, so a new layout has them all
  // bound again.
  Update(m_pipeline_layout, pipeline->GetLayout(), DIRTY_DESCRIPTOR_SETS);
  m_pipeline_usage = pipeline->GetConfig().usage;
}

void StateTracker::SetComputeShader(const VKShader* shader)
{
  Update(m_compute_pipeline, shader ? shader->GetComputePipeline() : VK_NULL_HANDLE,
         DIRTY_COMPUTE_SHADER);
}

void StateTracker::SetGXUniformBuffer(GXUniformBuffer index, VkBuffer buffer, u32 offset, u32 size)
{
  // The descriptor starts at offset 0 and the real position is kept apart as a dynamic offset. If
  // a block of the same size moves from 256 to 512 in the same buffer, only the offset flag is
  // raised and the set is reused.
  Update(m_gx_uniforms[size_t(index)], {buffer, 0, size}, DIRTY_GX_UNIFORM_BUFFERS);
  Update(m_gx_uniform_offsets[size_t(index)], offset, DIRTY_GX_UNIFORM_OFFSETS);
}

void StateTracker::SetUtilityUniformBuffer(VkBuffer buffer, u32 offset, u32 size)
{
  Update(m_utility_uniforms, {buffer, 0, size},
         DIRTY_UTILITY_UNIFORM_BUFFER | DIRTY_COMPUTE_BINDINGS);
  Update(m_utility_uniform_offset, offset,
         DIRTY_UTILITY_UNIFORM_OFFSET | DIRTY_COMPUTE_DESCRIPTOR_SET);
}

void StateTracker::SetSSBO(VkBuffer buffer)
{
  Update(m_ssbo, {buffer, 0, VK_WHOLE_SIZE}, DIRTY_GX_STORAGE);
}

void StateTracker::SetTexelBuffer(u32 index, VkBufferView view)
{
  Update(m_texel_buffers[index], view, DIRTY_UTILITY_BINDINGS | DIRTY_COMPUTE_BINDINGS);
}

void StateTracker::SetTexture(u32 index, const VKTexture* texture)
{
  m_textures[index] = texture ? texture : m_dummy_texture.get();
  Update(m_samplers[index].imageView, m_textures[index]->GetView(), DIRTY_SAMPLER_USERS);
}

void StateTracker::SetImageTexture(u32 index, const VKTexture* texture)
{
  Update(m_images[index].imageView, (texture ? *texture : *m_dummy_compute_texture).GetView(),
         DIRTY_COMPUTE_BINDINGS);
}

void StateTracker::SetSampler(u32 index, VkSampler sampler)
{
  Update(m_samplers[index].sampler, sampler, DIRTY_SAMPLER_USERS);
}

void StateTracker::SetViewport(const VkViewport& viewport)
{
  Update(m_viewport, viewport, DIRTY_VIEWPORT);
}

void StateTracker::SetScissor(const VkRect2D& scissor)
{
  Update(m_scissor, scissor, DIRTY_SCISSOR);
}

void StateTracker::UnbindTexture(const VKTexture* texture)
{
  // The loop puts the dummy into each slot that holds the texture. The images below are compared
  // by view, since no texture pointer is kept for them. The texture must not be null.
  for (u32 i = 0; i < m_textures.size(); ++i)
  {
    if (m_textures[i] == texture)
      SetTexture(i, nullptr);
  }
  for (u32 i = 0; i < m_images.size(); ++i)
  {
    if (m_images[i].imageView == texture->GetView())
      SetImageTexture(i, nullptr);
  }
}

void StateTracker::SetFramebuffer(VKFramebuffer* framebuffer)
{
  // The open pass belongs to the old framebuffer, and the transitions below need it closed. There
  // is no early return for an unchanged framebuffer, because BeginPass calls this again to renew
  // the attachment layouts.
  EndRenderPass();
  m_framebuffer = framebuffer;
  if (!framebuffer)
    return;

  for (const VKTexture* texture : framebuffer->GetAttachments())
  {
    // A draw must not sample an image that it is also rendering to.
    UnbindTexture(texture);
    texture->TransitionToLayout(GetDrawCommandBuffer(), texture->GetAttachmentLayout());
  }
}

void StateTracker::UnbindFramebuffer(const VKFramebuffer* framebuffer)
{
  if (m_framebuffer == framebuffer)
    SetFramebuffer(nullptr);
}

void StateTracker::BeginPass(VkRenderPass pass, const Common::Rect& area,
                             std::span<const VkClearValue> clear_values)
{
  // An attachment may have been sampled or copied since the framebuffer was set.
  if (!m_framebuffer->AreAttachmentsReadyForRender())
    SetFramebuffer(m_framebuffer);
  // This has to come before the pass begins, since it may record barriers.
  for (VKTexture* texture : m_framebuffer->GetAttachments())
    texture->PrepareForRenderPass(GetDrawCommandBuffer());

  const VkRenderPassBeginInfo info = {
      .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
      .renderPass = pass,
      .framebuffer = m_framebuffer->GetHandle(),
      .renderArea = ToVkRect(area),
      .clearValueCount = u32(clear_values.size()),
      .pClearValues = clear_values.data(),
  };
  vkCmdBeginRenderPass(GetDrawCommandBuffer(), &info, VK_SUBPASS_CONTENTS_INLINE);
  m_render_pass = pass;
  // Kept so that BeginRenderPassOver can tell whether a later draw still fits into the pass.
  m_render_area = area;
}

void StateTracker::BeginRenderPass()
{
  if (!InRenderPass())
    BeginPass(m_framebuffer->GetLoadRenderPass(), m_framebuffer->GetRect());
}

void StateTracker::BeginDiscardRenderPass()
{
  if (!InRenderPass())
    BeginPass(m_framebuffer->GetDiscardRenderPass(), m_framebuffer->GetRect());
}

void StateTracker::BeginClearRenderPass(const Common::Rect& area, const VkClearValue& color,
                                        const VkClearValue& depth)
{
  ASSERT(!InRenderPass());
  const auto attachments = m_framebuffer->GetAttachments();
  std::array<VkClearValue, MAX_ATTACHMENTS> values;
  const size_t count = std::min(attachments.size(), values.size());
  // Vulkan matches clear values to attachments by index, so the depth value has to land in the
  // slot of the depth attachment. Without one, every slot gets the colour.
  for (size_t i = 0; i < count; ++i)
    values[i] = attachments[i] == m_framebuffer->GetDepthAttachment() ? depth : color;
  BeginPass(m_framebuffer->GetClearRenderPass(), area, std::span(values).first(count));
}

void StateTracker::EndRenderPass()
{
  // The handle is cleared in the same step, so a second call does nothing.
  if (std::exchange(m_render_pass, VK_NULL_HANDLE))
    vkCmdEndRenderPass(GetDrawCommandBuffer());
}

// Only a clear pass may cover less than the framebuffer.
void StateTracker::BeginRenderPassOver(const Common::Rect& rect)
{
  // After a clear of 320x240 in a 640x480 framebuffer, a draw over all of it ends the clear pass
  // and opens a load pass. Clamping first keeps a rectangle that reaches beyond the framebuffer
  // from ending a clear pass that covers it whole.
  if (m_render_pass == m_framebuffer->GetClearRenderPass() &&
      !IsInside(rect.ClampedTo(m_framebuffer->GetRect()), m_render_area))
  {
    EndRenderPass();
  }
  BeginRenderPass();
}

Common::Rect StateTracker::GetViewportRect() const
{
  return Common::Rect::FromSize(s32(m_viewport.width), s32(m_viewport.height))
      .Moved(s32(m_viewport.x), s32(m_viewport.y));
}

bool StateTracker::Bind()
{
  if (!m_pipeline || !m_framebuffer)
    return false;

  // The pass comes before the descriptor sets, because opening it may swap attachments out of the
  // texture slots and so make the sampler sets dirty.
  BeginRenderPassOver(GetViewportRect());
  const bool is_utility = m_pipeline_usage == AbstractPipelineUsage::Utility;
  if (!(is_utility ? BindUtilityDescriptorSets() : BindGXDescriptorSets()))
    return false;

  const VkCommandBuffer commands = GetDrawCommandBuffer();
  const bool needs_vertex_input = m_pipeline_usage != AbstractPipelineUsage::GXUber;
  // The usage is tested first, so that an uber pipeline leaves the flag up for the next pipeline
  // that does need the vertex buffer.
  if (needs_vertex_input && TakeDirty(DIRTY_VERTEX_BUFFER) && m_vertex_buffer.buffer)
    vkCmdBindVertexBuffers(commands, 0, 1, &m_vertex_buffer.buffer, &m_vertex_buffer.offset);
  // The flag goes down even if the buffer is null. Setting a real one later is a change and raises
  // it again.
  if (TakeDirty(DIRTY_INDEX_BUFFER) && m_index_buffer)
    vkCmdBindIndexBuffer(commands, m_index_buffer, 0, VK_INDEX_TYPE_UINT16);
  if (TakeDirty(DIRTY_PIPELINE))
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
  if (TakeDirty(DIRTY_VIEWPORT))
    vkCmdSetViewport(commands, 0, 1, &m_viewport);
  if (TakeDirty(DIRTY_SCISSOR))
    vkCmdSetScissor(commands, 0, 1, &m_scissor);
  return true;
}

bool StateTracker::BindCompute()
{
  if (!m_compute_pipeline)
    return false;

  // Vulkan allows no dispatch inside a render pass. The next draw opens a load pass, which keeps
  // what has been drawn.
  EndRenderPass();
  if (TakeDirty(DIRTY_COMPUTE_SHADER))
    vkCmdBindPipeline(GetDrawCommandBuffer(), VK_PIPELINE_BIND_POINT_COMPUTE, m_compute_pipeline);
  return BindComputeDescriptorSet();
}
}  // namespace Vulkan
