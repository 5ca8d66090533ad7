/*
 * Gives the CPU access to single texels or rectangles of texels. Reads and writes take the same
 * path: PrepareForAccess finishes pending copies and maps the memory, the place is checked against
 * the texture's size, and the bytes are copied. The mapping is kept afterwards, so later accesses
 * can use it again.
 */
#include "VideoCommon/Gfx/AbstractStagingTexture.h"

#include <algorithm>
#include <cstring>

#include "Common/Assert.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

AbstractStagingTexture::AbstractStagingTexture(StagingTextureType type, const TextureConfig& config)
    : m_type(type), m_config(config),
      m_texel_size(AbstractTexture::GetTexelSizeForFormat(config.format))
{
}

void AbstractStagingTexture::CopyFromTexture(const AbstractTexture* src, u32 src_layer,
                                             u32 src_level)
{
  // The target is the whole staging texture, so it needs the size of the chosen level, as
  // AbstractTexture::Save gives it.
  CopyFromTexture(src, src->GetMipRect(src_level), src_layer, src_level, GetRect());
}

void AbstractStagingTexture::ReadTexel(u32 x, u32 y, void* dst)
{
  ASSERT(m_type != StagingTextureType::Upload);
  if (!PrepareForAccess())
    return;

  ASSERT(x < m_config.width && y < m_config.height);
  if (x < m_config.width && y < m_config.height)
    std::memcpy(dst, GetTexelPointer(x, y), m_texel_size);
}

void AbstractStagingTexture::WriteTexel(u32 x, u32 y, const void* src)
{
  ASSERT(m_type != StagingTextureType::Readback);
  if (!PrepareForAccess())
    return;

  ASSERT(x < m_config.width && y < m_config.height);
  if (x < m_config.width && y < m_config.height)
    std::memcpy(GetTexelPointer(x, y), src, m_texel_size);
}

void AbstractStagingTexture::ReadTexels(const Common::Rect& rect, void* dst, u32 dst_stride)
{
  ASSERT(m_type != StagingTextureType::Upload);
  // The order matters: the mapped pointer and stride passed below can be used only once
  // PrepareForAccess has succeeded.
  if (PrepareForAccess() && Contains(rect))
  {
    CopyRows(rect, static_cast<u8*>(dst), dst_stride, GetTexelPointer(rect.left, rect.top),
             m_map_stride);
  }
}

void AbstractStagingTexture::WriteTexels(const Common::Rect& rect, const void* src, u32 src_stride)
{
  ASSERT(m_type != StagingTextureType::Readback);
  if (PrepareForAccess() && Contains(rect))
  {
    CopyRows(rect, GetTexelPointer(rect.left, rect.top), m_map_stride, static_cast<const u8*>(src),
             src_stride);
  }
}

bool AbstractStagingTexture::PrepareForAccess()
{
  if (m_needs_flush)
  {
    // Unmapping first makes the code below map again after the copies are done, rather than keep a
    // mapping taken before them.
    if (IsMapped())
      Unmap();
    Flush();
  }
  return IsMapped() || Map();
}

bool AbstractStagingTexture::Contains(const Common::Rect& rect) const
{
  ASSERT(rect.left >= 0 && static_cast<u32>(rect.right) <= m_config.width && rect.top >= 0 &&
         static_cast<u32>(rect.bottom) <= m_config.height);
  // The size of a flipped rectangle is counted from its far corner, which may lead outside.
  return rect.left <= rect.right && rect.top <= rect.bottom && rect.ClampedTo(GetRect()) == rect;
}

u8* AbstractStagingTexture::GetTexelPointer(u32 x, u32 y) const
{
  // Widening to size_t keeps the products out of 32-bit arithmetic. With a stride of 256 and
  // 4-byte texels, texel (3, 2) lies at 2 * 256 + 3 * 4 = 524.
  return m_map_pointer + size_t{y} * m_map_stride + size_t{x} * m_texel_size;
}

void AbstractStagingTexture::CopyRows(const Common::Rect& rect, u8* dst, u32 dst_stride,
                                      const u8* src, u32 src_stride) const
{
  const size_t rows = rect.GetHeight();
  // One of the two strides is the mapped one, so if they are equal, full-width rows can go in a
  // single copy. It includes the padding after each row, so the caller's buffer must span rows
  // times stride bytes.
  if (u32(rect.GetWidth()) == m_config.width && dst_stride == src_stride)
  {
    std::memcpy(dst, src, rows * m_map_stride);
    return;
  }

  const size_t row_bytes = std::min(rect.GetWidth() * m_texel_size, m_map_stride);
  for (size_t row = 0; row < rows; ++row)
    std::memcpy(dst + row * dst_stride, src + row * src_stride, row_bytes);
}
