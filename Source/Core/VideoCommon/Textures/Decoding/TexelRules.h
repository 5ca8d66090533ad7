// The colour that each kind of guest texel stands for, as a word with red in its low byte and alpha
// in its high byte.

#pragma once

#include <algorithm>

#include "Common/CommonTypes.h"
#include "Common/Register.h"
#include "VideoCommon/Textures/TextureFormat.h"

namespace Texel
{
constexpr u32 Pack(u32 red, u32 green, u32 blue, u32 alpha)
{
  return red | green << 8 | blue << 16 | alpha << 24;
}

// A narrow channel is widened by repeating its bits below it, which is this product, shifted.
template <u32 BITS>
struct Widening
{
  static constexpr u32 COPIES = (8 + BITS - 1) / BITS;
  static constexpr u32 FACTOR = ((1 << BITS * COPIES) - 1) / ((1 << BITS) - 1);
  static constexpr u32 SHIFT = BITS * COPIES - 8;
};

template <u32 FIRST, u32 BITS>
constexpr u32 Channel(u32 texel)
{
  return Register32{texel}.Bits<FIRST, BITS>() * Widening<BITS>::FACTOR >> Widening<BITS>::SHIFT;
}

constexpr u32 FromIntensity(u32 intensity, u32 alpha)
{
  return Pack(intensity, intensity, intensity, alpha);
}

constexpr u32 FromI4(u32 texel)
{
  return FromIntensity(Channel<0, 4>(texel), Channel<0, 4>(texel));
}

constexpr u32 FromI8(u32 texel)
{
  return FromIntensity(texel, texel);
}

constexpr u32 FromIA4(u32 texel)
{
  return FromIntensity(Channel<0, 4>(texel), Channel<4, 4>(texel));
}

constexpr u32 FromIA8(u32 texel)
{
  return FromIntensity(Channel<0, 8>(texel), Channel<8, 8>(texel));
}

constexpr u32 FromRGB565(u32 texel)
{
  return Pack(Channel<11, 5>(texel), Channel<5, 6>(texel), Channel<0, 5>(texel), 0xFF);
}

constexpr u32 FromRGB5A3(u32 texel)
{
  const bool is_opaque = Register32{texel}.Bit<15>();
  if (is_opaque)
    return Pack(Channel<10, 5>(texel), Channel<5, 5>(texel), Channel<0, 5>(texel), 0xFF);
  return Pack(Channel<8, 4>(texel), Channel<4, 4>(texel), Channel<0, 4>(texel),
              Channel<12, 3>(texel));
}

constexpr u32 FromRGBA8(u32 alpha_red, u32 green_blue)
{
  return Pack(Channel<0, 8>(alpha_red), Channel<8, 8>(green_blue), Channel<0, 8>(green_blue),
              Channel<8, 8>(alpha_red));
}

constexpr u32 C14X2_INDEX_MASK = 0x3FFF;

constexpr u32 FromPaletteEntry(u32 entry, TLUTFormat format)
{
  switch (format)
  {
  case TLUTFormat::IA8:
    return FromIA8(entry);
  case TLUTFormat::RGB565:
    return FromRGB565(entry);
  case TLUTFormat::RGB5A3:
    return FromRGB5A3(entry);
  }
  return 0;
}

// A sub-block of 4 by 4 texels has two colours, and then a byte of selectors for each row.
constexpr u32 CMPR_SUB_BLOCK_SIZE = 8;
constexpr u32 CMPR_SELECTORS_OFFSET = 4;

// Unlike BC1, the console blends by eighths, and its transparent texel keeps the average colour.
constexpr u32 FromCMPR(u32 color0, u32 color1, u32 selector)
{
  if (selector < 2)
    return FromRGB565(selector == 0 ? color0 : color1);

  const bool has_four_colors = color0 > color1;
  const u32 weight0 = !has_four_colors ? 4 : selector == 2 ? 5 : 3;
  const Register32 first{FromRGB565(color0)};
  const Register32 second{FromRGB565(color1)};
  const auto blend = [&](u32 at) {
    return (weight0 * first.BitsAt(at, 8) + (8 - weight0) * second.BitsAt(at, 8)) / 8;
  };
  return Pack(blend(0), blend(8), blend(16), has_four_colors || selector == 2 ? 0xFF : 0);
}

namespace YUV
{
constexpr int BLACK = 16;
constexpr int NO_CHROMA = 128;
constexpr float LUMA_GAIN = 1.164f;
constexpr float V_TO_RED = 1.596f;
constexpr float U_TO_GREEN = 0.392f;
constexpr float V_TO_GREEN = 0.813f;
constexpr float U_TO_BLUE = 2.017f;
}  // namespace YUV

constexpr u32 FromYUV(u8 stored_y, u8 stored_u, u8 stored_v)
{
  using namespace YUV;
  const float y = LUMA_GAIN * float(stored_y - BLACK);
  const float u = float(stored_u - NO_CHROMA);
  const float v = float(stored_v - NO_CHROMA);
  const auto channel = [](float value) { return u32(std::clamp(int(value), 0, 0xFF)); };
  return Pack(channel(y + V_TO_RED * v), channel(y - U_TO_GREEN * u - V_TO_GREEN * v),
              channel(y + U_TO_BLUE * u), 0xFF);
}
}  // namespace Texel
