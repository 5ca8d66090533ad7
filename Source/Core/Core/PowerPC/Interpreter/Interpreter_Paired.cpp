// Paired-single arithmetic. Both halves are always written, even after an enabled exception.

#include "Core/PowerPC/Interpreter/FloatArithmetic.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"

using namespace PowerPC;

namespace
{
// Executes the paired-single instructions of the interpreter, working on the two halves of a
// register one after the other. Arithmetic computes both halves in double precision and, except in
// ps_sum1 and ps_res, hands them to WriteRounded, which rounds them, stores frD and sets FPRF from
// the first half. Moves, merges and ps_sel pass bit patterns to WritePatterns instead, which
// neither rounds nor touches FPRF. The compares write no paired register. Routines that store frD
// end with RecordFloatStatus, so CR1 follows the finished status.
struct Operands
{
  Operands(const PowerPCState& state, Instruction inst)
      : a(state.ps[inst.FA()]), b(state.ps[inst.FB()]), c(state.ps[inst.FC()])
  {
  }

  // References into the register file, not copies. When frD names the same register as a source,
  // these change as soon as frD is stored, so both results must be worked out before the store.
  const PairedSingle& a;
  const PairedSingle& b;
  const PairedSingle& c;
};

// The halves of frC that multiply the two halves of frA.
enum class Multiplier
{
  Paired,
  Half0,
  Half1,
};

// Builds the pair of multipliers so that callers need no branch per half. With c = (2, 3), Paired
// gives (2, 3), Half0 gives (2, 2) and Half1 gives (3, 3).
PairedSingle Select(const PairedSingle& c, Multiplier multiplier)
{
  return {multiplier == Multiplier::Half1 ? c.ps1 : c.ps0,
          multiplier == Multiplier::Half0 ? c.ps0 : c.ps1};
}

// Takes the patterns by value, so frD may also be a source. With no conversion on the way, NaN
// payloads, signed zeros and bits beyond single precision survive.
inline void WritePatterns(PowerPCState& state, Instruction inst, u64 ps0, u64 ps1)
{
  state.ps[inst.FD()] = {ps0, ps1};
  RecordFloatStatus(state, inst);
}

// The sign is applied after rounding, as PowerPC defines for the negated forms. Negating first
// would give a different last bit when the mode rounds towards one infinity.
inline void WriteRounded(PowerPCState& state, Instruction inst, double ps0, double ps1,
                         Sign sign = Sign::Keep)
{
  const float first = ApplySign(RoundToSingle(state, ps0), sign);
  state.ps[inst.FD()].SetBoth(first, ApplySign(RoundToSingle(state, ps1), sign));
  // FPRF describes the first half as stored, sign included; the second half never reaches it.
  UpdateFPRFSingle(state, first);
  RecordFloatStatus(state, inst);
}

// The operation is a template argument, so one body serves add, subtract and divide. The first
// half is computed before the second, and both use the same state, where their status gathers.
template <FPResult (*operation)(PowerPCState&, double, double)>
void Combine(PowerPCState& state, Instruction inst)
{
  const Operands in(state, inst);
  const double ps0 = operation(state, in.a.PS0(), in.b.PS0()).value;
  const double ps1 = operation(state, in.a.PS1(), in.b.PS1()).value;
  WriteRounded(state, inst, ps0, ps1);
}

// The multiplier is cut to 25 bits before the product is formed, separately for each half.
// MultiplyAdd does not do this step itself but hands the multiplier to its operation as it is.
inline void Multiply(PowerPCState& state, Instruction inst, Multiplier multiplier)
{
  const Operands in(state, inst);
  const PairedSingle c = Select(in.c, multiplier);
  const double ps0 = FPMul(state, in.a.PS0(), RoundMultiplierTo25Bits(c.PS0())).value;
  const double ps1 = FPMul(state, in.a.PS1(), RoundMultiplierTo25Bits(c.PS1())).value;
  WriteRounded(state, inst, ps0, ps1);
}

// Computes frA * frC plus or minus frB per half. The operation takes the multiplier second and frB
// last, unlike the order in Operands. With a = 2, c = 3, b = 1, the add form gives 7 and the
// subtract form 5; Negate turns these into -7 and -5.
template <FPResult (*operation)(PowerPCState&, double, double, double)>
void MultiplyAdd(PowerPCState& state, Instruction inst, Multiplier multiplier, Sign sign)
{
  const Operands in(state, inst);
  const PairedSingle c = Select(in.c, multiplier);
  const double ps0 = operation(state, in.a.PS0(), c.PS0(), in.b.PS0()).value;
  const double ps1 = operation(state, in.a.PS1(), c.PS1(), in.b.PS1()).value;
  WriteRounded(state, inst, ps0, ps1, sign);
}
}  // namespace

