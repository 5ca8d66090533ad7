// Colour words as the host GPU wants them.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

// Gives red, green, blue and alpha, each from 0 to 1.
constexpr std::array<float, 4> UnpackARGB(u32 argb)
{
  const auto channel = [argb](int shift) { return float(u8(argb >> shift)) / 255.0f; };
  return {channel(16), channel(8), channel(0), channel(24)};
}
