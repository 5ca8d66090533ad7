// The scalar floating-point routines. A double result goes to ps0, a single one to both halves.

#include "Runtime/FloatProcedures.h"

#include <xmmintrin.h>

#include "Common/Host/Mxcsr.h"
#include "Runtime/System.h"

using namespace Float;

// Evaluated once, during static initialization. __builtin_cpu_init fills in the feature data that
// __builtin_cpu_supports reads, so it comes first.
const bool host_fuses_multiply_add = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}();

namespace
{
using Operation = Result(CPUState&, double, double);

// An enabled exception keeps the target as it was.
bool IsWritten(const CPUState& s, Result result)
{
  // Judged by the FPSCR as it stands after the operation. Only an invalid operation or a division
  // by zero can hold a result back, and only with its own enable bit set; other exceptions in
  // `result` do not count here.
  return !((result.exceptions & FPSCR_ANY_INVALID) && (s.fpscr & FPSCR_VE)) &&
         !((result.exceptions & FPSCR_ZX) && (s.fpscr & FPSCR_ZE));
}

void WriteDouble(CPUState& s, u32 d, Result result)
{
  if (!IsWritten(s, result))
    return;
  // The register and FPRF change together or not at all. The other half, ps1, keeps its value.
  s.ps0[d] = BitsOf(result.value);
  SetFPRF(s, ClassifyDoubleFPRF(result.value));
}

void WriteSingle(CPUState& s, u32 d, float value)
{
  SetBoth(s, d, BitsOf(value));
  SetFPRF(s, ClassifyFloatFPRF(value));
}

// Starts again from the operands and ignores what the host computed, as `operation` gives both the
// value and the exceptions that decide on the write.
[[gnu::noinline]] void ComputeDouble(CPUState& s, u32 d, Operation operation, double x, double y)
{
  WriteDouble(s, d, operation(s, x, y));
}

[[gnu::noinline]] void ComputeSingle(CPUState& s, u32 d, Operation operation, double x, double y)
{
  // The test comes before ForceSingle, so a result that is held back is not rounded either.
  if (const Result result = operation(s, x, y); IsWritten(s, result))
    WriteSingle(s, d, ForceSingle(s, result.value));
}

// `plain` is what the host makes of the operation. It will do whenever it is an ordinary number.
inline void Double(CPUState& s, u32 d, Operation operation, double x, double y, double plain)
{
  // SetFPRFOfNormal relies on this test: zeros, infinities and NaNs must not reach it.
  if (!IsOrdinaryDouble(plain)) [[unlikely]]
    return ComputeDouble(s, d, operation, x, y);
  s.ps0[d] = BitsOf(plain);
  SetFPRFOfNormal(s, plain);
}

inline void Single(CPUState& s, u32 d, Operation operation, double x, double y, double plain)
{
  if (!IsOrdinarySingle(plain)) [[unlikely]]
    return ComputeSingle(s, d, operation, x, y);
  // The second rounding, after the host's to double. For operands that are singles it gives what a
  // single rounding would, since a double's 53 bits are no fewer than 2 * 24 + 2.
  SetBoth(s, d, BitsOf(float(plain)));
  SetFPRFOfNormal(s, plain);
}

[[gnu::noinline]] void ppc_fmadd_core(CPUState& s, u32 d, double a, double c, double b, u32 form,
                                      bool single)
{
  const Result result = MultiplyAdd(s, a, c, b, form & FUSED_SUBTRACT, single);
  if (single && form == FUSED_ADD)
    NoteFusedSingleRounding(s.fpscr, result.value);
  // The sign is turned after rounding, which matters in the directed modes. Rounding up, 1 + 2^-30
  // becomes the single 1 + 2^-23 and is then negated; negated first, it would round to -1.
  if (!single)
    WriteDouble(s, d, {ApplyNegation(result.value, form), result.exceptions});
  else if (IsWritten(s, result))
    WriteSingle(s, d, ApplyNegation(float(result.value), form));
}

void NoteRounding(CPUState& s, double exact, double rounded)
{
  ClearFIFR(s);
  if (rounded == exact)
    return;
  // XX is sticky, unlike FI and FR, so only the first inexact result has to raise it.
  if ((s.fpscr & FPSCR_XX) == 0) [[unlikely]]
    SetException(s, FPSCR_XX);
  s.fpscr |= std::fabs(rounded) > std::fabs(exact) ? FPSCR_FI | FPSCR_FR : FPSCR_FI;
}

// The host's arithmetic follows the FPSCR's rounding mode, and flushes in the non-IEEE one, as the
// emulator sets it for a dispatch.
void FollowRoundingMode(u32 fpscr)
{
  // This replaces the whole of MXCSR, so the host's exception masks are whatever the table entry
  // holds.
  _mm_setcsr(MXCSR_FOR_ROUNDING_MODE[fpscr & FPSCR_RN] |
             ((fpscr & FPSCR_NI) != 0 ? MXCSR_FLUSH_TO_ZERO : 0));
}

// A write whose summary enables an exception that MSR lets through goes to the host, which
// delivers the program exception as the instruction's own.
bool TakeFPSCR(CPUState& s, u32 fpscr, u32 instruction, u32 pc)
{
  const u32 before = s.fpscr;
  s.fpscr = fpscr & ~FPSCR_RESERVED;
  // FEX is tested on what the sync leaves, not on the value passed in.
  module_sync_fpscr(&s);
  if ((s.fpscr & FPSCR_FEX) != 0 && (s.msr & (MSR_FE0 | MSR_FE1)) != 0) [[unlikely]]
  {
    // The fallback must start from the FPSCR that the instruction found, so the new value is taken
    // back first. MXCSR has not been touched yet and still agrees with it.
    s.fpscr = before;
    ppc_fallback_or_illegal(s, instruction, pc);
    return false;
  }
  // The exclusive or leaves the bits that changed. A write that alters only enable or status bits
  // skips the reload of MXCSR.
  if (((before ^ s.fpscr) & (FPSCR_RN | FPSCR_NI)) != 0)
    FollowRoundingMode(s.fpscr);
  return true;
}

[[gnu::noinline]] void RaiseUnordered(CPUState& s, double a, double b, bool ordered)
{
  const bool signalling = IsSignalling(a) || IsSignalling(b);
  if (signalling)
    SetException(s, FPSCR_VXSNAN);
  // An ordered comparison with a quiet NaN raises VXVC whatever VE is. With a signalling one, VXVC
  // joins VXSNAN only while VE is clear.
  if (ordered && !(signalling && (s.fpscr & FPSCR_VE)))
    SetException(s, FPSCR_VXVC);
}
}  // namespace

