/*
 * Completes what the host's arithmetic leaves out. An operation computes its value first, and a
 * NaN, an infinity, a zero divisor or a special estimate operand then leads to the checks that
 * choose a NaN and update FPSCR. RaiseFPException refreshes the summary bits at once and may raise
 * a program exception, yet the operation still returns a value. The exception bit in FPResult lets
 * the caller decide whether the target register may be written. The comparisons return nothing and
 * put their outcome in both FPSCR and CR.
 */
#include "Core/PowerPC/Interpreter/FloatArithmetic.h"

#include <algorithm>

#include "Common/Math/FusedMultiplyAdd.h"

namespace PowerPC
{
namespace
{
constexpr double DEFAULT_NAN = std::bit_cast<double>(DOUBLE_EXPONENT | DOUBLE_QUIET_BIT);

// The fraction bits that rounding to single precision drops, and their value half-way.
constexpr u64 BELOW_SINGLE = 0x1FFF'FFFF;
constexpr u64 HALF_OF_SINGLE_UNIT = 0x1000'0000;

// The fourth bit of a CR field serves as "unordered" after a floating-point comparison.
constexpr u32 CR_UNORDERED = CR_SO;

double FusedMultiplyAdd(double a, double c, double b)
{
  if (cpu_info.bFMA) [[likely]]
    return Common::HardwareFusedMultiplyAdd(a, c, b);
  return Common::SoftwareFusedMultiplyAdd(a, c, b);
}

FPResult CheckMultiplyAdd(PowerPCState& state, double result, double a, double c, double b)
{
  if (std::isfinite(result)) [[likely]]
    return {result};
  // Infinity times zero makes a * c a NaN and selects VXIMZ; otherwise infinities of opposite sign
  // met in the sum. With a NaN operand the choice does not matter, as PropagateNaN drops it.
  if (std::isnan(result))
    return PropagateNaN(state, {a, b, c}, std::isnan(a * c) ? FPSCR_VXIMZ : FPSCR_VXISI);
  if (std::isinf(a) || std::isinf(b) || std::isinf(c))
    state.fpscr.ClearFIFR();
  return {result};
}

// a * c + b - rounded.
double RoundingError(double a, double c, double b, double rounded)
{
  const double difference = b - rounded;
  const double part_from_rounded = b - difference;
  // What rounding took from b - rounded, so `difference` and `lost` together are exact.
  // Algebraically this is zero, so regrouping the terms would destroy it.
  const double lost = (b - (difference + part_from_rounded)) + (part_from_rounded - rounded);
  return FusedMultiplyAdd(a, c, difference) + lost;
}

// Rounding to double may land exactly between two singles, where rounding again would pick the even
// one. Moving the double one unit towards the exact value lets the second rounding see its side.
double FusedMultiplyAddForSingle(double a, double c, double b)
{
  const double result = FusedMultiplyAdd(a, c, b);
  const u64 pattern = std::bit_cast<u64>(result);
  if ((pattern & BELOW_SINGLE) != HALF_OF_SINGLE_UNIT || std::isnan(result)) [[likely]]
    return result;

  const double error = RoundingError(a, c, b, result);
  if (error == 0)
    return result;
  // For 1 * 2^-60 + (1 + 2^-24), rounding to nearest gives 1 + 2^-24, half-way between two
  // singles, with an error of 2^-60. One more unit makes it round to 1 + 2^-23 instead of 1.
  // Patterns grow with magnitude, so a positive error on a negative result takes a unit off.
  return std::bit_cast<double>((error > 0) == (result > 0) ? pattern + 1 : pattern - 1);
}

// `exception` is the one that the operand's value calls for, NaNs aside.
FPResult CheckEstimate(PowerPCState& state, double estimate, double b, u32 exception)
{
  if (IsSignalling(b))
    exception = FPSCR_VXSNAN;
  if (exception != 0)
    RaiseFPException(state, exception);
  if (exception != 0 || !std::isfinite(b))
    state.fpscr.ClearFIFR();
  return {estimate, exception};
}

void SetComparison(PowerPCState& state, Instruction inst, double a, double b)
{
  // A NaN fails all three tests and so ends as unordered; -0 and +0 compare equal.
  const u32 order = a < b ? CR_LT : a > b ? CR_GT : a == b ? u32{CR_EQ} : CR_UNORDERED;
  state.fpscr.SetFPCC(order);
  state.cr.SetField(inst.CRFD(), order);
}
}  // namespace

void RaiseFPException(PowerPCState& state, u32 bits)
{
  // Must look at the old bits before they are merged: an exception that is already recorded does
  // not set FX again.
  if ((bits & ~state.fpscr.hex) != 0)
    state.fpscr.hex |= FPSCR_FX;
  state.fpscr.hex |= bits;
  RecomputeFPSummary(state);
}

void RecomputeFPSummary(PowerPCState& state)
{
  u32 fpscr = state.fpscr.hex & ~(FPSCR_VX | FPSCR_FEX);
  if (fpscr & FPSCR_ANY_INVALID)
    fpscr |= FPSCR_VX;
  // The shift lays the exception bits over their enable bits. VX takes part in this, so it has to
  // be up to date by now.
  if (fpscr >> FPSCR_ENABLE_SHIFT & fpscr & FPSCR_ANY_ENABLE)
    fpscr |= FPSCR_FEX;
  state.fpscr.hex = fpscr;
  RaiseEnabledFPException(state);
}

void RaiseEnabledFPException(PowerPCState& state)
{
  if (state.fpscr.FEX() && state.msr.FloatExceptionsEnabled())
    state.RaiseProgramException(ProgramExceptionCause::FloatingPoint);
}

FPResult PropagateNaN(PowerPCState& state, std::initializer_list<double> operands,
                      u32 invalid_operation)
{
  FPResult result{DEFAULT_NAN, invalid_operation};
  // The order of the operands decides which NaN survives; a multiply-add passes a, b, c. Setting
  // the quiet bit keeps the sign and the rest of the payload. A signalling NaN anywhere in the
  // list raises VXSNAN, even if an earlier quiet NaN is the result.
  const auto nan = std::ranges::find_if(operands, [](double value) { return std::isnan(value); });
  if (nan != operands.end())
  {
    result.value = std::bit_cast<double>(std::bit_cast<u64>(*nan) | DOUBLE_QUIET_BIT);
    result.exception = std::ranges::any_of(operands, IsSignalling) ? u32{FPSCR_VXSNAN} : 0;
  }

  if (result.exception != 0)
    RaiseFPException(state, result.exception);
  state.fpscr.ClearFIFR();
  return result;
}

FPResult FPDiv(PowerPCState& state, double a, double b)
{
  const double quotient = a / b;
  // 0 / 0 gives VXZDZ and infinity / infinity VXIDI. 1 / 0 is no NaN and goes on to the
  // zero-divide case below.
  if (std::isnan(quotient)) [[unlikely]]
    return PropagateNaN(state, {a, b}, b == 0 ? FPSCR_VXZDZ : FPSCR_VXIDI);
  if (b != 0) [[likely]]
    return {quotient};

  RaiseFPException(state, FPSCR_ZX);
  return {quotient, FPSCR_ZX};
}

FPResult FPMulAdd(PowerPCState& state, double a, double c, double b)
{
  return CheckMultiplyAdd(state, FusedMultiplyAdd(a, c, b), a, c, b);
}

FPResult FPMulSub(PowerPCState& state, double a, double c, double b)
{
  // Only the arithmetic sees -b. The check gets b itself, so that a NaN in b keeps its sign.
  return CheckMultiplyAdd(state, FusedMultiplyAdd(a, c, -b), a, c, b);
}

FPResult FPMulAddSingle(PowerPCState& state, double a, double c, double b)
{
  c = RoundMultiplierTo25Bits(c);
  return CheckMultiplyAdd(state, FusedMultiplyAddForSingle(a, c, b), a, c, b);
}

FPResult FPMulSubSingle(PowerPCState& state, double a, double c, double b)
{
  c = RoundMultiplierTo25Bits(c);
  return CheckMultiplyAdd(state, FusedMultiplyAddForSingle(a, c, -b), a, c, b);
}

FPResult FPReciprocal(PowerPCState& state, double b)
{
  return CheckEstimate(state, EstimateReciprocal(b), b, b == 0 ? u32{FPSCR_ZX} : 0);
}

FPResult FPReciprocalSqrt(PowerPCState& state, double b)
{
  // -0 is not below zero, so it counts as a zero divide and not as an invalid root.
  const u32 exception = b < 0 ? FPSCR_VXSQRT : b == 0 ? u32{FPSCR_ZX} : 0;
  return CheckEstimate(state, EstimateReciprocalSqrt(b), b, exception);
}

void CompareUnordered(PowerPCState& state, Instruction inst, double a, double b)
{
  if (IsSignalling(a) || IsSignalling(b))
    RaiseFPException(state, FPSCR_VXSNAN);
  SetComparison(state, inst, a, b);
}

void CompareOrdered(PowerPCState& state, Instruction inst, double a, double b)
{
  if (IsSignalling(a) || IsSignalling(b))
    RaiseFPException(state, state.fpscr.VE() ? u32{FPSCR_VXSNAN} : FPSCR_VXSNAN | FPSCR_VXVC);
  else if (std::isunordered(a, b))
    RaiseFPException(state, FPSCR_VXVC);
  SetComparison(state, inst, a, b);
}
}  // namespace PowerPC
