// The conversions between a single in memory and a double in a register. They move bits and never
// round, so unlike the host's conversions they keep a signalling NaN as it is.

#pragma once

#include <bit>

#include "Common/CommonTypes.h"
#include "Common/Math/FloatUtil.h"

namespace PowerPC
{
constexpr int SINGLE_FRACTION_BITS = 23;
constexpr int EXTRA_FRACTION_BITS = DOUBLE_FRACTION_BITS - SINGLE_FRACTION_BITS;

// The double exponent fields of the largest and of the smallest single denormal.
constexpr u32 LARGEST_SINGLE_DENORMAL_EXPONENT = 896;
constexpr u32 SMALLEST_SINGLE_DENORMAL_EXPONENT = 874;

constexpr u32 ExponentField(u64 pattern)
{
  return u32((pattern & DOUBLE_EXPONENT) >> DOUBLE_FRACTION_BITS);
}

constexpr u32 SingleSign(u64 pattern)
{
  return u32(pattern >> 32) & FLOAT_SIGN;
}

constexpr u64 LoadSingleAsDouble(u32 single)
{
  const u64 sign = u64{single & FLOAT_SIGN} << 32;
  const u64 magnitude = u64{single & ~FLOAT_SIGN} << EXTRA_FRACTION_BITS;
  const u32 exponent = single & FLOAT_EXPONENT;
  if (exponent == FLOAT_EXPONENT)
    return sign | DOUBLE_EXPONENT | magnitude;
  if (exponent != 0) [[likely]]
    return sign | (magnitude + (u64{LARGEST_SINGLE_DENORMAL_EXPONENT} << DOUBLE_FRACTION_BITS));
  if (magnitude == 0)
    return sign;

  const int shift = DOUBLE_FRACTION_BITS + 1 - std::bit_width(magnitude);
  return sign | u64{LARGEST_SINGLE_DENORMAL_EXPONENT + 1 - shift} << DOUBLE_FRACTION_BITS |
         (magnitude << shift & DOUBLE_FRACTION);
}

// The sign, the top bit and the low seven bits of the exponent, and the top of the fraction.
constexpr u32 SliceSingle(u64 pattern)
{
  return (u32(pattern >> 32) & 0xC000'0000) | (u32(pattern >> EXTRA_FRACTION_BITS) & 0x3FFF'FFFF);
}

// A value too small even for a single denormal is sliced like any other, and does not become zero.
constexpr u32 StoreDoubleAsSingle(u64 pattern)
{
  const u32 exponent = ExponentField(pattern);
  if (exponent > LARGEST_SINGLE_DENORMAL_EXPONENT || exponent < SMALLEST_SINGLE_DENORMAL_EXPONENT)
    return SliceSingle(pattern);

  const u64 significand = (pattern & DOUBLE_FRACTION) | u64{1} << DOUBLE_FRACTION_BITS;
  const u32 shift = EXTRA_FRACTION_BITS + 1 + LARGEST_SINGLE_DENORMAL_EXPONENT - exponent;
  return SingleSign(pattern) | u32(significand >> shift);
}

// The conversion of the quantised stores, which produce no denormals.
constexpr u32 StoreDoubleAsSingleFlushed(u64 pattern)
{
  return ExponentField(pattern) > LARGEST_SINGLE_DENORMAL_EXPONENT ? SliceSingle(pattern)
                                                                   : SingleSign(pattern);
}
}  // namespace PowerPC