void Interpreter::ps_add(Interpreter& interpreter, Instruction inst)
{
  Combine<FPAdd>(interpreter.GetState(), inst);
}

void Interpreter::ps_sub(Interpreter& interpreter, Instruction inst)
{
  Combine<FPSub>(interpreter.GetState(), inst);
}

void Interpreter::ps_div(Interpreter& interpreter, Instruction inst)
{
  Combine<FPDiv>(interpreter.GetState(), inst);
}

void Interpreter::ps_mul(Interpreter& interpreter, Instruction inst)
{
  Multiply(interpreter.GetState(), inst, Multiplier::Paired);
}

// Both halves of frA are multiplied by the first half of frC: a = (1, 2) and c = (3, 4) give (3,
// 6), where ps_muls1 gives (4, 8).
void Interpreter::ps_muls0(Interpreter& interpreter, Instruction inst)
{
  Multiply(interpreter.GetState(), inst, Multiplier::Half0);
}

void Interpreter::ps_muls1(Interpreter& interpreter, Instruction inst)
{
  Multiply(interpreter.GetState(), inst, Multiplier::Half1);
}

void Interpreter::ps_madd(Interpreter& interpreter, Instruction inst)
{
  MultiplyAdd<FPMulAddSingle>(interpreter.GetState(), inst, Multiplier::Paired, Sign::Keep);
}

void Interpreter::ps_madds0(Interpreter& interpreter, Instruction inst)
{
  MultiplyAdd<FPMulAddSingle>(interpreter.GetState(), inst, Multiplier::Half0, Sign::Keep);
}

void Interpreter::ps_madds1(Interpreter& interpreter, Instruction inst)
{
  MultiplyAdd<FPMulAddSingle>(interpreter.GetState(), inst, Multiplier::Half1, Sign::Keep);
}

void Interpreter::ps_msub(Interpreter& interpreter, Instruction inst)
{
  MultiplyAdd<FPMulSubSingle>(interpreter.GetState(), inst, Multiplier::Paired, Sign::Keep);
}

void Interpreter::ps_nmadd(Interpreter& interpreter, Instruction inst)
{
  MultiplyAdd<FPMulAddSingle>(interpreter.GetState(), inst, Multiplier::Paired, Sign::Negate);
}

// The negated difference equals frB - frA * frC, but it is rounded before the sign changes.
void Interpreter::ps_nmsub(Interpreter& interpreter, Instruction inst)
{
  MultiplyAdd<FPMulSubSingle>(interpreter.GetState(), inst, Multiplier::Paired, Sign::Negate);
}

// Adds across the registers: the first half of frA plus the second half of frB. The other half is
// frC's, rounded too. With a = (1, 2), b = (3, 4), c = (7, 8) the result is (5, 8).
void Interpreter::ps_sum0(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WriteRounded(state, inst, FPAdd(state, in.a.PS0(), in.b.PS1()).value, in.c.PS1());
}