void ppc_fadd(CPUState& s, u32 d, u32 a, u32 b)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[b]);
  Double(s, d, Add, x, y, x + y);
}

void ppc_fsub(CPUState& s, u32 d, u32 a, u32 b)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[b]);
  Double(s, d, Subtract, x, y, x - y);
}

void ppc_fmul(CPUState& s, u32 d, u32 a, u32 c)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[c]);
  // Cleared before the path is chosen, so both the quick and the slow one start with FI and FR at
  // zero.
  ClearFIFR(s);
  Double(s, d, Multiply, x, y, x * y);
}

void ppc_fdiv(CPUState& s, u32 d, u32 a, u32 b)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[b]);
  Double(s, d, Divide, x, y, x / y);
}

void ppc_fadds(CPUState& s, u32 d, u32 a, u32 b)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[b]);
  Single(s, d, Add, x, y, x + y);
}

void ppc_fsubs(CPUState& s, u32 d, u32 a, u32 b)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[b]);
  Single(s, d, Subtract, x, y, x - y);
}

void ppc_fmuls(CPUState& s, u32 d, u32 a, u32 c)
{
  // Only c is cut to 25 significant bits, so a and c cannot be swapped freely. A c that holds a
  // single has at most 24 and passes unchanged.
  const double x = AsDouble(s.ps0[a]), y = RoundTo25Bits(AsDouble(s.ps0[c]));
  ClearFIFR(s);
  Single(s, d, Multiply, x, y, x * y);
}

void ppc_fdivs(CPUState& s, u32 d, u32 a, u32 b)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[b]);
  Single(s, d, Divide, x, y, x / y);
}

void ppc_fmadd(CPUState& s, u32 d, u32 a, u32 c, u32 b, u32 form)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[c]), z = AsDouble(s.ps0[b]);
  // Negating b beforehand is exact, so the subtraction is still rounded just once.
  const double sum = Fused(x, y, form & FUSED_SUBTRACT ? -z : z);
  if (!IsOrdinaryDouble(sum)) [[unlikely]]
    return ppc_fmadd_core(s, d, x, y, z, form, false);

  const double result = form & FUSED_NEGATE ? -sum : sum;
  s.ps0[d] = BitsOf(result);
  SetFPRFOfNormal(s, result);
}

void ppc_fmadds(CPUState& s, u32 d, u32 a, u32 c, u32 b, u32 form)
{
  const double x = AsDouble(s.ps0[a]), y = AsDouble(s.ps0[c]), z = AsDouble(s.ps0[b]);
  const double sum = Fused(x, RoundTo25Bits(y), form & FUSED_SUBTRACT ? -z : z);
  // A sum halfway between two singles may itself be the product of rounding. An exact 1 + 2^-24 +
  // 2^-60 becomes the double 1 + 2^-24, which would then go to the even 1 instead of 1 + 2^-23.
  // The core gets y before its rounding to 25 bits.
  if (!IsOrdinarySingle(sum) || IsSingleTie(sum)) [[unlikely]]
    return ppc_fmadd_core(s, d, x, y, z, form, true);

  const double result = form & FUSED_NEGATE ? -float(sum) : float(sum);
  if (form == FUSED_ADD)
    NoteOrdinaryFusedSingleRounding(s.fpscr, sum);
  SetBoth(s, d, BitsOf(result));
  SetFPRFOfNormal(s, result);
}

