// A run of floating-point arithmetic in generated code, tested once rather than at each of its
// operations. The run computes with the host's plain arithmetic, which is the routines' own where
// no value that it meets is a NaN or an infinity: with finite operands, an invalid operation makes
// a NaN and a division by zero an infinity, the routines take an overflow as the host does, and
// any finite result is the routines' own, with the FPSCR changed only in FPRF, in FI and FR by a
// scalar product, which clears them, by frsp, which sets them by what it loses, and by fmadds,
// which sets FI by what its sum loses on the way to a single and clears FR, and in XX by
// an frsp that loses something, where XX is not set already: then the run takes the exact way,
// which sets it and FX. A single-precision result is the host's rounding of the
// double one, as the routines make it, but for the non-IEEE mode's flushing, in which a run with
// singles takes the exact way from the start. A run takes its plain way only with the
// invalid-operation and zero-divide exceptions disabled, where the routines write every target
// whatever comes of it, so that it need put back only what it reads before it writes it.
//
// The run watches the values that it makes: a NaN or an infinity makes `x - x` a NaN, and so does
// it `(u + x) - x` of what the run has found so far, `u`, which a NaN keeps a NaN. It need not
// watch a value that a later operation of the run passes on, since a NaN or an infinity in a sum,
// a product, a dividend or a move makes a NaN or an infinity of its result, nor what it reads on
// the way in, which comes out in a result or goes into a divisor or a single product's
// multiplier, of which the routine makes what the run does. Where it has found a NaN, the run
// starts again from the registers as they were and takes each operation's exact path. Nothing here
// reads the host's exception flags, whose test would wait for every operation before it.

#pragma once

#include <type_traits>

#include "Runtime/FloatFast.h"

// A NaN for a value of the run that is a NaN or an infinity, and otherwise a zero.
INLINE double Unusual(u64 half)
{
  const double value = AsDouble(half);
  return value - value;
}

// What the run has found so far, a zero or a NaN, with another value taken in: adding a value to
// a zero and taking it away again gives a zero for any finite value, exactly and in every rounding
// mode, and a NaN for a NaN or an infinity. That spares the copy that `value - value` needs of a
// register that the run still holds.
INLINE double WithUnusual(double unusual, u64 half)
{
  const double value = AsDouble(half);
  return (unusual + value) - value;
}

// The same as Unusual for a single that the run keeps as its word alone.
INLINE double UnusualWord(u32 word)
{
  const float value = __builtin_bit_cast(float, word);
  return double(value - value);
}

INLINE bool IsUnusual(double unusual)
{
  return unusual != unusual;
}

// What `value - value` finds of a run's one watched value, found on its bits: an exponent of all
// ones, which shifted to the top and back with its sign gives -1. The run's arithmetic keeps the
// vector unit busy, and often waits on it; the test goes to the integer unit, and takes the bits
// that a store of the value moves there anyway.
INLINE bool IsUnusualHalf(u64 half)
{
  return s64(half << 1) >> (DOUBLE_FRACTION_BITS + 1) == -1;
}

INLINE bool IsUnusualWord(u32 word)
{
  return s32(word << 1) >> (std::countr_one(FLOAT_FRACTION) + 1) == -1;
}

// Whether a run may take its plain way, given the bits of other modes that its plain arithmetic
// cannot follow.
INLINE bool RunsPlainly(u32 fpscr, u32 also = 0)
{
  return (fpscr & (FPSCR_VE | FPSCR_ZE | also)) == 0;
}

INLINE bool RunsPlainly(const HeldFPSCR& fpscr, u32 also = 0)
{
  return RunsPlainly(fpscr.Bits(), also);
}

// A single's word widened by the host, which is the console's widening of any single but a
// signalling NaN, which the host quiets: only a run that sends such a NaN the exact way, where the
// word is widened again as the console does, takes it so.
INLINE u64 WidenedPlainly(u32 word)
{
  return BitsOf(double(__builtin_bit_cast(float, word)));
}

// The host's rounding of a double result to single precision.
INLINE u64 SingleOf(double value)
{
  return BitsOf(double(float(value)));
}

// A scalar single result of a run's plain way goes into both halves, and its bits beside the
// register, which an stfs stores as they are and a later run takes as the single that they are.
INLINE u32 KeptSingle(FloatRegister d, float single)
{
  SetBoth(d, BitsOf(double(single)));
  return __builtin_bit_cast(u32, single);
}

// The class of the run's last result, the half of a register that FPRF takes, goes into FPRF.
INLINE void NoteRunResult(u32& fpscr, u64 half)
{
  Float::SetFPRF(fpscr, ClassifyDoubleFPRF(AsDouble(half)));
}

INLINE void NoteRunResult(HeldFPSCR& fpscr, u64 half)
{
  fpscr.Classify(AsDouble(half));
}

