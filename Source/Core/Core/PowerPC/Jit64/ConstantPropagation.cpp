/*
 * Works out while compiling what an integer instruction leaves behind, when the registers it reads
 * are known or the unknown ones make no difference. EvaluateInstruction decodes the instruction,
 * looks up its operands and hands them to Evaluate, which picks a helper by opcode. An empty
 * outcome means that the instruction has to be compiled. Helpers may work out a carry or overflow
 * that the opcode does not write, and the opcode's flags decide at the end what is reported.
 */
#include "Core/PowerPC/Jit64/ConstantPropagation.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "Core/PowerPC/Tables/PPCTables.h"

namespace
{
using Known = std::optional<u32>;
using enum OpId;

constexpr u32 ALL_ONES = 0xFFFF'FFFF;
constexpr u32 SHIFT_OUT_OF_RANGE = 32;

// The flags count only for the instructions that write them.
struct Outcome
{
  Outcome(u32 result, bool carried = false, bool overflowed = false)
      : value(result), carry(carried), overflow(overflowed)
  {
  }

  u32 value;
  bool carry;
  bool overflow;
};
using MaybeOutcome = std::optional<Outcome>;

Outcome Add(u32 a, u32 b, u32 carry_in = 0)
{
  // Neither total can wrap in 64 bits, so both flags are read off exact sums. 0xFFFFFFFF + 1 is
  // 0x100000000, which carries and leaves 0, but as signed numbers -1 + 1 is 0 and does not
  // overflow.
  const u64 sum = u64{a} + b + carry_in;
  return {u32(sum), sum > ALL_ONES, !std::in_range<s32>(s64{s32(a)} + s32(b) + carry_in)};
}

// Gives b - a, in the guest's operand order, as ~a + b + 1. The carry therefore means that there
// was no borrow: 5 - 3 sets it, 3 - 5 does not.
Outcome SubtractFrom(u32 a, u32 b)
{
  return Add(~a, b, 1);
}

Outcome Multiply(u32 a, u32 b)
{
  const s64 product = s64{s32(a)} * s32(b);
  return {u32(product), false, !std::in_range<s32>(product)};
}

Outcome DivideSigned(s32 a, s32 b)
{
  // C++ defines neither quotient, so these cases are caught before the division. The result is the
  // dividend's sign spread over the word: 0x80000000 by -1 gives 0xFFFFFFFF.
  if (b == 0 || (a == std::numeric_limits<s32>::min() && b == -1))
    return {a < 0 ? ALL_ONES : 0, false, true};
  return u32(a / b);
}

Outcome ShiftRightAlgebraic(u32 value, u32 count)
{
  const s64 wide = s32(value);
  const s64 result = wide >> count;
  // The wide type keeps counts up to 63 defined. Shifting back shows whether one bits were lost:
  // -5 >> 1 is -3, which goes back to -6, so the carry is set, while -4 comes back whole.
  return {u32(result), wide < 0 && result << count != wide};
}

MaybeOutcome EvaluateImmediateArithmetic(OpId id, PowerPC::Instruction inst, Known a)
{
  const u32 immediate = id == addis ? inst.UIMM() << 16 : u32(inst.SIMM());
  // In addi and addis an rA of 0 means the number zero and not r0, so what is known of r0 must not
  // be used.
  if (((id == addi || id == addis) && inst.RA() == 0) || (id == mulli && immediate == 0))
    a = 0;
  if (!a)
    return std::nullopt;
  if (id == mulli)
    return Multiply(*a, immediate);
  return id == subfic ? SubtractFrom(*a, immediate) : Add(*a, immediate);
}

MaybeOutcome EvaluateSubtract(PowerPC::Instruction inst, Known a, Known b)
{
  // A register less itself is 0 with the carry set, even when its value is unknown.
  if (inst.RA() == inst.RB())
    return SubtractFrom(0, 0);
  return a && b ? MaybeOutcome(SubtractFrom(*a, *b)) : std::nullopt;
}

MaybeOutcome EvaluateMultiply(OpId id, Known a, Known b)
{
  if (a == 0u || b == 0u)
    return 0;
  if (!a || !b)
    return std::nullopt;
  if (id == mulhwux)
    return u32(u64{*a} * *b >> 32);
  return id == mulhwx ? u32(s64{s32(*a)} * s32(*b) >> 32) : Multiply(*a, *b);
}

MaybeOutcome EvaluateDivide(bool is_signed, bool sets_overflow, Known a, Known b)
{
  if (!is_signed && b == 0u)
    return Outcome(0, false, true);
  if (a && b)
    return is_signed ? DivideSigned(s32(*a), s32(*b)) : *a / *b;
  // Zero divided by an unknown divisor is 0, even if that is zero too, but the overflow flag would
  // differ, so the forms that set it are compiled.
  return a == 0u && !sets_overflow ? MaybeOutcome(0) : std::nullopt;
}

Known Not(Known value)
{
  return value ? Known(~*value) : std::nullopt;
}

Known And(Known a, Known b)
{
  if (a == 0u || b == 0u)
    return 0;
  return a && b ? Known(*a & *b) : std::nullopt;
}

Known Or(Known a, Known b)
{
  // By De Morgan, And's shortcut for a known zero becomes one for a known all-ones, which settles
  // the result with the other operand unknown.
  return Not(And(Not(a), Not(b)));
}

Known Xor(Known a, Known b)
{
  return a && b ? Known(*a ^ *b) : std::nullopt;
}

Known EvaluateLogical(OpId id, bool same_register, Known s, Known b)
{
  // These four give the same for any value that meets itself.
  if (same_register && (id == andcx || id == xorx || id == eqvx || id == orcx))
    s = b = 0;

  switch (id)
  {
  case andx:
    return And(s, b);
  case andcx:
    return And(s, Not(b));
  case nandx:
    return Not(And(s, b));
  case orx:
    return Or(s, b);
  case orcx:
    return Or(s, Not(b));
  case norx:
    return Not(Or(s, b));
  case xorx:
    return Xor(s, b);
  default:
    return Not(Xor(s, b));
  }
}

MaybeOutcome EvaluateShift(OpId id, Known s, Known b)
{
  // srawx is kept out of the second test because its large counts fill the word with the sign, not
  // with zeros.
  if (s == 0u || (id != srawx && b && (*b & SHIFT_OUT_OF_RANGE)))
    return 0;
  if (!s || !b)
    return std::nullopt;
  if (id == srawx)
    return ShiftRightAlgebraic(*s, *b % 64);
  return id == slwx ? *s << *b % 32 : *s >> *b % 32;
}

MaybeOutcome EvaluateRotate(OpId id, PowerPC::Instruction inst, Known s, Known a, Known b)
{
  const Known count = id == rlwnmx ? b : inst.SH();
  if (!s || !count)
    return std::nullopt;
  const u32 mask = inst.RotationMask();
  // The two parts share no bits, so XOR joins them. An rlwimi whose mask covers the whole word
  // does not need rA known, as And gives 0 for an inverted mask of zero.
  return Xor(std::rotl(*s, *count % 32) & mask, id == rlwimix ? And(a, ~mask) : 0);
}

// The instructions whose only register operand is rS.
MaybeOutcome EvaluateUnary(OpId id, PowerPC::Instruction inst, u32 s)
{
  switch (id)
  {
  case ori:
    return s | inst.UIMM();
  case oris:
    return s | inst.UIMM() << 16;
  case xori:
    return s ^ inst.UIMM();
  case xoris:
    return s ^ inst.UIMM() << 16;
  case andi_rc:
    return s & inst.UIMM();
  case andis_rc:
    return s & inst.UIMM() << 16;
  case cntlzwx:
    return u32(std::countl_zero(s));
  case extsbx:
    return u32(s8(s));
  case extshx:
    return u32(s16(s));
  case srawix:
    return ShiftRightAlgebraic(s, inst.SH());
  default:
    return std::nullopt;
  }
}

MaybeOutcome Evaluate(OpId id, PowerPC::Instruction inst, Known s, Known a, Known b)
{
  // clang-format off
  switch (id)
  {
  case addi: case addis: case addic: case addic_rc: case subfic: case mulli:
    return EvaluateImmediateArithmetic(id, inst, a);
  case addx: case addox: case addcx: case addcox:
    return a && b ? MaybeOutcome(Add(*a, *b)) : std::nullopt;
  case subfx: case subfox: case subfcx: case subfcox:
    return EvaluateSubtract(inst, a, b);
  case negx: case negox:
    return a ? MaybeOutcome(SubtractFrom(*a, 0)) : std::nullopt;
  case mullwx: case mullwox: case mulhwx: case mulhwux:
    return EvaluateMultiply(id, a, b);
  case divwx: case divwox: case divwux: case divwuox:
    return EvaluateDivide(id == divwx || id == divwox, inst.OE(), a, b);
  case andx: case andcx: case nandx: case orx: case orcx: case norx: case xorx: case eqvx:
    return EvaluateLogical(id, inst.RS() == inst.RB(), s, b);
  case slwx: case srwx: case srawx:
    return EvaluateShift(id, s, b);
  case rlwimix: case rlwinmx: case rlwnmx:
    return EvaluateRotate(id, inst, s, a, b);
  default:
    return s ? EvaluateUnary(id, inst, *s) : std::nullopt;
  }
  // clang-format on
}

bool IsNop(OpId id, PowerPC::Instruction inst)
{
  return (id == ori || id == oris || id == xori || id == xoris) && inst.UIMM() == 0 &&
         inst.RA() == inst.RS();
}
}  // namespace

