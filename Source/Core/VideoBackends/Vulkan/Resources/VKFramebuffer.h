// A framebuffer with its three render passes, which differ in what becomes of the old contents.

#pragma once

#include <memory>
#include <vector>

#include "VideoBackends/Vulkan/Device/Loader.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"

namespace Vulkan
{
class VKTexture;

class VKFramebuffer final : public AbstractFramebuffer
{
public:
  static std::unique_ptr<VKFramebuffer>
  Create(AbstractTexture* color, AbstractTexture* depth,
         std::vector<AbstractTexture*> additional_colors = {});

  using AbstractFramebuffer::AbstractFramebuffer;
  ~VKFramebuffer() override;

  VkFramebuffer GetHandle() const { return m_framebuffer; }
  VkRenderPass GetLoadRenderPass() const { return m_load_render_pass; }
  VkRenderPass GetDiscardRenderPass() const { return m_discard_render_pass; }
  VkRenderPass GetClearRenderPass() const { return m_clear_render_pass; }
  // Colour, depth and then the additional colours, as in the render passes.
  std::span<VKTexture* const> GetAttachments() const { return m_attachments; }

  bool AreAttachmentsReadyForRender() const;

private:
  bool CreateObjects();

  std::vector<VKTexture*> m_attachments;
  VkFramebuffer m_framebuffer = VK_NULL_HANDLE;
  VkRenderPass m_load_render_pass = VK_NULL_HANDLE;
  VkRenderPass m_discard_render_pass = VK_NULL_HANDLE;
  VkRenderPass m_clear_render_pass = VK_NULL_HANDLE;
};
}  // namespace Vulkan
