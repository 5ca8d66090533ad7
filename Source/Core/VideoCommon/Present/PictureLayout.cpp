/*
 * Works out where the picture goes in the window and how it is scaled. The aspect mode, the custom
 * crop and stereo give a draw ratio; GetDrawHeight fits that ratio to the backbuffer, and
 * FindClosestIntegerSize turns the result into whole pixels, which CalculateTargetRectangle
 * centres. With Crop the target may reach beyond the window, and ClipToBackbuffer then trims
 * source and target together. Divisions by zero are let through as infinity or NaN and caught
 * later, where a size or a scale is made from them.
 */
#include "VideoCommon/Present/PictureLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
constexpr float STANDARD_RATIO = 4.0f / 3.0f;
constexpr float WIDE_RATIO = 16.0f / 9.0f;
// (16 / 9) / (4 / 3) = 4 / 3, the factor by which a widescreen game's picture is stretched.
constexpr float STANDARD_TO_WIDE = WIDE_RATIO / STANDARD_RATIO;

// Beyond this a side is the product of a division by next to nothing, and would overflow.
constexpr float LARGEST_SIDE = 1 << 24;

float Ratio(s32 width, s32 height)
{
  return float(width) / float(height);
}

float FiniteOrOne(float value)
{
  return std::isfinite(value) ? value : 1.0f;
}

bool IsUsableSide(float side)
{
  // NaN fails both comparisons and infinity the second, so neither gets converted to an integer.
  return side >= 0.0f && side <= LARGEST_SIDE;
}

float GetCustomRatio(const VideoConfig& config)
{
  return Ratio(config.CustomAspectRatioWidth, config.CustomAspectRatioHeight);
}

// The picture's own ratio, less what the custom crop takes away.
float GetSourceRatio(const PictureLayout& layout)
{
  if (!layout.config.CropCustom || layout.xfb_rect.IsEmpty())
    return layout.picture_aspect_ratio;

  // Cutting 80 columns from each side of a 640x480 picture leaves 480x480. The factor is 0.75, and
  // 4:3 becomes 1:1.
  const Common::Rect cropped = layout.GetCroppedXFBRectangle();
  return layout.picture_aspect_ratio * (Ratio(cropped.GetWidth(), layout.xfb_rect.GetWidth()) /
                                        Ratio(cropped.GetHeight(), layout.xfb_rect.GetHeight()));
}

float GetRatioOfOneEye(const PictureLayout& layout, AspectMode mode)
{
  const float source = GetSourceRatio(layout);
  switch (mode)
  {
  case AspectMode::Auto:
    return layout.is_game_widescreen ? source * STANDARD_TO_WIDE : source;
  case AspectMode::ForceWide:
    return source * STANDARD_TO_WIDE;
  case AspectMode::Custom:
    // The custom ratio is taken as what an exact 4:3 picture would become, so a source that is
    // slightly off 4:3 stays off by the same factor. CustomStretch drops that deviation.
    return GetCustomRatio(layout.config) / STANDARD_RATIO * source;
  case AspectMode::CustomStretch:
    return GetCustomRatio(layout.config);
  case AspectMode::Raw:
    return layout.has_xfb ? Ratio(layout.xfb_size.width, layout.xfb_size.height) : 1.0f;
  default:
    return source;
  }
}

// The ratio of the part of the picture that has to stay visible.
float GetVisibleRatio(const PictureLayout& layout, float draw_ratio)
{
  // Without Crop the whole picture is the visible part, and so it is for the modes that reach the
  // default below.
  if (!layout.config.Crop)
    return draw_ratio;

  switch (layout.config.AspectRatio)
  {
  case AspectMode::Auto:
    return layout.is_game_widescreen ? WIDE_RATIO : STANDARD_RATIO;
  case AspectMode::ForceWide:
    return WIDE_RATIO;
  case AspectMode::ForceStandard:
    return STANDARD_RATIO;
  case AspectMode::Custom:
  case AspectMode::CustomStretch:
    return GetCustomRatio(layout.config);
  default:
    return draw_ratio;
  }
}

float GetDrawHeight(const PictureLayout& layout, float draw_ratio)
{
  // A picture narrower than the visible part keeps its width and loses some of its height.
  const float wanted_ratio = GetVisibleRatio(layout, draw_ratio);
  // For a 4:3 picture, a visible ratio of 16:9 and a 1920x1080 window, this is 0.75. The height
  // becomes 1080 / 0.75 = 1440 and the width 1920, so 180 rows are lost at the top and 180 at the
  // bottom.
  const float visible_height = draw_ratio <= wanted_ratio ? draw_ratio / wanted_ratio : 1.0f;
  const float width_ratio = std::min(draw_ratio, wanted_ratio);

  const auto [width, height] = layout.backbuffer;
  // The visible part is limited by the window's height if it is no wider in shape than the window,
  // and by the width otherwise.
  if (width_ratio / visible_height <= Ratio(width, height))
    return float(height) / visible_height;
  return float(width) / width_ratio;
}

