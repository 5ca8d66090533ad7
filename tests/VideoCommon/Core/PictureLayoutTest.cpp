/*
 * Checks the arithmetic that places the game's picture in a window, from aspect ratio and cropping
 * to clipping and splitting for stereo. A layout combines a configuration, a window size and the
 * source image, and its methods derive the target rectangle, the widescreen hack's scale and the
 * size for dumps. The other functions work on plain sizes and rectangles. No graphics device is
 * started, so each case is pure calculation.
 */
#include "VideoCommon/Present/PictureLayout.h"

#include <cmath>

#include "VideoCommon/VideoConfig.h"
#include "VideoFixture.h"

namespace VideoCommon
{
namespace
{
using Common::Rect;

// The source is always a 640x480 image, so a case names only what differs from that.
PictureLayout MakeLayout(const VideoConfig& config, PixelSize window)
{
  return {.config = config,
          .backbuffer = window,
          .has_xfb = true,
          .xfb_size = {640, 480},
          .xfb_rect = {0, 0, 640, 480}};
}

TEST(PictureLayout, ThePictureIsFittedAndCentred)
{
  using enum AspectMode;
  // Cases leave the last two members out when a 4:3 picture of a game that is not widescreen will
  // do. In a 1280x720 window such a picture is 960 wide, with 160 left on each side. A raw or
  // cropped picture may be larger than the window, which gives negative edges. Cropping 160 of 640
  // columns turns 4:3 into 1:1, hence 720x720. Set against 4:3, a custom 2:1 and a picture of 1.5
  // give 2 * 1.5 / (4 / 3) = 2.25, hence 900x400.
  const struct
  {
    const char* name;
    VideoConfig config;
    PixelSize window;
    Rect expected;
    float picture_ratio = 4.0f / 3.0f;
    bool widescreen_game = false;
  } cases[] = {
      {"bars at the sides", {}, {1280, 720}, {160, 0, 1120, 720}},
      {"bars above and below", {}, {800, 1000}, {0, 200, 800, 800}},
      {"a widescreen game", {}, {1280, 720}, {0, 0, 1280, 720}, 4.0f / 3.0f, true},
      {"forced 16:9", {.AspectRatio = ForceWide}, {640, 480}, {0, 60, 640, 420}},
      {"stretched", {.AspectRatio = Stretch}, {1000, 300}, {0, 0, 1000, 300}},
      {"raw pixels overflow", {.AspectRatio = Raw}, {320, 240}, {-160, -120, 480, 360}},
      {"a custom ratio as it is",
       {.AspectRatio = CustomStretch, .CustomAspectRatioWidth = 2},
       {1000, 1000},
       {0, 250, 1000, 750},
       1.5f},
      {"a custom ratio against 4:3",
       {.AspectRatio = Custom, .CustomAspectRatioWidth = 2},
       {900, 900},
       {0, 250, 900, 650},
       1.5f},
      {"a wide picture cropped to 4:3", {.Crop = true}, {800, 600}, {-50, 0, 850, 600}, 1.5f},
      {"a narrow picture cropped to 4:3", {.Crop = true}, {800, 600}, {0, -100, 800, 700}, 1.0f},
      {"a custom crop changes the ratio",
       {.CropCustom = true, .CropCustomLeft = 100, .CropCustomRight = 60},
       {1280, 720},
       {280, 0, 1000, 720}},
      {"one pixel off snaps to the source", {}, {700, 480}, {30, 0, 670, 480}, 641.0f / 480.0f},
      {"full resolution for each eye",
       {.StereoMode = StereoMode::SideBySide, .StereoPerEyeResolutionFull = true},
       {1280, 720},
       {0, 120, 1280, 600}},
  };
  for (const auto& c : cases)
  {
    PictureLayout layout = MakeLayout(c.config, c.window);
    layout.picture_aspect_ratio = c.picture_ratio;
    layout.is_game_widescreen = c.widescreen_game;
    EXPECT_EQ(layout.CalculateTargetRectangle(), c.expected) << c.name;
  }
}

TEST(PictureLayout, ZeroSizesGiveEmptyRectanglesAndNeutralFactors)
{
  const VideoConfig plain = {.wideScreenHack = true};
  const VideoConfig stretched = {.wideScreenHack = true, .AspectRatio = AspectMode::Stretch};
  const VideoConfig no_height = {
      .wideScreenHack = true, .AspectRatio = AspectMode::Custom, .CustomAspectRatioHeight = 0};
  const VideoConfig no_width = {
      .wideScreenHack = true, .AspectRatio = AspectMode::Custom, .CustomAspectRatioWidth = 0};
  // The crop is larger than the image in both directions, so nothing of it is left.
  const VideoConfig cropped_away = {
      .wideScreenHack = true, .CropCustom = true, .CropCustomLeft = 9999, .CropCustomTop = 9999};

  // The zeros come from the window, from either half of the custom ratio or from the crop. None
  // may lead to a division that yields infinity or NaN, and the target must be exactly the zero
  // rectangle.
  for (const PictureLayout& layout :
       {MakeLayout(plain, {0, 0}), MakeLayout(stretched, {0, 0}), MakeLayout(stretched, {640, 0}),
        MakeLayout(no_height, {640, 480}), MakeLayout(no_width, {640, 480}),
        MakeLayout(cropped_away, {640, 480})})
  {
    const ProjectionScale scale = layout.CalculateWidescreenHackScale();
    EXPECT_EQ(layout.CalculateTargetRectangle(), Rect{});
    EXPECT_TRUE(std::isfinite(scale.width) && std::isfinite(scale.height));
    EXPECT_TRUE(std::isfinite(layout.CalculateAspectRatioAdjustment()));
  }
  // The crop stops at the image's far corner instead of turning the rectangle inside out.
  EXPECT_EQ(MakeLayout(cropped_away, {}).GetCroppedXFBRectangle(), (Rect{640, 480, 640, 480}));
}

TEST(PictureLayout, TheWidescreenHackWidensTheViewToTheWindow)
{
  const VideoConfig config = {.wideScreenHack = true, .AspectRatio = AspectMode::Stretch};
  const ProjectionScale wide = MakeLayout(config, {1280, 720}).CalculateWidescreenHackScale();
  const ProjectionScale tall = MakeLayout(config, {600, 900}).CalculateWidescreenHackScale();
  // A 16:9 window is wider than 4:3 by a third, so the width is scaled by (4 / 3) / (16 / 9) =
  // 0.75. For the 2:3 window the height is scaled instead, by (2 / 3) / (4 / 3) = 0.5. The other
  // factor stays at 1.
  EXPECT_FLOAT_EQ(wide.width, 0.75f);
  EXPECT_FLOAT_EQ(wide.height, 1.0f);
  EXPECT_FLOAT_EQ(tall.width, 1.0f);
  EXPECT_FLOAT_EQ(tall.height, 0.5f);
}

TEST(PictureLayout, DumpsGrowUntilTheirPixelsAreSquare)
{
  const VideoConfig config = {.AspectRatio = AspectMode::Stretch};
  PictureLayout layout = MakeLayout(config, {100, 900});
  layout.xfb_rect = {0, 0, 640, 528};
  // The size only grows, so no source pixels are lost: 528 rows need 528 * 4 / 3 = 704 columns.
  // With 448 rows the width would shrink to about 597, so the height grows to 480 instead. The odd
  // window shape has no influence.
  EXPECT_EQ(layout.CalculateAspectCorrectedSize(), (PixelSize{704, 528}));
  layout.xfb_rect = {0, 0, 640, 448};
  EXPECT_EQ(layout.CalculateAspectCorrectedSize(), (PixelSize{640, 480}));
  // Of the whole sizes next to these values, 640x480 matches the ratio exactly.
  EXPECT_EQ(FindClosestIntegerSize(639.6f, 480.2f, 4.0f / 3.0f), (PixelSize{640, 480}));
}

TEST(PictureLayout, TheAutomaticScaleCoversTheTarget)
{
  EXPECT_EQ(CalculateAutoResolutionScale({640, 480}, {640, 480}), 1);
  EXPECT_EQ(CalculateAutoResolutionScale({640, 480}, {1280, 960}), 2);
  // 1440 / 640 and 1080 / 480 are both 2.25, which rounds up to 3. Where the directions differ the
  // larger need wins, so 3840x2160 takes 6 for its width although 5 would do for its height. A
  // zero size falls back to 1.
  EXPECT_EQ(CalculateAutoResolutionScale({640, 480}, {1440, 1080}), 3);
  EXPECT_EQ(CalculateAutoResolutionScale({640, 480}, {3840, 2160}), 6);
  EXPECT_EQ(CalculateAutoResolutionScale({0, 0}, {1280, 960}), 1);
  EXPECT_EQ(CalculateAutoResolutionScale({640, 480}, {0, 0}), 1);
}

TEST(PictureLayout, ClippingCutsTheSourceInProportion)
{
  // The target is twice the size of the source, so each cut is halved on the way back. The 100
  // columns lost on the left move the source from 10 to 60, the 180 on the right from 650 to 560,
  // and the 240 rows below from 480 to 360.
  const Blit clipped = ClipToBackbuffer({{10, 0, 650, 480}, {-100, 0, 1180, 960}}, {1000, 720});
  EXPECT_EQ(clipped.target, (Rect{0, 0, 1000, 720}));
  EXPECT_EQ(clipped.source, (Rect{60, 0, 560, 360}));
}

TEST(PictureLayout, EachEyeGetsHalfTheWindow)
{
  // The picture is squeezed to half its width, 160 to 1120 becoming 80 to 560, and the second eye
  // gets the same rectangle moved by half the window, 640. The other split does this with the
  // height.
  EXPECT_EQ(SplitSideBySide({160, 0, 1120, 720}, {1280, 720}),
            (std::array{Rect{80, 0, 560, 720}, Rect{720, 0, 1200, 720}}));
  EXPECT_EQ(SplitTopAndBottom({0, 0, 1280, 720}, {1280, 720}),
            (std::array{Rect{0, 0, 1280, 360}, Rect{0, 360, 1280, 720}}));
}
}  // namespace
}  // namespace VideoCommon
