// Floating-point arithmetic. A double-precision result replaces ps0 alone; a single-precision one
// is computed in double precision, rounded, and fills both halves. No exception bits are set.

#include <algorithm>

#include "Common/Assert.h"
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
  CopyVector(dest, source);
  UpdateFPRFIfWanted(dest, false);
}

void Jit64::fp_arith(Instruction inst)
{
  const bool divides = inst.ExtendedOpcode5() == 18;
  if (FallsBack(inst, &JitSettings::floating_point_off, divides ? DIVISION : ARITHMETIC))
    return;
  using E = X64Emitter;
  using enum ArithmeticOperation;
  const auto operation = ArithmeticOperation(inst.ExtendedOpcode5());
  if (operation != Add && operation != Subtract && operation != Multiply && operation != Divide)
  {
    ASSERT_MSG(JIT, false, "fp_arith WTF!!!");
    FallBackToInterpreter(inst);
    return;
  }
  const bool multiply = operation == Multiply;
  const bool divide = operation == Divide;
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
  else if (operation == Add)
    op = packed ? VectorOp{&E::ADDPD, &E::VADDPD} : VectorOp{&E::ADDSD, &E::VADDSD};
  op.commutative = multiply || (operation == Add && !m_settings.accurate_nans);

  const auto [Rd, Ra, Rb] = Realized(fpr.BindHost(inst.FD(), Write, Halves(!IsDouble(inst))),
                                     fpr.BindHost(inst.FA(), Read, Halves(packed)),
                                     fpr.BindHost(second, Read, Halves(packed)));
  X64Operand b = Rb;
  if (multiply && !IsDouble(inst) && !js.currentOp->fprs_single[second])
  {
    RoundMantissaTo25Bits(XMM1, Rb, XMM0);
    b = XMM1;
  }

  const X64Register result = fix_nans ? XMM1 : Rd.GetSimpleReg();
  EmitVectorOp(op, result, Ra, b);
  if (fix_nans)
    HandleNaNs(inst, result, {Ra, Rb});
  IsDouble(inst) ? WriteDoubleResult(Rd, result) : WriteSingleResult(Rd, result, packed);
}

void Jit64::fsign(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::floating_point_off, RECORD_FORM))
    return;
  using enum OpId;
  static constexpr Vector MAGNITUDES = {~DOUBLE_SIGN, ~DOUBLE_SIGN};
  const OpId id = js.currentOp->Id();
  const bool absolute = id == fabsx || id == ps_abs;
  const bool negated = id == fnegx || id == ps_neg;
  if (!absolute && !negated && id != fnabsx && id != ps_nabs)
  {
    ALERT_WARNING("fsign bleh");
    FallBackToInterpreter(inst);
    return;
  }

  const RCPart part = Halves(IsPaired(inst));
  const auto [Rd, Rb] =
      Realized(fpr.BindHost(inst.FD(), Write, part), fpr.BindHost(inst.FB(), Read, part));
  if (absolute)
    EmitVectorOp({&X64Emitter::ANDPD, &X64Emitter::VANDPD}, Rd, Rb, Constant(MAGNITUDES));
  else if (negated)
    EmitVectorOp({&X64Emitter::XORPD, &X64Emitter::VXORPD}, Rd, Rb, Constant(SIGN_OF_BOTH));
  else
    EmitVectorOp({&X64Emitter::ORPD, &X64Emitter::VORPD}, Rd, Rb, Constant(SIGN_OF_BOTH));
}

// Takes from `source` the halves that are all ones in XMM0. May overwrite XMM0. Without SSE4.1
// `source` is read again after `dest` has changed, so the two must differ.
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
  if (FallsBack(inst, &JitSettings::floating_point_off, RECORD_FORM))
    return;
  const RCPart part = Halves(IsPaired(inst));
  const auto [Rd, Ra, Rb, Rc] =
      Realized(fpr.BindHost(inst.FD(), Write, part), fpr.BindHost(inst.FA(), Read, part),
               fpr.BindHost(inst.FB(), Read, part), fpr.BindHost(inst.FC(), Read, part));

  // Zero is "not less or equal" both to a negative number and to a NaN.
  XORPD(XMM0, XMM0);
  IsPaired(inst) ? CMPPD(XMM0, Ra, CMP_NLE) : CMPSD(XMM0, Ra, CMP_NLE);
  CopyVector(XMM1, Rc);
  BlendByXMM0(XMM1, Rb);
  CopyVector(Rd, XMM1);
}