// Scaling by a pixel or two would blur the whole picture for no visible gain.
PixelSize SnapToSource(PixelSize size, PixelSize source, s32 tolerance)
{
  if (source.width == 0 || source.height == 0)
    return size;

  const s32 width_error = std::abs(size.width - source.width);
  const s32 height_error = std::abs(size.height - source.height);
  // One side must match exactly. With a tolerance of 2 and a source of 1280x960, 1280x961 snaps
  // but 1281x961 does not.
  const bool is_close =
      std::min(width_error, height_error) == 0 && std::max(width_error, height_error) <= tolerance;
  return is_close ? source : size;
}

PixelSize GetDrawSize(const PictureLayout& layout)
{
  const Common::Rect cropped = layout.GetCroppedXFBRectangle();
  const PixelSize source = {cropped.GetWidth(), cropped.GetHeight()};
  if (layout.config.AspectRatio == AspectMode::Raw && layout.has_xfb)
    return source;

  const float ratio = layout.CalculateDrawAspectRatio();
  const float height = GetDrawHeight(layout, ratio);
  PixelSize size = FindClosestIntegerSize(height * ratio, height, ratio);
  if (layout.config.Crop)
    return size;

  // Stretch has to fill the window exactly, so it is not snapped.
  if (layout.config.AspectRatio != AspectMode::Stretch)
    size = SnapToSource(size, source, layout.efb_scale);
  // Rounding up or snapping can pass the edge of the window by a few pixels. With Crop the excess
  // is intended, which is why that case returned earlier.
  return {std::min(size.width, layout.backbuffer.width),
          std::min(size.height, layout.backbuffer.height)};
}

s32 Centre(s32 inner, s32 outer)
{
  // Negative if the inner length is the larger: 1440 in 1080 gives -180.
  return s32(std::round(outer * 0.5 - inner * 0.5));
}

s32 InProportion(s32 amount, s32 numerator, s32 denominator)
{
  // The product is formed in 64 bits because it can exceed 32 before the division. The denominator
  // must not be zero.
  return s32(s64{amount} * numerator / denominator);
}

s32 TimesToCover(s32 target, float unit)
{
  // Division rounded up: 1080 over 528 gives (1080 + 527) / 528 = 3. A unit of zero or one that
  // isn't finite counts as covered once.
  return IsUsableSide(unit) && unit > 0.0f ? (target + s32(unit) - 1) / s32(unit) : 1;
}
}  // namespace

Common::Rect PictureLayout::GetCroppedXFBRectangle() const
{
  if (!config.CropCustom)
    return xfb_rect;

  const auto margin = [this](s32 setting, s32 available) {
    // A negative setting widens the rectangle. The product is taken in 64 bits and clamped before
    // it is narrowed.
    return s32(std::clamp<s64>(s64{setting} * efb_scale, -s64(LARGEST_SIDE), available));
  };
  const s32 left = margin(config.CropCustomLeft, xfb_rect.GetWidth());
  const s32 top = margin(config.CropCustomTop, xfb_rect.GetHeight());
  // Right and bottom may take only what left and top have spared, so the rectangle can become
  // empty but never inverted. With 640 columns and 400 asked for on each side, the right margin is
  // cut to 240.
  const s32 right = margin(config.CropCustomRight, xfb_rect.GetWidth() - left);
  const s32 bottom = margin(config.CropCustomBottom, xfb_rect.GetHeight() - top);
  return {xfb_rect.left + left, xfb_rect.top + top, xfb_rect.right - right,
          xfb_rect.bottom - bottom};
}

float PictureLayout::CalculateDrawAspectRatio(bool allow_stretch) const
{
  const bool stretch = config.AspectRatio == AspectMode::Stretch;
  if (stretch && allow_stretch)
    return Ratio(backbuffer.width, backbuffer.height);

  // Stretch gets here only if the caller doesn't allow it, and then counts as Auto. The factors
  // below make room for two full-size eyes side by side or on top of each other.
  const float ratio = GetRatioOfOneEye(*this, stretch ? AspectMode::Auto : config.AspectRatio);
  if (config.StereoPerEyeResolutionFull && config.StereoMode == StereoMode::SideBySide)
    return ratio * 2.0f;
  if (config.StereoPerEyeResolutionFull && config.StereoMode == StereoMode::TopAndBottom)
    return ratio / 2.0f;
  return ratio;
}

Common::Rect PictureLayout::CalculateTargetRectangle() const
{
  const PixelSize size = GetDrawSize(*this);
  if (size.width == 0 || size.height == 0)
    return {};

  return Common::Rect::FromSize(size.width, size.height)
      .Moved(Centre(size.width, backbuffer.width), Centre(size.height, backbuffer.height));
}

