// Floating-point arithmetic. A double-precision result replaces ps0 alone; a single-precision one
// is computed in double precision, rounded, and fills both halves. No exception bits are set.

#include <algorithm>

#include "Common/Math/FloatUtil.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/PowerPC/Jit64/Emitters/FloatForms.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

// Where both halves of every operand are equal, computing both saves duplicating the result.
bool Jit64::CanComputePacked(std::initializer_list<u32> operands) const
{
  return !cpu_info.bIntelAtom && std::ranges::all_of(operands, [this](u32 reg) {
    return js.currentOp->fprs_duplicated[reg];
  });
}

// The value is a double in the low half. May overwrite XMM0.
void Jit64::UpdateFPRFIfWanted(X64Register value, bool single)
{
  if (!WantsFPRF())
    return;
  if (single)
    CVTSD2SS(XMM0, value);
  EmitSetFPRF(single ? XMM0 : value, single);
}

// Without `packed`, both halves are made from the low one.
void Jit64::RoundToSingle(X64Register dest, const X64Operand& source, bool packed)
{
  if (packed)
  {
    CVTPD2PS(dest, source);
    CVTPS2PD(dest, dest);
    return;
  }
  // A scalar conversion would otherwise wait for the old value of its destination.
  CopyVector(dest, source);
  CVTSD2SS(dest, dest);
  CVTSS2SD(dest, dest);
  MOVDDUP(dest, dest);
}

void Jit64::WriteSingleResult(X64Register dest, const X64Operand& source, bool packed)
{
  RoundToSingle(dest, source, packed);
  UpdateFPRFIfWanted(dest, true);
}

void Jit64::WriteDoubleResult(X64Register dest, X64Register source)
{
  CopyLowHalf(dest, source);
  UpdateFPRFIfWanted(dest, false);
}

void Jit64::fp_arith(Instruction inst)
{
  using E = X64Emitter;
  const auto operation = ArithmeticOperation(inst.ExtendedOpcode5());
  const bool multiply = operation == ArithmeticOperation::Multiply;
  const bool divide = operation == ArithmeticOperation::Divide;
  const u32 second = multiply ? inst.FC() : inst.FB();
  const bool packed =
      IsPaired(inst) || (!IsDouble(inst) && !divide && CanComputePacked({inst.FA(), second}));

  // With its operands in order, the host picks the same NaN as the guest for a sum or difference.
  const bool fix_nans = m_settings.accurate_nans && (multiply || divide);
  VectorOp op = packed ? VectorOp{&E::SUBPD, &E::VSUBPD} : VectorOp{&E::SUBSD, &E::VSUBSD};
  if (multiply)
    op = packed ? VectorOp{&E::MULPD, &E::VMULPD} : VectorOp{&E::MULSD, &E::VMULSD};
  else if (divide)
    op = packed ? VectorOp{&E::DIVPD, &E::VDIVPD} : VectorOp{&E::DIVSD, &E::VDIVSD};
  else if (operation == ArithmeticOperation::Add)
    op = packed ? VectorOp{&E::ADDPD, &E::VADDPD} : VectorOp{&E::ADDSD, &E::VADDSD};
  op.commutative = multiply || (operation == ArithmeticOperation::Add && !m_settings.accurate_nans);

  const auto [Rd, Ra, Rb] =
      Realized(fpr.BindHost(inst.FD(), IsDouble(inst) ? ReadWrite : Write),
               fpr.UseAnywhere(inst.FA(), Read), fpr.UseAnywhere(second, Read));
  X64Operand b = Rb;
  if (multiply && !IsDouble(inst) && !js.currentOp->fprs_single[second])
  {
    RoundMantissaTo25Bits(XMM1, Rb, XMM0);
    b = XMM1;
  }

  // An operation in place leaves ps1 alone.
  const bool in_place = inst.FD() == inst.FA() || (op.commutative && b.IsSimpleReg(Rd));
  const X64Register result = in_place && !fix_nans ? Rd.GetSimpleReg() : XMM1;
  EmitVectorOp(op, result, Ra, b);
  if (fix_nans)
    HandleNaNs(inst, result, {Ra, Rb});
  IsDouble(inst) ? WriteDoubleResult(Rd, result) : WriteSingleResult(Rd, result, packed);
}

