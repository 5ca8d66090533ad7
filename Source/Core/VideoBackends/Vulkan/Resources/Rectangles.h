// The video core's rectangles in the forms that Vulkan takes.

#pragma once

#include <algorithm>

#include "Common/Rect.h"
#include "VideoBackends/Vulkan/Device/Loader.h"

namespace Vulkan
{
// Vulkan has no negative offsets, so what lies left of or above the origin is cut off.
constexpr VkRect2D ToVkRect(const Common::Rect& rect)
{
  const auto visible = [](s32 start, s32 size) {
    return u32(std::max(size + std::min(start, 0), 0));
  };
  return {{std::max(rect.left, 0), std::max(rect.top, 0)},
          {visible(rect.left, rect.GetWidth()), visible(rect.top, rect.GetHeight())}};
}

constexpr VkOffset3D GetOffset(const Common::Rect& rect)
{
  return {rect.left, rect.top, 0};
}

constexpr VkExtent3D GetExtent(const Common::Rect& rect)
{
  return {u32(rect.GetWidth()), u32(rect.GetHeight()), 1};
}

constexpr bool IsInside(const Common::Rect& inner, const Common::Rect& outer)
{
  return inner.ClampedTo(outer) == inner;
}
}  // namespace Vulkan
