/*
 * Checks whether textures fit together as the attachments of one framebuffer, and records the
 * formats and shape that they give it. ValidateConfig has to come first, since the shorter
 * constructor reads the attachments without checking them. The longer constructor takes everything
 * from its caller, so its formats and size need no texture behind them.
 */
#include "VideoCommon/Gfx/AbstractFramebuffer.h"

#include <algorithm>
#include <utility>

#include "VideoCommon/Gfx/AbstractTexture.h"

namespace
{
AbstractTextureFormat GetFormat(const AbstractTexture* attachment)
{
  // Undefined stands for a missing attachment, and HasColorBuffer and HasDepthBuffer test for it.
  return attachment ? attachment->GetFormat() : AbstractTextureFormat::Undefined;
}

bool CanAttach(const AbstractTexture* texture)
{
  return texture->GetConfig().IsRenderTarget() && texture->GetLevels() == 1;
}

bool HaveSamePixels(const AbstractTexture* a, const AbstractTexture* b)
{
  // Layers are not compared: two textures of 640 by 480 with 4 samples match whatever their layer
  // counts.
  return a->GetRect() == b->GetRect() && a->GetSamples() == b->GetSamples();
}
}  // namespace

AbstractFramebuffer::AbstractFramebuffer(AbstractTexture* color_attachment,
                                         AbstractTexture* depth_attachment,
                                         std::vector<AbstractTexture*> additional_color_attachments)
    : m_color_attachment(color_attachment), m_depth_attachment(depth_attachment),
      m_additional_color_attachments(std::move(additional_color_attachments)),
      m_color_format(GetFormat(color_attachment)), m_depth_format(GetFormat(depth_attachment))
{
  // Colour decides where both are present, and depth serves only when there is no colour. At least
  // one of them must not be null.
  const TextureConfig& shape =
      (color_attachment ? color_attachment : depth_attachment)->GetConfig();
  m_width = shape.width;
  m_height = shape.height;
  m_layers = shape.layers;
  m_samples = shape.samples;
}

AbstractFramebuffer::AbstractFramebuffer(AbstractTexture* color_attachment,
                                         AbstractTexture* depth_attachment,
                                         std::vector<AbstractTexture*> additional_color_attachments,
                                         AbstractTextureFormat color_format,
                                         AbstractTextureFormat depth_format, u32 width, u32 height,
                                         u32 layers, u32 samples)
    : m_color_attachment(color_attachment), m_depth_attachment(depth_attachment),
      m_additional_color_attachments(std::move(additional_color_attachments)),
      m_color_format(color_format), m_depth_format(depth_format), m_width(width), m_height(height),
      m_layers(layers), m_samples(samples)
{
}

bool AbstractFramebuffer::ValidateConfig(const AbstractTexture* color, const AbstractTexture* depth,
                                         std::span<AbstractTexture* const> additional)
{
  // Without a colour texture, only a lone depth texture is accepted.
  if (!color)
    return depth && additional.empty() && CanAttach(depth);
  if (!CanAttach(color))
    return false;

  const auto fits = [color](const AbstractTexture* other) {
    return CanAttach(other) && HaveSamePixels(color, other);
  };
  // Depth must also match in layers, so a colour texture with 2 layers rejects a depth texture
  // with 1.
  if (depth && !(fits(depth) && depth->GetLayers() == color->GetLayers()))
    return false;
  // An empty span passes.
  return std::ranges::all_of(additional, fits);
}
