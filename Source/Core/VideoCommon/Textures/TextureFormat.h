// The formats of the guest's textures, palettes and EFB copies, and the sizes that follow from
// them. Images are stored as rows of tiles (blocks) of 32 bytes each, or 64 for RGBA8.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/EnumFormatter.h"

constexpr u32 TEXTURE_TILE_SIZE = 32;
constexpr u32 XFB_BYTES_PER_PIXEL = 2;

enum class TextureFormat : u32
{
  I4 = 0,
  I8 = 1,
  IA4 = 2,
  IA8 = 3,
  RGB565 = 4,
  RGB5A3 = 5,
  RGBA8 = 6,
  C4 = 8,
  C8 = 9,
  C14X2 = 10,
  CMPR = 14,
  // Not a format of the console's: it lets copies to the external framebuffer, which are YUYV,
  // pass through the texture cache.
  XFB = 15,
};
NAME_ENUM(TextureFormat::CMPR, "I4", "I8", "IA4", "IA8", "RGB565", "RGB5A3", "RGBA8", nullptr, "C4",
          "C8", "C14X2", nullptr, nullptr, nullptr, "CMPR");

enum class EFBCopyFormat : u32
{
  R4 = 0,
  R8Alt = 1,
  RA4 = 2,
  RA8 = 3,
  RGB565 = 4,
  RGB5A3 = 5,
  RGBA8 = 6,
  A8 = 7,
  R8 = 8,
  G8 = 9,
  B8 = 10,
  RG8 = 11,
  GB8 = 12,
  XFB = 15,
};
NAME_ENUM(EFBCopyFormat::GB8, "R4/I4/Z4", "R8/I8/Z8H (?)", "RA4/IA4", "RA8/IA8 (Z16 too?)",
          "RGB565", "RGB5A3", "RGBA8", "A8", "R8/I8/Z8H", "G8/Z8M", "B8/Z8L",
          "RG8/Z16R (Note: G and R are reversed)", "GB8/Z16L");

// Value 3 is not supported.
enum class TLUTFormat : u32
{
  IA8,
  RGB565,
  RGB5A3,
};
NAME_ENUM(TLUTFormat::RGB5A3, "IA8", "RGB565", "RGB5A3");

bool IsValidTextureFormat(TextureFormat format);

constexpr bool IsColorIndexed(TextureFormat format)
{
  return format == TextureFormat::C4 || format == TextureFormat::C8 ||
         format == TextureFormat::C14X2;
}

constexpr bool IsValidTLUTFormat(TLUTFormat format)
{
  return format <= TLUTFormat::RGB5A3;
}

// For an invalid format these raise an alert and describe blocks of 8 by 4 texels of one nibble.
u32 GetBlockWidthInTexels(TextureFormat format);
u32 GetBlockHeightInTexels(TextureFormat format);
u32 GetTexelSizeInNibbles(TextureFormat format);
u32 GetEFBCopyBlockWidthInTexels(EFBCopyFormat format);
u32 GetEFBCopyBlockHeightInTexels(EFBCopyFormat format);

// How many blocks an image has, and the bytes of one row of them.
u32 GetNumBlocksX(u32 width, TextureFormat format);
u32 GetNumBlocksY(u32 height, TextureFormat format);
u32 GetBytesPerBlockRow(u32 width, TextureFormat format);

constexpr u32 GetBytesPerBlock(TextureFormat format)
{
  return format == TextureFormat::RGBA8 ? 2 * TEXTURE_TILE_SIZE : TEXTURE_TILE_SIZE;
}

// Takes dimensions that are already padded to whole blocks.
u32 GetTextureSizeInBytes(int width, int height, TextureFormat format);

// The bytes of palette that the format's indices can reach; 0 for formats without a palette.
int GetPaletteSize(TextureFormat format);

// The texture format whose layout a copy produces.
TextureFormat GetEFBCopyBaseFormat(EFBCopyFormat format);

// Whether a copy made in one format can be sampled in the other as it is, or after its bits have
// been reinterpreted.
bool AreFormatsCompatible(TextureFormat a, TextureFormat b);
bool CanReinterpret(TextureFormat a, TextureFormat b);