ProjectionScale PictureLayout::CalculateWidescreenHackScale() const
{
  if (!config.wideScreenHack)
    return {};

  const float game_ratio = picture_aspect_ratio * (is_game_widescreen ? STANDARD_TO_WIDE : 1.0f);
  // A 4:3 game drawn at 16:9 gives 0.75 and scales the width. A value above 1 scales the height by
  // its reciprocal instead, so the scale that is set never exceeds 1.
  const float correction = FiniteOrOne(game_ratio / CalculateDrawAspectRatio());
  if (correction > 1.0f)
    return {.height = 1.0f / correction};
  return {.width = correction};
}

float PictureLayout::CalculateAspectRatioAdjustment() const
{
  // A window of 0x0 has the ratio NaN, which becomes 1.
  return FiniteOrOne(CalculateDrawAspectRatio() / Ratio(backbuffer.width, backbuffer.height));
}

PixelSize PictureLayout::CalculateAspectCorrectedSize() const
{
  const float ratio = CalculateDrawAspectRatio(false);
  const float width = float(xfb_rect.GetWidth());
  const float height = float(xfb_rect.GetHeight());
  // Only one side changes, and it grows: 640x480 at 16:9 becomes 853x480. The size must not depend
  // on the window, hence no stretching above.
  if (width / height < ratio)
    return FindClosestIntegerSize(height * ratio, height, ratio);
  return FindClosestIntegerSize(width, width / ratio, ratio);
}

PixelSize FindClosestIntegerSize(float width, float height, float aspect_ratio)
{
  if (!IsUsableSide(width) || !IsUsableSide(height))
    return {};

  PixelSize best;
  float least_error = std::numeric_limits<float>::infinity();
  // Tries the four ways of rounding up and down, and keeps the first with the least relative
  // error. A height of zero gives an infinite or NaN error, which never wins, so the result may
  // stay empty.
  for (const float w : {std::ceil(width), std::floor(width)})
  {
    for (const float h : {std::ceil(height), std::floor(height)})
    {
      const float error = std::abs(w / h / aspect_ratio - 1.0f);
      if (error < least_error)
      {
        least_error = error;
        best = {s32(w), s32(h)};
      }
    }
  }
  return best;
}

s32 CalculateAutoResolutionScale(PixelSize xfb, PixelSize target)
{
  const float target_ratio = Ratio(target.width, target.height);
  float width = float(xfb.width);
  float height = float(xfb.height);
  // Trims the picture to the target's ratio before counting. For 640x528 and a target of 1920x1080
  // the height drops to 360, and both sides need a scale of 3.
  if (width / height >= target_ratio)
    width = std::round(height * target_ratio);
  else
    height = std::round(width / target_ratio);

  return std::max({1, TimesToCover(target.width, width), TimesToCover(target.height, height)});
}

Blit ClipToBackbuffer(const Blit& blit, PixelSize backbuffer)
{
  const auto& [source, target] = blit;
  // An empty target would mean a division by zero in the proportions below.
  if (target.IsEmpty())
    return blit;

  const Common::Rect clipped = target.ClampedTo({0, 0, backbuffer.width, backbuffer.height});
  const auto along_x = [&](s32 cut) {
    return InProportion(cut, source.GetWidth(), target.GetWidth());
  };
  const auto along_y = [&](s32 cut) {
    return InProportion(cut, source.GetHeight(), target.GetHeight());
  };
  // What is cut from the target is cut from the source in proportion. For a source 480 rows high
  // and a target of 1440 from -180 to 1260, a window of 1080 cuts 180 rows at each end, which is
  // 60 rows of the source.
  return {{source.left + along_x(clipped.left - target.left),
           source.top + along_y(clipped.top - target.top),
           source.right - along_x(target.right - clipped.right),
           source.bottom - along_y(target.bottom - clipped.bottom)},
          clipped};
}

std::array<Common::Rect, 2> SplitSideBySide(const Common::Rect& target, PixelSize backbuffer)
{
  // Keeps the middle half of the target and moves it a quarter of the window each way. For a
  // target and a window 1920 wide, 480 to 1440 becomes 0 to 960 and 960 to 1920.
  const s32 inset = target.GetWidth() / 4;
  const Common::Rect half = {target.left + inset, target.top, target.right - inset, target.bottom};
  return {half.Moved(-backbuffer.width / 4, 0), half.Moved(backbuffer.width / 4, 0)};
}

std::array<Common::Rect, 2> SplitTopAndBottom(const Common::Rect& target, PixelSize backbuffer)
{
  // The same on the vertical axis: with 1080 rows, 270 to 810 becomes 0 to 540 and 540 to 1080.
  const s32 inset = target.GetHeight() / 4;
  const Common::Rect half = {target.left, target.top + inset, target.right, target.bottom - inset};
  return {half.Moved(0, -backbuffer.height / 4), half.Moved(0, backbuffer.height / 4)};
}
}  // namespace VideoCommon
