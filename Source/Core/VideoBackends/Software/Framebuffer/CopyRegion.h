// Scales a rectangle of one image into a rectangle of another, by nearest neighbour.

#pragma once

#include <algorithm>
#include <span>

#include "Common/Assert.h"
#include "Common/Rect.h"

namespace SW
{
// Whatever lies outside an image, or beyond the end of the destination's span, is left out.
template <typename T>
void CopyRegion(std::span<const T> src, const Common::Rect& srcrect, s32 src_width, s32 src_height,
                std::span<T> dst, const Common::Rect& dstrect, s32 dst_width, s32 dst_height)
{
  ASSERT(srcrect.top >= 0 && srcrect.bottom <= src_height);
  ASSERT(srcrect.left >= 0 && srcrect.right <= src_width);
  ASSERT(dstrect.top >= 0 && dstrect.bottom <= dst_height);
  ASSERT(dstrect.left >= 0 && dstrect.right <= dst_width);
  if (srcrect.IsEmpty() || dstrect.IsEmpty())
    return;

  const double x_ratio = double(srcrect.GetWidth()) / dstrect.GetWidth();
  const double y_ratio = double(srcrect.GetHeight()) / dstrect.GetHeight();
  const auto nearest = [](s32 position, double ratio, s32 size) {
    return std::min(s32(position * ratio + 0.5), size - 1);
  };

  const s32 rows = std::min(dst_height, s32(dst.size()) / std::max(dst_width, 1));
  const Common::Rect area = dstrect.ClampedTo({0, 0, dst_width, rows});
  for (s32 y = area.top; y < area.bottom; ++y)
  {
    const s32 src_y = srcrect.top + nearest(y - dstrect.top, y_ratio, srcrect.GetHeight());
    for (s32 x = area.left; x < area.right; ++x)
    {
      const s32 src_x = srcrect.left + nearest(x - dstrect.left, x_ratio, srcrect.GetWidth());
      if (u32(src_x) < u32(src_width) && u32(src_y) < u32(src_height))
        dst[y * dst_width + x] = src[src_y * src_width + src_x];
    }
  }
}
}  // namespace SW
