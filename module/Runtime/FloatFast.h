// The ordinary case of the commonest floating-point instructions, inline in generated code: the
// host's own arithmetic where operands and result are ordinary numbers, with the routine's effect
// on the FPSCR. Anything else goes to the routine, which starts again from the same registers,
// which nothing has touched yet, and so gives exactly its own result, exceptions and all.

#pragma once

#include <utility>

#include <emmintrin.h>

#include "Common/Math/FloatUtil.h"
#include "Runtime/Conversion.h"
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

// Shifted out to the left, the sign needs no mask, and the shift leaves the value as it was.
INLINE u32 ExponentOf(double value)
{
  return u32((BitsOf(value) << 1) >> (DOUBLE_FRACTION_BITS + 1));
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

// `fpscr` is the block's, or a kernel's local.
INLINE void ClearFIFR(u32& fpscr)
{
  fpscr &= ~(FPSCR_FI | FPSCR_FR);
}

INLINE void ClearFIFR(CPUState& s)
{
  ClearFIFR(s.fpscr);
}

INLINE void SetFPRF(u32& fpscr, u32 result_class)
{
  fpscr = (fpscr & ~FPSCR_FPRF) | result_class << FPSCR_FPRF_SHIFT;
}

INLINE void SetFPRF(CPUState& s, u32 result_class)
{
  SetFPRF(s.fpscr, result_class);
}

INLINE void SetFPRFOfNormal(u32& fpscr, double value)
{
  static_assert(FPRF::NEGATIVE_NORMAL == 2 * FPRF::POSITIVE_NORMAL);
  SetFPRF(fpscr, FPRF::POSITIVE_NORMAL << (BitsOf(value) >> 63));
}

INLINE void SetFPRFOfNormal(CPUState& s, double value)
{
  SetFPRFOfNormal(s.fpscr, value);
}

INLINE void SetFPRFOfFinite(u32& fpscr, double value)
{
  SetFPRF(fpscr, ClassifyDoubleFPRF(value));
}

INLINE u32 BitsOfFPSCR(u32 fpscr)
{
  return fpscr;
}

INLINE void NoteInexact(u32& fpscr)
{
  fpscr |= FPSCR_FI;
}

INLINE void NoteRoundedAway(u32& fpscr)
{
  fpscr |= FPSCR_FR;
}

// The reciprocal estimate of a finite number other than zero: a single, or zero where the number
// is too large, or the largest single where it is too small.
INLINE double EstimateFiniteReciprocal(double b)
{
  constexpr u32 TOO_SMALL = 894;
  constexpr u32 TOO_LARGE = 1149;
  constexpr double LARGEST_SINGLE = 0x1.FFFFFEp127;
  const u64 exponent = ExponentOf(b);
  if (exponent <= TOO_SMALL)
    return __builtin_copysign(LARGEST_SINGLE, b);
  if (exponent >= TOO_LARGE)
    return __builtin_copysign(0.0, b);

  const u64 bits = BitsOf(b);
  const auto [base, decrement] = RECIPROCAL_ESTIMATE_TABLE[bits >> 47 & 31];
  const u64 fraction = base - (decrement * (bits >> 37 & 1023) + 1) / 2;
  return AsDouble((bits & SIGN_BIT) | (0x7FD - exponent) << DOUBLE_FRACTION_BITS | fraction << 29);
}

// The reciprocal square root estimate of a positive finite number, a normal double.
INLINE double EstimatePositiveReciprocalRoot(double b)
{
  constexpr u64 IMPLICIT_ONE = u64{1} << DOUBLE_FRACTION_BITS;
  s64 exponent = ExponentOf(b);
  u64 fraction = BitsOf(b) & DOUBLE_FRACTION;
  if (exponent == 0)
  {
    const int shift = __builtin_clzll(fraction) - __builtin_clzll(IMPLICIT_ONE);
    fraction = fraction << shift & DOUBLE_FRACTION;
    exponent = 1 - shift;
  }

  const auto [base, step] = RECIPROCAL_SQRT_ESTIMATE_TABLE[(exponent & 1) << 4 | fraction >> 48];
  const u64 result_fraction = u64(base + step * s64(fraction >> 37 & 2047));
  const u64 result_exponent = u64(3 * 0x3FF - 1 - exponent) / 2;
  return AsDouble(result_exponent << DOUBLE_FRACTION_BITS | result_fraction << 26);
}

// Of a value that fits. It goes by the FPSCR's mode, whatever the host's is.
INLINE s64 RoundToInteger(double value, u32 mode)
{
  const s64 truncated = s64(value);
  switch (PowerPC::RoundingMode(mode & FPSCR_RN))
  {
  case PowerPC::RoundingMode::TowardZero:
    return truncated;
  case PowerPC::RoundingMode::TowardPositive:
    return truncated + (value > double(truncated));
  case PowerPC::RoundingMode::TowardNegative:
    return truncated - (value < double(truncated));
  default:
    const double rest = value - double(truncated);
    const double distance = __builtin_fabs(rest);
    const bool away = distance > 0.5 || (distance == 0.5 && truncated % 2 != 0);
    return truncated + (!away ? 0 : rest < 0 ? -1 : 1);
  }
}

// a * c + b with one rounding; only where the host fuses.
INLINE double HostFused(double a, double c, double b)
{
  asm("vfmadd231sd %2, %1, %0" : "+x"(b) : "x"(a), "x"(c));
  return b;
}
}  // namespace Float

