// The multiply-adds, whose result is built in XMM1.

#include "Common/Config/Config.h"
#include "Common/Math/FusedMultiplyAdd.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/Config/SessionSettings.h"
#include "Core/PowerPC/Jit64/Emitters/FloatForms.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

namespace
{
// Lies in the stack frame of the call.
struct SoftwareOperands
{
  std::array<double, 2> a, multiplier, addend;
};

// The results replace `a`.
void MultiplyAddInSoftware(SoftwareOperands& operands, u32 lanes, bool subtract)
{
  auto& [a, multiplier, addend] = operands;
  for (u32 i = 0; i < lanes; ++i)
    a[i] = Common::SoftwareFusedMultiplyAdd(a[i], multiplier[i], subtract ? -addend[i] : addend[i]);
}
}  // namespace

// For fused results on a host without FMA, as when netplay peers must agree.
void Jit64::CallSoftwareMultiplyAdd(X64Register dest, const MultiplyAddOperands& op,
                                    RegisterMask live)
{
  live = CallerSavedRegistersInUse(live) & ~VectorMask({dest});
  const X64Operand frame =
      Mem(RSP, s32(PushRegistersAndAlignStack(live, BLOCK_ALIGNMENT, sizeof(SoftwareOperands))));

  MOVAPS(frame.Displaced(offsetof(SoftwareOperands, a)), op.a);
  MOVAPS(frame.Displaced(offsetof(SoftwareOperands, addend)), op.b);
  CopyVector(dest, op.multiplier);
  MOVAPS(frame.Displaced(offsetof(SoftwareOperands, multiplier)), dest);
  LEA(64, ABI_PARAM1, frame);
  CallWithArguments(Thunk<&MultiplyAddInSoftware>(),
                    {ABI_PARAM1, Imm32(op.packed ? 2 : 1), Imm32(op.subtract)});
  MOVAPS(dest, frame.Displaced(offsetof(SoftwareOperands, a)));
  PopRegistersAndAlignStack(live, BLOCK_ALIGNMENT, sizeof(SoftwareOperands));
}

void Jit64::EmitMultiplyAdd(const MultiplyAddOperands& op)
{
  if (op.fused && !cpu_info.bFMA)
  {
    CallSoftwareMultiplyAdd(XMM1, op, 0);
    return;
  }

  CopyVector(XMM1, op.multiplier);
  if (op.fused && op.subtract)
  {
    op.packed ? VFMSUB132PD(XMM1, op.b, op.a) : VFMSUB132SD(XMM1, op.b, op.a);
  }
  else if (op.fused)
  {
    op.packed ? VFMADD132PD(XMM1, op.b, op.a) : VFMADD132SD(XMM1, op.b, op.a);
  }
  else if (op.packed)
  {
    MULPD(XMM1, op.a);
    op.subtract ? SUBPD(XMM1, op.b) : ADDPD(XMM1, op.b);
  }
  else
  {
    MULSD(XMM1, op.a);
    op.subtract ? SUBSD(XMM1, op.b) : ADDSD(XMM1, op.b);
  }
}

// Rounding first to a double and then to a single goes wrong only where the double lands halfway
// between two singles. Only then is the first rounding's error worked out, to break the tie.
void Jit64::CorrectDoubleRounding(const MultiplyAddOperands& op)
{
  constexpr u32 DROPPED = CommonAsmRoutines::DROPPED_BITS;
  constexpr u32 TIE = CommonAsmRoutines::TIE_BITS;
  if (op.packed)
  {
    // The upper words are masked to 0 and compared with 1.
    static constexpr std::array<u32, 4> MASK = {DROPPED, 0, DROPPED, 0};
    static constexpr std::array<u32, 4> PATTERN = {TIE, 1, TIE, 1};
    EmitVectorOp({&X64Emitter::PAND, &X64Emitter::VPAND}, XMM0, XMM1, Constant(MASK));
    PCMPEQD(XMM0, Constant(PATTERN));
    PMOVMSKB(RSCRATCH, XMM0);
    TEST(32, RSCRATCH, RSCRATCH);
  }
  else
  {
    MOVD_xmm(Reg(RSCRATCH), XMM1);
    AND(32, RSCRATCH, Imm32(DROPPED));
    CMP(32, RSCRATCH, Imm32(TIE));
  }
  const JumpFixup tie = J_CC(op.packed ? CC_NZ : CC_E, Jump::Near);

  EnterFarCode();
  SetJumpTarget(tie);
  const auto add = [&](X64Register sum, const X64Operand& term, bool negated) {
    if (op.packed)
      negated ? SUBPD(sum, term) : ADDPD(sum, term);
    else
      negated ? SUBSD(sum, term) : ADDSD(sum, term);
  };
  // The addend is +-frB; the product as the sum absorbed it is the sum less the addend.
  const auto take_addend_from = [&](X64Register sum) { add(sum, op.b, !op.subtract); };
  const auto give_addend_to = [&](X64Register sum) { add(sum, op.b, op.subtract); };

  // XMM2 becomes t, where sum - addend = absorbed product + t exactly. The addend may be far larger
  // than the sum, so neither side can be taken as the larger one: v = absorbed - sum, and
  // t = (sum - (absorbed - v)) + (-addend - v), computed negated and then turned.
  CopyVector(XMM0, XMM1);
  take_addend_from(XMM0);
  CopyVector(XMM2, XMM0);
  add(XMM2, XMM1, true);
  add(XMM0, XMM2, true);
  add(XMM0, XMM1, true);
  give_addend_to(XMM2);
  add(XMM2, XMM0, false);
  XORPD(XMM2, Constant(SIGN_OF_BOTH));

  // XMM0 is the product as the sum absorbed it again.
  CopyVector(XMM0, XMM1);
  take_addend_from(XMM0);

  // XMM0 becomes how much of the product is missing.
  if (cpu_info.bFMA)
  {
    op.packed ? VFMSUB231PD(XMM0, op.a, op.multiplier) : VFMSUB231SD(XMM0, op.a, op.multiplier);
  }
  else if (op.fused)
  {
    CallSoftwareMultiplyAdd(XMM0, {op.a, XMM0, op.multiplier, true, op.packed, true},
                            VectorMask({XMM1}));
  }
  else
  {
    CopyVector(XMM3, op.multiplier);
    MULPD(XMM3, op.a);
    SUBPD(XMM3, XMM0);
    CopyVector(XMM0, XMM3);
  }
  CALL(op.packed ? m_asm_routines.paired_round_tie_fix : m_asm_routines.round_tie_fix);
  SetJumpTarget(ReturnFromFarCode());
}

