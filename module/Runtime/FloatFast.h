// The ordinary case of the commonest floating-point instructions, inline in generated code: the
// host's own arithmetic where operands and result are ordinary numbers, with the routine's effect
// on the FPSCR. Anything else goes to the routine, which starts again from the same registers,
// which nothing has touched yet, and so gives exactly its own result, exceptions and all.

#pragma once

#include "Common/Math/FloatUtil.h"
#include "Runtime/Float.h"

#pragma GCC visibility push(hidden)

// Whether the host has FMA3, without which a fused operation inline always takes its routine.
extern const bool host_fuses_multiply_add;

namespace Float
{
constexpr u32 EXPONENT_OF_SMALLEST_SINGLE = 897;
constexpr u32 EXPONENT_OF_LARGEST_SINGLE = 1150;
constexpr u32 EXPONENT_OF_INFINITY = 0x7FF;

double RoundDenormalTo25Bits(u64 bits);

INLINE u32 ExponentOf(double value)
{
  return u32(BitsOf(value) >> DOUBLE_FRACTION_BITS) & EXPONENT_OF_INFINITY;
}

// A normal single however it is rounded. No operand was then a NaN, nor did it raise anything.
INLINE bool IsOrdinarySingle(double value)
{
  return ExponentOf(value) - EXPONENT_OF_SMALLEST_SINGLE <
         EXPONENT_OF_LARGEST_SINGLE - EXPONENT_OF_SMALLEST_SINGLE;
}

INLINE bool IsOrdinaryDouble(double value)
{
  return ExponentOf(value) - 1 < EXPONENT_OF_INFINITY - 1;
}

// Halfway between two singles, where a second rounding may go the wrong way.
INLINE bool IsSingleTie(double value)
{
  return (BitsOf(value) & 0x1FFF'FFFF) == 0x1000'0000;
}

// The single-precision multiplier takes 25 bits of frC, and rounds halves up.
INLINE double RoundTo25Bits(double value)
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

INLINE void ClearFIFR(CPUState& s)
{
  s.fpscr &= ~(FPSCR_FI | FPSCR_FR);
}

INLINE void SetFPRF(CPUState& s, u32 result_class)
{
  s.fpscr = (s.fpscr & ~FPSCR_FPRF) | result_class << FPSCR_FPRF_SHIFT;
}

INLINE void SetFPRFOfNormal(CPUState& s, double value)
{
  static_assert(FPRF::NEGATIVE_NORMAL == 2 * FPRF::POSITIVE_NORMAL);
  SetFPRF(s, FPRF::POSITIVE_NORMAL << (BitsOf(value) >> 63));
}

// a * c + b with one rounding; only where the host fuses.
INLINE double HostFused(double a, double c, double b)
{
  asm("vfmadd231sd %2, %1, %0" : "+x"(b) : "x"(a), "x"(c));
  return b;
}
}  // namespace Float

#pragma GCC visibility pop

// The register numbers that the routine takes after the target.
template <typename... Registers>
using FloatRoutine = void(CPUState& s, u32 d, Registers... registers);

// `plain` is what the host makes of a double operation; `clears_fifr` as the routine does.
template <typename... Registers>
INLINE void FastDouble(CPUState& s, FloatRoutine<Registers...>* routine, bool clears_fifr,
                       double plain, u32 d, Registers... registers)
{
  if (!Float::IsOrdinaryDouble(plain)) [[unlikely]]
    return routine(s, d, registers...);
  if (clears_fifr)
    Float::ClearFIFR(s);
  s.ps0[d] = BitsOf(plain);
  Float::SetFPRFOfNormal(s, plain);
}

template <typename... Registers>
INLINE void FastSingle(CPUState& s, FloatRoutine<Registers...>* routine, bool clears_fifr,
                       double plain, u32 d, Registers... registers)
{
  if (!Float::IsOrdinarySingle(plain)) [[unlikely]]
    return routine(s, d, registers...);
  if (clears_fifr)
    Float::ClearFIFR(s);
  SetBoth(s, d, BitsOf(float(plain)));
  Float::SetFPRFOfNormal(s, plain);
}

INLINE double FloatRegister(const CPUState& s, u32 index)
{
  return AsDouble(s.ps0[index]);
}

INLINE void FastAdd(CPUState& s, u32 d, u32 a, u32 b)
{
  FastDouble(s, ppc_fadd, false, FloatRegister(s, a) + FloatRegister(s, b), d, a, b);
}

INLINE void FastSubtract(CPUState& s, u32 d, u32 a, u32 b)
{
  FastDouble(s, ppc_fsub, false, FloatRegister(s, a) - FloatRegister(s, b), d, a, b);
}

INLINE void FastMultiply(CPUState& s, u32 d, u32 a, u32 c)
{
  FastDouble(s, ppc_fmul, true, FloatRegister(s, a) * FloatRegister(s, c), d, a, c);
}

INLINE void FastDivide(CPUState& s, u32 d, u32 a, u32 b)
{
  FastDouble(s, ppc_fdiv, false, FloatRegister(s, a) / FloatRegister(s, b), d, a, b);
}

INLINE void FastAddSingle(CPUState& s, u32 d, u32 a, u32 b)
{
  FastSingle(s, ppc_fadds, false, FloatRegister(s, a) + FloatRegister(s, b), d, a, b);
}

INLINE void FastSubtractSingle(CPUState& s, u32 d, u32 a, u32 b)
{
  FastSingle(s, ppc_fsubs, false, FloatRegister(s, a) - FloatRegister(s, b), d, a, b);
}

INLINE void FastMultiplySingle(CPUState& s, u32 d, u32 a, u32 c)
{
  const double plain = FloatRegister(s, a) * Float::RoundTo25Bits(FloatRegister(s, c));
  FastSingle(s, ppc_fmuls, true, plain, d, a, c);
}

INLINE void FastDivideSingle(CPUState& s, u32 d, u32 a, u32 b)
{
  FastSingle(s, ppc_fdivs, false, FloatRegister(s, a) / FloatRegister(s, b), d, a, b);
}

INLINE void FastMultiplyAdd(CPUState& s, u32 d, u32 a, u32 c, u32 b, u32 form)
{
  const double addend = form & FUSED_SUBTRACT ? -FloatRegister(s, b) : FloatRegister(s, b);
  const double sum = host_fuses_multiply_add
                         ? Float::HostFused(FloatRegister(s, a), FloatRegister(s, c), addend)
                         : 0;
  if (!Float::IsOrdinaryDouble(sum)) [[unlikely]]
    return ppc_fmadd(s, d, a, c, b, form);
  const double result = form & FUSED_NEGATE ? -sum : sum;
  s.ps0[d] = BitsOf(result);
  Float::SetFPRFOfNormal(s, result);
}

INLINE void FastMultiplyAddSingle(CPUState& s, u32 d, u32 a, u32 c, u32 b, u32 form)
{
  const double addend = form & FUSED_SUBTRACT ? -FloatRegister(s, b) : FloatRegister(s, b);
  const double sum =
      host_fuses_multiply_add
          ? Float::HostFused(FloatRegister(s, a), Float::RoundTo25Bits(FloatRegister(s, c)), addend)
          : 0;
  if (!Float::IsOrdinarySingle(sum) || Float::IsSingleTie(sum)) [[unlikely]]
    return ppc_fmadds(s, d, a, c, b, form);
  const double result = form & FUSED_NEGATE ? -float(sum) : float(sum);
  SetBoth(s, d, BitsOf(result));
  Float::SetFPRFOfNormal(s, result);
}
