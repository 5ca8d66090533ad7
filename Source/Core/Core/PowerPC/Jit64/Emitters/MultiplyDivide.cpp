// Multiplication and division. Where the host's division would trap, the guest's gives 0, or -1
// for a negative dividend of the signed form.

#include <bit>

#include "Core/PowerPC/Jit64/Emitters/DivisionMagic.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

void Jit64::MultiplyByImmediate(u32 factor, u32 a, u32 d, bool overflow)
{
  const auto [Rd, Ra] = Realized(gpr.BindHost(d, Write), gpr.UseRegisterOrMemory(a, Read));

  if (s32(factor) == -1)
  {
    Copy32(Rd, Ra);
    NEG(32, Rd);
  }
  else if (!overflow && std::has_single_bit(factor))
  {
    const u32 shift = u32(FloorLog2(factor));
    EmitRotateAndMask(Rd, Ra, shift, ~0u << shift);
  }
  else if (!overflow && (factor == 3 || factor == 5 || factor == 9) && Ra.IsSimpleReg())
  {
    LEA(32, Rd, MemIndexed(Ra.GetSimpleReg(), Ra.GetSimpleReg(), int(factor - 1)));
  }
  else if (const bool subtracts = std::has_single_bit(factor + 1);
           !overflow && factor != 0 && (subtracts || std::has_single_bit(factor - 1)))
  {
    // A shift and a subtraction or an addition take two cycles, where a multiplication takes three.
    // Into its own factor, a copy of the factor is set aside and the register is shifted in place.
    X64Operand source = Ra;
    if (Ra.IsSimpleReg() && Ra.GetSimpleReg() == Rd.GetSimpleReg())
    {
      MOV(32, RSCRATCH, Ra);
      source = RSCRATCH;
    }
    else
    {
      MOV(32, Rd, Ra);
    }
    SHL(32, Rd, Imm8(u8(FloorLog2(subtracts ? factor + 1 : factor - 1))));
    subtracts ? SUB(32, Rd, source) : ADD(32, Rd, source);
  }
  else
  {
    IMUL(32, Rd, Ra, Imm32(factor));
  }
}

namespace
{
// A factor next to a power of two, which a shift and a subtraction or an addition multiply by.
bool IsShiftedFactor(u32 factor)
{
  const bool by_lea = factor == 3 || factor == 5 || factor == 9;
  return factor != 0 && !std::has_single_bit(factor) && !by_lea &&
         (std::has_single_bit(factor + 1) || std::has_single_bit(factor - 1));
}
}  // namespace

// The next instruction to use the product, if it is an addition of the product to another register
// into that register, which nothing reads or writes on the way. Nothing on the way may leave the
// block, which every branch but a followed one may, and nothing may branch in, so that no one sees
// the sum early.
std::optional<int> Jit64::FindAdditionOfProduct(u32 factor, u32 a, u32 d) const
{
  constexpr int LOOKAHEAD = 8;
  if (!IsShiftedFactor(factor) || m_settings.register_cache_off || IsDebuggingEnabled() ||
      gpr.IsKnownConstant(a))
  {
    return std::nullopt;
  }
  const int count = int(code_block.instruction_count);
  Common::BitSet32 touched;
  for (int i = CurrentIndex() + 1; i < std::min(count, CurrentIndex() + 1 + LOOKAHEAD); ++i)
  {
    const AnalyzedOp& op = m_code_buffer[i];
    const bool joined = !m_is_join_target.empty() && m_is_join_target[i];
    if (joined || m_may_check_gather_pipe_after[i - 1] || MayLeaveBlockAt(op))
      return std::nullopt;
    if (!op.gprs_read[d] && !op.gprs_written[d])
    {
      touched |= op.gprs_read | op.gprs_written;
      continue;
    }
    const u32 addend = op.inst.RA() == d ? op.inst.RB() : op.inst.RA();
    const bool adds = op.Id() == OpId::addx && !op.inst.Rc() &&
                      (op.inst.RA() == d) != (op.inst.RB() == d) && op.inst.RD() == addend;
    if (!adds || addend == a || touched[addend] || gpr.IsKnownConstant(addend))
      return std::nullopt;
    return i;
  }
  return std::nullopt;
}

