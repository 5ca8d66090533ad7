// Pictures that tests take, look into and compare.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Common/CommonTypes.h"

namespace Support
{
struct Picture
{
  // Empty if there is no such PNG file.
  static Picture Load(const std::string& path);
  // Into the build's pictures folder, for people to look at. Returns the file's path.
  std::string Keep(std::string_view name) const;

  u32 At(u32 x, u32 y) const { return pixels.at(y * width + x); }

  u32 width = 0;
  u32 height = 0;
  // 0xRRGGBB, row by row.
  std::vector<u32> pixels;
};

struct Tolerance
{
  // How far each of red, green and blue may be off...
  u32 levels = 0;
  // ...in all pixels but so many, such as those along the edges of triangles.
  u32 stray_pixels = 0;
};

// The largest difference of red, green or blue between two colours.
u32 GetDistance(u32 a, u32 b);

// Empty pictures match nothing. A failure keeps both pictures, and one of where they differ.
testing::AssertionResult PicturesMatch(std::string_view name, const Picture& actual,
                                       const Picture& expected, Tolerance tolerance = {});
}  // namespace Support
