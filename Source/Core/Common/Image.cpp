#include "Common/Image.h"

#include <algorithm>
#include <memory>

#include <spng.h>

#include "Common/Assert.h"
#include "Common/IOFile.h"
#include "Common/Register.h"
#include "Common/Swap.h"
#include "Common/Timer.h"

namespace
{
constexpr std::size_t RGB_SIZE = 3;
constexpr std::size_t RGBA_SIZE = 4;

// Deflate shrinks data 1032 times at best, and a pixel of one bit decodes to 32. A header that
// promises more than that is damaged, and must not make us allocate it.
constexpr std::size_t LARGEST_EXPANSION = 1032 * 32;

using PngContext = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

PngContext CreateContext(int flags)
{
  return {spng_ctx_new(flags), spng_ctx_free};
}

bool BeginEncoding(spng_ctx* context, File::IOFile& file, spng_ihdr header, int level)
{
  return file && spng_set_png_file(context, file.GetStream()) == SPNG_OK &&
         spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, level) == SPNG_OK &&
         spng_set_ihdr(context, &header) == SPNG_OK &&
         spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                           SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == SPNG_OK;
}

// Gives SPNG_EOI when all went well.
int EncodeRows(spng_ctx* context, const u8* pixels, u32 height, std::size_t stride)
{
  int result = SPNG_OK;
  for (u32 row = 0; row < height && result == SPNG_OK; ++row)
    result = spng_encode_row(context, pixels + row * stride, stride);
  return result;
}

struct RGB5A3 : Register16
{
  constexpr bool IsOpaque() const { return Bit<15>(); }

  template <int FIRST, int COUNT>
  constexpr u32 Expanded() const
  {
    return Bits<FIRST, COUNT>() * 255 / ((1 << COUNT) - 1);
  }

  constexpr u32 OverBlack() const
  {
    if (IsOpaque())
      return Opaque(Expanded<10, 5>(), Expanded<5, 5>(), Expanded<0, 5>());
    const u32 alpha = Expanded<12, 3>();
    return Opaque(Expanded<8, 4>() * alpha / 255, Expanded<4, 4>() * alpha / 255,
                  Expanded<0, 4>() * alpha / 255);
  }

  static constexpr u32 Opaque(u32 red, u32 green, u32 blue)
  {
    return 0xFF00'0000 | red << 16 | green << 8 | blue;
  }
};
}  // namespace

bool SavePNG(std::string_view path, const u8* pixels, PixelByteFormat format, u32 width, u32 height,
             u32 stride, int level)
{
  Common::Timer timer;
  timer.Start();

  if (format != PixelByteFormat::RGB && format != PixelByteFormat::RGBA)
  {
    ASSERT_MSG(FRAMEDUMP, false, "Invalid format {}", format);
    return false;
  }
  const u8 color_type =
      format == PixelByteFormat::RGB ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  const spng_ihdr header{
      .width = width, .height = height, .bit_depth = 8, .color_type = color_type};

  const PngContext context = CreateContext(SPNG_CTX_ENCODER);
  if (!context)
    return false;
  File::IOFile file(path, "wb");
  if (!BeginEncoding(context.get(), file, header, level))
    return false;

  int result = EncodeRows(context.get(), pixels, height, stride);
  if (result == SPNG_EOI && !file.Close())
    result = SPNG_IO_ERROR;
  if (result != SPNG_EOI)
  {
    LOG_ERROR(FRAMEDUMP, "Failed to save {} by {} image to {} at level {}: error {}", width, height,
              path, level, result);
    return false;
  }

  std::size_t image_size = 0;
  spng_decoded_image_size(context.get(), SPNG_FMT_PNG, &image_size);
  LOG_INFO(FRAMEDUMP, "{} byte {} by {} image saved to {} at level {} in {} ms", image_size, width,
           height, path, level, timer.ElapsedMs());
  return true;
}

bool SaveRGBAAsRGBPNG(std::string_view path, const u8* pixels, u32 width, u32 height, u32 stride,
                      int level)
{
  std::vector<u8> rgb(RGB_SIZE * width * height);
  u8* output = rgb.data();
  for (std::size_t row = 0; row < height; ++row)
  {
    for (std::size_t column = 0; column < width; ++column)
      output = std::copy_n(pixels + row * stride + column * RGBA_SIZE, RGB_SIZE, output);
  }
  return SavePNG(path, rgb.data(), PixelByteFormat::RGB, width, height, width * RGB_SIZE, level);
}

bool LoadPNG(std::span<const u8> png, std::vector<u8>* pixels, u32* width, u32* height)
{
  const PngContext context = CreateContext(0);
  spng_ihdr header;
  std::size_t size;
  if (!context || spng_set_png_buffer(context.get(), png.data(), png.size()) != SPNG_OK ||
      spng_get_ihdr(context.get(), &header) != SPNG_OK ||
      spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size) != SPNG_OK ||
      size / LARGEST_EXPANSION > png.size())
  {
    return false;
  }

  std::vector<u8> decoded(size);
  if (spng_decode_image(context.get(), decoded.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) !=
      SPNG_OK)
  {
    return false;
  }
  *pixels = std::move(decoded);
  *width = header.width;
  *height = header.height;
  return true;
}

void DecodeRGB5A3Image(u32* destination, const void* source, int width, int height)
{
  constexpr int TILE_SIZE = 4;
  const auto* next = static_cast<const Common::BigEndian<u16>*>(source);
  for (int top = 0; top < height; top += TILE_SIZE)
  {
    for (int left = 0; left < width; left += TILE_SIZE)
    {
      for (int i = 0; i < TILE_SIZE * TILE_SIZE; ++i, ++next)
      {
        const int index = (top + i / TILE_SIZE) * width + left + i % TILE_SIZE;
        destination[index] = RGB5A3{next->Get()}.OverBlack();
      }
    }
  }
}
