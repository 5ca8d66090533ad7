// An integer rectangle whose right and bottom edges are exclusive.

#pragma once

#include <algorithm>

#include "Common/CommonTypes.h"

namespace Common
{
struct Rect
{
  static constexpr Rect FromSize(u32 width, u32 height) { return {0, 0, s32(width), s32(height)}; }

  // A flipped rectangle has the size of its upright twin.
  constexpr s32 GetWidth() const { return right < left ? left - right : right - left; }
  constexpr s32 GetHeight() const { return bottom < top ? top - bottom : bottom - top; }
  constexpr bool IsEmpty() const { return left == right || top == bottom; }

  constexpr Rect Moved(s32 x, s32 y) const { return {left + x, top + y, right + x, bottom + y}; }

  // Each edge is moved to the nearest point of the bounds, which must be upright.
  constexpr Rect ClampedTo(const Rect& bounds) const
  {
    return {std::clamp(left, bounds.left, bounds.right), std::clamp(top, bounds.top, bounds.bottom),
            std::clamp(right, bounds.left, bounds.right),
            std::clamp(bottom, bounds.top, bounds.bottom)};
  }

  constexpr bool operator==(const Rect&) const = default;

  s32 left = 0;
  s32 top = 0;
  s32 right = 0;
  s32 bottom = 0;
};
}  // namespace Common
