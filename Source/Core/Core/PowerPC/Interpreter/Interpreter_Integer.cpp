// Fixed-point arithmetic, logic, rotates, shifts, compares and traps.

#include <bit>
#include <limits>

#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"

using namespace PowerPC;

namespace
{
// Added to rA + CA by `addmex` and `subfmex`. As an unsigned addend it also gives the right carry:
// 5 + 0xFFFFFFFF is 0x1'00000004, so the result is 4 and CA is 1.
constexpr u32 MINUS_ONE = 0xFFFF'FFFF;
// Six bits rather than five, because register shift amounts from 32 to 63 must shift every bit out
// instead of wrapping round.
constexpr u32 SHIFT_AMOUNT_MASK = 63;

// Shared ending of the logic, rotate and shift routines, whose target is rA. The result arrives by
// value, so it makes no difference if rA is also a source.
inline void WriteA(PowerPCState& state, Instruction inst, u32 result)
{
  state.gpr[inst.RA()] = result;
  if (inst.Rc())
    state.UpdateCR0(result);
}

// Ending for results that go to rD and cannot report an overflow. The overload below adds the OE
// form and then comes through here.
inline void WriteD(PowerPCState& state, Instruction inst, u32 result)
{
  state.gpr[inst.RD()] = result;
  if (inst.Rc())
    state.UpdateCR0(result);
}

inline void WriteD(PowerPCState& state, Instruction inst, u32 result, bool overflow)
{
  // The overflow has to be recorded before CR0 is updated, because the SO bit of CR0 is a copy of
  // the summary overflow. The other order would show the state from before this instruction. With
  // OE clear, the overflow flags stay as they were.
  if (inst.OE())
    state.SetOverflow(overflow);
  WriteD(state, inst, result);
}

// Every addition, subtraction and negation is x + y + carry, with x = ~rA for the latter two.
inline void Add(PowerPCState& state, Instruction inst, u32 x, u32 y, u32 carry)
{
  // The sum wraps modulo 2^32. It overflows as a signed sum when x and y have the same sign and
  // the result has the other one. For 0x7FFFFFFF + 1 the result is 0x80000000, the two XORs give
  // 0xFFFFFFFF and 0x80000001, and their AND has the top bit set.
  const u32 result = x + y + carry;
  WriteD(state, inst, result, s32((x ^ result) & (y ^ result)) < 0);
}

// Works out CA from a sum in 64 bits, where bit 32 is the carry. For a subtraction CA therefore
// means "no borrow": 5 - 3 is 0xFFFFFFFC + 5 + 1 = 0x1'00000002 and sets it, while 3 - 5 is
// 0xFFFFFFFA + 3 + 1 = 0xFFFFFFFE and clears it.
inline void SetCarryOfSum(PowerPCState& state, u32 x, u32 y, u32 carry)
{
  // Widening x first makes the whole sum 64 bits wide. Its largest value with a carry of 1 is
  // 0x1'FFFFFFFF, so the stored carry is 0 or 1.
  state.xer_carry = u8((u64{x} + y + carry) >> 32);
}

// For the forms that set CA. The callers that extend a longer sum pass the old CA as `carry`. It
// is a copy, so overwriting `xer_carry` first does not change the sum that `Add` computes.
inline void AddCarrying(PowerPCState& state, Instruction inst, u32 x, u32 y, u32 carry)
{
  SetCarryOfSum(state, x, y, carry);
  Add(state, inst, x, y, carry);
}

// The immediate forms have neither an OE nor an Rc bit, and the immediate fills the place where
// those bits would be. That is why this writes rD directly instead of going through `WriteD`.
inline void AddImmediateCarrying(PowerPCState& state, Instruction inst, u32 x, u32 carry)
{
  SetCarryOfSum(state, x, inst.SIMM(), carry);
  state.gpr[inst.RD()] = x + inst.SIMM() + carry;
}

// CA tells that a negative value lost a one, so that `addze` can round the quotient towards zero.
inline void ShiftRightAlgebraic(PowerPCState& state, Instruction inst, u32 amount)
{
  // Sign extension to 64 bits lets amounts from 32 to 63 work without a special case: they leave 0
  // or -1.
  const s64 value = s32(state.gpr[inst.RS()]);
  const s64 result = value >> amount;
  // Shifting back shows whether a one was lost. -7 >> 1 is -4, and -4 << 1 is -8, not -7, so CA is
  // 1 and `addze` turns -4 into -3. For -8 the way back is exact and CA is 0. Values that are not
  // negative clear CA.
  state.xer_carry = value < 0 && result << amount != value;
  WriteA(state, inst, u32(result));
}

// T decides the kind of comparison: the callers pass s32 for signed and u32 for unsigned operands.
// Both operands must have the same type, or T cannot be deduced.
template <typename T>
void Compare(PowerPCState& state, Instruction inst, T a, T b)
{
  // EQ, GT and LT are neighbours. A branch on the guest's data would be mispredicted.
  const u32 order = CR_EQ << ((a != b) + (a < b));
  // The shift is 0 for equal, 1 for greater and 2 for less, so one of the three bits is set. The
  // fourth bit of the field is SO, copied from the summary overflow.
  state.cr.SetField(inst.CRFD(), order | state.GetSummaryOverflow() * CR_SO);
}

// Shared by `tw` and `twi`. The operands come as u32 and are read both ways, since the TO field
// can ask for signed and unsigned relations at once.
void Trap(Interpreter& interpreter, Instruction inst, u32 a, u32 b)
{
  // More than one relation can hold. With a = 0xFFFFFFFF and b = 1, a is less as a signed number
  // and greater as an unsigned one, and either TO bit is enough to trap. A TO field of zero does
  // not trap.
  const u32 relations = (s32(a) < s32(b)) * TO_LESS | (s32(a) > s32(b)) * TO_GREATER |
                        (a == b) * TO_EQUAL | (a < b) * TO_LESS_UNSIGNED |
                        (a > b) * TO_GREATER_UNSIGNED;
  if ((relations & inst.TO()) == 0)
    return;

  // The exception is raised first, so that there is something to deliver in the call that follows.
  interpreter.GetState().RaiseProgramException(ProgramExceptionCause::Trap);
  interpreter.DeliverExceptions();
}
}  // namespace

