// Scalar floating-point instructions. A double result goes to ps0, a single result to both halves.

#include <cmath>

#include "Core/PowerPC/Interpreter/FloatArithmetic.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"

using namespace PowerPC;

namespace
{
// The high word that the processor leaves above an integer result.
constexpr u64 INTEGER_RESULT = 0xFFF8'0000'0000'0000;
// Tells a zero that came from a negative operand from an ordinary one: -0.25 rounded to zero gives
// this pattern, 0.25 gives INTEGER_RESULT.
constexpr u64 NEGATIVE_ZERO_INTEGER_RESULT = 0xFFF8'0001'0000'0000;
constexpr double WORD_LIMIT = 0x1p31;

// A copy of ps0 of the three source registers, taken before anything is written, so the target may
// be one of them. All three are read, whether or not the instruction uses them.
struct Operands
{
  Operands(const PowerPCState& state, Instruction inst)
      : a(state.ps[inst.FA()].PS0()), b(state.ps[inst.FB()].PS0()), c(state.ps[inst.FC()].PS0())
  {
  }

  double a;
  double b;
  double c;
};

// An enabled exception keeps the target register as it was.
bool IsDelivered(const PowerPCState& state, u32 exception)
{
  if (exception == 0) [[likely]]
    return true;
  // Zero divide has its own enable bit; every other exception that gets here is an invalid
  // operation and falls under VE.
  return exception == FPSCR_ZX ? !state.fpscr.ZE() : !state.fpscr.VE();
}

inline void WriteDouble(PowerPCState& state, Instruction inst, FPResult result,
                        Sign sign = Sign::Keep)
{
  // When the write is suppressed FPRF keeps its old value too, but the status is recorded either
  // way.
  if (IsDelivered(state, result.exception))
  {
    const double value = ApplySign(FlushDoubleResult(state, result.value), sign);
    state.ps[inst.FD()].SetPS0(value);
    UpdateFPRFDouble(state, value);
  }
  RecordFloatStatus(state, inst);
}

inline void WriteSingle(PowerPCState& state, Instruction inst, FPResult result,
                        Sign sign = Sign::Keep)
{
  if (IsDelivered(state, result.exception))
  {
    // The sign changes after rounding. Rounding towards positive infinity, 1 + 2^-30 becomes 1 +
    // 2^-23 and then its negative; negating first would give -1.
    const float value = ApplySign(RoundToSingle(state, result.value), sign);
    state.ps[inst.FD()].Fill(value);
    UpdateFPRFSingle(state, value);
  }
  RecordFloatStatus(state, inst);
}

// For results that are bit patterns and not numbers. Nothing is rounded, flushed or quieted, and
// FPRF stays as it was.
void WritePattern(PowerPCState& state, Instruction inst, u64 pattern)
{
  state.ps[inst.FD()].ps0 = pattern;
  RecordFloatStatus(state, inst);
}

// FI and FR describe this instruction alone, while XX stays set once raised. FR means that the
// magnitude grew: 1.5 to 2 and -1.5 to -2 set FI and FR, 1.5 to 1 sets only FI.
void NoteRounding(PowerPCState& state, double exact, double rounded)
{
  if (rounded != exact)
    RaiseFPException(state, FPSCR_XX);
  state.fpscr.SetFI(rounded != exact);
  state.fpscr.SetFR(std::fabs(rounded) > std::fabs(exact));
}

double RoundToInteger(double value, RoundingMode mode)
{
  switch (mode)
  {
  case RoundingMode::TowardZero:
    return std::trunc(value);
  case RoundingMode::TowardPositive:
    return std::ceil(value);
  case RoundingMode::TowardNegative:
    return std::floor(value);
  default:
    // No fraction bits survive this sum, and the host is rounding to nearest as the guest is.
    const double shifter = std::copysign(0x1p52, value);
    // 2.5 becomes 2 and 3.5 becomes 4. The sign of a zero is lost here: -0.25 comes back as +0.
    // Beyond 2^52 the result may be off by a unit, which does no harm as long as the caller
    // rejects values that large.
    return value + shifter - shifter;
  }
}

void ConvertToWord(PowerPCState& state, Instruction inst, RoundingMode mode)
{
  const double value = state.ps[inst.FB()].PS0();
  const double rounded = RoundToInteger(value, mode);
  // The rounded value is what has to fit: 2147483647.5 passes when truncated but not when rounded
  // to nearest, which gives 2^31. A NaN fails both comparisons and so takes the invalid path.
  if (rounded >= -WORD_LIMIT && rounded < WORD_LIMIT)
  {
    NoteRounding(state, value, rounded);
    // The sign has to come from the operand, as rounding may have dropped it.
    const bool negative_zero = rounded == 0 && std::signbit(value);
    // Going through u32 keeps a negative result out of the high word: -1 gives
    // 0xFFF8'0000'FFFF'FFFF.
    WritePattern(state, inst,
                 negative_zero ? NEGATIVE_ZERO_INTEGER_RESULT : INTEGER_RESULT | u32(s32(rounded)));
    return;
  }

  // Asks the operand and not `rounded`, since arithmetic quiets a signalling NaN.
  RaiseFPException(state, FPSCR_VXCVI | (IsSignalling(value) ? u32{FPSCR_VXSNAN} : 0));
  state.fpscr.ClearFIFR();
  // Too large a value saturates to the largest word; too small a value and a NaN both give
  // 0x8000'0000.
  if (!state.fpscr.VE())
    state.ps[inst.FD()].ps0 = INTEGER_RESULT | (rounded > 0 ? 0x7FFF'FFFF : 0x8000'0000);
  RecordFloatStatus(state, inst);
}
}  // namespace