// A NaN keeps its sign, if NaNs are to be accurate.
void Jit64::EmitNegation(X64Register value)
{
  if (!m_settings.accurate_nans)
  {
    XORPD(value, Constant(SIGN_OF_BOTH));
    return;
  }
  CopyVector(XMM0, value);
  CMPPD(XMM0, XMM0, CMP_ORD);
  ANDPD(XMM0, Constant(SIGN_OF_BOTH));
  XORPD(value, XMM0);
}

void Jit64::fmaddXX(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::floating_point_off, ARITHMETIC))
    return;
  using enum ArithmeticOperation;
  const auto operation = ArithmeticOperation(inst.ExtendedOpcode5());
  const bool negate = operation == NegativeMultiplyAdd || operation == NegativeMultiplySubtract;
  const bool picks_lane = operation == MultiplyAddByPS0 || operation == MultiplyAddByPS1;
  const bool single = !IsDouble(inst);
  const bool correct_rounding = single && m_settings.accurate_fmadds;
  const bool fused = GetSetting(Config::Session::UseFMA);
  const bool packed = IsPaired(inst) || (single && !correct_rounding && (cpu_info.bFMA || !fused) &&
                                         CanComputePacked({inst.FA(), inst.FB(), inst.FC()}));

  const RCHostReg error = correct_rounding ? fpr.TakeScratch(XMM2) : RCHostReg();
  const RCHostReg kept_multiplier = correct_rounding ? fpr.TakeScratch(XMM3) : RCHostReg();
  const bool keep_lane = picks_lane && m_settings.accurate_nans;
  const RCHostReg kept_lane = keep_lane ? fpr.TakeScratch() : RCHostReg();
  const auto [Rd, Ra, Rb, Rc] = Realized(
      fpr.BindHost(inst.FD(), Write, Halves(single)), fpr.BindHost(inst.FA(), Read, Halves(packed)),
      fpr.BindHost(inst.FB(), Read, Halves(packed)), fpr.BindHost(inst.FC(), Read, Halves(packed)));

  const X64Register work = correct_rounding ? XMM3 : XMM1;
  X64Operand c = Rc;
  if (picks_lane)
  {
    c = keep_lane ? kept_lane.GetSimpleReg() : work;
    EmitLaneBroadcast(c.GetSimpleReg(), Rc, operation == MultiplyAddByPS1);
  }
  MultiplyAddOperands op{
      Ra,     Rb,   c, operation == MultiplySubtract || operation == NegativeMultiplySubtract,
      packed, fused};
  if (single && !js.currentOp->fprs_single[inst.FC()])
  {
    RoundMantissaTo25Bits(work, c, XMM0);
    op.multiplier = work;
  }
  EmitMultiplyAdd(op);

  if (correct_rounding)
    CorrectDoubleRounding(op);
  if (m_settings.accurate_nans)
    HandleNaNs(inst, XMM1, {Ra, Rb, c});

  // The negation comes after the rounding, which matters when that has a direction.
  const X64Register result = single ? Rd.GetSimpleReg() : XMM1;
  if (single)
    RoundToSingle(Rd, XMM1, packed);
  if (negate)
    EmitNegation(result);
  single ? UpdateFPRFIfWanted(Rd, true) : WriteDoubleResult(Rd, XMM1);
}