void Interpreter::addi(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // An rA field of 0 stands for the value zero here, not for r0, which is how `li` loads a
  // constant.
  state.gpr[inst.RD()] = BaseOrZero(state, inst) + inst.SIMM();
}

void Interpreter::addis(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Sign extension would make no difference, as the shift drops everything above the low 16 bits
  // of the immediate. 0x8000 adds 0x80000000.
  state.gpr[inst.RD()] = BaseOrZero(state, inst) + (inst.UIMM() << 16);
}

void Interpreter::addic(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Unlike `addi`, this reads r0 when the field is 0.
  AddImmediateCarrying(state, inst, state.gpr[inst.RA()], 0);
}

void Interpreter::addic_rc(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  AddImmediateCarrying(state, inst, state.gpr[inst.RA()], 0);
  // The record form is a separate opcode, so CR0 is updated without looking at an Rc bit. It reads
  // back rD, which holds the finished sum by now.
  state.UpdateCR0(state.gpr[inst.RD()]);
}

void Interpreter::subfic(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // SIMM - rA, formed as ~rA + SIMM + 1.
  AddImmediateCarrying(state, inst, ~state.gpr[inst.RA()], 1);
}

void Interpreter::addx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  Add(state, inst, state.gpr[inst.RA()], state.gpr[inst.RB()], 0);
}

void Interpreter::addcx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  AddCarrying(state, inst, state.gpr[inst.RA()], state.gpr[inst.RB()], 0);
}

void Interpreter::addex(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // The middle step of a long addition: an `addcx` on the low words leaves the carry that this one
  // takes in, and this one leaves a new carry for the next.
  AddCarrying(state, inst, state.gpr[inst.RA()], state.gpr[inst.RB()], state.xer_carry);
}

void Interpreter::addmex(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  AddCarrying(state, inst, state.gpr[inst.RA()], MINUS_ONE, state.xer_carry);
}

void Interpreter::addzex(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Propagates a carry into a word that has no partner. 0xFFFFFFFF with CA set becomes 0 and sets
  // CA again.
  AddCarrying(state, inst, state.gpr[inst.RA()], 0, state.xer_carry);
}

void Interpreter::subfx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // The operands are in the order rB - rA. With rA = 3 and rB = 10 the sum is 0xFFFFFFFC + 10 + 1,
  // which wraps to 7. CA is left alone.
  Add(state, inst, ~state.gpr[inst.RA()], state.gpr[inst.RB()], 1);
}

void Interpreter::subfcx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  AddCarrying(state, inst, ~state.gpr[inst.RA()], state.gpr[inst.RB()], 1);
}