void Interpreter::faddx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteDouble(state, inst, FPAdd(state, in.a, in.b));
}

void Interpreter::faddsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteSingle(state, inst, FPAdd(state, in.a, in.b));
}

void Interpreter::fsubx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteDouble(state, inst, FPSub(state, in.a, in.b));
}

void Interpreter::fsubsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteSingle(state, inst, FPSub(state, in.a, in.b));
}

void Interpreter::fmulx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  // FPMul itself clears FI and FR only for a NaN, so they are cleared here for every product.
  state.fpscr.ClearFIFR();
  WriteDouble(state, inst, FPMul(state, in.a, in.c));
}

void Interpreter::fmulsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  state.fpscr.ClearFIFR();
  // Only frC loses bits; frA enters the product in full.
  WriteSingle(state, inst, FPMul(state, in.a, RoundMultiplierTo25Bits(in.c)));
}

void Interpreter::fdivx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteDouble(state, inst, FPDiv(state, in.a, in.b));
}

void Interpreter::fdivsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteSingle(state, inst, FPDiv(state, in.a, in.b));
}

void Interpreter::fmaddx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteDouble(state, inst, FPMulAdd(state, in.a, in.c, in.b));
}

void Interpreter::fmaddsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  const FPResult result = FPMulAddSingle(state, in.a, in.c, in.b);

  // The only arithmetic instruction that reports an inexact result.
  state.fpscr.SetFI(!std::isnan(result.value) &&
                    RoundToSingle(state, result.value) != result.value);
  // The comparison above leaves out NaNs because they differ from themselves. Both flags must be
  // set before WriteSingle, which records the status at its end.
  state.fpscr.SetFR(false);
  WriteSingle(state, inst, result);
}

void Interpreter::fmsubx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteDouble(state, inst, FPMulSub(state, in.a, in.c, in.b));
}

void Interpreter::fmsubsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteSingle(state, inst, FPMulSubSingle(state, in.a, in.c, in.b));
}

void Interpreter::fnmaddx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  // Negates the finished sum, -(a * c + b). This is not the same as negating the operands: an
  // exact zero sum also changes its sign.
  WriteDouble(state, inst, FPMulAdd(state, in.a, in.c, in.b), Sign::Negate);
}

void Interpreter::fnmaddsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteSingle(state, inst, FPMulAddSingle(state, in.a, in.c, in.b), Sign::Negate);
}

void Interpreter::fnmsubx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteDouble(state, inst, FPMulSub(state, in.a, in.c, in.b), Sign::Negate);
}

void Interpreter::fnmsubsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteSingle(state, inst, FPMulSubSingle(state, in.a, in.c, in.b), Sign::Negate);
}

void Interpreter::fresx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const FPResult result = FPReciprocal(state, state.ps[inst.FB()].PS0());
  if (IsDelivered(state, result.exception))
  {
    // The estimate goes into both halves as it is, without RoundToSingle and its flush in non-IEEE
    // mode. Only the classification for FPRF converts it to a float.
    state.ps[inst.FD()].Fill(result.value);
    UpdateFPRFSingle(state, float(result.value));
  }
  RecordFloatStatus(state, inst);
}

void Interpreter::frsqrtex(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // The estimate is written as a double, so unlike fresx it leaves ps1 alone.
  WriteDouble(state, inst, FPReciprocalSqrt(state, state.ps[inst.FB()].PS0()));
}

void Interpreter::frspx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const double value = state.ps[inst.FB()].PS0();
  FPResult result{value};
  // The operand itself is the NaN, so the exception passed for the case without one is never used.
  if (std::isnan(value))
    result = PropagateNaN(state, {value}, 0);
  else
    NoteRounding(state, value, RoundToSingle(state, value));
  // Rounds the value again in the same way, so what is written matches what NoteRounding has
  // reported.
  WriteSingle(state, inst, result);
}

void Interpreter::fctiwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Uses the rounding mode that FPSCR holds now; fctiwzx truncates whatever it says.
  ConvertToWord(state, inst, state.fpscr.RN());
}

void Interpreter::fctiwzx(Interpreter& interpreter, Instruction inst)
{
  ConvertToWord(interpreter.GetState(), inst, RoundingMode::TowardZero);
}

void Interpreter::fcmpu(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  // A comparison has no target register to protect, so CR and FPCC are written even when an
  // enabled exception has been raised.
  CompareUnordered(state, inst, in.a, in.b);
}

void Interpreter::fcmpo(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  CompareOrdered(state, inst, in.a, in.b);
}

void Interpreter::fmrx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WritePattern(state, inst, state.ps[inst.FB()].ps0);
}

void Interpreter::fnegx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Flips the sign of a NaN too, unlike the negating multiply-adds.
  WritePattern(state, inst, state.ps[inst.FB()].ps0 ^ DOUBLE_SIGN);
}

void Interpreter::fabsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WritePattern(state, inst, state.ps[inst.FB()].ps0 & ~DOUBLE_SIGN);
}

void Interpreter::fnabsx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WritePattern(state, inst, state.ps[inst.FB()].ps0 | DOUBLE_SIGN);
}

void Interpreter::fselx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // -0 counts as >= 0 and selects frC, while a NaN fails the test and selects frB. The test raises
  // no guest exception, and the chosen register is copied bit for bit.
  const u32 chosen = state.ps[inst.FA()].PS0() >= 0 ? inst.FC() : inst.FB();
  WritePattern(state, inst, state.ps[chosen].ps0);
}
