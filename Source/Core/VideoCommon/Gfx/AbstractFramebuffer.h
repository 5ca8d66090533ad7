// A set of textures that can be drawn into. The framebuffer does not own them.

#pragma once

#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Rect.h"
#include "VideoCommon/Gfx/TextureConfig.h"

class AbstractTexture;

class AbstractFramebuffer
{
public:
  // Takes its formats and size from the attachments, which must have passed ValidateConfig.
  AbstractFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                      std::vector<AbstractTexture*> additional_color_attachments);
  // For a framebuffer that the window system provides, which may have no textures.
  AbstractFramebuffer(AbstractTexture* color_attachment, AbstractTexture* depth_attachment,
                      std::vector<AbstractTexture*> additional_color_attachments,
                      AbstractTextureFormat color_format, AbstractTextureFormat depth_format,
                      u32 width, u32 height, u32 layers, u32 samples);
  // CreateFramebuffer hands out pointers to this base, so deleting one has to reach the destructor
  // of the back end's class.
  virtual ~AbstractFramebuffer() = default;
  AbstractFramebuffer(const AbstractFramebuffer&) = delete;
  AbstractFramebuffer& operator=(const AbstractFramebuffer&) = delete;

  // Accepts a colour texture with optional depth and extra colours, or a depth texture alone. The
  // first two arguments may be null, but the entries of the span may not.
  static bool ValidateConfig(const AbstractTexture* color_attachment,
                             const AbstractTexture* depth_attachment,
                             std::span<AbstractTexture* const> additional_color_attachments);

  // Null means that there is no texture, not that there is no colour buffer.
  AbstractTexture* GetColorAttachment() const { return m_color_attachment; }
  AbstractTexture* GetDepthAttachment() const { return m_depth_attachment; }
  std::span<AbstractTexture* const> GetAdditionalColorAttachments() const
  {
    // The span looks into the member vector, so it must not be kept longer than the framebuffer.
    return m_additional_color_attachments;
  }
  AbstractTextureFormat GetColorFormat() const { return m_color_format; }
  AbstractTextureFormat GetDepthFormat() const { return m_depth_format; }
  // Goes by the format and not the pointer, because a window's framebuffer can have a colour
  // buffer without a texture.
  bool HasColorBuffer() const { return m_color_format != AbstractTextureFormat::Undefined; }
  bool HasDepthBuffer() const { return m_depth_format != AbstractTextureFormat::Undefined; }
  u32 GetWidth() const { return m_width; }
  u32 GetHeight() const { return m_height; }
  u32 GetLayers() const { return m_layers; }
  u32 GetSamples() const { return m_samples; }
  Common::Rect GetRect() const { return Common::Rect::FromSize(m_width, m_height); }

protected:
  // These are plain pointers, so the owner of the textures must keep them alive for as long as
  // they are used through here.
  AbstractTexture* m_color_attachment;
  AbstractTexture* m_depth_attachment;
  std::vector<AbstractTexture*> m_additional_color_attachments;
  // Formats and shape are stored apart from the attachments, so they can be read even where the
  // pointers are null.
  AbstractTextureFormat m_color_format;
  AbstractTextureFormat m_depth_format;
  u32 m_width;
  u32 m_height;
  u32 m_layers;
  u32 m_samples;
};
