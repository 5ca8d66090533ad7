#include "Core/PowerPC/Jit64/RegCache/FPURegCache.h"

#include "Core/PowerPC/Analysis/AnalyzedBlock.h"

using namespace X64;

X64Operand FPURegCache::UnboundLocation(u32 reg) const
{
  ASSERT_MSG(JIT, IsInDefaultLocation(reg), "FPR {} missing!", reg);
  return DefaultLocation(reg);
}

void FPURegCache::LoadRegister(u32 reg, X64Register host)
{
  m_emitter.MOVAPS(host, UnboundLocation(reg));
}

void FPURegCache::StoreRegister(u32 reg, const X64Operand& value)
{
  m_emitter.MOVAPS(DefaultLocation(reg), value.GetSimpleReg());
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
