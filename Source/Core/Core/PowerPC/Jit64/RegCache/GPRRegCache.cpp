#include "Core/PowerPC/Jit64/RegCache/GPRRegCache.h"

#include "Core/PowerPC/Analysis/AnalyzedBlock.h"

using namespace X64;

u32 GPRRegCache::Imm32(u32 reg) const
{
  ASSERT(m_constants.HasGPRBit(reg));
  return m_constants.GetGPR(reg);
}

void GPRRegCache::AssignConstant(u32 reg, u32 value, bool dirty)
{
  if (dirty)
    SetDiscarded(reg);
  m_constants.SetGPR(reg, value);
}

X64Operand GPRRegCache::UnboundLocation(u32 reg) const
{
  if (IsKnownConstant(reg))
    return X64::Imm32(Imm32(reg));
  ASSERT_MSG(JIT, IsInDefaultLocation(reg), "GPR {} missing!", reg);
  return DefaultLocation(reg);
}

void GPRRegCache::LoadRegister(u32 reg, X64Register host, RCPart)
{
  if (IsKnownConstant(reg))
  {
    m_emitter.MOV(32, host, X64::Imm32(Imm32(reg)));
    return;
  }
  ASSERT_MSG(JIT, IsInDefaultLocation(reg), "GPR {} not in default location", reg);
  m_emitter.MOV(32, host, DefaultLocation(reg));
}

void GPRRegCache::StoreRegister(u32 reg, const X64Operand& value, RCPart)
{
  m_emitter.MOV(32, DefaultLocation(reg), value);
}

void GPRRegCache::ReportLostValue(u32 reg) const
{
  ASSERT_MSG(JIT, false, "GPR {} not in host register or constant propagation", reg);
}

void GPRRegCache::CopyRegister(X64Register dest, X64Register source)
{
  m_emitter.MOV(32, dest, source);
}

std::span<const X64Register> GPRRegCache::AllocationOrder() const
{
  // Those that survive host calls come first. R12 makes addresses longer, and RCX is often wanted
  // as a scratch register.
  static constexpr std::array ORDER = {RSI, RDI, R13, R14, R15, R8, R9, R10, R11, R12, RCX};
  return ORDER;
}

JitRegCache::RegisterSet GPRRegCache::RegistersRead(const BlockAnalysis::AnalyzedOp& op) const
{
  return op.gprs_read;
}

JitRegCache::RegisterSet GPRRegCache::RegistersInUseAfter(const BlockAnalysis::AnalyzedOp& op) const
{
  return op.gprs_in_use;
}