// The product by 2^n - 1 plus the addend is the factor shifted plus the addend less the factor,
// whose two halves wait on the factor side by side: the sum is ready two operations after the
// factor, not three. The product is still written.
void Jit64::EmitProductAndSum(u32 factor, u32 a, u32 d, u32 addend)
{
  const auto [Rd, Ra, Rsum] = Realized(gpr.BindHost(d, Write), gpr.UseRegisterOrMemory(a, Read),
                                       gpr.BindHost(addend, ReadWrite));
  const bool subtracts = std::has_single_bit(factor + 1);
  const X64Register product = Rd.GetSimpleReg();
  X64Operand source = Ra;
  if (Ra.IsSimpleReg() && Ra.GetSimpleReg() == product)
  {
    MOV(32, RSCRATCH, Ra);
    source = RSCRATCH;
  }
  else
  {
    MOV(32, Rd, Ra);
  }
  SHL(32, Rd, Imm8(u8(FloorLog2(subtracts ? factor + 1 : factor - 1))));
  subtracts ? SUB(32, Rsum, source) : ADD(32, Rsum, source);
  ADD(32, Rsum, Rd);
  subtracts ? SUB(32, Rd, source) : ADD(32, Rd, source);
}

void Jit64::mulli(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  const u32 factor = u32(s32(inst.SIMM()));
  // One addition at a time is left out, so a product on the way to another's stays as it is.
  const std::optional<int> addition =
      m_added_product ? std::nullopt : FindAdditionOfProduct(factor, inst.RA(), inst.RD());
  if (addition)
  {
    const Instruction add = m_code_buffer[*addition].inst;
    EmitProductAndSum(factor, inst.RA(), inst.RD(), add.RD());
    m_added_product = *addition;
    return;
  }
  MultiplyByImmediate(factor, inst.RA(), inst.RD(), false);
}

void Jit64::mullwx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  const u32 a = inst.RA(), b = inst.RB(), d = inst.RD();
  if (gpr.IsKnownConstant(a))
  {
    MultiplyByImmediate(gpr.Imm32(a), b, d, inst.OE());
  }
  else if (gpr.IsKnownConstant(b))
  {
    MultiplyByImmediate(gpr.Imm32(b), a, d, inst.OE());
  }
  else
  {
    const auto [Rd, first, second] =
        Realized(gpr.BindHost(d, Write), gpr.UseAnywhere(d == b ? b : a, Read),
                 gpr.UseAnywhere(d == b ? a : b, Read));
    Copy32(Rd, first);
    IMUL(32, Rd, second);
  }
  if (inst.OE())
    SetOverflowUnless(CC_NO);
  if (inst.Rc())
    StoreResultCR0(d);
}

void Jit64::mulhwx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  {
    const auto [Rd, Ra, Rb] =
        Realized(gpr.BindHost(inst.RD(), Write), gpr.UseAnywhere(inst.RA(), Read),
                 gpr.UseAnywhere(inst.RB(), Read));
    const auto widen = [this](X64Register dest, const X64Operand& factor) {
      if (js.currentOp->Id() == OpId::mulhwux)
        Copy32(dest, factor);
      else
        factor.IsImm() ? MOV(64, dest, factor) : MOVSX(64, 32, dest, factor);
    };
    widen(RSCRATCH, Rb);
    widen(Rd, Ra);
    IMUL(64, Rd, RSCRATCH);
    SHR(64, Rd, Imm8(32));
  }
  if (inst.Rc())
    StoreResultCR0(inst.RD());
}

void Jit64::EmitDivide(Instruction inst, bool is_signed)
{
  const auto [Rd, Ra, Rb] =
      Realized(gpr.BindHost(inst.RD(), Write), gpr.UseAnywhere(inst.RA(), Read),
               gpr.BindHost(inst.RB(), Read));
  constexpr u32 MOST_NEGATIVE = 0x8000'0000;

  MOV(32, RAX, Ra);
  TEST(32, Rb, Rb);
  const JumpFixup by_zero = J_CC(CC_Z, Jump::Near);
  JumpFixup too_large;
  if (is_signed && (!Ra.IsImm() || Ra.Imm32() == MOST_NEGATIVE))
  {
    CMP(32, RAX, Imm32(MOST_NEGATIVE));
    const JumpFixup fits = J_CC(CC_NE);
    CMP(32, Rb, Imm32(~0u));
    too_large = J_CC(CC_E, Jump::Near);
    SetJumpTarget(fits);
  }
  is_signed ? CWD(32) : XOR(32, RDX, RDX);
  is_signed ? IDIV(32, Rb) : DIV(32, Rb);
  SetOverflowIfEnabled(inst, false);

  EnterFarCode();
  SetJumpTarget(by_zero);
  SetJumpTarget(too_large);
  is_signed ? SAR(32, RAX, Imm8(31)) : XOR(32, RAX, RAX);
  SetOverflowIfEnabled(inst, true);
  SetJumpTarget(ReturnFromFarCode());

  MOV(32, Rd, RAX);
}

