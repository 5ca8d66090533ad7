/*
 * Turns the renderer's abstract calls into Vulkan commands. Most state goes to the state tracker,
 * and the draw and dispatch methods have the tracker bind it just before they record their
 * command. Work that cannot sit in a render pass, such as a layout change or a submission, ends
 * the pass first. Submitting also invalidates the tracker's cached state, because a new command
 * buffer starts with nothing bound. Clears pick the cheapest form that the open pass, the enabled
 * channels and the driver allow, and fall back to a draw.
 */
#include "VideoBackends/Vulkan/VKGfx.h"

#include <utility>

#include "Core/System.h"
#include "VideoBackends/Vulkan/Resources/Rectangles.h"
#include "VideoBackends/Vulkan/Resources/VKPipeline.h"
#include "VideoBackends/Vulkan/Resources/VKShader.h"
#include "VideoBackends/Vulkan/Resources/VKStagingTexture.h"
#include "VideoBackends/Vulkan/Resources/VKVertexFormat.h"
#include "VideoBackends/Vulkan/StateTracker.h"
#include "VideoBackends/Vulkan/VKSwapChain.h"
#include "VideoCommon/Gfx/Color.h"
#include "VideoCommon/Gfx/DriverBugs.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace Vulkan
{
namespace
{
// As many colour attachments as a pipeline can write, and depth.
constexpr size_t MAX_CLEARS = 9;

VkClearValue ToClearValue(const ClearColor& color)
{
  return {.color = {.float32 = {color[0], color[1], color[2], color[3]}}};
}

VkClearValue ToClearValue(float depth)
{
  return {.depthStencil = {.depth = depth}};
}
}  // namespace

VKGfx::VKGfx(std::unique_ptr<VKSwapChain> swap_chain, float backbuffer_scale)
    : m_tracker(*StateTracker::GetInstance()), m_swap_chain(std::move(swap_chain)),
      m_backbuffer_scale(backbuffer_scale)
{
  // Gives every sampler slot a valid sampler before the first draw, even if SetSamplerState is not
  // called for it.
  ResetSamplerStates();
  ExecuteCommandBuffer(SubmitMode::Background);

  // Nothing is presented then, but frames must end for their descriptor pools to be used again.
  if (IsHeadless())
  {
    m_after_frame_hook = Core::System::GetInstance().GetVideoEvents().after_frame.Register(
        [this](Core::System&) { PresentBackbuffer(); });
  }
}

VKGfx::~VKGfx()
{
  // Runs before the members are destroyed, so the swap chain does not go while the GPU still works
  // with its images.
  g_command_buffer_mgr->WaitForDeviceIdle();
}

void VKGfx::ExecuteCommandBuffer(SubmitMode mode)
{
  StateTracker& tracker = *StateTracker::GetInstance();
  // A command buffer cannot be ended inside a render pass, so this comes before the submission.
  // The cached state is dropped after it, or the tracker would take the old bindings to hold in
  // the next command buffer.
  tracker.EndRenderPass();
  g_command_buffer_mgr->SubmitCommandBuffer(mode);
  tracker.InvalidateCachedState();
}

std::unique_ptr<AbstractTexture> VKGfx::CreateTexture(const TextureConfig& config,
                                                      std::string_view name)
{
  return VKTexture::Create(config, name);
}

std::unique_ptr<AbstractStagingTexture> VKGfx::CreateStagingTexture(StagingTextureType type,
                                                                    const TextureConfig& config)
{
  return VKStagingTexture::Create(type, config);
}

std::unique_ptr<AbstractFramebuffer>
VKGfx::CreateFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                         std::vector<AbstractTexture*> additional_color_attachments)
{
  return VKFramebuffer::Create(color_attachment, depth_attachment,
                               std::move(additional_color_attachments));
}

std::unique_ptr<AbstractShader> VKGfx::CreateShaderFromSource(ShaderStage stage,
                                                              std::string_view source,
                                                              VideoCommon::ShaderIncluder* includer,
                                                              std::string_view name)
{
  return VKShader::CreateFromSource(stage, source, includer, name);
}

std::unique_ptr<AbstractShader>
VKGfx::CreateShaderFromBinary(ShaderStage stage, std::span<const u8> binary, std::string_view name)
{
  return VKShader::CreateFromBinary(stage, binary, name);
}

std::unique_ptr<NativeVertexFormat>
VKGfx::CreateNativeVertexFormat(const PortableVertexDeclaration& declaration)
{
  return std::make_unique<VKVertexFormat>(declaration);
}

std::unique_ptr<AbstractPipeline> VKGfx::CreatePipeline(const AbstractPipelineConfig& config,
                                                        std::span<const u8>)
{
  // The cache data that the caller offers is ignored.
  return VKPipeline::Create(config);
}

