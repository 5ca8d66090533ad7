// PNG files, and the console's banner pixels.

#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

enum class PixelByteFormat
{
  RGB,
  RGBA,
};

// The stride is in bytes and the compression level runs from 0 to 9.
bool SavePNG(std::string_view path, const u8* pixels, PixelByteFormat format, u32 width, u32 height,
             u32 stride, int level = 6);
bool SaveRGBAAsRGBPNG(std::string_view path, const u8* pixels, u32 width, u32 height, u32 stride,
                      int level = 6);

// Gives RGBA rows, top to bottom and without gaps. The outputs are written only on success.
bool LoadPNG(std::span<const u8> png, std::vector<u8>* pixels, u32* width, u32* height);

// Turns big-endian RGB5A3 pixels in 4x4 tiles into opaque 0xAARRGGBB pixels, blended over black.
// The width and the height are multiples of 4.
void DecodeRGB5A3Image(u32* destination, const void* source, int width, int height);