// The FPSCR as a kernel holds it in a local. The class of the last ordinary result goes into FPRF
// only where somebody looks, converting to the FPSCR's own value, so that a run of operations pays
// for it once rather than at each.
class HeldFPSCR
{
public:
  [[gnu::always_inline]] explicit HeldFPSCR(u32 fpscr) : m_bits(fpscr) {}
  [[gnu::always_inline]] HeldFPSCR& operator=(u32 fpscr)
  {
    m_bits = fpscr;
    m_last = NONE;
    return *this;
  }
  [[gnu::always_inline]] operator u32() const
  {
    u32 fpscr = m_bits;
    if (ClassifiesLast())
      Float::SetFPRF(fpscr, ClassifyDoubleFPRF(m_last));
    else if (ClassifiesLastSingle())
      Float::SetFPRF(fpscr, ClassifyFloatFPRF(m_last_single));
    return fpscr;
  }

  // All but FPRF.
  [[gnu::always_inline]] u32 Bits() const { return m_bits; }
  [[gnu::always_inline]] void SetBits(u32 bits) { m_bits |= bits; }
  [[gnu::always_inline]] void ClearBits(u32 bits) { m_bits &= ~bits; }
  // A finite result, whose class as a double is FPRF's: a single's is noted only where it is
  // normal, which it is as a double too.
  [[gnu::always_inline]] void Classify(double finite) { m_last = finite; }
  // A finite single, whose class as a single is FPRF's, which only a look at FPSCR works out.
  [[gnu::always_inline]] void ClassifySingle(float finite)
  {
    m_last_single = finite;
    m_last = SINGLE;
  }
  [[gnu::always_inline]] void SetClass(u32 result_class)
  {
    m_bits = (m_bits & ~FPSCR_FPRF) | result_class << FPSCR_FPRF_SHIFT;
    m_last = NONE;
  }

private:
  // A noted result is never a NaN, which so says that FPRF is in the bits already: an operation
  // notes its result with one move.
  static constexpr double NONE = __builtin_nan("");
  // Another NaN says that the last noted result is the single beside it.
  static constexpr double SINGLE = __builtin_nan("1");

  [[gnu::always_inline]] bool ClassifiesLast() const { return m_last == m_last; }
  [[gnu::always_inline]] bool ClassifiesLastSingle() const
  {
    return __builtin_bit_cast(u64, m_last) == __builtin_bit_cast(u64, SINGLE);
  }

  u32 m_bits;
  double m_last = NONE;
  float m_last_single = 0;
};

