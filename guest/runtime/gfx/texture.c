/*
 * Writes textures into memory in the hardware's tiled layout, and points texture units at them.
 * Painting goes level by level, tile by tile and texel by texel: the painter gives a colour,
 * encode_texel packs it and store_texel places it. The result is then flushed from the data cache,
 * because the graphics hardware reads main memory. Binding loads the registers of one unit, and
 * the scale of the coordinate with the same number. Both halves take the tile layout from TILES.
 */
#include "runtime/gfx/texture.h"

#include "runtime/gfx/commands.h"

#define UNITS_PER_BANK 4
#define BANK_DISTANCE 0x20
#define STEPS_PER_LEVEL 16

#define MODE_WRAP(wrap) ((wrap) | (wrap) << 2)
#define MODE_SMOOTH 0x90
#define MODE_NEAREST_LEVEL 0x20
#define MODE_BLENDED_LEVELS 0x40

// Each unit caches in 32 KiB of both halves of texture memory. Its palette lies above the caches.
#define CACHE_LINES 0x400
// Counted in lines of 32 bytes: 0x400 lines are the 32 KiB of one unit, and the odd half begins at
// 512 KiB.
#define ODD_HALF_LINES 0x4000
#define CACHE_32_KIB (3 << 15 | 3 << 18)
#define PALETTE_PLACE(unit) (0x200 + (unit))
#define PALETTE_RGB5A3 (2 << 10)

typedef struct
{
  u8 width;
  u8 height;
  u8 bits;
} Tile;

// Every tile fills one cache line of 32 bytes, except that of RGBA8, which fills two.
static const Tile TILES[] = {
    [TEXTURE_I4] = {8, 8, 4},     [TEXTURE_I8] = {8, 4, 8},      [TEXTURE_IA4] = {8, 4, 8},
    [TEXTURE_IA8] = {4, 4, 16},   [TEXTURE_RGB565] = {4, 4, 16}, [TEXTURE_RGB5A3] = {4, 4, 16},
    [TEXTURE_RGBA8] = {4, 4, 32}, [TEXTURE_C4] = {8, 8, 4},      [TEXTURE_C8] = {8, 4, 8},
    [TEXTURE_CMPR] = {8, 8, 4},
};

static u32 tile_bytes(Tile tile)
{
  return tile.width * tile.height * tile.bits / 8;
}

static u32 encode_texel(TextureFormat format, Color color)
{
  const u32 r = color_part(color, RED_PART), g = color_part(color, GREEN_PART);
  const u32 b = color_part(color, BLUE_PART), a = color_part(color, ALPHA_PART);
  switch (format)
  {
  case TEXTURE_I4:
    return r >> 4;
  case TEXTURE_IA4:
    return a >> 4 << 4 | r >> 4;
  case TEXTURE_IA8:
    return a << 8 | r;
  case TEXTURE_RGB565:
    return r >> 3 << 11 | g >> 2 << 5 | b >> 3;
  case TEXTURE_RGB5A3:
    // Opaque texels set the top bit and keep five bits per colour. The others keep three bits of
    // alpha and four per colour, so an alpha of 128 is stored as 4.
    if (a == 255)
      return 0x8000 | r >> 3 << 10 | g >> 3 << 5 | b >> 3;
    return a >> 5 << 12 | r >> 4 << 8 | g >> 4 << 4 | b >> 4;
  case TEXTURE_RGBA8:
    // Alpha moves from the lowest byte to the highest: 0x11223344 becomes 0x44112233.
    return a << 24 | color >> 8;
  default:
    // I8 and the palette formats. For C4 the painter must keep red below 16, or it spills into the
    // neighbouring texel.
    return r;
  }
}

static void store_texel(u8* tile, u32 bits, u32 index, u32 texel)
{
  u16* const halfwords = (u16*)tile;
  switch (bits)
  {
  case 4:
    // The first texel of a pair ends up in the high half, so texels must come in ascending order.
    // Old contents are shifted out: 0xAB becomes 0xB3 and then 0x35 as 3 and 5 are stored.
    tile[index / 2] = tile[index / 2] << 4 | texel;
    break;
  case 8:
    tile[index] = texel;
    break;
  case 16:
    halfwords[index] = texel;
    break;
  default:
    // Alpha and red fill the tile's first cache line, green and blue its second.
    halfwords[index] = texel >> 16;
    halfwords[index + CACHE_LINE / sizeof(u16)] = texel;
  }
}

