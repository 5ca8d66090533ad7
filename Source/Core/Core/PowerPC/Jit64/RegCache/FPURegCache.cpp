/*
 * Emits the SSE moves between XMM registers and the guest's floating-point registers, for a whole
 * pair or for one 8-byte half. JitRegCache decides when a value moves and which part of it, and
 * updates the records itself; the overrides here only emit. Values are never constants in this
 * cache, so asking for an immediate is an error.
 */
#include "Core/PowerPC/Jit64/RegCache/FPURegCache.h"

#include "Core/PowerPC/Analysis/AnalyzedBlock.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

u32 FPURegCache::Imm32(u32) const
{
  ASSERT_MSG(JIT, false, "FPURegCache doesn't support immediates");
  return 0;
}

s32 FPURegCache::SImm32(u32) const
{
  ASSERT_MSG(JIT, false, "FPURegCache doesn't support immediates");
  return 0;
}

void FPURegCache::StoreRegister(u32 preg, const X64Operand& new_loc,
                                IgnoreDiscardedRegisters ignore_discarded_registers, RCPart part)
{
  if (!IsBound(preg))
  {
    // An unbound register has nothing to store. Only a caller that expects discarded values may
    // ask, and memory then keeps its old contents.
    ASSERT_MSG(JIT, ignore_discarded_registers == IgnoreDiscardedRegisters::Yes,
               "FPR {} not in host register", preg);
    return;
  }

  const X64Register host = HostRegisterOf(preg);
  // MOVAPS faults on memory that is not 16-byte aligned, so a whole register needs an aligned
  // location.
  if (part == RCPart::Whole)
    m_emitter->MOVAPS(new_loc, host);
  else if (part == RCPart::Low)
    m_emitter->MOVSD(new_loc, host);
  else
    m_emitter->MOVHPS(new_loc.Displaced(offsetof(PowerPC::PairedSingle, ps1)), host);
}

void FPURegCache::LoadRegister(u32 preg, X64Register new_loc, RCPart part)
{
  // While the low half is bound, the high half waits in the default location.
  ASSERT_MSG(JIT, part == RCPart::High || IsInDefaultLocation(preg),
             "FPR {} not in default location", preg);
  // MOVSD from memory clears the upper half, while MOVHPS leaves the lower half alone. So a bound
  // low half can be completed later without losing it.
  if (part == RCPart::Whole)
    m_emitter->MOVAPS(new_loc, DefaultLocation(preg));
  else if (part == RCPart::Low)
    m_emitter->MOVSD(new_loc, DefaultLocation(preg));
  else
    m_emitter->MOVHPS(new_loc,
                      DefaultLocation(preg).Displaced(offsetof(PowerPC::PairedSingle, ps1)));
}

std::span<const X64Register> FPURegCache::AllocationOrder() const
{
  // Those that survive host calls come first.
  static constexpr std::array ORDER = {XMM6,  XMM7,  XMM8,  XMM9, XMM10, XMM11, XMM12,
                                       XMM13, XMM14, XMM15, XMM2, XMM3,  XMM4,  XMM5};
  return ORDER;
}

JitRegCache::RegisterSet FPURegCache::RegistersNeededLater() const
{
  return m_jit.js.currentOp->fprs_in_use;
}

JitRegCache::RegisterSet FPURegCache::RegistersReadBefore(u32 preg, int count) const
{
  return ReadBefore(preg, count, &BlockAnalysis::AnalyzedOp::fprs_read);
}

X64Operand FPURegCache::R(u32 preg) const
{
  if (IsBound(preg))
    return HostRegisterOf(preg);
  ASSERT_MSG(JIT, IsInDefaultLocation(preg), "FPR {} missing!", preg);
  return DefaultLocation(preg);
}

void FPURegCache::CopyRegister(X64Register dest, X64Register source)
{
  // Copies both halves even if only the low one counts, which spares the dependency on the old
  // contents of `dest` that MOVSD between registers has.
  m_emitter->MOVAPS(dest, X64Operand(source));
}
