// The guest's scissor as rectangles of the embedded framebuffer. Screen coordinates wrap every 1024
// pixels, so one scissor can show in several places; the host has to settle for the best of them.

#pragma once

#include <vector>

#include "Common/Rect.h"
#include "VideoCommon/Registers/BPRaster.h"
#include "VideoCommon/Registers/XFViewport.h"

namespace BPFunctions
{
struct ScissorRect
{
  int GetArea() const { return rect.GetWidth() * rect.GetHeight(); }

  Common::Rect rect;
  // What to subtract from screen coordinates to get those of the framebuffer.
  int x_offset = 0;
  int y_offset = 0;
};

struct ScissorResult
{
  // The last candidate, or one pixel far outside the framebuffer if there is none.
  ScissorRect Best() const;
  // How many of the candidate's pixels lie inside the viewport.
  s64 GetViewportArea(const ScissorRect& candidate) const;

  ScissorCorner top_left;
  ScissorCorner bottom_right;
  ScissorOffset offset;

  float viewport_left = 0;
  float viewport_right = 0;
  float viewport_top = 0;
  float viewport_bottom = 0;

  // From worst to best.
  std::vector<ScissorRect> candidates;
};

ScissorResult ComputeScissorRects(ScissorCorner top_left, ScissorCorner bottom_right,
                                  ScissorOffset offset, const Viewport& viewport);
// Of the registers as they are now.
ScissorResult ComputeScissorRects();
}  // namespace BPFunctions
