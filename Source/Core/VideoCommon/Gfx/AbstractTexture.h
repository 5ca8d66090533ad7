// A texture of the host GPU, and what there is to know about the host's texture formats.

#pragma once

#include <array>
#include <span>
#include <string>

#include "Common/CommonTypes.h"
#include "Common/Rect.h"
#include "VideoCommon/Gfx/TextureConfig.h"

class AbstractTexture
{
public:
  static constexpr int DEFAULT_PNG_COMPRESSION = 6;

  explicit AbstractTexture(const TextureConfig& config) : m_config(config) {}
  virtual ~AbstractTexture() = default;
  AbstractTexture(const AbstractTexture&) = delete;
  AbstractTexture& operator=(const AbstractTexture&) = delete;

  virtual void CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                        u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                        u32 dst_layer, u32 dst_level) = 0;
  // Resolves a multisampled source into this single-sampled texture.
  virtual void ResolveFromTexture(const AbstractTexture* src, const Common::Rect& rect, u32 layer,
                                  u32 level) = 0;
  // The row length is in texels.
  virtual void Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
                    u32 layer = 0) = 0;
  // To be called between drawing into the texture and sampling it.
  virtual void FinishedRendering() {}

  // Writes the first layer of a level as a PNG file.
  bool Save(const std::string& path, u32 level, int compression = DEFAULT_PNG_COMPRESSION) const;

  const TextureConfig& GetConfig() const { return m_config; }
  u32 GetWidth() const { return m_config.width; }
  u32 GetHeight() const { return m_config.height; }
  u32 GetLevels() const { return m_config.levels; }
  u32 GetLayers() const { return m_config.layers; }
  u32 GetSamples() const { return m_config.samples; }
  AbstractTextureFormat GetFormat() const { return m_config.format; }
  u32 GetFlags() const { return m_config.flags; }
  AbstractTextureType GetType() const { return m_config.type; }
  Common::Rect GetRect() const { return m_config.GetRect(); }
  Common::Rect GetMipRect(u32 level) const { return m_config.GetMipRect(level); }
  bool IsMultisampled() const { return m_config.IsMultisampled(); }

  // The left and top edge, width and height of a rectangle in texture coordinates.
  std::array<float, 4> NormalizeRect(const Common::Rect& rect) const;

  static bool IsCompressedFormat(AbstractTextureFormat format);
  static bool IsDepthFormat(AbstractTextureFormat format);
  static bool IsStencilFormat(AbstractTextureFormat format);
  // Whether a depth texture can be copied as it is into a staging texture of the colour format.
  static bool IsCompatibleDepthAndColorFormats(AbstractTextureFormat depth_format,
                                               AbstractTextureFormat color_format);
  // Compressed formats count whole blocks only, so their row length must be padded to blocks.
  static u32 CalculateStrideForFormat(AbstractTextureFormat format, u32 row_length);
  // The bytes of a texel, or of a block if the format is compressed.
  static u32 GetTexelSizeForFormat(AbstractTextureFormat format);
  // The edge of a block in texels.
  static u32 GetBlockSizeForFormat(AbstractTextureFormat format);

protected:
  const TextureConfig m_config;
};