void Jit64::fsign(Instruction inst)
{
  using enum OpId;
  static constexpr Vector MAGNITUDE_OF_PS0 = {~DOUBLE_SIGN, ~u64{0}};
  static constexpr Vector MAGNITUDE_OF_BOTH = {~DOUBLE_SIGN, ~DOUBLE_SIGN};
  const OpId id = js.currentOp->Id();
  const bool paired = IsPaired(inst);

  const auto [Rd, Rb] = Realized(fpr.BindHost(inst.FD(), paired ? Write : ReadWrite),
                                 fpr.UseAnywhere(inst.FB(), Read));
  const X64Register result = paired || inst.FD() == inst.FB() ? Rd.GetSimpleReg() : XMM1;
  if (id == fabsx || id == ps_abs)
  {
    EmitVectorOp({&X64Emitter::ANDPD, &X64Emitter::VANDPD}, result, Rb,
                 Constant(paired ? MAGNITUDE_OF_BOTH : MAGNITUDE_OF_PS0));
  }
  else
  {
    EmitVectorOp(id == fnegx || id == ps_neg ? VectorOp{&X64Emitter::XORPD, &X64Emitter::VXORPD}
                                             : VectorOp{&X64Emitter::ORPD, &X64Emitter::VORPD},
                 result, Rb, Constant(paired ? SIGN_OF_BOTH : SIGN_OF_PS0));
  }
  CopyLowHalf(Rd, result);
}

// Takes from `source` the halves that are all ones in XMM0. May overwrite XMM0.
void Jit64::BlendByXMM0(X64Register dest, const X64Operand& source)
{
  if (cpu_info.bSSE4_1)
  {
    BLENDVPD(dest, source);
    return;
  }
  XORPD(dest, source);
  ANDNPD(XMM0, dest);
  XORPD(XMM0, source);
  CopyVector(dest, XMM0);
}

void Jit64::fselx(Instruction inst)
{
  const bool paired = IsPaired(inst);
  const auto [Rd, Ra, Rb, Rc] = Realized(
      fpr.BindHost(inst.FD(), paired ? Write : ReadWrite), fpr.UseAnywhere(inst.FA(), Read),
      fpr.UseAnywhere(inst.FB(), Read), fpr.UseAnywhere(inst.FC(), Read));

  // Zero is "not less or equal" both to a negative number and to a NaN.
  XORPD(XMM0, XMM0);
  paired ? CMPPD(XMM0, Ra, CMP_NLE) : CMPSD(XMM0, Ra, CMP_NLE);
  MOVAPS(XMM1, Rc);
  BlendByXMM0(XMM1, Rb);
  paired ? CopyVector(Rd, XMM1) : CopyLowHalf(Rd, XMM1);
}

void Jit64::fmrx(Instruction inst)
{
  if (inst.FD() == inst.FB())
    return;

  if (fpr.IsBound(inst.FD()))
  {
    const auto [Rd, Rb] =
        Realized(fpr.BindHost(inst.FD(), ReadWrite), fpr.UseAnywhere(inst.FB(), Read));
    CopyLowHalf(Rd, Rb);
    return;
  }
  const auto [Rd, Rb] = Realized(fpr.UseAnywhere(inst.FD(), Write), fpr.BindHost(inst.FB(), Read));
  MOVSD(Rd.Location(), Rb.GetSimpleReg());
}

