// a * c + b with a single rounding, in the calling thread's SSE rounding and flush-to-zero modes.
// The C library's fma is not used, because MinGW's is not exact. Nothing here needs linking.

#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <xmmintrin.h>

#include "Common/CommonTypes.h"
#include "Common/Math/FloatUtil.h"

namespace Common
{
// Only for processors with FMA3.
inline double HardwareFusedMultiplyAdd(double a, double c, double b)
{
  asm volatile("vfmadd231sd %2, %1, %0" : "+x"(b) : "x"(a), "x"(c));
  return b;
}

namespace FusedDetail
{
using u128 = unsigned __int128;

constexpr int EXPONENT_BIAS = 1023;
constexpr int MIN_EXPONENT = 1 - EXPONENT_BIAS;
// Leaves room above for the carry of a sum, and zeros below even a whole product.
constexpr int LEADING_BIT = 125;

// The value significand * 2^exponent.
struct Wide
{
  bool negative;
  int exponent;
  u128 significand;
};

inline int HighestBit(u128 value)
{
  const u64 high = u64(value >> 64);
  return high != 0 ? 127 - std::countl_zero(high) : 63 - std::countl_zero(u64(value));
}

// The lowest bit of the result tells whether anything was shifted out.
inline u128 ShiftRightSticky(u128 value, int count)
{
  if (count >= 128)
    return value != 0;
  return value >> count | ((value & ((u128{1} << count) - 1)) != 0);
}

inline Wide Unpack(double value)
{
  const u64 bits = std::bit_cast<u64>(value);
  const int field = int((bits & DOUBLE_EXPONENT) >> DOUBLE_FRACTION_BITS);
  return {(bits & DOUBLE_SIGN) != 0, std::max(field, 1) - EXPONENT_BIAS - DOUBLE_FRACTION_BITS,
          (bits & DOUBLE_FRACTION) | u64{field != 0} << DOUBLE_FRACTION_BITS};
}

inline Wide Normalize(Wide value)
{
  const int shift = LEADING_BIT - HighestBit(value.significand);
  if (shift < 0)
    return {value.negative, value.exponent - shift, ShiftRightSticky(value.significand, -shift)};
  return {value.negative, value.exponent - shift, value.significand << shift};
}

// Of two normalised values.
inline Wide Add(Wide x, Wide y)
{
  if (std::pair(x.exponent, x.significand) < std::pair(y.exponent, y.significand))
    std::swap(x, y);
  const u128 smaller = ShiftRightSticky(y.significand, x.exponent - y.exponent);
  x.significand += x.negative == y.negative ? smaller : -smaller;
  return x;
}

// `bits` ends in the last bit kept, the first bit dropped and a sticky bit.
inline bool RoundsAwayFromZero(u64 bits, bool negative)
{
  switch (_MM_GET_ROUNDING_MODE())
  {
  case _MM_ROUND_NEAREST:
    return (bits & 0b010) != 0 && (bits & 0b101) != 0;
  case _MM_ROUND_UP:
    return (bits & 0b011) != 0 && !negative;
  case _MM_ROUND_DOWN:
    return (bits & 0b011) != 0 && negative;
  default:
    return false;
  }
}

// Of a normalised value.
inline double Round(Wide value)
{
  const int exponent = value.exponent + LEADING_BIT;
  if (exponent > EXPONENT_BIAS)
  {
    const volatile double largest = std::numeric_limits<double>::max();
    return largest * (value.negative ? -2.0 : 2.0);
  }

  // A flushing unit rounds to full precision first, and only then looks at the exponent.
  const bool flushes = _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON;
  const int scale = flushes ? exponent : std::max(exponent, MIN_EXPONENT);
  const int dropped = LEADING_BIT - DOUBLE_FRACTION_BITS + scale - exponent;
  const u64 guarded = u64(ShiftRightSticky(value.significand, dropped - 2));
  const u64 rounded = (guarded >> 2) + RoundsAwayFromZero(guarded, value.negative);

  // The leading bit of the significand adds the last 1 to the exponent field.
  s64 bits = s64(scale - MIN_EXPONENT) * (s64{1} << DOUBLE_FRACTION_BITS) + s64(rounded);
  if (flushes && bits <= s64(DOUBLE_FRACTION))
    bits = 0;
  return std::bit_cast<double>(u64(bits) | (value.negative ? DOUBLE_SIGN : 0));
}
}  // namespace FusedDetail

// Which NaN it gives for a NaN operand is unspecified.
inline double SoftwareFusedMultiplyAdd(double a, double c, double b)
{
  using namespace FusedDetail;

  if (a == 0 || c == 0 || !std::isfinite(a) || !std::isfinite(c))
    return a * c + b;
  if (!std::isfinite(b))
    return b + b;
  if (b == 0)
    return a * c;

  const Wide x = Unpack(a);
  const Wide y = Unpack(c);
  const Wide product{x.negative != y.negative, x.exponent + y.exponent,
                     x.significand * y.significand};
  const Wide sum = Add(Normalize(product), Normalize(Unpack(b)));

  // The rounding mode decides the sign of an exact zero.
  if (sum.significand == 0)
    return _MM_GET_ROUNDING_MODE() == _MM_ROUND_DOWN ? -0.0 : 0.0;
  return Round(Normalize(sum));
}
}  // namespace Common
