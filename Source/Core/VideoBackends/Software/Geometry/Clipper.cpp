/*
 * Takes transformed vertices in clip space and hands triangles in screen space to the rasteriser.
 * Triangles are rejected, culled or cut against the planes that their corners lie beyond, and what
 * remains is drawn as a fan. Lines are shortened at both ends and widened into two triangles;
 * points become squares without being clipped. Cutting works on the projected position, so the
 * perspective divide, which fills in the screen position, has to come after it and before any
 * widening. Clipped vertices live in a static pool that each new polygon reuses, so polygons must
 * be drawn one at a time.
 */
#include "VideoBackends/Software/Geometry/Clipper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "Common/BitSet.h"
#include "VideoBackends/Software/Arithmetic.h"
#include "VideoBackends/Software/Pixels/Rasterizer.h"
#include "VideoBackends/Software/UnitCounts.h"
#include "VideoCommon/Statistics.h"

namespace SW::Clipper
{
namespace
{
constexpr u32 NUM_INDICES = 36;
// Three original corners and 33 new ones make 36. Each plane keeps a corner at most once and adds
// one entry for each slot it takes, so the list of corners cannot overflow while the slots last.
constexpr u32 NUM_CLIPPED_VERTICES = NUM_INDICES - 3;

// Right, left, top, bottom, far and near, as the coefficients of x, y, z and w in the distance.
// What crosses the far plane is not cut there, but at the eye or beyond.
using Planes = std::array<Vec4f, 6>;
// The order must match the bits of GetClipMask, since a bit's number is used as the index here.
constexpr Planes TRIANGLE_PLANES = {
    {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}}};
constexpr Planes LINE_PLANES = {
    {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}}};

// How much of a texture lies across a line or a point.
constexpr std::array<float, 8> TEXTURE_OFFSETS = {0,        1 / 16.0f, 1 / 8.0f, 1 / 4.0f,
                                                  1 / 2.0f, 1,         1,        1};

std::array<OutputVertex, NUM_CLIPPED_VERTICES> s_clipped_vertices;

// A bit for each plane that the vertex lies beyond.
u32 GetClipMask(const OutputVertex& vertex)
{
  const auto [x, y, z, w] = vertex.projected;
  return (w - x < 0) << 0 | (x + w < 0) << 1 | (w - y < 0) << 2 | (y + w < 0) << 3 |
         (w * z > 0) << 4 | (z + w < 0) << 5;
}

float GetDistance(const Vec4f& plane, const OutputVertex& vertex)
{
  const Vec4f& p = vertex.projected;
  return p.x * plane.x + p.y * plane.y + p.z * plane.z + p.w * plane.w;
}

OutputVertex Interpolate(const OutputVertex& a, const OutputVertex& b, float t)
{
  const auto mix = [t](const auto& from, const auto& to) { return from + (to - from) * t; };

  OutputVertex result;
  result.view_position = mix(a.view_position, b.view_position);
  result.projected = {mix(a.projected.x, b.projected.x), mix(a.projected.y, b.projected.y),
                      mix(a.projected.z, b.projected.z), mix(a.projected.w, b.projected.w)};
  std::ranges::transform(a.normal, b.normal, result.normal.begin(), mix);
  std::ranges::transform(a.tex_coord, b.tex_coord, result.tex_coord.begin(), mix);

  // Colours are mixed in 256ths: half way from 200 to 100 the weight is 128, and 200 + (128 * -100
  // >> 8) gives 150.
  const s32 weight = u16(ToInteger(t * 256));
  for (u32 channel = 0; channel < NUM_XF_COLOR_CHANNELS; ++channel)
  {
    std::ranges::transform(
        a.color[channel], b.color[channel], result.color[channel].begin(),
        [weight](u8 from, u8 to) { return u8(from + (weight * (to - from) >> 8)); });
  }
  return result;
}

// A triangle that is cut down plane by plane.
class Polygon
{
public:
  Polygon(OutputVertex& v0, OutputVertex& v1, OutputVertex& v2) : m_corners{&v0, &v1, &v2} {}

  // False if nothing is left.
  bool Clip(const Vec4f& plane)
  {
    // A copy, because the new list is written over the old one while the old one is still being
    // read.
    const std::array<OutputVertex*, NUM_INDICES> input = m_corners;
    const u32 input_count = std::exchange(m_count, 0);
    for (u32 i = 0; i < input_count; ++i)
    {
      OutputVertex& p = *input[i];
      const OutputVertex& q = *input[(i + 1) % input_count];
      const float dp = GetDistance(plane, p);
      const float dq = GetDistance(plane, q);
      // A corner exactly on the plane counts as inside. An edge that runs inwards from it still
      // adds a vertex, at the same place.
      if (dp >= 0)
        m_corners[m_count++] = &p;
      if (!(dq <= 0 && dp > 0) && !(dq > 0 && dp <= 0))
        continue;

      // Rounding can make a sliver cross a plane again and again.
      if (m_slots_used == NUM_CLIPPED_VERTICES)
        return false;
      // Starting from the outer end, two triangles that share the edge get the very same vertex.
      OutputVertex& crossing = s_clipped_vertices[m_slots_used++];
      // With distances of 3 at p and -1 at q, the vertex lies -1 / (-1 - 3) = 0.25 of the way from
      // q to p.
      crossing = dq < 0 ? Interpolate(q, p, dq / (dq - dp)) : Interpolate(p, q, dp / (dp - dq));
      m_corners[m_count++] = &crossing;
    }
    return m_count >= 3;
  }

