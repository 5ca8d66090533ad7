/*
 * Loads, saves and compares pictures held as one 0xRRGGBB number per pixel. PicturesMatch checks
 * the sizes first, then measures each pair of pixels with GetDistance while it paints a third
 * picture of the differences. Only when more pixels stray than the tolerance allows does it write
 * all three out through Keep and name their place in the failure.
 */
#include "Support/Picture.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/Image.h"
#include "Support/BuildPaths.h"

namespace Support
{
namespace
{
constexpr u32 STRAY_COLOR = 0xFF00FF;
}  // namespace

u32 GetDistance(u32 a, u32 b)
{
  // Both u8 values are promoted to int before the subtraction, so 0x10 - 0x20 gives -16 and then
  // 16, with no wrap-around.
  const auto channel = [&](int shift) { return std::abs(u8(a >> shift) - u8(b >> shift)); };
  return std::max({channel(16), channel(8), channel(0)});
}

Picture Picture::Load(const std::string& path)
{
  Picture picture;
  std::string file;
  std::vector<u8> rgba;
  if (!File::ReadFileToString(path, file) ||
      !LoadPNG({reinterpret_cast<const u8*>(file.data()), file.size()}, &rgba, &picture.width,
               &picture.height))
  {
    return {};
  }

  // Four bytes make one pixel; the fourth, alpha, is dropped.
  for (size_t i = 0; i < rgba.size(); i += 4)
    picture.pixels.push_back(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
  return picture;
}

std::string Picture::Keep(std::string_view name) const
{
  std::vector<u8> rgb;
  for (const u32 pixel : pixels)
    rgb.insert(rgb.end(), {u8(pixel >> 16), u8(pixel >> 8), u8(pixel)});

  const std::string path = BuildPath(fmt::format("pictures/{}.png", name));
  File::CreateDirs(BuildPath("pictures"));
  EXPECT_TRUE(SavePNG(path, rgb.data(), PixelByteFormat::RGB, width, height, width * 3, 1)) << path;
  return path;
}

testing::AssertionResult PicturesMatch(std::string_view name, const Picture& actual,
                                       const Picture& expected, Tolerance tolerance)
{
  if (actual.pixels.empty() || actual.width != expected.width || actual.height != expected.height)
  {
    return testing::AssertionFailure()
           << fmt::format("{} is {} by {} and should be {} by {}", name, actual.width,
                          actual.height, expected.width, expected.height);
  }

  Picture difference = expected;
  u32 strays = 0;
  std::string first;
  for (size_t i = 0; i < actual.pixels.size(); ++i)
  {
    const bool stray = GetDistance(actual.pixels[i], expected.pixels[i]) > tolerance.levels;
    // Pixels that match are drawn at a quarter of their brightness so that strays stand out. The
    // mask removes the bits that the shift pushes into the channel below: 0xFF8040 becomes
    // 0x3FE010, then 0x3F2010.
    difference.pixels[i] = stray ? STRAY_COLOR : expected.pixels[i] >> 2 & 0x3F3F3F;
    if (stray && strays++ == 0)
    {
      first = fmt::format("({}, {}) is {:06x} and should be {:06x}", i % actual.width,
                          i / actual.width, actual.pixels[i], expected.pixels[i]);
    }
  }
  if (strays <= tolerance.stray_pixels)
    return testing::AssertionSuccess();

  actual.Keep(fmt::format("{}-actual", name));
  expected.Keep(fmt::format("{}-expected", name));
  return testing::AssertionFailure()
         << fmt::format("{} pixels of {} are off; {}. See {}", strays, name, first,
                        difference.Keep(fmt::format("{}-difference", name)));
}
}  // namespace Support
