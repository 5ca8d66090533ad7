// The steps that the floating-point routines are made of. Each takes any operand; the routines try
// the case of an ordinary result first, and come here for the rest.

#pragma once

#include <cmath>

#include "Common/Math/FloatUtil.h"
#include "Common/Math/FusedMultiplyAdd.h"
#include "Runtime/Float.h"

namespace Float
{
constexpr u32 EXPONENT_OF_SMALLEST_SINGLE = 897;
constexpr u32 EXPONENT_OF_LARGEST_SINGLE = 1150;
constexpr u32 EXPONENT_OF_INFINITY = 0x7FF;

struct Result
{
  double value;
  // The invalid-operation and zero-divide bits that the operation has set.
  u32 exceptions = 0;
};

void SetException(CPUState& s, u32 bits);
bool IsSignalling(double value);

Result Add(CPUState& s, double a, double b);
Result Subtract(CPUState& s, double a, double b);
Result Multiply(CPUState& s, double a, double c);
Result Divide(CPUState& s, double a, double b);
// With `single`, c counts with 25 bits, and the result may be rounded again to single precision.
Result MultiplyAdd(CPUState& s, double a, double c, double b, bool subtract, bool single);
Result Reciprocal(CPUState& s, double b);
Result ReciprocalSquareRoot(CPUState& s, double b);

double RoundDenormalTo25Bits(u64 bits);

inline u32 ExponentOf(double value)
{
  return u32(BitsOf(value) >> DOUBLE_FRACTION_BITS) & EXPONENT_OF_INFINITY;
}

// A normal single however it is rounded. No operand was then a NaN, nor did it raise anything.
inline bool IsOrdinarySingle(double value)
{
  return ExponentOf(value) - EXPONENT_OF_SMALLEST_SINGLE <
         EXPONENT_OF_LARGEST_SINGLE - EXPONENT_OF_SMALLEST_SINGLE;
}

inline bool IsOrdinaryDouble(double value)
{
  return ExponentOf(value) - 1 < EXPONENT_OF_INFINITY - 1;
}

// Halfway between two singles, where a second rounding may go the wrong way.
inline bool IsSingleTie(double value)
{
  return (BitsOf(value) & 0x1FFF'FFFF) == 0x1000'0000;
}

// The single-precision multiplier takes 25 bits of frC, and rounds halves up.
inline double RoundTo25Bits(double value)
{
  constexpr u64 FIRST_DROPPED_BIT = 0x0800'0000;
  const u64 bits = BitsOf(value);
  if ((bits & (2 * FIRST_DROPPED_BIT - 1)) == 0) [[likely]]
  {
    if (ExponentOf(value) != 0 || value == 0) [[likely]]
      return value;
  }
  if (ExponentOf(value) == 0)
    return RoundDenormalTo25Bits(bits);
  return AsDouble((bits & -FIRST_DROPPED_BIT) + (bits & FIRST_DROPPED_BIT));
}

inline double Fused(double a, double c, double b)
{
  if (__builtin_cpu_supports("fma")) [[likely]]
    return Common::HardwareFusedMultiplyAdd(a, c, b);
  return Common::SoftwareFusedMultiplyAdd(a, c, b);
}

inline float ForceSingle(const CPUState& s, double value)
{
  if ((s.fpscr & FPSCR_NI) && ExponentOf(value) < EXPONENT_OF_SMALLEST_SINGLE)
    return std::signbit(value) ? -0.0f : 0.0f;
  return float(value);
}

// The negating forms leave a NaN its sign.
template <typename T>
T ApplyNegation(T value, u32 form)
{
  return (form & FUSED_NEGATE) && !std::isnan(value) ? -value : value;
}

inline void ClearFIFR(CPUState& s)
{
  s.fpscr &= ~(FPSCR_FI | FPSCR_FR);
}

inline void SetFPRF(CPUState& s, u32 result_class)
{
  s.fpscr = (s.fpscr & ~FPSCR_FPRF) | result_class << FPSCR_FPRF_SHIFT;
}

inline void SetFPRFOfNormal(CPUState& s, double value)
{
  static_assert(FPRF::NEGATIVE_NORMAL == 2 * FPRF::POSITIVE_NORMAL);
  SetFPRF(s, FPRF::POSITIVE_NORMAL << (BitsOf(value) >> 63));
}
}  // namespace Float
