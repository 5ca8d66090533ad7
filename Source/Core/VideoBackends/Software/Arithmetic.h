// The arithmetic that the software renderer's units share. The renderer is compiled so that signed
// integers wrap, since the guest can make any of its sums overflow.

#pragma once

#include <algorithm>

#include "Common/CommonTypes.h"
#include "Common/Math/MathUtil.h"
#include "VideoCommon/Registers/RenderEnums.h"

namespace SW
{
// Texture coordinates count texels with this many fraction bits, and levels of detail with four.
constexpr int TEXEL_FRACTION_BITS = 7;
constexpr int LOD_FRACTION_BITS = 4;

// Truncates. What is out of range saturates, and a NaN gives 0.
constexpr s32 ToInteger(float value)
{
  return Common::SaturatingCast<s32>(value);
}

constexpr u8 ToByte(float value)
{
  return Common::SaturatingCast<u8>(value);
}

template <int BITS>
constexpr s32 SignExtend(s32 value)
{
  return value << (32 - BITS) >> (32 - BITS);
}

// The hardware multiplies in 256ths, and stretches a byte so that 255 stands for one.
constexpr s32 ToWeight(u8 value)
{
  return value + (value >> 7);
}

// The mode's three bits accept less, equal and greater.
constexpr bool Compare(CompareMode mode, u32 value, u32 reference)
{
  return (u32(mode) >> ((value >= reference) + (value > reference)) & 1) != 0;
}
}  // namespace SW
