// Textures, and the eight units that sample them.

#pragma once

#include "runtime/gfx/color.h"

typedef enum
{
  TEXTURE_I4 = 0,
  TEXTURE_I8 = 1,
  TEXTURE_IA4 = 2,
  TEXTURE_IA8 = 3,
  TEXTURE_RGB565 = 4,
  TEXTURE_RGB5A3 = 5,
  TEXTURE_RGBA8 = 6,
  TEXTURE_C4 = 8,
  TEXTURE_C8 = 9,
  TEXTURE_CMPR = 14,
} TextureFormat;

typedef enum
{
  WRAP_CLAMP,
  WRAP_REPEAT,
  WRAP_MIRROR,
} Wrap;

typedef struct
{
  // DMA_ALIGNED, in tiles, one level after the other.
  void* texels;
  u32 width;
  u32 height;
  TextureFormat format;
  Wrap wrap;
  // Filters between texels, and between levels.
  bool smooth;
  // The levels after the first.
  u32 mipmaps;
  // For C4 and C8: 16 or 256 DMA_ALIGNED entries of RGB5A3.
  const u16* palette;
} Texture;

// Intensities and palette indices are taken from the red part.
typedef Color (*Painter)(u32 x, u32 y, u32 level);

// Fills every level, in any format but CMPR.
void gfx_paint_texture(const Texture* texture, Painter painter);
void gfx_bind_texture(u32 unit, const Texture* texture);

// The bytes of one row of tiles of the first level.
u32 gfx_texture_stride(const Texture* texture);
