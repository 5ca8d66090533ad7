// The arithmetic of putting the emulated picture into a window: aspect ratio, cropping, whole
// pixels and stereo halves. Any size here may be zero, as at the start or in a minimised window.

#pragma once

#include <array>

#include "Common/CommonTypes.h"
#include "Common/Rect.h"

struct VideoConfig;

namespace VideoCommon
{
struct PixelSize
{
  bool operator==(const PixelSize&) const = default;

  s32 width = 0;
  s32 height = 0;
};

// A factor for each axis of the game's projections.
struct ProjectionScale
{
  float width = 1.0f;
  float height = 1.0f;
};

// Everything that decides where the picture goes.
struct PictureLayout
{
  Common::Rect GetCroppedXFBRectangle() const;
  float CalculateDrawAspectRatio(bool allow_stretch = true) const;
  // Larger than the window if the picture is cropped to a ratio; empty if there is no window.
  Common::Rect CalculateTargetRectangle() const;
  ProjectionScale CalculateWidescreenHackScale() const;
  // The picture's aspect ratio over the window's.
  float CalculateAspectRatioAdjustment() const;
  // The XFB, grown along one axis until its pixels are square.
  PixelSize CalculateAspectCorrectedSize() const;

  const VideoConfig& config;
  PixelSize backbuffer = {};
  bool has_xfb = false;
  // The XFB in the guest's pixels, and where it lies in its texture.
  PixelSize xfb_size = {};
  Common::Rect xfb_rect = {};
  s32 efb_scale = 1;
  // By the video interface's timing.
  float picture_aspect_ratio = 4.0f / 3.0f;
  bool is_game_widescreen = false;
};

// Rounds each side up or down, whichever comes closest to the aspect ratio.
PixelSize FindClosestIntegerSize(float width, float height, float aspect_ratio);

// The smallest multiple of the XFB that has at least the pixels of the target.
s32 CalculateAutoResolutionScale(PixelSize xfb, PixelSize target);

struct Blit
{
  bool operator==(const Blit&) const = default;

  Common::Rect source;
  Common::Rect target;
};

// Cuts off what lies outside the window, and as much of the source in proportion.
Blit ClipToBackbuffer(const Blit& blit, PixelSize backbuffer);

// The targets of the left and the right eye.
std::array<Common::Rect, 2> SplitSideBySide(const Common::Rect& target, PixelSize backbuffer);
std::array<Common::Rect, 2> SplitTopAndBottom(const Common::Rect& target, PixelSize backbuffer);
}  // namespace VideoCommon
