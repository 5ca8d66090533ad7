#include "Core/PowerPC/Jit64/RegCache/FPURegCache.h"

#include "Core/PowerPC/Analysis/AnalyzedBlock.h"

using namespace X64;

X64Operand FPURegCache::UnboundLocation(u32 reg) const
{
  ASSERT_MSG(JIT, IsInDefaultLocation(reg), "FPR {} missing!", reg);
  return DefaultLocation(reg);
}

void FPURegCache::LoadRegister(u32 reg, X64Register host, RCPart part)
{
  // While the low half is bound, the high half waits in the default location.
  ASSERT_MSG(JIT, part == RCPart::High || IsInDefaultLocation(reg),
             "FPR {} not in default location", reg);
  if (part == RCPart::Whole)
    m_emitter.MOVAPS(host, DefaultLocation(reg));
  else if (part == RCPart::Low)
    m_emitter.MOVSD(host, DefaultLocation(reg));
  else
    m_emitter.MOVHPS(host, DefaultLocation(reg).Displaced(offsetof(PowerPC::PairedSingle, ps1)));
}

void FPURegCache::StoreRegister(u32 reg, const X64Operand& value, RCPart part)
{
  const X64Register host = value.GetSimpleReg();
  if (part == RCPart::Whole)
    m_emitter.MOVAPS(DefaultLocation(reg), host);
  else if (part == RCPart::Low)
    m_emitter.MOVSD(DefaultLocation(reg), host);
  else
    m_emitter.MOVHPS(DefaultLocation(reg).Displaced(offsetof(PowerPC::PairedSingle, ps1)), host);
}

void FPURegCache::ReportLostValue(u32 reg) const
{
  ASSERT_MSG(JIT, false, "FPR {} not in host register", reg);
}

void FPURegCache::CopyRegister(X64Register dest, X64Register source)
{
  m_emitter.MOVAPS(dest, X64Operand(source));
}

std::span<const X64Register> FPURegCache::AllocationOrder() const
{
  // Those that survive host calls come first.
  static constexpr std::array ORDER = {XMM6,  XMM7,  XMM8,  XMM9, XMM10, XMM11, XMM12,
                                       XMM13, XMM14, XMM15, XMM2, XMM3,  XMM4,  XMM5};
  return ORDER;
}

JitRegCache::RegisterSet FPURegCache::RegistersRead(const BlockAnalysis::AnalyzedOp& op) const
{
  return op.fprs_read;
}

JitRegCache::RegisterSet FPURegCache::RegistersInUseAfter(const BlockAnalysis::AnalyzedOp& op) const
{
  return op.fprs_in_use;
}