// A single's class is its own: one below the normal singles is a normal double.
INLINE void NoteSingleRunResult(u32& fpscr, u64 half)
{
  Float::SetFPRF(fpscr, ClassifyFloatFPRF(float(AsDouble(half))));
}

// Scaled by 2^-896, a finite single is a double of its own class: the smallest normal single
// becomes the smallest normal double, and the smallest denormal one a denormal double, exactly. The
// plain way, which notes only finite results, runs with nothing flushed.
INLINE void NoteSingleRunResult(HeldFPSCR& fpscr, u64 half)
{
  constexpr double SINGLE_CLASS_SCALE = 0x1p-896;
  static_assert(0x1p-126 * SINGLE_CLASS_SCALE == 0x1p-1022);
  fpscr.Classify(AsDouble(half) * SINGLE_CLASS_SCALE);
}

INLINE void NoteSingleWordResult(u32& fpscr, u32 word)
{
  Float::SetFPRF(fpscr, ClassifyFloatFPRF(__builtin_bit_cast(float, word)));
}

INLINE void NoteSingleWordResult(HeldFPSCR& fpscr, u32 word)
{
  fpscr.ClassifySingle(__builtin_bit_cast(float, word));
}

// What the frsp and fmadds of a run have lost: the FI and FR of the last, and whether an frsp was
// inexact, which only XX shows once the run is done, as it was already or as the exact way sets it,
// with FX.
class RunRounding
{
public:
  [[gnu::always_inline]] void Round(double value, double single)
  {
    const bool lost = single != value;
    const bool away = __builtin_fabs(single) > __builtin_fabs(value);
    m_inexact |= lost;
    m_fi_fr = (lost ? u32{FPSCR_FI} : 0) | (away ? u32{FPSCR_FR} : 0);
  }
  // fmadds sets FI by what its sum loses on the way to a single, and clears FR, but raises no XX.
  [[gnu::always_inline]] void RoundFused(double sum, float single)
  {
    m_fi_fr = double(single) != sum ? u32{FPSCR_FI} : 0;
  }
  template <typename FPSCR>
  [[gnu::always_inline]] bool IsUnnoted(const FPSCR& fpscr) const
  {
    return m_inexact && (Float::BitsOfFPSCR(fpscr) & FPSCR_XX) == 0;
  }
  template <typename FPSCR>
  [[gnu::always_inline]] void Note(FPSCR& fpscr) const
  {
    Float::ClearFIFR(fpscr);
    if (m_fi_fr & FPSCR_FI)
      Float::NoteInexact(fpscr);
    if (m_fi_fr & FPSCR_FR)
      Float::NoteRoundedAway(fpscr);
  }

private:
  bool m_inexact = false;
  u32 m_fi_fr = 0;
};

INLINE void PlainAdd(FloatRegister d, FloatRegister a, FloatRegister b)
{
  d.ps0 = BitsOf(ValueOf(a) + ValueOf(b));
}

INLINE void PlainSubtract(FloatRegister d, FloatRegister a, FloatRegister b)
{
  d.ps0 = BitsOf(ValueOf(a) - ValueOf(b));
}

INLINE void PlainMultiply(FloatRegister d, FloatRegister a, FloatRegister c)
{
  d.ps0 = BitsOf(ValueOf(a) * ValueOf(c));
}

INLINE void PlainDivide(FloatRegister d, FloatRegister a, FloatRegister b)
{
  d.ps0 = BitsOf(ValueOf(a) / ValueOf(b));
}

// A run with a fused operation takes its exact path where the host cannot fuse.
INLINE void PlainMultiplyAdd(FloatRegister d, FloatRegister a, FloatRegister c, FloatRegister b,
                             u32 form)
{
  const double addend = form & FUSED_SUBTRACT ? -ValueOf(b) : ValueOf(b);
  const double sum = host_fuses_multiply_add ? Float::HostFused(ValueOf(a), ValueOf(c), addend) : 0;
  d.ps0 = BitsOf(form & FUSED_NEGATE ? -sum : sum);
}

// A fused single's sum is rounded twice, which goes wrong only where the double lies halfway
// between two singles: `ties` notes that.
template <bool ROUNDS>
INLINE u32 PlainMultiplyAddSingle(bool& ties, FloatRegister d, FloatRegister a,
                                  Multiplier<ROUNDS> c, FloatRegister b, u32 form)
{
  const double addend = form & FUSED_SUBTRACT ? -ValueOf(b) : ValueOf(b);
  const double sum =
      host_fuses_multiply_add ? Float::HostFused(ValueOf(a), MultiplierOf(c), addend) : 0;
  ties |= Float::IsSingleTie(sum);
  const float single = form & FUSED_NEGATE ? -float(sum) : float(sum);
  return KeptSingle(d, single);
}

