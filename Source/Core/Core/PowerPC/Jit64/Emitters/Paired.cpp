// The paired-single instructions that have no scalar counterpart.

#include <algorithm>
#include <array>

#include "Common/Assert.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

namespace
{
// Selectors of EmitShuffle: which half of the first operand, then which of the second.
constexpr u8 PS0_PS0 = 0b00;
// The low bit picks the half taken from the first operand and the high bit the half taken from the
// second, so 0b01 pairs ps1 of the first with ps0 of the second.
constexpr u8 PS1_PS0 = 0b01;
constexpr u8 PS0_PS1 = 0b10;
constexpr u8 PS1_PS1 = 0b11;

struct Merge
{
  OpId id;
  u8 selector;
};

constexpr std::array<Merge, 4> MERGES = {{
    {OpId::ps_merge00, PS0_PS0},
    {OpId::ps_merge01, PS0_PS1},
    {OpId::ps_merge10, PS1_PS0},
    {OpId::ps_merge11, PS1_PS1},
}};
}  // namespace

// Fills both halves of dest with one half of source. MOVDDUP reads only the low eight bytes, so
// the high half of a memory operand is reached by moving the address on by eight, while a register
// needs a shuffle with itself.
void Jit64::EmitLaneBroadcast(X64Register dest, const X64Operand& source, bool high)
{
  if (!high)
    MOVDDUP(dest, source);
  else if (source.IsMemory())
    MOVDDUP(dest, source.Displaced(sizeof(double)));
  else
    EmitShuffle(dest, source, source, PS1_PS1);
}

void Jit64::ps_mergeXX(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::paired_off, RECORD_FORM))
    return;
  const auto merge = std::ranges::find(MERGES, js.currentOp->Id(), &Merge::id);
  if (merge == MERGES.end())
  {
    ASSERT_MSG(JIT, false, "ps_merge - invalid op");
    FallBackToInterpreter(inst);
    return;
  }
  const u8 selector = merge->selector;
  const auto [Rd, Ra, Rb] =
      Realized(fpr.BindHost(inst.FD(), Write), fpr.UseAnywhere(inst.FA(), Read),
               fpr.UseAnywhere(inst.FB(), Read));
  // When frD is also frB, its high half already is the ps1 that the merge wants, so only the low
  // half has to be replaced.
  if (selector == PS0_PS1 && inst.FD() == inst.FB())
    CopyLowHalf(Rd, Ra);
  else
    EmitShuffle(Rd, Ra, Rb, selector);
}

void Jit64::ps_muls(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::paired_off, ARITHMETIC))
    return;
  const OpId id = js.currentOp->Id();
  if (id != OpId::ps_muls0 && id != OpId::ps_muls1)
  {
    ALERT_WARNING("ps_muls WTF!!!");
    FallBackToInterpreter(inst);
    return;
  }
  // XMM1 is overwritten by the rounded multiplier and then by the product. Accurate NaN handling
  // still needs the unrounded lane afterwards, so it then gets a register of its own.
  const RCHostReg kept_lane = m_settings.accurate_nans ? fpr.TakeScratch() : RCHostReg();
  const auto [Rd, Ra, Rc] =
      Realized(fpr.BindHost(inst.FD(), Write), fpr.UseAnywhere(inst.FA(), Read),
               fpr.UseAnywhere(inst.FC(), Read));
  const X64Register lane = m_settings.accurate_nans ? kept_lane.GetSimpleReg() : XMM1;
  EmitLaneBroadcast(lane, Rc, id == OpId::ps_muls1);

  // A multiplier known to hold single values goes in as it is. Any other has its mantissa rounded
  // to 25 bits first.
  if (js.currentOp->fprs_single[inst.FC()])
    CopyVector(XMM1, lane);
  else
    RoundMantissaTo25Bits(XMM1, lane, XMM0);
  MULPD(XMM1, Ra);
  if (m_settings.accurate_nans)
    HandlePairedNaNs(XMM1, {Ra, lane});
  WriteSingleResult(Rd, XMM1, true);
}

void Jit64::ps_sum(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::paired_off, ARITHMETIC))
    return;
  const OpId id = js.currentOp->Id();
  if (id != OpId::ps_sum0 && id != OpId::ps_sum1)
  {
    ALERT_WARNING("ps_sum WTF!!!");
    FallBackToInterpreter(inst);
    return;
  }
  const auto [Rd, Ra, Rb, Rc] =
      Realized(fpr.BindHost(inst.FD(), Write), fpr.UseAnywhere(inst.FA(), Read),
               fpr.UseAnywhere(inst.FB(), Read), fpr.UseAnywhere(inst.FC(), Read));

  // The sum of frA's ps0 and frB's ps1 comes out in the high half.
  MOVDDUP(XMM1, Ra);
  ADDPD(XMM1, Rb);
  // With a = (1, 2), b = (10, 20) and c = (5, 6), XMM1 is now (11, 21). ps_sum0 takes both high
  // halves and gives (21, 6), while ps_sum1 replaces the low half and gives (5, 21).
  if (id == OpId::ps_sum0)
    UNPCKHPD(XMM1, Rc);
  else
    CopyLowHalf(XMM1, Rc);
  RoundToSingle(Rd, XMM1, true);

  // The result class is always that of the sum.
  const bool sum_in_ps1 = id == OpId::ps_sum1;
  // The scalar class is read from the low half, so a sum in ps1 is brought down first. It is taken
  // from Rd, after rounding.
  if (sum_in_ps1 && WantsFPRF())
    MOVHLPS(XMM1, Rd);
  UpdateFPRFIfWanted(sum_in_ps1 ? XMM1 : Rd.GetSimpleReg(), true);
}

void Jit64::ps_res(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::floating_point_off, DIVISION))
    EstimatePairs(inst, m_asm_routines.fres);
}

void Jit64::ps_rsqrte(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::floating_point_off, DIVISION))
    EstimatePairs(inst, m_asm_routines.frsqrte);
}

// Each half goes through the scalar estimate on its own.
void Jit64::EstimatePairs(Instruction inst, const u8* routine)
{
  const RCHostReg scratch = gpr.TakeScratch(RSCRATCH_EXTRA);
  const auto [Rd, Rb] = Realized(fpr.BindHost(inst.FD(), Write), fpr.BindHost(inst.FB(), Read));

  CopyVector(XMM0, Rb);
  CALL(routine);
  // Only the low half of Rd is written here. If frD is frB, the high half still holds the input of
  // the second call, which the next line fetches.
  CopyLowHalf(Rd, XMM0);
  MOVHLPS(XMM0, Rb);
  CALL(routine);
  MOVLHPS(Rd, XMM0);
  WriteSingleResult(Rd, Rd, true);
}