void Interpreter::subfex(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // CA takes the place of the constant 1, so a borrow from the lower word (CA = 0) makes the
  // result one smaller.
  AddCarrying(state, inst, ~state.gpr[inst.RA()], state.gpr[inst.RB()], state.xer_carry);
}

void Interpreter::subfmex(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  AddCarrying(state, inst, ~state.gpr[inst.RA()], MINUS_ONE, state.xer_carry);
}

void Interpreter::subfzex(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  AddCarrying(state, inst, ~state.gpr[inst.RA()], 0, state.xer_carry);
}

void Interpreter::negx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // 0x80000000 has no positive counterpart: 0x7FFFFFFF + 0 + 1 gives 0x80000000 again, and `Add`
  // reports an overflow.
  Add(state, inst, ~state.gpr[inst.RA()], 0, 1);
}

void Interpreter::mulli(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // The low 32 bits of a product are the same for signed and unsigned factors. Multiplying as u32
  // avoids signed overflow, which is undefined in C++.
  state.gpr[inst.RD()] = state.gpr[inst.RA()] * u32(inst.SIMM());
}

void Interpreter::mullwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const s64 product = s64{s32(state.gpr[inst.RA()])} * s32(state.gpr[inst.RB()]);
  // The product overflows if sign-extending its low word does not give it back. 0x10000 * 0x10000
  // is 0x1'00000000, whose low word is 0.
  WriteD(state, inst, u32(product), product != s32(product));
}

void Interpreter::mulhwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const s64 product = s64{s32(state.gpr[inst.RA()])} * s32(state.gpr[inst.RB()]);
  // The high-word multiplies cannot overflow, so they use the `WriteD` without an overflow
  // argument.
  WriteD(state, inst, u32(product >> 32));
}

void Interpreter::mulhwux(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Zero extension is what sets this apart from `mulhwx`: for 0xFFFFFFFF and 1 the high word is 0
  // here and 0xFFFFFFFF there.
  const u64 product = u64{state.gpr[inst.RA()]} * state.gpr[inst.RB()];
  WriteD(state, inst, u32(product >> 32));
}

void Interpreter::divwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const s32 dividend = s32(state.gpr[inst.RA()]);
  const s32 divisor = s32(state.gpr[inst.RB()]);

  // Where there is no quotient, the processor leaves the sign of the dividend in every bit.
  const bool overflow =
      divisor == 0 || (dividend == std::numeric_limits<s32>::min() && divisor == -1);
  // Both cases must be kept away from the C++ division, where they are undefined and can stop the
  // host with a hardware fault. Without a quotient the result is 0xFFFFFFFF for a negative
  // dividend and 0 for any other.
  WriteD(state, inst, u32(overflow ? dividend >> 31 : dividend / divisor), overflow);
}

void Interpreter::divwux(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 divisor = state.gpr[inst.RB()];
  // The divisor is tested before the division runs. A zero divisor yields 0 and counts as an
  // overflow.
  WriteD(state, inst, divisor == 0 ? 0 : state.gpr[inst.RA()] / divisor, divisor == 0);
}

void Interpreter::ori(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Logic immediates are zero-extended, and data moves from rS to rA, the reverse of the
  // arithmetic forms. CR0 is not touched.
  state.gpr[inst.RA()] = state.gpr[inst.RS()] | inst.UIMM();
}

void Interpreter::oris(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.gpr[inst.RA()] = state.gpr[inst.RS()] | inst.UIMM() << 16;
}

void Interpreter::xori(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.gpr[inst.RA()] = state.gpr[inst.RS()] ^ inst.UIMM();
}

void Interpreter::xoris(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.gpr[inst.RA()] = state.gpr[inst.RS()] ^ inst.UIMM() << 16;
}

void Interpreter::andi_rc(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.gpr[inst.RA()] = state.gpr[inst.RS()] & inst.UIMM();
  // The AND immediates have no form that leaves CR0 alone, so the update does not depend on Rc.
  state.UpdateCR0(state.gpr[inst.RA()]);
}

void Interpreter::andis_rc(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  state.gpr[inst.RA()] = state.gpr[inst.RS()] & inst.UIMM() << 16;
  state.UpdateCR0(state.gpr[inst.RA()]);
}

void Interpreter::andx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, state.gpr[inst.RS()] & state.gpr[inst.RB()]);
}

void Interpreter::andcx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, state.gpr[inst.RS()] & ~state.gpr[inst.RB()]);
}

void Interpreter::orx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, state.gpr[inst.RS()] | state.gpr[inst.RB()]);
}

