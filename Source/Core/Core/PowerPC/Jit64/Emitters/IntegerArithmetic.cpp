// Addition and subtraction, and the carry and overflow that all integer instructions share.

#include "Common/Assert.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

// The carry goes from one instruction to the next in the host's flags, if that one takes it there.
bool Jit64::CanKeepCarryInFlags() const
{
  const AnalyzedOp* const next = MergeCandidate();
  return next && next->in_carry_chain;
}

void Jit64::SetCarryFromCondition(X64Condition condition)
{
  js.carryState = CarryLocation::InState;
  if (!js.currentOp->wants_ca)
    return;
  if (!CanKeepCarryInFlags())
  {
    SETcc(condition, Guest::XER_CARRY);
    return;
  }

  if (condition != CC_C && condition != CC_NC)
  {
    SETcc(condition, RSCRATCH);
    SHR(8, RSCRATCH, Imm8(1));
  }
  js.carryState = condition == CC_NC ? CarryLocation::HostCarryInverted : CarryLocation::HostCarry;
  LockFlags();
}

void Jit64::SetCarryConstant(bool carry)
{
  js.carryState = CarryLocation::InState;
  if (!js.currentOp->wants_ca)
    return;
  if (!CanKeepCarryInFlags())
  {
    MOV(8, Guest::XER_CARRY, Imm8(carry));
    return;
  }

  carry ? STC() : CLC();
  js.carryState = CarryLocation::HostCarry;
  LockFlags();
}

void Jit64::FlushHostCarry()
{
  if (js.carryState != CarryLocation::InState)
    SETcc(js.carryState == CarryLocation::HostCarry ? CC_C : CC_NC, Guest::XER_CARRY);
  js.carryState = CarryLocation::InState;
  UnlockFlags();
}

// Leaves the host's flags alone, since they may hold the carry.
void Jit64::SetOverflowUnless(X64Condition condition)
{
  static constexpr std::array<u8, 4> WITHOUT_OV = {0, 0, XER_SO_MASK, XER_SO_MASK};

  MOV(32, RSCRATCH, Imm32(XER_SO_MASK | XER_OV_MASK));
  const JumpFixup overflowed = J_CC(Inverse(condition));
  MOVZX(32, 8, RSCRATCH, Guest::XER_SO_OV);
  LEA(64, RSCRATCH2, Constant(WITHOUT_OV));
  MOVZX(32, 8, RSCRATCH, MemIndexed(RSCRATCH2, RSCRATCH));
  SetJumpTarget(overflowed);
  MOV(8, Guest::XER_SO_OV, RSCRATCH);
}

// Clearing OV changes the host's flags, so it must come before a carry that is left in them.
void Jit64::SetOverflowConstant(bool overflow)
{
  if (overflow)
    MOV(8, Guest::XER_SO_OV, Imm8(XER_SO_MASK | XER_OV_MASK));
  else
    AND(8, Guest::XER_SO_OV, Imm8(u8(~XER_OV_MASK)));
}

void Jit64::SetOverflowIfEnabled(Instruction inst, bool overflow)
{
  if (inst.OE())
    SetOverflowConstant(overflow);
}

// Takes whichever of OV and CA the instruction writes from the host's flags.
void Jit64::FinishArithmetic(X64Condition carry)
{
  if (CurrentOpHas(FL_WRITES_OV))
    SetOverflowUnless(CC_NO);
  if (CurrentOpHas(FL_WRITES_CA))
    SetCarryFromCondition(carry);
}

void Jit64::EmitCommutative(IntegerOp op, X64Register dest, const X64Operand& a,
                            const X64Operand& b)
{
  const bool swap = b.IsSimpleReg(dest) || a.IsImm();
  Copy32(dest, swap ? b : a);
  (this->*op)(32, dest, swap ? a : b);
}

void Jit64::EmitAdd(u32 d, RCOperand a, RCOperand b)
{
  const auto [Rd, Ra, Rb] = Realized(gpr.BindHost(d, Write), std::move(a), std::move(b));
  if (!CurrentOpHas(FL_WRITES_OV) && !(CurrentOpHas(FL_WRITES_CA) && js.currentOp->wants_ca))
  {
    MOVSum(32, Rd, Ra, Rb);
    return;
  }
  EmitCommutative(&X64Emitter::ADD, Rd, Ra, Rb);
  FinishArithmetic(CC_C);
}

