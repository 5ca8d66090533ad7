/*
 * Works out where the guest's scissor falls in the embedded framebuffer. Each axis is handled
 * alone: its range is tried at several multiples of the wrap period and clipped to the
 * framebuffer. Every pairing of a column range with a row range becomes a candidate, and sorting
 * by visible area puts the preferred one last, where Best picks it up.
 */
#include "VideoCommon/Registers/Scissor.h"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <utility>

#include "Common/Math/MathUtil.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/XFMemory.h"

namespace BPFunctions
{
namespace
{
constexpr int WRAP_PERIOD = 1024;
constexpr int FURTHEST_WRAP = 4;

// One axis of a candidate; the end is exclusive.
struct ScissorRange
{
  int offset;
  int start;
  int end;
};

// With first 0, last 1023, offset 500 and size 640, wrap 0 gives 0 to 524 and wrap -1, whose
// offset is -524, gives 524 to 640. The other wraps clip to nothing and are dropped.
class ScissorRanges
{
public:
  ScissorRanges(int first, int last, int offset, int efb_size)
  {
    for (int wrap = -FURTHEST_WRAP; wrap <= FURTHEST_WRAP; ++wrap)
    {
      const int wrapped_offset = offset + wrap * WRAP_PERIOD;
      const int start = std::clamp(first - wrapped_offset, 0, efb_size);
      // The register's last pixel is inclusive, hence the one added.
      const int end = std::clamp(last - wrapped_offset + 1, 0, efb_size);
      if (start < end)
        m_ranges[m_count++] = {wrapped_offset, start, end};
    }
  }

  // The span points into this object, which must outlive it.
  std::span<const ScissorRange> Get() const { return {m_ranges.data(), m_count}; }

private:
  std::array<ScissorRange, 2 * FURTHEST_WRAP + 1> m_ranges;
  size_t m_count = 0;
};

// The length of the part of [start, end) that lies between the two bounds.
s64 Overlap(int start, int end, float low, float high)
{
  // A viewport bound can be beyond the range of int, where a plain cast would be undefined.
  const auto clamp = [low = Common::SaturatingCast<int>(low),
                      high = Common::SaturatingCast<int>(high)](int value) {
    return value > high ? high : std::max(value, low);
  };
  return s64{clamp(end)} - clamp(start);
}

// A negative half size swaps the edges, so they are sorted: 100 and -40 give 60 and 140.
std::pair<float, float> Bounds(float center, float half_size)
{
  return std::minmax({center - half_size, center + half_size});
}
}  // namespace

ScissorRect ScissorResult::Best() const
{
  // The substitute is not empty, yet lies beyond 640 by 528 and so selects no framebuffer pixel.
  return candidates.empty() ? ScissorRect{{1000, 1000, 1001, 1001}} : candidates.back();
}

s64 ScissorResult::GetViewportArea(const ScissorRect& candidate) const
{
  // Adding the offsets leads back to screen coordinates, in which the viewport is given.
  const Common::Rect on_screen = candidate.rect.Moved(candidate.x_offset, candidate.y_offset);
  return Overlap(on_screen.left, on_screen.right, viewport_left, viewport_right) *
         Overlap(on_screen.top, on_screen.bottom, viewport_top, viewport_bottom);
}

ScissorResult ComputeScissorRects(ScissorCorner top_left, ScissorCorner bottom_right,
                                  ScissorOffset offset, const Viewport& viewport)
{
  ScissorResult result;
  result.top_left = top_left;
  result.bottom_right = bottom_right;
  result.offset = offset;
  std::tie(result.viewport_left, result.viewport_right) = Bounds(viewport.xOrig, viewport.wd);
  std::tie(result.viewport_top, result.viewport_bottom) = Bounds(viewport.yOrig, viewport.ht);

  const ScissorRanges columns(top_left.X(), bottom_right.X(), offset.X(), EFB_WIDTH);
  const ScissorRanges rows(top_left.Y(), bottom_right.Y(), offset.Y(), EFB_HEIGHT);
  result.candidates.reserve(columns.Get().size() * rows.Get().size());
  for (const ScissorRange& x : columns.Get())
  {
    for (const ScissorRange& y : rows.Get())
      result.candidates.push_back({{x.start, y.start, x.end, y.end}, x.offset, y.offset});
  }

  // The candidate's own area decides between equal viewport areas, for instance when none touches
  // the viewport. The key reads only the viewport bounds of the result, not the vector being
  // sorted.
  std::ranges::sort(result.candidates, {}, [&result](const ScissorRect& candidate) {
    return std::pair(result.GetViewportArea(candidate), candidate.GetArea());
  });
  return result;
}

ScissorResult ComputeScissorRects()
{
  return ComputeScissorRects(bpmem.scissor_top_left, bpmem.scissor_bottom_right,
                             bpmem.scissor_offset, xfmem.viewport);
}
}  // namespace BPFunctions
