/*
 * Loads, saves, scales and copies pictures held as one 32-bit word per pixel, in rows without
 * padding. Reading and writing convert between these words and the PNG code's bytes by plain
 * memory copies. ScaleImageFit picks the size that keeps the proportions, lets ScaleImage do the
 * sampling and centres the result. Failure shows as an empty optional, a false or an empty
 * picture.
 */
#include "InputCommon/DynamicInputTextures/DITImage.h"

#include <cmath>
#include <cstring>

#include "Common/IOFile.h"
#include "Common/Image.h"

namespace InputCommon::DynamicInputTextures
{
std::optional<DITImage> ReadImageFile(const std::string& path)
{
  File::IOFile file(path, "rb");
  if (!file)
    return std::nullopt;
  std::vector<u8> bytes(file.GetSize());
  if (bytes.empty() || !file.ReadBytes(bytes.data(), bytes.size()))
    return std::nullopt;

  std::vector<u8> rgba;
  DITImage image;
  if (!LoadPNG(bytes, &rgba, &image.width, &image.height))
    return std::nullopt;
  image.pixels.resize(rgba.size() / 4);
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (!image.pixels.empty())
    std::memcpy(image.pixels.data(), rgba.data(), image.pixels.size() * 4);
  return image;
}

bool WriteImageFile(const std::string& path, const DITImage& image)
{
  std::vector<u8> rgba(image.pixels.size() * 4);
  if (!rgba.empty())
    std::memcpy(rgba.data(), image.pixels.data(), rgba.size());
  return SavePNG(path, rgba.data(), PixelByteFormat::RGBA, image.width, image.height,
                 image.width * 4, 6);
}

DITImage ScaleImage(const DITImage& image, u32 width, u32 height)
{
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0)
    return {};
  DITImage result(width, height, 0);
  // A single column or row samples the first of the source.
  const auto sample = [](u32 i, u32 count, u32 source_count) {
    // Also avoids dividing by zero below.
    if (count == 1)
      return 0u;
    // The last step lands on source_count itself, hence the limit. From 4 pixels to 4, the steps
    // give 0, 1.33, 2.67 and 4, so pixels 0, 1, 2 and 3 are taken.
    return std::min(source_count - 1, u32(double(i) / (count - 1) * source_count));
  };
  for (u32 y = 0; y < height; ++y)
  {
    const u32 source_y = sample(y, height, image.height);
    for (u32 x = 0; x < width; ++x)
    {
      const u32 source_x = sample(x, width, image.width);
      result.pixels[u64{y} * width + x] = image.pixels[u64{source_y} * image.width + source_x];
    }
  }
  return result;
}

DITImage ScaleImageFit(const DITImage& image, u32 width, u32 height, u32 fill)
{
  DITImage result(width, height, fill);
  if (image.width == 0 || image.height == 0)
    return result;
  DITImage scaled;
  u32 left = 0, top = 0;
  // The height the picture would have at full width. A 100 by 50 picture in a 64 by 64 area gets
  // 32, so it fills the width and starts at row 16.
  const double fitted_height = double(image.height) / image.width * width;
  if (height >= fitted_height)
  {
    // A very flat picture can round down to no rows. ScaleImage then returns an empty picture and
    // only the fill remains.
    scaled = ScaleImage(image, width, u32(fitted_height));
    // An odd spare row goes above: 7 rows in 10 leave 2 above and 1 below.
    top = (height - scaled.height + 1) / 2;
  }
  else
  {
    const double fitted_width = double(image.width) / image.height * height;
    scaled = ScaleImage(image, u32(fitted_width), height);
    left = (width - scaled.width + 1) / 2;
  }
  for (u32 y = 0; y < scaled.height; ++y)
  {
    std::memcpy(&result.pixels[u64{top + y} * width + left], &scaled.pixels[u64{y} * scaled.width],
                u64{scaled.width} * 4);
  }
  return result;
}

void CopyImageRect(const DITImage& source, DITImage& destination, const DITRect& source_rect,
                   const DITRect& destination_rect)
{
  const u64 width = source_rect.Width(), height = source_rect.Height();
  if (width != destination_rect.Width() || height != destination_rect.Height())
    return;
  const auto fits = [width, height](const DITRect& rect, const DITImage& image) {
    // The sign tests must come first. A left of -1 turns unsigned, and adding a width of 5 wraps
    // to 4, which would pass the size test.
    return rect.left >= 0 && rect.top >= 0 && u64(rect.left) + width <= image.width &&
           u64(rect.top) + height <= image.height;
  };
  if (!fits(source_rect, source) || !fits(destination_rect, destination))
    return;
  for (u64 j = 0; j < height; ++j)
  {
    for (u64 i = 0; i < width; ++i)
    {
      // The 64-bit loop counters make the whole index 64-bit, so large pictures do not overflow
      // it.
      destination
          .pixels[(destination_rect.top + j) * destination.width + destination_rect.left + i] =
          source.pixels[(source_rect.top + j) * source.width + source_rect.left + i];
    }
  }
}
}  // namespace InputCommon::DynamicInputTextures
