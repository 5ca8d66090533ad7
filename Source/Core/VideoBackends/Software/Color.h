// The colour of a vertex, a texel or a pixel on its way through the software renderer.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

namespace SW
{
// In the order of ColorComponent, and of the texture decoder's texels.
enum Component : u32
{
  RED,
  GREEN,
  BLUE,
  ALPHA,
};

inline constexpr std::array RGB = {RED, GREEN, BLUE};
inline constexpr std::array RGBA = {RED, GREEN, BLUE, ALPHA};

using Color = std::array<u8, 4>;

// From a word of the form 0xRRGGBBAA.
constexpr Color UnpackColor(u32 word)
{
  return {u8(word >> 24), u8(word >> 16), u8(word >> 8), u8(word)};
}
}  // namespace SW