void Jit64::fmrx(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::floating_point_off, RECORD_FORM))
    CopyFloatRegister(inst);
}

void Jit64::ps_mr(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::paired_off, RECORD_FORM))
    CopyFloatRegister(inst);
}

void Jit64::CopyFloatRegister(Instruction inst)
{
  if (inst.FD() == inst.FB())
    return;

  const RCPart part = Halves(IsPaired(inst));
  const auto [Rd, Rb] =
      Realized(fpr.BindHost(inst.FD(), Write, part), fpr.UseAnywhere(inst.FB(), Read, part));
  if (IsPaired(inst) || Rb.IsSimpleReg())
    CopyVector(Rd, Rb);
  else
    MOVSD(Rd, Rb);
}

void Jit64::fcmpX(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::floating_point_off, FLOAT_EXCEPTIONS))
    CompareFloats(inst, false);
}

void Jit64::ps_cmpXX(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::floating_point_off, FLOAT_EXCEPTIONS))
    CompareFloats(inst, (inst.ExtendedOpcode() & 0x40) != 0);
}

void Jit64::CompareFloats(Instruction inst, bool upper)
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

  const auto [Ra, Rb] = Realized(fpr.BindHost(inst.FA(), Read, Halves(upper)),
                                 fpr.UseAnywhere(inst.FB(), Read, Halves(upper)));
  if (upper)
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
  if (FallsBack(inst, &JitSettings::floating_point_off, ARITHMETIC))
    return;
  // The host turns all that is out of range into 0x80000000, which is right for all but large
  // numbers. The high half converts to 0xFFF80000, the upper word of the guest's result.
  static constexpr Vector BOUND = {std::bit_cast<u64>(2147483647.0), std::bit_cast<u64>(-524288.0)};

  const auto [Rd, Rb] =
      Realized(fpr.BindHost(inst.FD(), Write, Low), fpr.UseAnywhere(inst.FB(), Read, Low));
  MOVAPS(XMM0, Constant(BOUND));
  MINSD(XMM0, Rb);
  js.currentOp->Id() == OpId::fctiwzx ? CVTTPD2DQ(Rd, XMM0) : CVTPD2DQ(Rd, XMM0);
}

void Jit64::frspx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::floating_point_off, ARITHMETIC))
    return;
  const bool packed = CanComputePacked({inst.FB()});
  const auto [Rd, Rb] =
      Realized(fpr.BindHost(inst.FD(), Write), fpr.BindHost(inst.FB(), Read, Halves(packed)));
  WriteSingleResult(Rd, Rb, packed);
}

void Jit64::fresx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::floating_point_off, DIVISION))
    return;
  const RCHostReg scratch = gpr.TakeScratch(RSCRATCH_EXTRA);
  const auto [Rd, Rb] =
      Realized(fpr.BindHost(inst.FD(), Write), fpr.BindHost(inst.FB(), Read, Low));
  CopyVector(XMM0, Rb);
  CALL(m_asm_routines.fres);
  MOVDDUP(Rd, XMM0);
  UpdateFPRFIfWanted(Rd, true);
}

void Jit64::frsqrtex(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::floating_point_off, DIVISION))
    return;
  const RCHostReg scratch = gpr.TakeScratch(RSCRATCH_EXTRA);
  const auto [Rd, Rb] =
      Realized(fpr.BindHost(inst.FD(), Write, Low), fpr.BindHost(inst.FB(), Read, Low));
  CopyVector(XMM0, Rb);
  CALL(m_asm_routines.frsqrte);
  WriteDoubleResult(Rd, XMM0);
}