  void Draw() const
  {
    // All corners are divided before the first triangle is drawn, since the fan uses the first one
    // in every triangle. One corner cut off a triangle leaves four corners and so two triangles.
    for (u32 i = 0; i < m_count; ++i)
      PerspectiveDivide(*m_corners[i]);
    for (u32 i = 2; i < m_count; ++i)
      Rasterizer::DrawTriangleFrontFace(*m_corners[0], *m_corners[i - 1], *m_corners[i]);
  }

private:
  std::array<OutputVertex*, NUM_INDICES> m_corners;
  u32 m_count = 3;
  u32 m_slots_used = 0;
};

bool IsBackFacing(const Vec4f& p0, const Vec4f& p1, const Vec4f& p2)
{
  // The determinant of the x, y and w of the corners, whose sign gives the winding without a
  // divide by w. For (0, 0), (1, 0) and (0, 1) with w = 1 it is 1, which is back-facing if the
  // viewport's height is positive. A height of the other sign mirrors the picture, so the answer
  // flips.
  const float orientation = (p0.x * p2.w - p2.x * p0.w) * p1.y +
                            (p2.x * p0.y - p0.x * p2.y) * p1.w + (p2.y * p0.w - p0.y * p2.w) * p1.x;
  return (orientation <= 0) != (xfmem.viewport.ht > 0);
}

// The guest's front faces wind clockwise, so its names are the opposite of the rasteriser's.
bool IsCulled(bool back_facing)
{
  const CullMode mode = bpmem.gen_mode.GetCullMode();
  return mode == CullMode::All || mode == (back_facing ? CullMode::Front : CullMode::Back);
}

// A culled triangle still provides the plane that depth freezing uses.
void Cull(OutputVertex& v0, OutputVertex& v1, OutputVertex& v2)
{
  for (OutputVertex* const vertex : {&v0, &v1, &v2})
    PerspectiveDivide(*vertex);
  Rasterizer::UpdateZSlope(v0, v1, v2, bpmem.scissor_offset.X(), bpmem.scissor_offset.Y());
  ++g_video_stats.frame_counters.num_triangles_culled;
}

void ClipAndDraw(OutputVertex& v0, OutputVertex& v1, OutputVertex& v2, u32 mask)
{
  // With a corner behind the eye the triangle is cut even if the guest has turned clipping off, as
  // dividing by a negative w would mirror that corner.
  const bool behind_eye = v0.projected.w < 0 || v1.projected.w < 0 || v2.projected.w < 0;
  Polygon polygon(v0, v1, v2);
  if (mask != 0 && (behind_eye || !xfmem.clip_disable.DisablesClipping()))
  {
    for (const int plane : Common::BitSet32::FromMask(mask))
    {
      if (!polygon.Clip(TRIANGLE_PLANES[plane]))
        return;
    }
    ++g_video_stats.frame_counters.num_triangles_clipped;
  }
  polygon.Draw();
}

OutputVertex Moved(OutputVertex vertex, Vec2f distance)
{
  vertex.screen.x += distance.x;
  vertex.screen.y += distance.y;
  return vertex;
}

// Moves on by that part of the texture, in the coordinates whose register asks for it.
OutputVertex Offset(OutputVertex vertex, Vec2f part, bool (TexCoordScale::*is_offset)() const)
{
  for (u32 i = 0; i < CountTransformedTexCoords(); ++i)
  {
    // The flag in the s register decides for both coordinates.
    const TexCoordScales& scales = bpmem.texcoord_scales[i];
    if ((scales.s.*is_offset)())
      vertex.tex_coord[i] +=
          {float(scales.s.Scale()) * part.x, float(scales.t.Scale()) * part.y, 0};
  }
  return vertex;
}

float GetRadius(u32 size)
{
  // Half the size, since the shape extends this far to both sides of its centre.
  return float(size) / (2 * LinePointSize::UNITS_PER_PIXEL);
}

// The ends of a line are upright or level, whichever is nearer to square.
Vec2f GetLineWidening(const Vec3f& run)
{
  // A run of (10, 3) is widened by (0, -1), so its ends are upright. The signs keep the side on
  // the same hand of the run in all four directions, and with it the winding of the two triangles
  // in DrawLine.
  if (std::abs(run.x) > std::abs(run.y))
    return {0, run.x > 0 ? -1.0f : 1.0f};
  return {run.y > 0 ? 1.0f : -1.0f, 0};
}