void VKGfx::SetPipeline(const AbstractPipeline* pipeline)
{
  // The cast is unchecked: the pipeline must be one that this backend made. The same holds for the
  // textures, framebuffers and shaders below.
  m_tracker.SetPipeline(static_cast<const VKPipeline*>(pipeline));
}

void VKGfx::SetScissorRect(const Common::Rect& rect)
{
  m_tracker.SetScissor(ToVkRect(rect));
}

void VKGfx::SetViewport(float x, float y, float width, float height, float min_depth,
                        float max_depth)
{
  m_tracker.SetViewport({x, y, width, height, min_depth, max_depth});
}

void VKGfx::SetTexture(u32 index, const AbstractTexture* abstract_texture)
{
  constexpr VkImageLayout SAMPLED = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  const auto* const texture = static_cast<const VKTexture*>(abstract_texture);
  // A texture already in the sampled layout keeps the render pass open, and null goes straight to
  // the tracker. Any other layout splits the pass, which costs time, hence the warning.
  if (texture && texture->GetLayout() != SAMPLED)
  {
    if (m_tracker.InRenderPass())
      LOG_WARNING(Video, "Transitioning image in render pass in VKGfx::SetTexture()");
    m_tracker.EndRenderPass();
    texture->TransitionToLayout(GetDrawCommandBuffer(), SAMPLED);
  }
  m_tracker.SetTexture(index, texture);
}

void VKGfx::SetSamplerState(u32 index, const SamplerState& state)
{
  // Stores the new state and compares the old one in a single step, so an unchanged state costs no
  // cache lookup.
  if (std::exchange(m_sampler_states[index], state) == state)
    return;

  const VkSampler sampler = g_object_cache->GetSampler(state);
  if (!sampler)
    LOG_ERROR(Video, "Failed to create sampler");
  // If creation fails, the point sampler stands in. The requested state is already stored, so the
  // same request is not tried again until the states are reset or another state comes between.
  m_tracker.SetSampler(index, sampler ? sampler : g_object_cache->GetPointSampler());
}

// The fixed sampler has a border where the guest's point sampler has none, so the two are told
// apart.
void VKGfx::ResetSamplerStates()
{
  // The stored states must not match what is bound now. Otherwise a request for a state equal to
  // the stored one would return early in SetSamplerState and leave the fixed sampler in place.
  m_sampler_states.fill({.mode = {~0u}, .lod_range = {~0u}});
  for (u32 i = 0; i < m_sampler_states.size(); ++i)
    m_tracker.SetSampler(i, g_object_cache->GetPointSampler());
}

void VKGfx::SetComputeImageTexture(u32 index, AbstractTexture* abstract_texture, bool read,
                                   bool write)
{
  auto* const texture = static_cast<VKTexture*>(abstract_texture);
  m_tracker.SetImageTexture(index, texture);
  if (!texture)
    return;

  using enum ComputeImageLayout;
  m_tracker.EndRenderPass();
  // Without read the layout is WriteOnly, whatever write says. With read, write chooses between
  // ReadWrite and ReadOnly.
  texture->TransitionToLayout(GetDrawCommandBuffer(), !read   ? WriteOnly
                                                      : write ? ReadWrite
                                                              : ReadOnly);
}

void VKGfx::UnbindTexture(const AbstractTexture* texture)
{
  if (texture)
    m_tracker.UnbindTexture(static_cast<const VKTexture*>(texture));
}

void VKGfx::SetFramebuffer(AbstractFramebuffer* framebuffer)
{
  m_current_framebuffer = framebuffer;
  // Setting the framebuffer that the tracker already has is skipped, so an open render pass is not
  // disturbed from here.
  if (m_tracker.GetFramebuffer() != framebuffer)
    m_tracker.SetFramebuffer(static_cast<VKFramebuffer*>(framebuffer));
}

void VKGfx::SetAndDiscardFramebuffer(AbstractFramebuffer* framebuffer)
{
  SetFramebuffer(framebuffer);
  m_tracker.BeginDiscardRenderPass();
}

void VKGfx::SetAndClearFramebuffer(AbstractFramebuffer* framebuffer, const ClearColor& color,
                                   float depth)
{
  // The pass must end even if the framebuffer stays the same, because SetFramebuffer would then do
  // nothing and the clear has to start a new pass.
  m_tracker.EndRenderPass();
  SetFramebuffer(framebuffer);
  m_tracker.BeginClearRenderPass(framebuffer->GetRect(), ToClearValue(color), ToClearValue(depth));
}