// fmadds notes what its sum loses besides.
template <bool ROUNDS>
INLINE u32 PlainMultiplyAddSingle(bool& ties, RunRounding& rounding, FloatRegister d,
                                  FloatRegister a, Multiplier<ROUNDS> c, FloatRegister b,
                                  u32 /* FUSED_ADD */)
{
  const double sum =
      host_fuses_multiply_add ? Float::HostFused(ValueOf(a), MultiplierOf(c), ValueOf(b)) : 0;
  ties |= Float::IsSingleTie(sum);
  const float single = float(sum);
  rounding.RoundFused(sum, single);
  return KeptSingle(d, single);
}

// An operand whose halves the code knows to hold singles, on which the host's single arithmetic
// rounds as its double arithmetic does and a rounding to single after it: a double holds the exact
// product of two singles, and a sum, difference or quotient rounded to double first rounds to the
// same single in every mode. A chain of such operations then needs no conversions between.
struct SingleOperand
{
  FloatRegister r;
};

INLINE float LowOf(SingleOperand a)
{
  return float(AsDouble(a.r.ps0));
}

INLINE float HighOf(SingleOperand a)
{
  return float(AsDouble(a.r.ps1));
}

INLINE u64 WidenedBits(float single)
{
  return BitsOf(double(single));
}

// The word that an `lfs` has loaded into a register the run has not written since: the same single
// as the register's, taken with no conversion, but for a NaN, which is quiet in the register and
// may be signalling here. Either way the result is a NaN, and the run takes the exact way.
struct LoadedSingle
{
  u32 word;
};

INLINE float LowOf(LoadedSingle a)
{
  return __builtin_bit_cast(float, a.word);
}

INLINE float LowOf(SingleMultiplier c)
{
  return float(MultiplierOf(c));
}

template <typename Operand>
concept ScalarSingle =
    std::is_same_v<Operand, SingleOperand> || std::is_same_v<Operand, LoadedSingle>;

template <typename Operand>
concept SingleFactor =
    std::is_same_v<Operand, SingleMultiplier> || std::is_same_v<Operand, LoadedSingle>;

template <ScalarSingle A, ScalarSingle B>
INLINE u32 PlainAddSingle(FloatRegister d, A a, B b)
{
  return KeptSingle(d, LowOf(a) + LowOf(b));
}

template <ScalarSingle A, ScalarSingle B>
INLINE u32 PlainSubtractSingle(FloatRegister d, A a, B b)
{
  return KeptSingle(d, LowOf(a) - LowOf(b));
}

template <ScalarSingle A, SingleFactor C>
INLINE u32 PlainMultiplySingle(FloatRegister d, A a, C c)
{
  return KeptSingle(d, LowOf(a) * LowOf(c));
}

template <ScalarSingle A, ScalarSingle B>
INLINE u32 PlainDivideSingle(FloatRegister d, A a, B b)
{
  return KeptSingle(d, LowOf(a) / LowOf(b));
}

INLINE void PlainPairedAdd(FloatRegister d, SingleOperand a, SingleOperand b)
{
  SetPair(d, WidenedBits(LowOf(a) + LowOf(b)), WidenedBits(HighOf(a) + HighOf(b)));
}

INLINE void PlainPairedSubtract(FloatRegister d, SingleOperand a, SingleOperand b)
{
  SetPair(d, WidenedBits(LowOf(a) - LowOf(b)), WidenedBits(HighOf(a) - HighOf(b)));
}

INLINE void PlainPairedMultiply(FloatRegister d, SingleOperand a, SingleMultiplier c)
{
  const float low = float(MultiplierOf(c)), high = float(MultiplierOf(c, true));
  SetPair(d, WidenedBits(LowOf(a) * low), WidenedBits(HighOf(a) * high));
}

template <bool HIGH>
INLINE void PlainPairedMultiplyByHalf(FloatRegister d, SingleOperand a, SingleMultiplier c)
{
  const float y = float(MultiplierOf(c, HIGH));
  SetPair(d, WidenedBits(LowOf(a) * y), WidenedBits(HighOf(a) * y));
}

INLINE void PlainPairedDivide(FloatRegister d, SingleOperand a, SingleOperand b)
{
  SetPair(d, WidenedBits(LowOf(a) / LowOf(b)), WidenedBits(HighOf(a) / HighOf(b)));
}

INLINE u32 PlainAddSingle(FloatRegister d, FloatRegister a, FloatRegister b)
{
  return KeptSingle(d, float(ValueOf(a) + ValueOf(b)));
}

INLINE u32 PlainSubtractSingle(FloatRegister d, FloatRegister a, FloatRegister b)
{
  return KeptSingle(d, float(ValueOf(a) - ValueOf(b)));
}

