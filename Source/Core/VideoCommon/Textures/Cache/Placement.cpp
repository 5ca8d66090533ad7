/*
 * Works out which rectangle of a copy covers which rectangle of a target, from the distance
 * between their guest addresses. That distance becomes a column and a row in one of the two, and
 * Extend grows the pair of corners right and down until either entry ends.
 */
#include "VideoCommon/Textures/Cache/Placement.h"

#include <algorithm>

#include "VideoCommon/Textures/TCacheEntry.h"

namespace
{
struct Corner
{
  s64 x = 0;
  s64 y = 0;
};

// From the two corners to the nearer edges.
std::optional<Placement> Extend(const TCacheEntry& target, Corner destination,
                                const TCacheEntry& copy, Corner source)
{
  // Signed 64-bit sums let a corner beyond an edge give a negative size, which is rejected below,
  // instead of a huge unsigned one.
  const s64 width = std::min(target.native_width - destination.x, copy.native_width - source.x);
  const s64 height = std::min(target.native_height - destination.y, copy.native_height - source.y);
  if (width <= 0 || height <= 0)
    return std::nullopt;

  const Common::Rect size = Common::Rect::FromSize(u32(width), u32(height));
  return Placement{size.Moved(s32(source.x), s32(source.y)),
                   size.Moved(s32(destination.x), s32(destination.y))};
}
}  // namespace

std::optional<Placement> PlaceInTexture(const TCacheEntry& target, const TCacheEntry& copy)
{
  const TextureFormat format = target.format.texture_format;
  const s64 block_width = GetBlockWidthInTexels(format);
  const s64 block_height = GetBlockHeightInTexels(format);
  const u32 per_row = target.NumBlocksX();

  if (copy.address >= target.address)
  {
    const u32 blocks = (copy.address - target.address) / GetBytesPerBlock(format);
    return Extend(target, {blocks % per_row * block_width, blocks / per_row * block_height}, copy,
                  {});
  }

  // The first row of the copy that begins inside the target lands in the target's first row.
  const u32 blocks = (target.address - copy.address) / GetBytesPerBlock(format);
  // With 4 blocks per row and a copy that begins 6 blocks early, column is 2 and the source row is
  // (6 + 2) / 4 = 2. The outer remainder turns a full row back into column 0.
  const u32 column = (per_row - blocks % per_row) % per_row;
  return Extend(target, {column * block_width, 0}, copy,
                {0, (s64{blocks} + column) / per_row * block_height});
}

std::optional<Placement> PlaceInXFB(const TCacheEntry& target, const TCacheEntry& copy)
{
  const u32 per_row = target.memory_stride / XFB_BYTES_PER_PIXEL;
  if (per_row == 0)
    return std::nullopt;

  // At 640 pixels per row, pixel 1285 is column 5 of row 2.
  const auto corner_at = [per_row](u32 offset) {
    const u32 pixels = offset / XFB_BYTES_PER_PIXEL;
    return Corner{pixels % per_row, pixels / per_row};
  };
  if (copy.address >= target.address)
    return Extend(target, corner_at(copy.address - target.address), copy, {});
  return Extend(target, {}, copy, corner_at(target.address - copy.address));
}