void DrawLine(OutputVertex from, OutputVertex to)
{
  PerspectiveDivide(from);
  PerspectiveDivide(to);

  const LinePointSize sizes = bpmem.line_point_size;
  const Vec2f side = GetLineWidening(to.screen - from.screen) * GetRadius(sizes.LineWidth());
  const Vec2f across = {TEXTURE_OFFSETS[sizes.LineTexOffset()], 0};
  const OutputVertex a = Moved(from, side);
  const OutputVertex b = Moved(to, side);
  const OutputVertex c = Offset(Moved(to, -side), across, &TexCoordScale::OffsetsLines);
  const OutputVertex d = Offset(Moved(from, -side), across, &TexCoordScale::OffsetsLines);
  // The two triangles share the diagonal from a to c. The texture offset applies to c and d, the
  // far side of the line.
  Rasterizer::DrawTriangleFrontFace(c, b, a);
  Rasterizer::DrawTriangleFrontFace(a, d, c);
}
}  // namespace

void PerspectiveDivide(OutputVertex& vertex)
{
  const Viewport& viewport = xfmem.viewport;
  const auto [x, y, z, w] = vertex.projected;
  const float inverse_w = 1.0f / w;
  // Depth runs from farZ - zRange at the near plane, where z is -w, to farZ at z = 0.
  vertex.screen = {x * inverse_w * viewport.wd + viewport.xOrig,
                   y * inverse_w * viewport.ht + viewport.yOrig,
                   z * inverse_w * viewport.zRange + viewport.farZ};
}

void ProcessTriangle(OutputVertex& v0, OutputVertex& v1, OutputVertex& v2)
{
  ++g_video_stats.frame_counters.num_triangles_in;
  const std::array masks = {GetClipMask(v0), GetClipMask(v1), GetClipMask(v2)};
  // Only a plane that all three corners lie beyond proves that nothing is visible. A triangle that
  // misses the view in another way gets past this and may be clipped to nothing later.
  if ((masks[0] & masks[1] & masks[2]) != 0)
  {
    ++g_video_stats.frame_counters.num_triangles_rejected;
    return;
  }

  const bool back_facing = IsBackFacing(v0.projected, v1.projected, v2.projected);
  // Swapping two corners reverses the winding, so back faces reach the rasteriser with the same
  // winding as front faces.
  OutputVertex& second = back_facing ? v2 : v1;
  OutputVertex& third = back_facing ? v1 : v2;
  if (IsCulled(back_facing))
    Cull(v0, second, third);
  else
    ClipAndDraw(v0, second, third, masks[0] | masks[1] | masks[2]);
}

void ProcessLine(const OutputVertex& v0, const OutputVertex& v1)
{
  const u32 mask0 = GetClipMask(v0);
  const u32 mask1 = GetClipMask(v1);

  // How much is cut off at either end.
  float t0 = 0;
  float t1 = 0;
  // Each end keeps the largest cut that any plane asks for. With distances of -1 at v0 and 3 at
  // v1, t0 is at least -1 / (-1 - 3) = 0.25. A bit in the mask need not mean a cut: the far bit is
  // set for any z with the sign of w, but the distance is w - z, and with no cut the interpolation
  // at 0 gives the same end.
  for (const int plane : Common::BitSet32::FromMask(mask0 | mask1))
  {
    const float d0 = GetDistance(LINE_PLANES[plane], v0);
    const float d1 = GetDistance(LINE_PLANES[plane], v1);
    if (d0 < 0 && d1 < 0)
      return;
    if (d0 < 0)
      t0 = std::max(t0, d0 / (d0 - d1));
    if (d1 < 0)
      t1 = std::max(t1, d1 / (d1 - d0));
  }
  // Both ends are measured from the original vertices, so cutting one does not move the other.
  DrawLine(mask0 != 0 ? Interpolate(v0, v1, t0) : v0, mask1 != 0 ? Interpolate(v1, v0, t1) : v1);
}

void ProcessPoint(OutputVertex& vertex)
{
  // Divided first, because the radius is in pixels of the screen. The four corners are copies of
  // this vertex, and so share its depth and colours.
  PerspectiveDivide(vertex);

  const float r = GetRadius(bpmem.line_point_size.PointSize());
  const float part = TEXTURE_OFFSETS[bpmem.line_point_size.PointTexOffset()];
  const OutputVertex a = Moved(vertex, {-r, -r});
  const OutputVertex b = Offset(Moved(vertex, {r, -r}), {part, 0}, &TexCoordScale::OffsetsPoints);
  const OutputVertex c = Offset(Moved(vertex, {r, r}), {part, part}, &TexCoordScale::OffsetsPoints);
  const OutputVertex d = Offset(Moved(vertex, {-r, r}), {0, part}, &TexCoordScale::OffsetsPoints);
  Rasterizer::DrawTriangleFrontFace(a, d, b);
  Rasterizer::DrawTriangleFrontFace(c, b, d);
}
}  // namespace SW::Clipper
