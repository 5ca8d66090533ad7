/*
 * Builds a framebuffer in two steps: the constructor takes the textures, then CreateObjects
 * fetches the render passes and makes the Vulkan object. The passes come from the object cache and
 * aren't destroyed here.
 */
#include "VideoBackends/Vulkan/Resources/VKFramebuffer.h"

#include <algorithm>
#include <utility>

#include "VideoBackends/Vulkan/Device/CommandBufferManager.h"
#include "VideoBackends/Vulkan/Device/Context.h"
#include "VideoBackends/Vulkan/Device/ObjectCache.h"
#include "VideoBackends/Vulkan/Resources/VKTexture.h"
#include "VideoBackends/Vulkan/StateTracker.h"

namespace Vulkan
{
std::unique_ptr<VKFramebuffer>
VKFramebuffer::Create(AbstractTexture* color, AbstractTexture* depth,
                      std::vector<AbstractTexture*> additional_colors)
{
  if (!ValidateConfig(color, depth, additional_colors))
    return nullptr;

  auto framebuffer = std::make_unique<VKFramebuffer>(color, depth, std::move(additional_colors));
  return framebuffer->CreateObjects() ? std::move(framebuffer) : nullptr;
}

VKFramebuffer::~VKFramebuffer()
{
  // The tracker must drop its reference before this object goes. It may itself be gone already,
  // hence the test.
  if (StateTracker* const tracker = StateTracker::GetInstance())
    tracker->UnbindFramebuffer(this);
  CommandBufferManager::DeferFramebufferDestruction(m_framebuffer);
}

bool VKFramebuffer::CreateObjects()
{
  // The three passes differ only in load operation, which Vulkan ignores when judging
  // compatibility. One framebuffer, made with the load pass, therefore serves all three.
  const auto get_pass = [this](VkAttachmentLoadOp load_op) {
    return g_object_cache->GetRenderPass({VKTexture::GetVkFormat(m_color_format),
                                          VKTexture::GetVkFormat(m_depth_format), m_samples,
                                          load_op, u32(m_additional_color_attachments.size())});
  };
  m_load_render_pass = get_pass(VK_ATTACHMENT_LOAD_OP_LOAD);
  m_discard_render_pass = get_pass(VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  m_clear_render_pass = get_pass(VK_ATTACHMENT_LOAD_OP_CLEAR);
  if (!m_load_render_pass || !m_discard_render_pass || !m_clear_render_pass)
    return false;

  std::vector<VkImageView> views;
  // Missing attachments are skipped, so a framebuffer with depth alone has one view, at index 0.
  // The order must match the render pass, since Vulkan pairs views with attachments by index.
  const auto attach = [&](AbstractTexture* texture) {
    if (texture)
      views.push_back(m_attachments.emplace_back(static_cast<VKTexture*>(texture))->GetView());
  };
  attach(m_color_attachment);
  attach(m_depth_attachment);
  std::ranges::for_each(m_additional_color_attachments, attach);

  const VkFramebufferCreateInfo info = {
      .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
      .renderPass = m_load_render_pass,
      .attachmentCount = u32(views.size()),
      .pAttachments = views.data(),
      .width = m_width,
      .height = m_height,
      .layers = m_layers,
  };
  return CHECK_VULKAN(vkCreateFramebuffer(GetDevice(), &info, nullptr, &m_framebuffer),
                      "vkCreateFramebuffer failed: ");
}

// Only compares the layouts that the textures have recorded; it changes none. A false result means
// that a transition is needed before a render pass begins.
bool VKFramebuffer::AreAttachmentsReadyForRender() const
{
  return std::ranges::all_of(m_attachments, [](const VKTexture* texture) {
    return texture->GetLayout() == texture->GetAttachmentLayout();
  });
}
}  // namespace Vulkan