void Jit64::fcmpX(Instruction inst)
{
  using namespace PowerPC;
  const u32 field = inst.CRFD();

  // "Less or equal" and its like take a cror after the compare; it is applied to each outcome here.
  const AnalyzedOp* const next = MergeCandidate();
  const bool merge = next && m_analyzer.HasOption(BlockAnalysis::OPTION_CROR_MERGE) &&
                     next->Id() == OpId::cror && next->crs_read == Common::BitSet8{int(field)};
  if (merge)
    ConsumeNextInstruction();
  const auto field_word = [&](u32 outcome) {
    const auto flag = [](u32 bit) { return CR_LT >> bit % 4; };
    if (merge && (outcome & (flag(next->inst.CRBA()) | flag(next->inst.CRBB()))))
      outcome |= flag(next->inst.CRBD());
    else if (merge)
      outcome &= ~flag(next->inst.CRBD());
    return Constant(ConditionRegisterNibbleTable).Displaced(s32(outcome * sizeof(u64)));
  };

  const OpId id = js.currentOp->Id();
  const auto [Ra, Rb] = Realized(fpr.BindHost(inst.FA(), Read), fpr.UseAnywhere(inst.FB(), Read));
  if (id == OpId::ps_cmpu1 || id == OpId::ps_cmpo1)
  {
    EmitLaneBroadcast(XMM1, Rb, true);
    EmitLaneBroadcast(XMM0, Ra, true);
    UCOMISD(XMM0, XMM1);
  }
  else
  {
    UCOMISD(Ra, Rb);
  }

  // An unordered result sets all three host flags, so it comes last.
  constexpr std::pair<X64Condition, u32> OUTCOMES[] = {{CC_B, CR_LT}, {CC_E, CR_EQ}, {CC_P, CR_SO}};
  MOV(64, RSCRATCH, field_word(CR_GT));
  for (const auto& [condition, outcome] : OUTCOMES)
    CMOVcc(64, RSCRATCH, field_word(outcome), condition);
  MOV(64, Guest::CR(field), RSCRATCH);

  if (!WantsFPRF())
    return;
  MOV(32, RSCRATCH, Imm32(CR_GT << FPSCR_FPRF_SHIFT));
  for (const auto& [condition, outcome] : OUTCOMES)
  {
    MOV(32, RSCRATCH2, Imm32(outcome << FPSCR_FPRF_SHIFT));
    CMOVcc(32, RSCRATCH, RSCRATCH2, condition);
  }
  AND(32, Guest::FPSCR, Imm32(~FPSCR_FPCC));
  OR(32, Guest::FPSCR, RSCRATCH);
}

void Jit64::fctiwx(Instruction inst)
{
  // The host turns all that is out of range into 0x80000000, which is right for all but large
  // numbers. The high half converts to 0xFFF80000, the upper word of the guest's result.
  static constexpr Vector BOUND = {std::bit_cast<u64>(2147483647.0), std::bit_cast<u64>(-524288.0)};

  const auto [Rd, Rb] =
      Realized(fpr.BindHost(inst.FD(), ReadWrite), fpr.UseAnywhere(inst.FB(), Read));
  MOVAPS(XMM0, Constant(BOUND));
  MINSD(XMM0, Rb);
  js.currentOp->Id() == OpId::fctiwzx ? CVTTPD2DQ(XMM0, XMM0) : CVTPD2DQ(XMM0, XMM0);
  CopyLowHalf(Rd, XMM0);
}

void Jit64::frspx(Instruction inst)
{
  const auto [Rd, Rb] = Realized(fpr.BindHost(inst.FD(), Write), fpr.UseAnywhere(inst.FB(), Read));
  WriteSingleResult(Rd, Rb, CanComputePacked({inst.FB()}));
}

void Jit64::fresx(Instruction inst)
{
  const RCHostReg scratch = gpr.TakeScratch(RSCRATCH_EXTRA);
  const auto [Rd, Rb] = Realized(fpr.BindHost(inst.FD(), Write), fpr.UseAnywhere(inst.FB(), Read));
  MOVAPS(XMM0, Rb);
  CALL(m_asm_routines.fres);
  MOVDDUP(Rd, XMM0);
  UpdateFPRFIfWanted(Rd, true);
}

void Jit64::frsqrtex(Instruction inst)
{
  const RCHostReg scratch = gpr.TakeScratch(RSCRATCH_EXTRA);
  const auto [Rd, Rb] =
      Realized(fpr.BindHost(inst.FD(), ReadWrite), fpr.UseAnywhere(inst.FB(), Read));
  MOVAPS(XMM0, Rb);
  CALL(m_asm_routines.frsqrte);
  WriteDoubleResult(Rd, XMM0);
}