static u8* paint_level(u8* out, const Texture* texture, u32 level, Painter painter)
{
  const Tile tile = TILES[texture->format];
  // Small levels still take a whole tile, even where the shift gives 0. The painter is therefore
  // also called for padding texels beyond the level's edge.
  for (u32 top = 0; top == 0 || top < texture->height >> level; top += tile.height)
  {
    for (u32 left = 0; left == 0 || left < texture->width >> level; left += tile.width)
    {
      for (u32 i = 0; i < tile.width * tile.height; ++i)
      {
        const Color color = painter(left + i % tile.width, top + i / tile.width, level);
        store_texel(out, tile.bits, i, encode_texel(texture->format, color));
      }
      out += tile_bytes(tile);
    }
  }
  return out;
}

void gfx_paint_texture(const Texture* texture, Painter painter)
{
  u8* end = texture->texels;
  for (u32 level = 0; level <= texture->mipmaps; ++level)
    end = paint_level(end, texture, level, painter);
  flush_data_cache(texture->texels, end - (u8*)texture->texels);
}

u32 gfx_texture_stride(const Texture* texture)
{
  const Tile tile = TILES[texture->format];
  // Rounds up to whole tiles: a width of 10 in RGB565 takes 3 tiles, or 96 bytes.
  return (texture->width + tile.width - 1) / tile.width * tile_bytes(tile);
}

static void load_unit(u32 first_address, u32 unit, u32 value)
{
  // Units 4 to 7 have their registers in a second bank: unit 5 is found at 0x21 past the first
  // address.
  gfx_load_bp(first_address + unit / UNITS_PER_BANK * BANK_DISTANCE + unit % UNITS_PER_BANK, value);
}

static void load_palette(u32 unit, const Texture* texture)
{
  // Two bytes for each possible index: 32 bytes for C4 and 512 for C8.
  const u32 size = sizeof(u16) << TILES[texture->format].bits;
  flush_data_cache(texture->palette, size);
  gfx_load_bp(BP_PALETTE_SOURCE, physical_address(texture->palette) / CACHE_LINE);
  gfx_load_bp(BP_PALETTE_LOAD, size / CACHE_LINE << 10 | PALETTE_PLACE(unit));
  load_unit(BP_TEXTURE_PALETTES, unit, PALETTE_RGB5A3 | PALETTE_PLACE(unit));
}

static u32 sampling_mode(const Texture* texture)
{
  const u32 levels = texture->smooth ? MODE_BLENDED_LEVELS : MODE_NEAREST_LEVEL;
  return MODE_WRAP(texture->wrap) | (texture->smooth ? MODE_SMOOTH : 0) |
         (texture->mipmaps ? levels : 0);
}

void gfx_bind_texture(u32 unit, const Texture* texture)
{
  const u32 last_column = texture->width - 1;
  const u32 last_row = texture->height - 1;
  // Texels cached from an earlier texture could otherwise be sampled in place of the new ones.
  gfx_load_bp(BP_INVALIDATE_TEXTURES, 0);
  load_unit(BP_TEXTURE_MODES, unit, sampling_mode(texture));
  // The last level is given in sixteenths: 3 mipmaps give 48.
  load_unit(BP_TEXTURE_LEVELS, unit, texture->mipmaps * STEPS_PER_LEVEL << 8);
  load_unit(BP_TEXTURE_SIZES, unit, texture->format << 20 | last_row << 10 | last_column);
  load_unit(BP_TEXTURE_EVEN_CACHES, unit, CACHE_32_KIB | unit * CACHE_LINES);
  load_unit(BP_TEXTURE_ODD_CACHES, unit, CACHE_32_KIB | (ODD_HALF_LINES + unit * CACHE_LINES));
  // The address counts cache lines, so texels that are not aligned to 32 bytes would be read from
  // the wrong place.
  load_unit(BP_TEXTURE_ADDRESSES, unit, physical_address(texture->texels) / CACHE_LINE);
  if (texture->palette)
    load_palette(unit, texture);

  // Stretches the coordinate of this number over the texture's size, so it has to follow each
  // change of texture.
  gfx_load_bp(BP_COORDINATE_SCALES + 2 * unit, last_column);
  gfx_load_bp(BP_COORDINATE_SCALES + 2 * unit + 1, last_row);
}
