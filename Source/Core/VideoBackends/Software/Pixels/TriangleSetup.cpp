#include "VideoBackends/Software/Pixels/TriangleSetup.h"

#include <algorithm>

#include "VideoBackends/Software/Arithmetic.h"

namespace SW
{
namespace
{
// The hardware tests coverage a little beyond the middle of a pixel, in 16ths, and takes the
// pixel's values from a little before it.
constexpr s32 COVERAGE_POINT = 9;
constexpr float VALUE_POINT = 0.495f;
}  // namespace

TriangleSetup::TriangleSetup(const std::array<Vec3f, 3>& screen, s32 x_offset, s32 y_offset)
    : m_to_second(screen[1] - screen[0]), m_to_third(screen[2] - screen[0])
{
  const auto place = [&](const Vec3f& p) {
    return Vec2f{p.x - float(x_offset), p.y - float(y_offset)};
  };
  const auto snap = [&](const Vec3f& p) { return Point{Snap(place(p).x), Snap(place(p).y)}; };
  const Point a = snap(screen[0]);
  const Point b = snap(screen[1]);
  const Point c = snap(screen[2]);

  m_edges = {Edge::Between(a, b), Edge::Between(b, c), Edge::Between(c, a)};
  m_bounds = {FirstPixelFrom(std::min({a.x, b.x, c.x})), FirstPixelFrom(std::min({a.y, b.y, c.y})),
              FirstPixelFrom(std::max({a.x, b.x, c.x})), FirstPixelFrom(std::max({a.y, b.y, c.y}))};

  m_origin.x0 = FirstPixelFrom(a.x);
  m_origin.y0 = FirstPixelFrom(a.y);
  m_origin.x_offset = float(m_origin.x0) - place(screen[0]).x + VALUE_POINT;
  m_origin.y_offset = float(m_origin.y0) - place(screen[0]).y + VALUE_POINT;
}

Slope TriangleSetup::GetSlope(float f0, float f1, float f2) const
{
  const float area = m_to_third.x * m_to_second.y - m_to_second.x * m_to_third.y;
  Slope slope = m_origin;
  slope.dfdx = ((f2 - f0) * m_to_second.y - (f1 - f0) * m_to_third.y) / area;
  slope.dfdy = (m_to_third.x * (f1 - f0) - m_to_second.x * (f2 - f0)) / area;
  slope.f0 = f0;
  return slope;
}

// A pixel that lies on an edge belongs to the triangle whose left or top edge that is.
TriangleSetup::Edge TriangleSetup::Edge::Between(Point from, Point to)
{
  const auto [dx, dy] = from - to;
  const bool is_top_or_left = dy < 0 || (dy == 0 && dx > 0);
  return {dx, dy, dy * from.x - dx * from.y + is_top_or_left};
}

s32 TriangleSetup::Snap(float coordinate)
{
  const float subpixels = coordinate * (1 << SUBPIXEL_BITS);
  const s32 whole = ToInteger(subpixels);
  return whole + (subpixels - float(whole) >= 0.5f) - COVERAGE_POINT;
}

s32 TriangleSetup::FirstPixelFrom(s32 snapped)
{
  return (snapped + (1 << SUBPIXEL_BITS) - 1) >> SUBPIXEL_BITS;
}
}  // namespace SW
