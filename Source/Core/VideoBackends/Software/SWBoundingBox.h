// The bounding box of the software renderer, which each pixel extends as it is drawn.

#pragma once

#include <algorithm>
#include <array>

#include "VideoCommon/Gfx/BoundingBox.h"

namespace SW
{
class SWBoundingBox final : public BoundingBox
{
public:
  static void Extend(u16 left, u16 right, u16 top, u16 bottom)
  {
    s_edges = {std::min(s_edges[0], left), std::max(s_edges[1], right), std::min(s_edges[2], top),
               std::max(s_edges[3], bottom)};
  }

  // The base class takes the box to be zero at first, whatever an earlier run has drawn.
  bool Initialize() override
  {
    s_edges = {};
    return true;
  }

private:
  std::vector<s32> Read(u32 index, u32 count) override
  {
    return {s_edges.begin() + index, s_edges.begin() + index + count};
  }

  void Write(u32 index, std::span<const s32> values) override
  {
    std::ranges::transform(values, s_edges.begin() + index, [](s32 value) { return u16(value); });
  }

  static inline std::array<u16, NUM_BBOX_VALUES> s_edges{};
};
}  // namespace SW
