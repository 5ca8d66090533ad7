/*
 * Carries out scalar arithmetic and estimates on the host, then settles what the host leaves open:
 * which NaN results and which FPSCR bits are set. Invalid operations pass through ChooseNaN and
 * Raise to SetException, which ends in module_sync_fpscr to keep the summary bits in step. A value
 * is returned even when an exception is raised.
 */
#include "Runtime/FloatProcedures.h"

#include <bit>
#include <initializer_list>
#include <limits>
#include <utility>

void module_sync_fpscr(CPUState* s)
{
  // VX and FEX are summaries, worked out afresh. VX comes first, since FEX depends on it when
  // invalid operations are enabled.
  u32 fpscr = s->fpscr & ~(FPSCR_VX | FPSCR_FEX);
  if (fpscr & FPSCR_ANY_INVALID)
    fpscr |= FPSCR_VX;
  if (fpscr >> FPSCR_ENABLE_SHIFT & fpscr & FPSCR_ANY_ENABLE)
    fpscr |= FPSCR_FEX;
  s->fpscr = fpscr;
}

namespace Float
{
namespace
{
constexpr u64 DEFAULT_NAN = DOUBLE_EXPONENT | DOUBLE_QUIET_BIT;
constexpr double INFINITE = std::numeric_limits<double>::infinity();

Result Raise(CPUState& s, double value, u32 exceptions)
{
  if (exceptions != 0)
    SetException(s, exceptions);
  ClearFIFR(s);
  return {value, exceptions};
}

// The first NaN among the operands or, if there is none, the default NaN with `invalid_operation`.
Result ChooseNaN(CPUState& s, std::initializer_list<double> operands, u32 invalid_operation)
{
  // A signalling NaN counts wherever it stands: behind a quiet one it is not returned, but still
  // sets VXSNAN.
  const u32 exceptions = std::ranges::any_of(operands, IsSignalling) ? u32{FPSCR_VXSNAN} : 0;
  for (const double operand : operands)
  {
    if (std::isnan(operand))
      return Raise(s, AsDouble(BitsOf(operand) | DOUBLE_QUIET_BIT), exceptions);
  }
  return Raise(s, AsDouble(DEFAULT_NAN), invalid_operation);
}

Result FinishSum(CPUState& s, double sum, double a, double b)
{
  if (std::isnan(sum))
    return ChooseNaN(s, {a, b}, FPSCR_VXISI);
  if (std::isinf(a) || std::isinf(b))
    ClearFIFR(s);
  return {sum};
}

// Moves a sum that only its rounding has made a tie one unit towards the exact value.
double BreakTie(double sum, double a, double c, double addend)
{
  double larger = addend;
  double smaller = -sum;
  if (std::fabs(larger) < std::fabs(smaller))
    std::swap(larger, smaller);
  // With the larger magnitude first, `lost` is what rounding dropped from the difference. If
  // addend is 1 + 2^-24 and a * c is 2^-60, sum equals addend and the remainder is 2^-60, so the
  // bits go up by one and the single becomes 1 + 2^-23, not 1.
  const double difference = larger + smaller;
  const double lost = smaller - (difference - larger);

  const double remainder = Fused(a, c, difference) + lost;
  if (remainder == 0)
    return sum;
  return AsDouble(BitsOf(sum) + (std::signbit(remainder) == std::signbit(sum) ? 1 : -1));
}
}  // namespace

void SetException(CPUState& s, u32 bits)
{
  // FX is set only when some bit goes from 0 to 1.
  s.fpscr |= bits & ~s.fpscr ? bits | FPSCR_FX : bits;
  module_sync_fpscr(&s);
}

bool IsSignalling(double value)
{
  return std::isnan(value) && (BitsOf(value) & DOUBLE_QUIET_BIT) == 0;
}

double RoundDenormalTo25Bits(u64 bits)
{
  // Keeps the leading fraction bit and the 24 below it, rounding half away from zero. For a
  // fraction of 2^30 + 33 the dropped bit is 32: masking leaves 2^30 + 32, and adding 32 gives
  // 2^30 + 64.
  const u64 first_dropped_bit = std::bit_floor(bits & DOUBLE_FRACTION) >> 25;
  if (first_dropped_bit == 0)
    return AsDouble(bits);
  return AsDouble((bits & -first_dropped_bit) + (bits & first_dropped_bit));
}

Result Add(CPUState& s, double a, double b)
{
  return FinishSum(s, a + b, a, b);
}

Result Subtract(CPUState& s, double a, double b)
{
  return FinishSum(s, a - b, a, b);
}

Result Multiply(CPUState& s, double a, double c)
{
  const double product = a * c;
  return std::isnan(product) ? ChooseNaN(s, {a, c}, FPSCR_VXIMZ) : Result{product};
}

Result Divide(CPUState& s, double a, double b)
{
  const double quotient = a / b;
  if (std::isnan(quotient))
    return ChooseNaN(s, {a, b}, b == 0 ? FPSCR_VXZDZ : FPSCR_VXIDI);
  if (b != 0)
    return {quotient};
  SetException(s, FPSCR_ZX);
  return {quotient, FPSCR_ZX};
}

Result MultiplyAdd(CPUState& s, double a, double c, double b, bool subtract, bool single)
{
  if (single)
    c = RoundTo25Bits(c);
  const double addend = subtract ? -b : b;
  const double sum = Fused(a, c, addend);
  // A NaN in b goes before one in c. Without NaN operands, a * c is a NaN only for infinity times
  // zero.
  if (std::isnan(sum))
    return ChooseNaN(s, {a, b, c}, std::isnan(a * c) ? FPSCR_VXIMZ : FPSCR_VXISI);

  if (std::isinf(a) || std::isinf(b) || std::isinf(c))
    ClearFIFR(s);
  return {single && IsSingleTie(sum) ? BreakTie(sum, a, c, addend) : sum};
}

Result Reciprocal(CPUState& s, double b)
{
  if (std::isnan(b))
    return ChooseNaN(s, {b}, 0);
  if (b == 0)
    return Raise(s, std::copysign(INFINITE, b), FPSCR_ZX);
  if (std::isinf(b))
    return Raise(s, std::copysign(0.0, b), 0);
  return {EstimateFiniteReciprocal(b)};
}

Result ReciprocalSquareRoot(CPUState& s, double b)
{
  // -0 is not below 0, so it passes on to the zero case and gives -infinity.
  if (std::isnan(b) || b < 0)
    return ChooseNaN(s, {b}, FPSCR_VXSQRT);
  if (b == 0)
    return Raise(s, std::copysign(INFINITE, b), FPSCR_ZX);
  if (std::isinf(b))
    return Raise(s, 0.0, 0);
  return {EstimatePositiveReciprocalRoot(b)};
}
}  // namespace Float