// Vulkan clears all of a colour attachment's channels or none; the rest takes a draw.
void VKGfx::ClearRegion(const Common::Rect& rect, bool color_enable, bool alpha_enable,
                        bool depth_enable, u32 color, u32 depth)
{
  // Vulkan wants clears inside the render area. On a target 640 wide, a rectangle from 600 to 700
  // becomes 600 to 640, and one wholly outside is dropped.
  const Common::Rect area = rect.ClampedTo(m_tracker.GetFramebuffer()->GetRect());
  if (area.IsEmpty())
    return;

  // With multisampling on a driver that has this bug, both Vulkan clears are skipped and
  // everything falls to the draw at the end.
  if (!g_active_video_config.IsMultisampled() || !HasDriverBug(DriverBug::BrokenMultisampledClear))
  {
    const VkClearValue color_value = ToClearValue(UnpackARGB(color));
    const VkClearValue depth_value = ToClearValue(ToHostDepth(depth));
    const bool all_channels = color_enable && alpha_enable;

    // Clearing as a pass begins covers colour and depth together, so both must be wanted. If a
    // pass is already open, the clear is recorded within it instead of splitting it.
    if (all_channels && depth_enable && !m_tracker.InRenderPass() &&
        !HasDriverBug(DriverBug::BrokenRenderPassClear))
    {
      m_tracker.BeginClearRenderPass(area, color_value, depth_value);
    }
    else if (all_channels || depth_enable)
    {
      ClearAttachments(area, all_channels ? &color_value : nullptr,
                       depth_enable ? &depth_value : nullptr);
    }

    // Depth is done by now if it was wanted. With colour and depth on but alpha off, depth was
    // cleared above with no colour value, and the draw below writes colour alone.
    depth_enable = false;
    if (all_channels)
      return;
  }

  if (color_enable || alpha_enable || depth_enable)
    AbstractGfx::ClearRegion(rect, color_enable, alpha_enable, depth_enable, color, depth);
}

void VKGfx::ClearAttachments(const Common::Rect& rect, const VkClearValue* color,
                             const VkClearValue* depth)
{
  const VKFramebuffer& framebuffer = *m_tracker.GetFramebuffer();
  std::array<VkClearAttachment, MAX_CLEARS> clears;
  u32 count = 0;
  if (color)
  {
    // The cap of 8 colours keeps the ninth slot for depth. With two additional attachments there
    // are 3 colours in slots 0 to 2, and depth goes in slot 3.
    const size_t colors =
        std::min(1 + framebuffer.GetAdditionalColorAttachments().size(), MAX_CLEARS - 1);
    for (; count < colors; ++count)
      clears[count] = {VK_IMAGE_ASPECT_COLOR_BIT, count, *color};
  }
  if (depth)
    clears[count++] = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, *depth};

  // vkCmdClearAttachments is valid only inside a render pass, and the pass must cover the
  // rectangle.
  m_tracker.BeginRenderPassOver(rect);
  const VkClearRect area = {ToVkRect(rect), 0, framebuffer.GetLayers()};
  vkCmdClearAttachments(GetDrawCommandBuffer(), count, clears.data(), 1, &area);
}

void VKGfx::Draw(u32 base_vertex, u32 vertex_count)
{
  // If the tracker cannot bind a complete state, the draw is dropped.
  if (m_tracker.Bind())
    vkCmdDraw(GetDrawCommandBuffer(), vertex_count, 1, base_vertex, 0);
}

void VKGfx::DrawIndexed(u32 base_index, u32 index_count, u32 base_vertex)
{
  // Vulkan's vertex offset is signed, unlike the parameter.
  if (m_tracker.Bind())
    vkCmdDrawIndexed(GetDrawCommandBuffer(), index_count, 1, base_index, s32(base_vertex), 0);
}

void VKGfx::DispatchComputeShader(const AbstractShader* shader, u32, u32, u32, u32 groups_x,
                                  u32 groups_y, u32 groups_z)
{
  // The group sizes go unused, as in Vulkan they are part of the shader itself.
  m_tracker.SetComputeShader(static_cast<const VKShader*>(shader));
  if (m_tracker.BindCompute())
    vkCmdDispatch(GetDrawCommandBuffer(), groups_x, groups_y, groups_z);
}

void VKGfx::OnConfigChanged(u32 changes)
{
  AbstractGfx::OnConfigChanged(changes);

  if (changes & ConfigChange::HOST_CONFIG)
    g_object_cache->ReloadPipelineCache();
  if (m_swap_chain)
    ReconfigureSwapChain(changes);

  if (changes & (ConfigChange::ANISOTROPY | ConfigChange::FORCE_TEXTURE_FILTERING))
  {
    // The order matters. Submitted work may still use the cached samplers, so wait for it; then
    // point the tracker at the fixed sampler, and only then clear the cache. The reset also makes
    // the next SetSamplerState look up a sampler afresh, under the new settings.
    WaitForGPUIdle();
    ResetSamplerStates();
    g_object_cache->ClearSamplerCache();
  }
}
}  // namespace Vulkan