bool ConstantPropagation::Includes(const ConstantPropagation& other) const
{
  // The subset test comes first, since m_values still holds the old number of a forgotten
  // register.
  return HasGPR(other.m_known) && std::ranges::all_of(other.m_known, [&](u32 gpr) {
           return GetGPR(gpr) == other.GetGPR(gpr);
         });
}

std::optional<u32> ConstantPropagation::Find(u32 gpr) const
{
  return HasGPRBit(gpr) ? Known(GetGPR(gpr)) : std::nullopt;
}

std::optional<ConstantPropagationResult>
ConstantPropagation::EvaluateInstruction(PowerPC::Instruction inst) const
{
  const OpId id = PPCTables::Decode(inst);
  if (IsNop(id, inst))
    return ConstantPropagationResult{};

  const MaybeOutcome outcome =
      Evaluate(id, inst, Find(inst.RS()), Find(inst.RA()), Find(inst.RB()));
  if (!outcome)
    return std::nullopt;

  const GekkoOPInfo& info = PPCTables::GetOpInfo(id);
  ConstantPropagationResult result;
  result.target = info.Has(FL_WRITES_D) ? inst.RD() : inst.RA();
  result.value = outcome->value;
  result.record = info.Has(FL_WRITES_CR0) || (info.Has(FL_RC_WRITES_CR0) && inst.Rc());
  if (info.Has(FL_WRITES_CA))
    result.carry = outcome->carry;
  if (info.Has(FL_WRITES_OV))
    result.overflow = outcome->overflow;
  return result;
}