// The guest's carry is the inverse of the host's borrow.
void Jit64::EmitSubtractFrom(u32 d, RCOperand a, RCOperand b)
{
  const auto [Rd, Ra, Rb] = Realized(gpr.BindHost(d, Write), std::move(a), std::move(b));
  if (Ra.IsImm() && !CurrentOpHas(FL_WRITES_OV | FL_WRITES_CA))
  {
    MOVSum(32, Rd, Rb, Imm32(-Ra.Imm32()));
  }
  else if (Rb.Location().IsZero())
  {
    Copy32(Rd, Ra);
    NEG(32, Rd);
  }
  else
  {
    const X64Register work = Ra.Location().IsSimpleReg(Rd) ? RSCRATCH : Rd.GetSimpleReg();
    Copy32(work, Rb);
    SUB(32, work, Ra);
    Copy32(Rd, work);
  }
  FinishArithmetic(CC_NC);
}

void Jit64::addx(Instruction inst)
{
  // The multiplication before has made the sum already, and adding now would add the product twice.
  if (m_added_product == CurrentIndex())
  {
    m_added_product.reset();
    return;
  }
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  EmitAdd(inst.RD(), gpr.UseAnywhere(inst.RA(), Read), gpr.UseAnywhere(inst.RB(), Read));
  if (inst.Rc())
    StoreResultCR0(inst.RD());
}

void Jit64::subfx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  // The sum has neither the carry nor the overflow of the difference.
  if (!inst.Rc() && !CurrentOpHas(FL_WRITES_OV | FL_WRITES_CA))
  {
    if (const u32 added = ImmediateAddedNext(inst.RD()); added != 0)
    {
      EmitSubtractFromSum(inst.RD(), gpr.UseAnywhere(inst.RA(), Read),
                          gpr.UseAnywhere(inst.RB(), Read), added);
      return;
    }
  }
  EmitSubtractFrom(inst.RD(), gpr.UseAnywhere(inst.RA(), Read), gpr.UseAnywhere(inst.RB(), Read));
  if (inst.Rc())
    StoreResultCR0(inst.RD());
}

// An immediate that the next instruction adds to a difference is added to the minuend first, off
// the path from the subtrahend, which is often the later of the two to be known.
void Jit64::EmitSubtractFromSum(u32 d, RCOperand a, RCOperand b, u32 added)
{
  const auto [Rd, Ra, Rb] = Realized(gpr.BindHost(d, Write), std::move(a), std::move(b));
  if (Ra.IsImm())
  {
    MOVSum(32, Rd, Rb, Imm32(added - Ra.Imm32()));
    return;
  }
  const X64Register work = Ra.Location().IsSimpleReg(Rd) ? RSCRATCH : Rd.GetSimpleReg();
  if (Rb.IsImm())
    MOV(32, work, Imm32(Rb.Imm32() + added));
  else
    MOVSum(32, work, Rb, Imm32(added));
  SUB(32, work, Ra);
  Copy32(Rd, work);
}

void Jit64::subfic(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  EmitSubtractFrom(inst.RD(), gpr.UseAnywhere(inst.RA(), Read),
                   RCOperand::FromImmediate(inst.SIMM()));
}

void Jit64::negx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  EmitSubtractFrom(inst.RD(), gpr.UseAnywhere(inst.RA(), Read), RCOperand::FromImmediate(0));
  if (inst.Rc())
    StoreResultCR0(inst.RD());
}

// The carry is in the host's flags, and stays there. Both the argument and the answer tell whether
// it is inverted, which suits a subtraction with borrow.
bool Jit64::EmitAddWithCarry(Instruction inst, bool carry_inverted)
{
  const bool subtract = !inst.Bit<2>();
  const bool minus_one = inst.Bit<6>();
  const auto set_inverted = [&](bool wanted) {
    if (carry_inverted != wanted)
      CMC();
    return wanted;
  };

  if (subtract && CurrentOpHas(FL_READS_B) && inst.RA() == inst.RB())
  {
    const auto [Rd] = Realized(gpr.BindHost(inst.RD(), Write));
    set_inverted(true);
    SBB(32, Rd, Rd);
    return true;
  }

  const auto [Rd, Ra, Rb] =
      Realized(gpr.BindHost(inst.RD(), Write), gpr.UseAnywhere(inst.RA(), Read),
               CurrentOpHas(FL_READS_B) ? gpr.UseAnywhere(inst.RB(), Read)
                                        : RCOperand::FromImmediate(minus_one ? ~0u : 0));
  if (Rb.Location().IsSimpleReg(Rd))
  {
    set_inverted(subtract);
    subtract ? SBB(32, Rd, Ra) : ADC(32, Rd, Ra);
    return subtract;
  }

  Copy32(Rd, Ra);
  if (subtract)
    NOT(32, Rd);
  if (carry_inverted && Rb.IsImm())
  {
    SBB(32, Rd, Imm32(~Rb.Imm32()));
    return true;
  }
  set_inverted(false);
  ADC(32, Rd, Rb);
  return false;
}