void Interpreter::orcx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, state.gpr[inst.RS()] | ~state.gpr[inst.RB()]);
}

void Interpreter::xorx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, state.gpr[inst.RS()] ^ state.gpr[inst.RB()]);
}

void Interpreter::nandx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, ~(state.gpr[inst.RS()] & state.gpr[inst.RB()]));
}

void Interpreter::norx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, ~(state.gpr[inst.RS()] | state.gpr[inst.RB()]));
}

void Interpreter::eqvx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, ~(state.gpr[inst.RS()] ^ state.gpr[inst.RB()]));
}

void Interpreter::cntlzwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // A source of zero gives 32, which `countl_zero` defines. The operand must stay 32 bits wide, or
  // the count would include extra zeros.
  WriteA(state, inst, u32(std::countl_zero(state.gpr[inst.RS()])));
}

void Interpreter::extsbx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // The narrowing cast drops the upper bits and the widening one copies the sign: 0x1280 becomes
  // 0xFFFFFF80.
  WriteA(state, inst, u32(s8(state.gpr[inst.RS()])));
}

void Interpreter::extshx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  WriteA(state, inst, u32(s16(state.gpr[inst.RS()])));
}

void Interpreter::rlwimix(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 mask = inst.RotationMask();
  const u32 rotated = std::rotl(state.gpr[inst.RS()], int(inst.SH()));
  // Bits outside the mask keep their old value, so rA is a source as well as the target. With rS =
  // 0x12, a rotation of 8, the mask 0x0000FF00 and rA = 0xAABBCCDD, the result is 0xAABB12DD.
  WriteA(state, inst, (rotated & mask) | (state.gpr[inst.RA()] & ~mask));
}

void Interpreter::rlwinmx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // Plain shifts are built from this too. Rotating 0x120 left by 28 and masking off the top four
  // bits gives 0x12, a shift right by 4.
  WriteA(state, inst, std::rotl(state.gpr[inst.RS()], int(inst.SH())) & inst.RotationMask());
}

void Interpreter::rlwnmx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // A rotation by 32 changes nothing, so the low five bits of rB are enough, in contrast to the
  // shifts below.
  const int amount = int(state.gpr[inst.RB()] % 32);
  WriteA(state, inst, std::rotl(state.gpr[inst.RS()], amount) & inst.RotationMask());
}

void Interpreter::slwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 amount = state.gpr[inst.RB()] & SHIFT_AMOUNT_MASK;
  // The 64-bit operand keeps amounts from 32 to 63 defined in C++ and moves every bit out of the
  // low word, so the result is 0. An amount of 64 is masked to 0 and returns rS unchanged.
  WriteA(state, inst, u32(u64{state.gpr[inst.RS()]} << amount));
}

void Interpreter::srwx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  const u32 amount = state.gpr[inst.RB()] & SHIFT_AMOUNT_MASK;
  WriteA(state, inst, u32(u64{state.gpr[inst.RS()]} >> amount));
}

void Interpreter::srawx(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  ShiftRightAlgebraic(state, inst, state.gpr[inst.RB()] & SHIFT_AMOUNT_MASK);
}

void Interpreter::srawix(Interpreter& interpreter, Instruction inst)
{
  // An immediate amount of 0 leaves the value as it is and clears CA, since no bit is lost.
  ShiftRightAlgebraic(interpreter.GetState(), inst, inst.SH());
}

void Interpreter::cmpi(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // The immediate is sign-extended and the register is read as signed, so 0xFFFFFFFF compares
  // equal to an immediate of -1.
  Compare(state, inst, s32(state.gpr[inst.RA()]), inst.SIMM());
}

void Interpreter::cmpli(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  // With the zero-extended immediate, a register holding 0xFFFFFFFF is greater than any immediate.
  Compare(state, inst, state.gpr[inst.RA()], inst.UIMM());
}

void Interpreter::cmp(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  Compare(state, inst, s32(state.gpr[inst.RA()]), s32(state.gpr[inst.RB()]));
}

void Interpreter::cmpl(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  Compare(state, inst, state.gpr[inst.RA()], state.gpr[inst.RB()]);
}

void Interpreter::twi(Interpreter& interpreter, Instruction inst)
{
  // The sign-extended immediate turns into u32 on the way, and `Trap` casts it back for the signed
  // relations.
  Trap(interpreter, inst, interpreter.GetState().gpr[inst.RA()], inst.SIMM());
}

void Interpreter::tw(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  Trap(interpreter, inst, state.gpr[inst.RA()], state.gpr[inst.RB()]);
}
