// The cache of the floating-point registers: ps0 in the low half of an XMM register, ps1 in the
// high. Double-precision code asks for the low half alone, and ps1 then stays in the guest state.
// Merging each result into it would make every operation wait for the register's last one.

#pragma once

#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

class FPURegCache final : public JitRegCache
{
public:
  using JitRegCache::JitRegCache;

private:
  X64Operand DefaultLocation(u32 reg) const override { return Guest::FPR(reg); }
  X64Operand UnboundLocation(u32 reg) const override;
  void LoadRegister(u32 reg, X64Register host, RCPart part) override;
  void StoreRegister(u32 reg, const X64Operand& value, RCPart part) override;
  void ReportLostValue(u32 reg) const override;
  void CopyRegister(X64Register dest, X64Register source) override;
  X64Register Scratch() const override { return X64::XMM0; }
  bool HoldsHalves() const override { return true; }
  std::span<const X64Register> AllocationOrder() const override;
  RegisterSet RegistersRead(const BlockAnalysis::AnalyzedOp& op) const override;
  RegisterSet RegistersInUseAfter(const BlockAnalysis::AnalyzedOp& op) const override;
};
