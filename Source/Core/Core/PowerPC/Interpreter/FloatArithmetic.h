// The processor's floating-point operations on top of the host's. The host computes in the guest's
// rounding mode; this adds the choice of NaN, the FPSCR's exception bits and the non-IEEE mode.
// Arithmetic never raises OX, UX or XX.

#pragma once

#include <bit>
#include <cmath>
#include <initializer_list>

#include "Common/CommonTypes.h"
#include "Common/Math/FloatUtil.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/PowerPC/Instruction.h"
#include "Core/PowerPC/PowerPCState.h"

namespace PowerPC
{
struct FPResult
{
  double value;
  // The invalid-operation or zero-divide bit that the operation raised, if any.
  u32 exception = 0;
};

enum class Sign
{
  Keep,
  Negate,
};

// Sets the bits, and FX if one of them is new.
void RaiseFPException(PowerPCState& state, u32 bits);
// Derives VX and FEX from the other bits.
void RecomputeFPSummary(PowerPCState& state);
// Raises the program exception if FEX is set and the MSR lets it through.
void RaiseEnabledFPException(PowerPCState& state);

// The result of an operation that gave a NaN: its first NaN operand or, if there is none, the
// default NaN together with the exception `invalid_operation`.
FPResult PropagateNaN(PowerPCState& state, std::initializer_list<double> operands,
                      u32 invalid_operation);

FPResult FPDiv(PowerPCState& state, double a, double b);
FPResult FPMulAdd(PowerPCState& state, double a, double c, double b);
FPResult FPMulSub(PowerPCState& state, double a, double c, double b);
// Their result, once rounded to single precision, has been rounded only once.
FPResult FPMulAddSingle(PowerPCState& state, double a, double c, double b);
FPResult FPMulSubSingle(PowerPCState& state, double a, double c, double b);
FPResult FPReciprocal(PowerPCState& state, double b);
FPResult FPReciprocalSqrt(PowerPCState& state, double b);

void CompareUnordered(PowerPCState& state, Instruction inst, double a, double b);
void CompareOrdered(PowerPCState& state, Instruction inst, double a, double b);

inline bool IsSignalling(double value)
{
  return std::isnan(value) && (std::bit_cast<u64>(value) & DOUBLE_QUIET_BIT) == 0;
}

inline FPResult CheckSum(PowerPCState& state, double sum, double a, double b)
{
  if (std::isfinite(sum)) [[likely]]
    return {sum};
  if (std::isnan(sum))
    return PropagateNaN(state, {a, b}, FPSCR_VXISI);
  if (std::isinf(a) || std::isinf(b))
    state.fpscr.ClearFIFR();
  return {sum};
}

inline FPResult FPAdd(PowerPCState& state, double a, double b)
{
  return CheckSum(state, a + b, a, b);
}

inline FPResult FPSub(PowerPCState& state, double a, double b)
{
  return CheckSum(state, a - b, a, b);
}

inline FPResult FPMul(PowerPCState& state, double a, double c)
{
  const double product = a * c;
  if (std::isnan(product)) [[unlikely]]
    return PropagateNaN(state, {a, c}, FPSCR_VXIMZ);
  return {product};
}

// The single-precision multiplier takes only 25 significant bits of frC, rounding halves up.
inline double RoundMultiplierTo25Bits(double value)
{
  const u64 pattern = std::bit_cast<u64>(value);
  u64 first_dropped_bit = u64{1} << (DOUBLE_FRACTION_BITS - 25);
  if ((pattern & DOUBLE_EXPONENT) == 0) [[unlikely]]
  {
    first_dropped_bit = std::bit_floor(pattern & DOUBLE_FRACTION) >> 25;
    if (first_dropped_bit == 0)
      return value;
  }
  return std::bit_cast<double>((pattern & -first_dropped_bit) + (pattern & first_dropped_bit));
}

// In non-IEEE mode a value below the single range is flushed before it could round up into it.
inline float RoundToSingle(const PowerPCState& state, double value)
{
  if (state.fpscr.NI() && std::fabs(value) < 0x1p-126) [[unlikely]]
    return std::signbit(value) ? -0.0f : 0.0f;
  return float(value);
}

// A host that can flush to zero has done so already.
inline double FlushDoubleResult(const PowerPCState& state, double value)
{
  const u64 pattern = std::bit_cast<u64>(value);
  if (state.fpscr.NI() && !cpu_info.bHostFlushToZero && (pattern & DOUBLE_EXPONENT) == 0)
    return std::bit_cast<double>(pattern & DOUBLE_SIGN);
  return value;
}

// The negating instructions leave a NaN its sign.
template <typename T>
T ApplySign(T value, Sign sign)
{
  return sign == Sign::Negate && !std::isnan(value) ? -value : value;
}

inline void UpdateFPRFDouble(PowerPCState& state, double value)
{
  state.fpscr.SetFPRF(ClassifyDoubleFPRF(value));
}

inline void UpdateFPRFSingle(PowerPCState& state, float value)
{
  state.fpscr.SetFPRF(ClassifyFloatFPRF(value));
}
}  // namespace PowerPC
