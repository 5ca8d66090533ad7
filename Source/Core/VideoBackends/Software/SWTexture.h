// Textures in host memory. The software renderer never samples these; they carry the external
// framebuffer to the window and to frame dumps.

#pragma once

#include <span>
#include <vector>

#include "VideoBackends/Null/NullTexture.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

namespace SW
{
// Every format is kept in texels of 32 bits.
class SWTexture final : public AbstractTexture
{
public:
  explicit SWTexture(const TextureConfig& config);

  void CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                u32 dst_layer, u32 dst_level) override;
  void ResolveFromTexture(const AbstractTexture*, const Common::Rect&, u32, u32) override {}
  void Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
            u32 layer) override;

  std::span<u32> GetData(u32 layer, u32 level) { return m_data[layer][level]; }
  std::span<const u32> GetData(u32 layer, u32 level) const { return m_data[layer][level]; }

private:
  std::vector<std::vector<std::vector<u32>>> m_data;
};

class SWStagingTexture final : public Null::NullStagingTexture
{
public:
  using NullStagingTexture::NullStagingTexture;

  void CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect, u32 src_layer,
                       u32 src_level, const Common::Rect& dst_rect) override;
  void CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                     const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level) override;

private:
  std::span<u8> GetBytes() const { return {m_map_pointer, size_t{m_map_stride} * GetHeight()}; }
};
}  // namespace SW
