// The steps that the floating-point routines are made of. Each takes any operand; the routines try
// the case of an ordinary result first, and come here for the rest.

#pragma once

#include <cmath>

#include "Common/Math/FloatUtil.h"
#include "Common/Math/FusedMultiplyAdd.h"
#include "Runtime/FloatFast.h"

namespace Float
{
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

inline double Fused(double a, double c, double b)
{
  if (host_fuses_multiply_add) [[likely]]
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

}  // namespace Float
