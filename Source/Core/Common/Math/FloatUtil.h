// The layout of IEEE-754 numbers, and the PowerPC's result classes and estimate instructions, bit
// for bit.

#pragma once

#include <array>
#include <bit>

#include "Common/CommonTypes.h"

constexpr int DOUBLE_FRACTION_BITS = 52;
constexpr u64 DOUBLE_SIGN = 0x8000'0000'0000'0000;
constexpr u64 DOUBLE_EXPONENT = 0x7FF0'0000'0000'0000;
constexpr u64 DOUBLE_FRACTION = 0x000F'FFFF'FFFF'FFFF;
constexpr u64 DOUBLE_QUIET_BIT = 0x0008'0000'0000'0000;

constexpr u32 FLOAT_SIGN = 0x8000'0000;
constexpr u32 FLOAT_EXPONENT = 0x7F80'0000;
constexpr u32 FLOAT_FRACTION = 0x007F'FFFF;

// The values of the FPRF field of the floating-point status register.
namespace FPRF
{
constexpr u32 QUIET_NAN = 0b10001;
constexpr u32 NEGATIVE_INFINITY = 0b01001;
constexpr u32 NEGATIVE_NORMAL = 0b01000;
constexpr u32 NEGATIVE_DENORMAL = 0b11000;
constexpr u32 NEGATIVE_ZERO = 0b10010;
constexpr u32 POSITIVE_ZERO = 0b00010;
constexpr u32 POSITIVE_DENORMAL = 0b10100;
constexpr u32 POSITIVE_NORMAL = 0b00100;
constexpr u32 POSITIVE_INFINITY = 0b00101;

template <auto SIGN, auto EXPONENT, auto FRACTION>
constexpr u32 Classify(decltype(SIGN) bits)
{
  const bool negative = (bits & SIGN) != 0;
  const auto exponent = bits & EXPONENT;
  if (exponent != 0 && exponent != EXPONENT) [[likely]]
    return negative ? NEGATIVE_NORMAL : POSITIVE_NORMAL;
  if ((bits & FRACTION) != 0)
    return exponent != 0 ? QUIET_NAN : negative ? NEGATIVE_DENORMAL : POSITIVE_DENORMAL;
  if (exponent != 0)
    return negative ? NEGATIVE_INFINITY : POSITIVE_INFINITY;
  return negative ? NEGATIVE_ZERO : POSITIVE_ZERO;
}
}  // namespace FPRF

constexpr u32 ClassifyDoubleFPRF(double value)
{
  return FPRF::Classify<DOUBLE_SIGN, DOUBLE_EXPONENT, DOUBLE_FRACTION>(std::bit_cast<u64>(value));
}

constexpr u32 ClassifyFloatFPRF(float value)
{
  return FPRF::Classify<FLOAT_SIGN, FLOAT_EXPONENT, FLOAT_FRACTION>(std::bit_cast<u32>(value));
}

// The processor estimates along 32 straight segments. The JIT reads the same tables.
struct EstimateSegment
{
  s32 base;
  s32 decrement;
};
extern const std::array<EstimateSegment, 32> RECIPROCAL_ESTIMATE_TABLE;

// Its decrements are stored negative. The second half serves odd exponents.
extern const std::array<EstimateSegment, 32> RECIPROCAL_SQRT_ESTIMATE_TABLE;

double EstimateReciprocal(double value);
double EstimateReciprocalSqrt(double value);