// The same sum as ps_sum0, but placed in the second half beside frC's first: the operands above
// give (7, 5). FPRF must describe the sum, so WriteRounded, which takes it from the first half,
// does not fit here.
void Interpreter::ps_sum1(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  const float sum = RoundToSingle(state, FPAdd(state, in.a.PS0(), in.b.PS1()).value);
  state.ps[inst.FD()].SetBoth(RoundToSingle(state, in.c.PS0()), sum);
  UpdateFPRFSingle(state, sum);
  RecordFloatStatus(state, inst);
}

// The estimates are stored as they come, without RoundToSingle; only the value used for FPRF is
// narrowed to float. ps_rsqrte, by contrast, rounds its estimates through WriteRounded.
void Interpreter::ps_res(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const PairedSingle b = state.ps[inst.FB()];
  const double ps0 = FPReciprocal(state, b.PS0()).value;
  state.ps[inst.FD()].SetBoth(ps0, FPReciprocal(state, b.PS1()).value);
  UpdateFPRFSingle(state, float(ps0));
  RecordFloatStatus(state, inst);
}

void Interpreter::ps_rsqrte(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const PairedSingle b = state.ps[inst.FB()];
  const double ps0 = FPReciprocalSqrt(state, b.PS0()).value;
  WriteRounded(state, inst, ps0, FPReciprocalSqrt(state, b.PS1()).value);
}

// Compares the first halves only. The ordered form finds the same relation, but also signals an
// invalid comparison for a quiet NaN.
void Interpreter::ps_cmpu0(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  CompareUnordered(state, inst, in.a.PS0(), in.b.PS0());
}

void Interpreter::ps_cmpo0(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  CompareOrdered(state, inst, in.a.PS0(), in.b.PS0());
}

void Interpreter::ps_cmpu1(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  CompareUnordered(state, inst, in.a.PS1(), in.b.PS1());
}

void Interpreter::ps_cmpo1(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  CompareOrdered(state, inst, in.a.PS1(), in.b.PS1());
}

// Each half chooses for itself. Negative zero counts as >= 0 and picks frC, while a NaN fails the
// test and picks frB, so a = (-0.0, NaN) gives (c.ps0, b.ps1).
void Interpreter::ps_sel(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WritePatterns(state, inst, in.a.PS0() >= 0 ? in.c.ps0 : in.b.ps0,
                in.a.PS1() >= 0 ? in.c.ps1 : in.b.ps1);
}

void Interpreter::ps_mr(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const PairedSingle b = state.ps[inst.FB()];
  WritePatterns(state, inst, b.ps0, b.ps1);
}

// Flips the sign bit rather than subtracting from zero, so zeros and NaNs change sign as well and
// no floating-point exception can arise.
void Interpreter::ps_neg(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const PairedSingle b = state.ps[inst.FB()];
  WritePatterns(state, inst, b.ps0 ^ DOUBLE_SIGN, b.ps1 ^ DOUBLE_SIGN);
}

void Interpreter::ps_abs(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const PairedSingle b = state.ps[inst.FB()];
  WritePatterns(state, inst, b.ps0 & ~DOUBLE_SIGN, b.ps1 & ~DOUBLE_SIGN);
}

void Interpreter::ps_nabs(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const PairedSingle b = state.ps[inst.FB()];
  WritePatterns(state, inst, b.ps0 | DOUBLE_SIGN, b.ps1 | DOUBLE_SIGN);
}

// In the four merges the first digit picks the half of frA that becomes ps0, the second the half
// of frB that becomes ps1. With a = (1, 2) and b = (3, 4), 00 gives (1, 3), 01 gives (1, 4), 10
// gives (2, 3) and 11 gives (2, 4).
void Interpreter::ps_merge00(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WritePatterns(state, inst, in.a.ps0, in.b.ps0);
}

void Interpreter::ps_merge01(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WritePatterns(state, inst, in.a.ps0, in.b.ps1);
}

void Interpreter::ps_merge10(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WritePatterns(state, inst, in.a.ps1, in.b.ps0);
}

void Interpreter::ps_merge11(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const Operands in(state, inst);
  WritePatterns(state, inst, in.a.ps1, in.b.ps1);
}