namespace Float
{
INLINE void ClearFIFR(HeldFPSCR& fpscr)
{
  fpscr.ClearBits(FPSCR_FI | FPSCR_FR);
}

INLINE void SetFPRFOfNormal(HeldFPSCR& fpscr, double value)
{
  fpscr.Classify(value);
}

INLINE void SetFPRFOfFinite(HeldFPSCR& fpscr, double value)
{
  fpscr.Classify(value);
}

INLINE u32 BitsOfFPSCR(const HeldFPSCR& fpscr)
{
  return fpscr.Bits();
}

INLINE void NoteInexact(HeldFPSCR& fpscr)
{
  fpscr.SetBits(FPSCR_FI);
}

INLINE void NoteRoundedAway(HeldFPSCR& fpscr)
{
  fpscr.SetBits(FPSCR_FR);
}

// fmadds, and none other of the fused singles, says in FI whether its sum lost anything on the way
// to a single, and clears FR; a NaN loses nothing. A sum that `IsOrdinarySingle` is a single
// exactly where the fraction bits that a single lacks are all clear.
template <typename FPSCR>
INLINE void NoteFusedSingleRounding(FPSCR& fpscr, double sum)
{
  ClearFIFR(fpscr);
  if (sum == sum && double(float(sum)) != sum)
    NoteInexact(fpscr);
}

template <typename FPSCR>
INLINE void NoteOrdinaryFusedSingleRounding(FPSCR& fpscr, double sum)
{
  ClearFIFR(fpscr);
  if ((BitsOf(sum) & 0x1FFF'FFFF) != 0)
    NoteInexact(fpscr);
}
}  // namespace Float

#pragma GCC visibility pop

// The routine finds its registers in the block by their numbers; the other arguments pass as they
// are.
INLINE u32 ArgumentOf(FloatRegister r)
{
  return r.number;
}

template <typename Argument>
INLINE Argument ArgumentOf(Argument argument)
{
  return argument;
}

INLINE void PutOperandInBlock(CPUState& s, FloatRegister r)
{
  PutInBlock(s, r);
}

template <typename Argument>
INLINE void PutOperandInBlock(CPUState&, Argument)
{
}

template <typename... Arguments>
using FloatRoutine = void(CPUState& s, u32 d, decltype(ArgumentOf(std::declval<Arguments>()))...);

// The routine works on the block's FPSCR, which `fpscr` may hold for it, and on the block's
// registers, which `d` and the operands may hold in locals. The target goes into the block as well,
// since a routine that raises an enabled exception leaves it as it was.
template <typename FPSCR, typename... Arguments>
INLINE void RunRoutine(CPUState& s, FPSCR& fpscr, FloatRoutine<Arguments...>* routine,
                       FloatRegister d, Arguments... arguments)
{
  PutInBlock(s, d);
  (PutOperandInBlock(s, arguments), ...);
  s.fpscr = fpscr;
  routine(s, d.number, ArgumentOf(arguments)...);
  fpscr = s.fpscr;
  TakeFromBlock(s, d);
}

// `plain` is what the host makes of a double operation; `clears_fifr` as the routine does. No
// operation, fused ones included, makes a zero from a NaN, an infinity or a division by zero, so
// the routine writes a zero as it is, of its own class: common enough, in sums and products of
// zeros, not to take the routine.
template <typename FPSCR, typename... Arguments>
INLINE void FastDouble(CPUState& s, FPSCR& fpscr, FloatRoutine<Arguments...>* routine,
                       bool clears_fifr, double plain, FloatRegister d, Arguments... arguments)
{
  if (!Float::IsOrdinaryDouble(plain)) [[unlikely]]
  {
    if (plain != 0)
      return RunRoutine(s, fpscr, routine, d, arguments...);
    if (clears_fifr)
      Float::ClearFIFR(fpscr);
    d.ps0 = BitsOf(plain);
    return Float::SetFPRFOfFinite(fpscr, plain);
  }
  if (clears_fifr)
    Float::ClearFIFR(fpscr);
  d.ps0 = BitsOf(plain);
  Float::SetFPRFOfNormal(fpscr, plain);
}

template <typename FPSCR, typename... Arguments>
INLINE void FastSingle(CPUState& s, FPSCR& fpscr, FloatRoutine<Arguments...>* routine,
                       bool clears_fifr, double plain, FloatRegister d, Arguments... arguments)
{
  if (!Float::IsOrdinarySingle(plain)) [[unlikely]]
  {
    if (plain != 0)
      return RunRoutine(s, fpscr, routine, d, arguments...);
    if (clears_fifr)
      Float::ClearFIFR(fpscr);
    SetBoth(d, BitsOf(plain));
    return Float::SetFPRFOfFinite(fpscr, plain);
  }
  if (clears_fifr)
    Float::ClearFIFR(fpscr);
  SetBoth(d, BitsOf(double(float(plain))));
  Float::SetFPRFOfNormal(fpscr, plain);
}

INLINE double ValueOf(FloatRegister r)
{
  return AsDouble(r.ps0);
}

// frC of a single-precision product, of which the product takes 25 bits: rounded to them, or, where
// the code knows that the halves that it takes hold singles, as it is.
template <bool ROUNDS>
struct Multiplier
{
  FloatRegister r;
};
using RoundedMultiplier = Multiplier<true>;
using SingleMultiplier = Multiplier<false>;

template <bool ROUNDS>
INLINE double MultiplierOf(Multiplier<ROUNDS> c, bool high = false)
{
  const double value = AsDouble(high ? c.r.ps1 : c.r.ps0);
  return ROUNDS ? Float::RoundTo25Bits(value) : value;
}

template <typename FPSCR>
INLINE void FastAdd(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a, FloatRegister b)
{
  FastDouble(s, fpscr, ppc_fadd, false, ValueOf(a) + ValueOf(b), d, a, b);
}

template <typename FPSCR>
INLINE void FastSubtract(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                         FloatRegister b)
{
  FastDouble(s, fpscr, ppc_fsub, false, ValueOf(a) - ValueOf(b), d, a, b);
}

template <typename FPSCR>
INLINE void FastMultiply(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                         FloatRegister c)
{
  FastDouble(s, fpscr, ppc_fmul, true, ValueOf(a) * ValueOf(c), d, a, c);
}

template <typename FPSCR>
INLINE void FastDivide(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a, FloatRegister b)
{
  FastDouble(s, fpscr, ppc_fdiv, false, ValueOf(a) / ValueOf(b), d, a, b);
}

template <typename FPSCR>
INLINE void FastAddSingle(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                          FloatRegister b)
{
  FastSingle(s, fpscr, ppc_fadds, false, ValueOf(a) + ValueOf(b), d, a, b);
}

template <typename FPSCR>
INLINE void FastSubtractSingle(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                               FloatRegister b)
{
  FastSingle(s, fpscr, ppc_fsubs, false, ValueOf(a) - ValueOf(b), d, a, b);
}

template <typename FPSCR, bool ROUNDS>
INLINE void FastMultiplySingle(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                               Multiplier<ROUNDS> c)
{
  const double plain = ValueOf(a) * MultiplierOf(c);
  FastSingle(s, fpscr, ppc_fmuls, true, plain, d, a, c.r);
}

template <typename FPSCR>
INLINE void FastDivideSingle(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                             FloatRegister b)
{
  FastSingle(s, fpscr, ppc_fdivs, false, ValueOf(a) / ValueOf(b), d, a, b);
}

template <typename FPSCR>
INLINE void FastMultiplyAdd(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                            FloatRegister c, FloatRegister b, u32 form)
{
  const double addend = form & FUSED_SUBTRACT ? -ValueOf(b) : ValueOf(b);
  const double sum = host_fuses_multiply_add ? Float::HostFused(ValueOf(a), ValueOf(c), addend) : 0;
  const double result = form & FUSED_NEGATE ? -sum : sum;
  if (!Float::IsOrdinaryDouble(sum)) [[unlikely]]
  {
    if (!host_fuses_multiply_add || sum != 0)
      return RunRoutine(s, fpscr, ppc_fmadd, d, a, c, b, form);
    d.ps0 = BitsOf(result);
    return Float::SetFPRFOfFinite(fpscr, result);
  }
  d.ps0 = BitsOf(result);
  Float::SetFPRFOfNormal(fpscr, result);
}

template <typename FPSCR, bool ROUNDS>
INLINE void FastMultiplyAddSingle(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                                  Multiplier<ROUNDS> c, FloatRegister b, u32 form)
{
  const double addend = form & FUSED_SUBTRACT ? -ValueOf(b) : ValueOf(b);
  const double sum =
      host_fuses_multiply_add ? Float::HostFused(ValueOf(a), MultiplierOf(c), addend) : 0;
  const double result = form & FUSED_NEGATE ? -float(sum) : float(sum);
  if (!Float::IsOrdinarySingle(sum) || Float::IsSingleTie(sum)) [[unlikely]]
  {
    if (!host_fuses_multiply_add || sum != 0)
      return RunRoutine(s, fpscr, ppc_fmadds, d, a, c.r, b, form);
    if (form == FUSED_ADD)
      Float::ClearFIFR(fpscr);
    SetBoth(d, BitsOf(result));
    return Float::SetFPRFOfFinite(fpscr, result);
  }
  if (form == FUSED_ADD)
    Float::NoteOrdinaryFusedSingleRounding(fpscr, sum);
  SetBoth(d, BitsOf(result));
  Float::SetFPRFOfNormal(fpscr, result);
}

// The operand of a conversion to a word: the register as its halves hold it, or, where a kernel
// holds it as its word alone, that word, widened with no test of its own (a NaN takes the routine
// in any case) and into the register only on the way to the routine.
struct WholeOperand
{
  double ValueOf(FloatRegister b) const { return ::ValueOf(b); }
  void Widen(FloatRegister) const {}
};

struct WordOperand
{
  u32 word;
  double ValueOf(FloatRegister) const { return double(__builtin_bit_cast(float, word)); }
  void Widen(FloatRegister b) const { SetBoth(b, ppc_single_to_double(word)); }
};

// fctiwz of a value that fits, NaNs not, where the FPSCR has XX already or the value is whole: then
// only FI says whether it was, and FR stays clear, since a truncation never makes anything larger.
// The host's truncation makes the smallest word of a NaN and of a value that does not fit, and the
// routine takes that word whatever it came from.
template <typename FPSCR, typename Operand = WholeOperand>
INLINE void FastConvertTowardZero(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister b,
                                  Operand operand = {})
{
  const double value = operand.ValueOf(b);
  const s32 truncated = _mm_cvttsd_si32(_mm_set_sd(value));
  const bool inexact = double(truncated) != value;
  if (truncated == INT32_MIN || (inexact && (Float::BitsOfFPSCR(fpscr) & FPSCR_XX) == 0))
      [[unlikely]]
  {
    operand.Widen(b);
    return RunRoutine(s, fpscr, ppc_fctiw, d, b, true);
  }
  Float::ClearFIFR(fpscr);
  if (inexact)
    Float::NoteInexact(fpscr);
  const bool negative_zero = truncated == 0 && __builtin_signbit(value);
  d.ps0 = WORD_IN_FPR | (negative_zero ? NEGATIVE_ZERO_IN_FPR : u32(truncated));
}

// fcmpu and fcmpo, where neither value is a NaN: nothing is invalid, and only FPCC and the field
// take the relation. A NaN takes the routine, for the invalid-operation bits.
template <typename FPSCR>
INLINE void FastCompare(CPUState& s, FPSCR& fpscr, u32 field, u64 a_bits, u64 b_bits, bool ordered)
{
  const double a = AsDouble(a_bits), b = AsDouble(b_bits);
  if (__builtin_isunordered(a, b)) [[unlikely]]
  {
    s.fpscr = fpscr;
    ppc_fcmp(s, field, a_bits, b_bits, ordered);
    fpscr = s.fpscr;
    return;
  }
  const u32 order = a < b ? FIELD_LT : a > b ? FIELD_GT : FIELD_EQ;
  fpscr = (u32(fpscr) & ~FPSCR_FPCC) | order << FPSCR_FPRF_SHIFT;
  SetCRField(s, field, order);
}

// frsp of a value that stays a normal single, where the FPSCR has XX already or nothing is lost:
// FI then says whether it was, and FR whether the single lies further from zero.
template <typename FPSCR>
INLINE void FastRoundToSingle(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister b)
{
  const double value = ValueOf(b);
  const double single = float(value);
  const bool inexact = single != value;
  if (!Float::IsOrdinarySingle(value) || (inexact && (Float::BitsOfFPSCR(fpscr) & FPSCR_XX) == 0))
      [[unlikely]]
  {
    return RunRoutine(s, fpscr, ppc_frsp, d, b);
  }
  Float::ClearFIFR(fpscr);
  if (inexact)
    Float::NoteInexact(fpscr);
  if (__builtin_fabs(single) > __builtin_fabs(value))
    Float::NoteRoundedAway(fpscr);
  SetBoth(d, BitsOf(single));
  Float::SetFPRFOfNormal(fpscr, single);
}

// fctiw of a value that fits whatever the mode, under the same terms as fctiwz, but rounded as the
// FPSCR says, so that FR says whether the word lies further from zero.
template <typename FPSCR, typename Operand = WholeOperand>
INLINE void FastConvertToInteger(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister b,
                                 Operand operand = {})
{
  const double value = operand.ValueOf(b);
  const bool fits = __builtin_fabs(value) < 0x1p31 - 1;
  const s32 rounded = fits ? s32(Float::RoundToInteger(value, Float::BitsOfFPSCR(fpscr))) : 0;
  const bool inexact = double(rounded) != value;
  if (!fits || (inexact && (Float::BitsOfFPSCR(fpscr) & FPSCR_XX) == 0)) [[unlikely]]
  {
    operand.Widen(b);
    return RunRoutine(s, fpscr, ppc_fctiw, d, b, false);
  }
  Float::ClearFIFR(fpscr);
  if (inexact)
    Float::NoteInexact(fpscr);
  if (__builtin_fabs(double(rounded)) > __builtin_fabs(value))
    Float::NoteRoundedAway(fpscr);
  const bool negative_zero = rounded == 0 && __builtin_signbit(value);
  d.ps0 = WORD_IN_FPR | (negative_zero ? NEGATIVE_ZERO_IN_FPR : u32(rounded));
}

// fres of a normal double: the estimate, in both halves, raising nothing and leaving FI and FR.
template <typename FPSCR>
INLINE void FastReciprocal(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister b)
{
  const double value = ValueOf(b);
  if (!Float::IsOrdinaryDouble(value)) [[unlikely]]
    return RunRoutine(s, fpscr, ppc_fres, d, b);
  const double estimate = Float::EstimateFiniteReciprocal(value);
  SetBoth(d, BitsOf(estimate));
  Float::SetFPRFOfFinite(fpscr, estimate);
}

// frsqrte of a positive normal double.
template <typename FPSCR>
INLINE void FastReciprocalSquareRoot(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister b)
{
  const double value = ValueOf(b);
  if (!Float::IsOrdinaryDouble(value) || __builtin_signbit(value)) [[unlikely]]
    return RunRoutine(s, fpscr, ppc_frsqrte, d, b);
  const double estimate = Float::EstimatePositiveReciprocalRoot(value);
  d.ps0 = BitsOf(estimate);
  Float::SetFPRFOfNormal(fpscr, estimate);
}

// Both halves of a paired-single register.
struct FloatPair
{
  double ps0;
  double ps1;
};

INLINE FloatPair PairOf(FloatRegister r)
{
  return {AsDouble(r.ps0), AsDouble(r.ps1)};
}

INLINE bool IsOrdinaryPair(FloatPair pair)
{
  return Float::IsOrdinarySingle(pair.ps0) && Float::IsOrdinarySingle(pair.ps1);
}

template <typename FPSCR>
INLINE void WriteOrdinaryPair(FPSCR& fpscr, FloatRegister d, float ps0, float ps1)
{
  SetPair(d, BitsOf(double(ps0)), BitsOf(double(ps1)));
  Float::SetFPRFOfNormal(fpscr, ps0);
}

// Halves that are ordinary singles or zeros, which the routine writes as they are.
INLINE bool IsPlainPair(FloatPair pair)
{
  return (Float::IsOrdinarySingle(pair.ps0) || pair.ps0 == 0) &&
         (Float::IsOrdinarySingle(pair.ps1) || pair.ps1 == 0);
}

template <typename FPSCR, typename... Arguments>
INLINE void FastPaired(CPUState& s, FPSCR& fpscr, FloatRoutine<Arguments...>* routine,
                       FloatPair plain, FloatRegister d, Arguments... arguments)
{
  if (!IsOrdinaryPair(plain)) [[unlikely]]
  {
    if (!IsPlainPair(plain))
      return RunRoutine(s, fpscr, routine, d, arguments...);
    const float ps0 = float(plain.ps0);
    SetPair(d, BitsOf(double(ps0)), BitsOf(double(float(plain.ps1))));
    return Float::SetFPRFOfFinite(fpscr, ps0);
  }
  WriteOrdinaryPair(fpscr, d, float(plain.ps0), float(plain.ps1));
}

// The multiplier of each half has 25 bits, and the sum of each is rounded once.
template <typename FPSCR, typename... Arguments>
INLINE void FastFusedPair(CPUState& s, FPSCR& fpscr, FloatRoutine<Arguments...>* routine,
                          FloatPair a, FloatPair multiplier, FloatPair b, u32 form, FloatRegister d,
                          Arguments... arguments)
{
  const FloatPair addend = form & FUSED_SUBTRACT ? FloatPair{-b.ps0, -b.ps1} : b;
  const FloatPair sum = host_fuses_multiply_add
                            ? FloatPair{Float::HostFused(a.ps0, multiplier.ps0, addend.ps0),
                                        Float::HostFused(a.ps1, multiplier.ps1, addend.ps1)}
                            : FloatPair{};
  const bool ties = Float::IsSingleTie(sum.ps0) || Float::IsSingleTie(sum.ps1);
  if (!IsOrdinaryPair(sum) || ties) [[unlikely]]
  {
    if (!host_fuses_multiply_add || !IsPlainPair(sum) || ties)
      return RunRoutine(s, fpscr, routine, d, arguments...);
    const float sign = form & FUSED_NEGATE ? -1.0f : 1.0f;
    const float ps0 = sign * float(sum.ps0);
    SetPair(d, BitsOf(double(ps0)), BitsOf(double(sign * float(sum.ps1))));
    return Float::SetFPRFOfFinite(fpscr, ps0);
  }
  if (form & FUSED_NEGATE)
    WriteOrdinaryPair(fpscr, d, -float(sum.ps0), -float(sum.ps1));
  else
    WriteOrdinaryPair(fpscr, d, float(sum.ps0), float(sum.ps1));
}

template <typename FPSCR>
INLINE void FastPairedAdd(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                          FloatRegister b)
{
  const FloatPair x = PairOf(a), y = PairOf(b);
  FastPaired(s, fpscr, ppc_ps_add, {x.ps0 + y.ps0, x.ps1 + y.ps1}, d, a, b);
}

template <typename FPSCR>
INLINE void FastPairedSubtract(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                               FloatRegister b)
{
  const FloatPair x = PairOf(a), y = PairOf(b);
  FastPaired(s, fpscr, ppc_ps_sub, {x.ps0 - y.ps0, x.ps1 - y.ps1}, d, a, b);
}

template <bool ROUNDS>
INLINE FloatPair MultiplierPairOf(Multiplier<ROUNDS> c)
{
  return {MultiplierOf(c, false), MultiplierOf(c, true)};
}

template <typename FPSCR, bool ROUNDS>
INLINE void FastPairedMultiply(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                               Multiplier<ROUNDS> c)
{
  const FloatPair x = PairOf(a), y = MultiplierPairOf(c);
  FastPaired(s, fpscr, ppc_ps_mul, {x.ps0 * y.ps0, x.ps1 * y.ps1}, d, a, c.r);
}

// `muls0` and `muls1` take one half of frC for both.
template <bool HIGH, typename FPSCR, bool ROUNDS>
INLINE void FastPairedMultiplyByHalf(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                                     Multiplier<ROUNDS> c)
{
  const FloatPair x = PairOf(a);
  const double y = MultiplierOf(c, HIGH);
  FastPaired(s, fpscr, HIGH ? ppc_ps_muls1 : ppc_ps_muls0, {x.ps0 * y, x.ps1 * y}, d, a, c.r);
}

template <typename FPSCR, bool ROUNDS>
INLINE void FastPairedMultiplyAdd(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                                  Multiplier<ROUNDS> c, FloatRegister b, u32 form)
{
  FastFusedPair(s, fpscr, ppc_ps_madd, PairOf(a), MultiplierPairOf(c), PairOf(b), form, d, a, c.r,
                b, form);
}

template <bool HIGH, typename FPSCR, bool ROUNDS>
INLINE void FastPairedMultiplyAddByHalf(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                                        Multiplier<ROUNDS> c, FloatRegister b)
{
  const double y = MultiplierOf(c, HIGH);
  FastFusedPair(s, fpscr, HIGH ? ppc_ps_madds1 : ppc_ps_madds0, PairOf(a), {y, y}, PairOf(b),
                FUSED_ADD, d, a, c.r, b);
}

template <typename FPSCR>
INLINE void FastPairedDivide(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                             FloatRegister b)
{
  const FloatPair x = PairOf(a), y = PairOf(b);
  FastPaired(s, fpscr, ppc_ps_div, {x.ps0 / y.ps0, x.ps1 / y.ps1}, d, a, b);
}

// A half that a paired instruction takes over as a single: as the host rounds it, unless the
// non-IEEE mode would flush it, which it does only to what lies below the normal singles.
INLINE bool KeepsAsSingle(double value)
{
  return Float::ExponentOf(value) >= Float::EXPONENT_OF_SMALLEST_SINGLE || value == 0;
}

// ps_sum0 and ps_sum1 where the sum of frA's ps0 and frB's ps1 is an ordinary single and the half
// taken over from frC is one or zero, or lies beyond: FPRF is the sum's.
template <bool HIGH, typename FPSCR>
INLINE void FastPairedSum(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister a,
                          FloatRegister c, FloatRegister b)
{
  const double sum = AsDouble(a.ps0) + AsDouble(b.ps1);
  const double kept = AsDouble(HIGH ? c.ps0 : c.ps1);
  if (!Float::IsOrdinarySingle(sum) || !KeepsAsSingle(kept)) [[unlikely]]
    return RunRoutine(s, fpscr, HIGH ? ppc_ps_sum1 : ppc_ps_sum0, d, a, c, b);
  const float single = float(sum);
  const u64 other = BitsOf(double(float(kept)));
  if (HIGH)
    SetPair(d, other, BitsOf(double(single)));
  else
    SetPair(d, BitsOf(double(single)), other);
  Float::SetFPRFOfNormal(fpscr, single);
}

// ps_res where both halves are normal doubles: each half's estimate, and FPRF that of ps0.
template <typename FPSCR>
INLINE void FastPairedReciprocal(CPUState& s, FPSCR& fpscr, FloatRegister d, FloatRegister b)
{
  const FloatPair x = PairOf(b);
  if (!Float::IsOrdinaryDouble(x.ps0) || !Float::IsOrdinaryDouble(x.ps1)) [[unlikely]]
    return RunRoutine(s, fpscr, ppc_ps_res, d, b);
  const double ps0 = Float::EstimateFiniteReciprocal(x.ps0);
  SetPair(d, BitsOf(ps0), BitsOf(Float::EstimateFiniteReciprocal(x.ps1)));
  Float::SetFPRFOfFinite(fpscr, ps0);
}

// ps_rsqrte where both halves are positive normal doubles whose estimates are ordinary singles.
template <typename FPSCR>
INLINE void FastPairedReciprocalSquareRoot(CPUState& s, FPSCR& fpscr, FloatRegister d,
                                           FloatRegister b)
{
  const FloatPair x = PairOf(b);
  const bool positive = Float::IsOrdinaryDouble(x.ps0) && !__builtin_signbit(x.ps0) &&
                        Float::IsOrdinaryDouble(x.ps1) && !__builtin_signbit(x.ps1);
  const FloatPair estimate = positive ? FloatPair{Float::EstimatePositiveReciprocalRoot(x.ps0),
                                                  Float::EstimatePositiveReciprocalRoot(x.ps1)}
                                      : FloatPair{};
  if (!positive || !IsOrdinaryPair(estimate)) [[unlikely]]
    return RunRoutine(s, fpscr, ppc_ps_rsqrte, d, b);
  WriteOrdinaryPair(fpscr, d, float(estimate.ps0), float(estimate.ps1));
}