void ppc_frsp(CPUState& s, u32 d, u32 b)
{
  const double value = AsDouble(s.ps0[b]);
  const float rounded = ForceSingle(s, value);
  if (!std::isnan(value)) [[likely]]
  {
    NoteRounding(s, value, rounded);
    return WriteSingle(s, d, rounded);
  }

  ClearFIFR(s);
  if (IsSignalling(value))
    SetException(s, FPSCR_VXSNAN);
  // A quiet NaN is always written, a signalling one only while VE is clear.
  if (!IsSignalling(value) || (s.fpscr & FPSCR_VE) == 0)
    WriteSingle(s, d, rounded);
}

void ppc_fctiw(CPUState& s, u32 d, u32 b, bool toward_zero)
{
  const double value = AsDouble(s.ps0[b]);
  // A NaN fails this comparison too and goes on to the invalid case. The bound is wider than s32
  // because the fit is judged after rounding: 2147483647.25 to the nearest still fits,
  // 2147483647.75 does not.
  if (std::fabs(value) < 0x1p32) [[likely]]
  {
    const s64 rounded =
        RoundToInteger(value, toward_zero ? u32(PowerPC::RoundingMode::TowardZero) : s.fpscr);
    if (rounded == s32(rounded)) [[likely]]
    {
      NoteRounding(s, value, double(rounded));
      // The integer has lost the sign of a value such as -0.25, so it is taken from the operand.
      const bool negative_zero = rounded == 0 && std::signbit(value);
      s.ps0[d] = WORD_IN_FPR | (negative_zero ? NEGATIVE_ZERO_IN_FPR : u32(rounded));
      return;
    }
  }

  SetException(s, IsSignalling(value) ? FPSCR_VXCVI | FPSCR_VXSNAN : FPSCR_VXCVI);
  ClearFIFR(s);
  // The result saturates: 3e9 gives 0x7FFFFFFF and -3e9 gives 0x80000000. A NaN is not greater
  // than zero, so it gives 0x80000000 as well.
  if ((s.fpscr & FPSCR_VE) == 0)
    s.ps0[d] = WORD_IN_FPR | (value > 0 ? 0x7FFF'FFFF : 0x8000'0000);
}

void ppc_fres(CPUState& s, u32 d, u32 b)
{
  const Result result = Reciprocal(s, AsDouble(s.ps0[b]));
  if (!IsWritten(s, result))
    return;
  // The estimate is stored without another rounding; the conversion to float only serves to
  // classify it.
  SetBoth(s, d, BitsOf(result.value));
  SetFPRF(s, ClassifyFloatFPRF(float(result.value)));
}

void ppc_frsqrte(CPUState& s, u32 d, u32 b)
{
  WriteDouble(s, d, ReciprocalSquareRoot(s, AsDouble(s.ps0[b])));
}

void ppc_fcmp(CPUState& s, u32 field, u64 a_bits, u64 b_bits, bool ordered)
{
  const double a = AsDouble(a_bits), b = AsDouble(b_bits);
  const bool unordered = std::isunordered(a, b);
  // Exactly one of the four holds. With a NaN the three comparisons are false, which leaves SO.
  const u32 order =
      (a < b) * FIELD_LT | (a > b) * FIELD_GT | (a == b) * FIELD_EQ | unordered * FIELD_SO;
  s.fpscr = (s.fpscr & ~FPSCR_FPCC) | order << FPSCR_FPRF_SHIFT;
  SetCRField(s, field, order);
  // The condition field is already written by now, so an enabled exception does not hold it back.
  if (unordered) [[unlikely]]
    RaiseUnordered(s, a, b, ordered);
}

bool ppc_write_fpscr(CPUState& s, u32 mask, u32 value, u32 instruction, u32 pc)
{
  return TakeFPSCR(s, (s.fpscr & ~mask) | (value & mask), instruction, pc);
}

// An exception bit that was clear sets FX as well.
bool ppc_set_fpscr_bit(CPUState& s, u32 bit, u32 instruction, u32 pc)
{
  // Setting an exception bit that is already set leaves FX as it was.
  const bool raises = (bit & FPSCR_ANY_EXCEPTION & ~s.fpscr) != 0;
  return TakeFPSCR(s, s.fpscr | bit | (raises ? u32{FPSCR_FX} : 0), instruction, pc);
}

// The field goes to the condition register, and its exception bits and FX are cleared.
bool ppc_mcrfs(CPUState& s, u32 field, u32 source, u32 instruction, u32 pc)
{
  // Field 0 is the topmost: source 0 shifts by 28, source 7 by 0.
  const u32 shift = 28 - 4 * source;
  // Read before TakeFPSCR clears them. The condition register is written only once that succeeds.
  const u32 bits = s.fpscr >> shift & 0xF;
  const u32 cleared = 0xFu << shift & (FPSCR_FX | FPSCR_ANY_EXCEPTION);
  if (!TakeFPSCR(s, s.fpscr & ~cleared, instruction, pc))
    return false;
  SetCRField(s, field, bits);
  return true;
}