void Jit64::extendedArithx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  UnlockFlags();
  if (js.carryState == CarryLocation::InState)
  {
    // Adding 255 carries exactly when the byte is 1.
    MOVZX(32, 8, RSCRATCH, Guest::XER_CARRY);
    ADD(8, RSCRATCH, Imm8(0xFF));
  }

  const bool inverted = EmitAddWithCarry(inst, js.carryState == CarryLocation::HostCarryInverted);
  FinishArithmetic(inverted ? CC_NC : CC_C);
  if (inst.Rc())
    StoreResultCR0(inst.RD());
}

void Jit64::immediateOpx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::integer_off))
    return;
  using enum OpId;
  using enum ImmediateOperation;
  const OpId id = js.currentOp->Id();
  const bool shifted = id == addis || id == oris || id == xoris || id == andis_rc;
  const u32 value = shifted ? inst.UIMM() << 16 : inst.UIMM();
  switch (id)
  {
  case addic:
  case addic_rc:
    regimmop(inst.RD(), inst.RA(), true, inst.SIMM(), Add, id == addic_rc);
    break;
  case addi:
  case addis:
    // Only addi and addis read rA = 0 as the number 0.
    regimmop(inst.RD(), inst.RA(), !CurrentOpHas(FL_READS_A0),
             (shifted ? value : inst.SIMM()) + ImmediateAddedNext(inst.RD()), Add, false);
    break;
  case ori:
  case oris:
    regimmop(inst.RA(), inst.RS(), true, value, Or, false);
    break;
  case xori:
  case xoris:
    regimmop(inst.RA(), inst.RS(), true, value, Xor, false);
    break;
  case andi_rc:
  case andis_rc:
    regimmop(inst.RA(), inst.RS(), true, value, And, true);
    break;
  default:
    FallBackToInterpreter(inst);
    break;
  }
}

// Compilers build a 32-bit offset from an addis and an addi of the same register. The second adds
// its immediate to the first's, unless something can branch to it.
u32 Jit64::ImmediateAddedNext(u32 d)
{
  const AnalyzedOp* const next = MergeCandidate();
  if (d == 0 || !next || (next->Id() != OpId::addi && next->Id() != OpId::addis) ||
      next->inst.RD() != d || next->inst.RA() != d ||
      (!m_is_join_target.empty() && m_is_join_target[CurrentIndex() + 1]))
  {
    return 0;
  }
  ConsumeNextInstruction();
  return next->Id() == OpId::addis ? u32(next->inst.UIMM()) << 16 : u32(next->inst.SIMM());
}

// One operation of a register with an immediate. With a register source, register 0 is r0.
void Jit64::regimmop(u32 d, u32 a, bool register_source, u32 value, ImmediateOperation operation,
                     bool record)
{
  using enum ImmediateOperation;
  if (operation == Add)
  {
    EmitAdd(d, register_source ? gpr.UseAnywhere(a, Read) : gpr.UseBase(a),
            RCOperand::FromImmediate(value));
    if (record)
      StoreResultCR0(d);
    return;
  }
  if (!register_source)
  {
    ASSERT_MSG(JIT, false, "WTF regimmop");
    FallBackToInterpreter(js.currentOp->inst);
    return;
  }
  // An AND whose result is overwritten before anything reads it or the block may be left, and
  // whose field a later branch tests on the source, has nothing to compute: the guest's register
  // keeps its old value until it is overwritten.
  if (record && operation == And && GPRsOverwrittenFrom(CurrentIndex() + 1)[d] &&
      LeavesMaskedCR0ToLaterBranch(d, a, value))
  {
    return;
  }

  const u8* flags_of_result = nullptr;
  {
    const auto [Rd, Ra] = Realized(gpr.BindHost(d, Write), gpr.UseAnywhere(a, Read));
    Copy32(Rd, Ra);
    if (operation == And && EmitAndMask(Rd, value))
      flags_of_result = GetCodePtr();
    else if (operation != And && value != 0)
      operation == Or ? OR(32, Rd, Imm32(value)) : XOR(32, Rd, Imm32(value));
  }
  if (record && operation == And)
    StoreMaskedCR0(d, a, value, flags_of_result);
  else if (record)
    StoreResultCR0(d);
}
