// A triangle in the coordinates of the embedded framebuffer: which pixels it covers, and how a
// value at its corners spreads over them.

#pragma once

#include <array>

#include "Common/Math/Vector.h"
#include "Common/Rect.h"

namespace SW
{
struct Slope
{
  float At(s32 x, s32 y) const
  {
    return ((float(x - x0) + x_offset) * dfdx + f0) + (float(y - y0) + y_offset) * dfdy;
  }

  float dfdx = 0;
  float dfdy = 0;
  // The value at the first corner, and the way from there to the middle of the pixel (x0, y0).
  float f0 = 0;
  s32 x0 = 0;
  s32 y0 = 0;
  float x_offset = 0;
  float y_offset = 0;
};

class TriangleSetup
{
public:
  // The offset takes screen coordinates to those of the framebuffer.
  TriangleSetup(const std::array<Vec3f, 3>& screen, s32 x_offset, s32 y_offset);

  const Common::Rect& GetBounds() const { return m_bounds; }
  Slope GetSlope(float f0, float f1, float f2) const;

  bool Covers(s32 x, s32 y) const
  {
    return m_edges[0].Covers(x, y) && m_edges[1].Covers(x, y) && m_edges[2].Covers(x, y);
  }

private:
  static constexpr int SUBPIXEL_BITS = 4;
  using Point = Vec2<s32>;

  struct Edge
  {
    static Edge Between(Point from, Point to);

    bool Covers(s32 x, s32 y) const
    {
      return constant + dx * (y << SUBPIXEL_BITS) - dy * (x << SUBPIXEL_BITS) > 0;
    }

    s32 dx;
    s32 dy;
    s32 constant;
  };

  static s32 Snap(float coordinate);
  static s32 FirstPixelFrom(s32 snapped);

  std::array<Edge, 3> m_edges;
  Common::Rect m_bounds;
  // All but the value and its gradients.
  Slope m_origin;
  Vec3f m_to_second;
  Vec3f m_to_third;
};
}  // namespace SW
