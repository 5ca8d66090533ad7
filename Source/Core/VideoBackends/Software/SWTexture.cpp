/*
 * Keeps texels in host memory and copies rectangles of them between textures, staging textures and
 * plain data. Each side of a copy is wrapped as a Rows, which is a span of bytes and a stride, and
 * CopyTexels then goes through the two row by row. Reading and Writing make such a view of one
 * level of one layer. The CPU does the work, so a copy is complete when its call returns.
 */
#include "VideoBackends/Software/SWTexture.h"

#include <cstddef>
#include <cstring>

namespace SW
{
namespace
{
template <typename Byte>
struct Rows
{
  // Empty if that much of the row does not lie inside the buffer.
  std::span<Byte> Get(const Common::Rect& rect, s32 row, size_t texel_size, size_t size) const
  {
    // With a stride of 16, 4-byte texels, top 2, left 1 and row 1, the start is 3 * 16 + 4 = 52. A
    // negative coordinate becomes a huge unsigned one and fails the check below.
    const size_t start = size_t(u32(rect.top + row)) * stride + u32(rect.left) * texel_size;
    return start + size <= bytes.size() ? bytes.subspan(start, size) : std::span<Byte>{};
  }

  std::span<Byte> bytes;
  size_t stride;
};

using SourceRows = Rows<const std::byte>;
using TargetRows = Rows<std::byte>;

// The cast is unchecked, so the texture must be an SWTexture.
SourceRows Reading(const AbstractTexture* texture, u32 layer, u32 level)
{
  return {std::as_bytes(static_cast<const SWTexture*>(texture)->GetData(layer, level)),
          texture->GetConfig().GetMipStride(level)};
}

TargetRows Writing(AbstractTexture* texture, u32 layer, u32 level)
{
  return {std::as_writable_bytes(static_cast<SWTexture*>(texture)->GetData(layer, level)),
          texture->GetConfig().GetMipStride(level)};
}

// The size comes from the source rectangle alone; the target rectangle only gives the position, so
// nothing is scaled. A row that falls outside either buffer is skipped and the others are still
// copied. The move allows for a source and target that overlap within a row.
void CopyTexels(const SourceRows& src, const Common::Rect& src_rect, const TargetRows& dst,
                const Common::Rect& dst_rect, AbstractTextureFormat format)
{
  const size_t texel_size = AbstractTexture::GetTexelSizeForFormat(format);
  const size_t size = src_rect.GetWidth() * texel_size;
  for (s32 row = 0; row < src_rect.GetHeight(); ++row)
  {
    const auto from = src.Get(src_rect, row, texel_size, size);
    const auto to = dst.Get(dst_rect, row, texel_size, size);
    if (!from.empty() && !to.empty())
      std::memmove(to.data(), from.data(), size);
  }
}
}  // namespace

SWTexture::SWTexture(const TextureConfig& config) : AbstractTexture(config), m_data(config.layers)
{
  for (auto& levels : m_data)
  {
    // Widened before multiplying, so the texel count is not cut to 32 bits. The texels start at
    // zero.
    for (u32 level = 0; level < config.levels; ++level)
      levels.emplace_back(size_t{config.GetMipWidth(level)} * config.GetMipHeight(level));
  }
}

void SWTexture::CopyRectangleFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                         u32 src_layer, u32 src_level, const Common::Rect& dst_rect,
                                         u32 dst_layer, u32 dst_level)
{
  CopyTexels(Reading(src, src_layer, src_level), src_rect, Writing(this, dst_layer, dst_level),
             dst_rect, src->GetFormat());
}

void SWTexture::Load(u32 level, u32 width, u32 height, u32 row_length, std::span<const u8> data,
                     u32 layer)
{
  const Common::Rect rect = Common::Rect::FromSize(width, height);
  // The row length counts texels: with a width of 100 and a row length of 128, source rows start
  // 512 bytes apart and target rows 400. The width must therefore be that of the whole level.
  CopyTexels({std::as_bytes(data), row_length * sizeof(u32)}, rect,
             {std::as_writable_bytes(GetData(layer, level)), width * sizeof(u32)}, rect,
             AbstractTextureFormat::RGBA8);
}

void SWStagingTexture::CopyFromTexture(const AbstractTexture* src, const Common::Rect& src_rect,
                                       u32 src_layer, u32 src_level, const Common::Rect& dst_rect)
{
  CopyTexels(Reading(src, src_layer, src_level), src_rect,
             {std::as_writable_bytes(GetBytes()), m_map_stride}, dst_rect, src->GetFormat());
  m_needs_flush = true;
}

void SWStagingTexture::CopyToTexture(const Common::Rect& src_rect, AbstractTexture* dst,
                                     const Common::Rect& dst_rect, u32 dst_layer, u32 dst_level)
{
  CopyTexels({std::as_bytes(GetBytes()), m_map_stride}, src_rect,
             Writing(dst, dst_layer, dst_level), dst_rect, GetFormat());
  m_needs_flush = true;
}
}  // namespace SW