template <bool ROUNDS>
INLINE u32 PlainMultiplySingle(FloatRegister d, FloatRegister a, Multiplier<ROUNDS> c)
{
  return KeptSingle(d, float(ValueOf(a) * MultiplierOf(c)));
}

INLINE u32 PlainDivideSingle(FloatRegister d, FloatRegister a, FloatRegister b)
{
  return KeptSingle(d, float(ValueOf(a) / ValueOf(b)));
}

INLINE u32 PlainRoundToSingle(RunRounding& rounding, FloatRegister d, FloatRegister b)
{
  const double value = ValueOf(b);
  const float single = float(value);
  rounding.Round(value, single);
  return KeptSingle(d, single);
}

// ps_sum0 and ps_sum1: the sum of frA's low half and frB's high one, beside a half of frC.
template <bool HIGH>
INLINE void PlainPairedSum(FloatRegister d, FloatRegister a, FloatRegister c, FloatRegister b)
{
  const u64 sum = SingleOf(AsDouble(a.ps0) + AsDouble(b.ps1));
  const u64 kept = SingleOf(AsDouble(HIGH ? c.ps0 : c.ps1));
  if (HIGH)
    SetPair(d, kept, sum);
  else
    SetPair(d, sum, kept);
}

INLINE void PlainPaired(FloatRegister d, FloatPair plain)
{
  SetPair(d, SingleOf(plain.ps0), SingleOf(plain.ps1));
}

INLINE void PlainPairedAdd(FloatRegister d, FloatRegister a, FloatRegister b)
{
  const FloatPair x = PairOf(a), y = PairOf(b);
  PlainPaired(d, {x.ps0 + y.ps0, x.ps1 + y.ps1});
}

INLINE void PlainPairedSubtract(FloatRegister d, FloatRegister a, FloatRegister b)
{
  const FloatPair x = PairOf(a), y = PairOf(b);
  PlainPaired(d, {x.ps0 - y.ps0, x.ps1 - y.ps1});
}

template <bool ROUNDS>
INLINE void PlainPairedMultiply(FloatRegister d, FloatRegister a, Multiplier<ROUNDS> c)
{
  const FloatPair x = PairOf(a), y = MultiplierPairOf(c);
  PlainPaired(d, {x.ps0 * y.ps0, x.ps1 * y.ps1});
}

template <bool HIGH, bool ROUNDS>
INLINE void PlainPairedMultiplyByHalf(FloatRegister d, FloatRegister a, Multiplier<ROUNDS> c)
{
  const FloatPair x = PairOf(a);
  const double y = MultiplierOf(c, HIGH);
  PlainPaired(d, {x.ps0 * y, x.ps1 * y});
}

INLINE void PlainPairedDivide(FloatRegister d, FloatRegister a, FloatRegister b)
{
  const FloatPair x = PairOf(a), y = PairOf(b);
  PlainPaired(d, {x.ps0 / y.ps0, x.ps1 / y.ps1});
}

INLINE void PlainFusedPair(bool& ties, FloatRegister d, FloatPair a, FloatPair multiplier,
                           FloatPair b, u32 form)
{
  const FloatPair addend = form & FUSED_SUBTRACT ? FloatPair{-b.ps0, -b.ps1} : b;
  const FloatPair sum = host_fuses_multiply_add
                            ? FloatPair{Float::HostFused(a.ps0, multiplier.ps0, addend.ps0),
                                        Float::HostFused(a.ps1, multiplier.ps1, addend.ps1)}
                            : FloatPair{};
  ties |= Float::IsSingleTie(sum.ps0) || Float::IsSingleTie(sum.ps1);
  const float ps0 = float(sum.ps0);
  const float ps1 = float(sum.ps1);
  if (form & FUSED_NEGATE)
    SetPair(d, BitsOf(double(-ps0)), BitsOf(double(-ps1)));
  else
    SetPair(d, BitsOf(double(ps0)), BitsOf(double(ps1)));
}

template <bool ROUNDS>
INLINE void PlainPairedMultiplyAdd(bool& ties, FloatRegister d, FloatRegister a,
                                   Multiplier<ROUNDS> c, FloatRegister b, u32 form)
{
  PlainFusedPair(ties, d, PairOf(a), MultiplierPairOf(c), PairOf(b), form);
}

template <bool HIGH, bool ROUNDS>
INLINE void PlainPairedMultiplyAddByHalf(bool& ties, FloatRegister d, FloatRegister a,
                                         Multiplier<ROUNDS> c, FloatRegister b)
{
  const double y = MultiplierOf(c, HIGH);
  PlainFusedPair(ties, d, PairOf(a), {y, y}, PairOf(b), FUSED_ADD);
}
