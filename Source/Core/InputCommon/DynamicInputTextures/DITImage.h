// The pictures of dynamic input textures, and what is done with them: read and written as PNG
// files, scaled to a rectangle and copied into another picture.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "InputCommon/DynamicInputTextures/DITConfiguration.h"

namespace InputCommon::DynamicInputTextures
{
// Each pixel holds R, G, B and A in memory order, so R is its least significant byte.
struct DITImage
{
  DITImage() = default;
  DITImage(u32 width_, u32 height_, u32 fill)
      : pixels(u64{width_} * height_, fill), width(width_), height(height_)
  {
  }

  std::vector<u32> pixels;
  u32 width = 0;
  u32 height = 0;
};

std::optional<DITImage> ReadImageFile(const std::string& path);
bool WriteImageFile(const std::string& path, const DITImage& image);
// Nearest neighbour.
DITImage ScaleImage(const DITImage& image, u32 width, u32 height);
// Scaled without distortion and centred, on the fill.
DITImage ScaleImageFit(const DITImage& image, u32 width, u32 height, u32 fill);
// Nothing when the two rectangles differ in size, or when either reaches outside its picture.
void CopyImageRect(const DITImage& source, DITImage& destination, const DITRect& source_rect,
                   const DITRect& destination_rect);
}  // namespace InputCommon::DynamicInputTextures