void Jit64::DivideUnsignedByConstant(Instruction inst, u32 divisor)
{
  const auto [Rd, Ra] = Realized(gpr.BindHost(inst.RD(), Write), gpr.UseAnywhere(inst.RA(), Read));
  Copy32(Rd, Ra);
  if (divisor == 0)
  {
    XOR(32, Rd, Rd);
  }
  else if (!std::has_single_bit(divisor))
  {
    const UnsignedDivisionMagic magic = ComputeUnsignedDivisionMagic(divisor);
    MOV(32, RSCRATCH, Imm32(magic.multiplier));
    IMUL(64, Rd, RSCRATCH);
    if (!magic.fast)
      ADD(64, Rd, RSCRATCH);
    SHR(64, Rd, Imm8(32 + magic.shift));
  }
  else if (divisor != 1)
  {
    SHR(32, Rd, Imm8(u8(FloorLog2(divisor))));
  }
  SetOverflowIfEnabled(inst, divisor == 0);
}

void Jit64::divwux(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  if (gpr.IsKnownConstant(inst.RB()))
    DivideUnsignedByConstant(inst, gpr.Imm32(inst.RB()));
  else
    EmitDivide(inst, false);
  if (inst.Rc())
    StoreResultCR0(inst.RD());
}

void Jit64::DivideSignedByMagic(X64Register dest, const X64Operand& dividend, s32 divisor)
{
  // The multiplier has 33 bits, the last of which is the divisor's sign.
  const SignedDivisionMagic magic = ComputeSignedDivisionMagic(divisor);
  const s64 multiplier = s64{u32(magic.multiplier)} - (divisor < 0 ? s64{1} << 32 : 0);

  MOVSX(64, 32, dest, dividend);
  MOV(64, RSCRATCH, Imm64(u64(multiplier)));
  IMUL(64, RSCRATCH, dest);
  // The shift rounds down, which is one too low for a negative quotient.
  MOV(64, dest, RSCRATCH);
  SHR(64, RSCRATCH, Imm8(63));
  SAR(64, dest, Imm8(32 + magic.shift));
  ADD(32, dest, RSCRATCH);
}

void Jit64::DivideSignedByConstant(Instruction inst, s32 divisor)
{
  const auto [Rd, Ra] =
      Realized(gpr.BindHost(inst.RD(), Write), gpr.UseRegisterOrMemory(inst.RA(), Read));
  const u32 magnitude = divisor < 0 ? -u32(divisor) : u32(divisor);

  if (divisor == -1)
  {
    Copy32(Rd, Ra);
    MOV(32, RSCRATCH, Imm32(~0u));
    NEG(32, Rd);
    CMOVcc(32, Rd, RSCRATCH, CC_O);
    if (inst.OE())
      SetOverflowUnless(CC_NO);
    return;
  }

  if (magnitude <= 1)
  {
    Copy32(Rd, Ra);
    if (divisor == 0)
      SAR(32, Rd, Imm8(31));
  }
  else if (std::has_single_bit(magnitude))
  {
    // A negative dividend is raised first, so that the shift rounds towards zero.
    Copy32(Rd, Ra);
    LEA(32, RSCRATCH, Mem(Rd, s32(magnitude - 1)));
    TEST(32, Rd, Rd);
    CMOVcc(32, Rd, RSCRATCH, CC_S);
    SAR(32, Rd, Imm8(u8(FloorLog2(magnitude))));
    if (divisor < 0)
      NEG(32, Rd);
  }
  else
  {
    DivideSignedByMagic(Rd, Ra, divisor);
  }
  SetOverflowIfEnabled(inst, divisor == 0);
}

void Jit64::divwx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  if (gpr.IsKnownConstant(inst.RB()))
    DivideSignedByConstant(inst, gpr.SImm32(inst.RB()));
  else
    EmitDivide(inst, true);
  if (inst.Rc())
    StoreResultCR0(inst.RD());
}
