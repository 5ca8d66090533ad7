// The cache of the floating-point registers: ps0 in the low half of an XMM register, ps1 in the
// high. Double-precision code asks for the low half alone, and ps1 then stays in the guest state.
// Merging each result into it would make every operation wait for the register's last one.

#pragma once

#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

class FPURegCache final : public JitRegCache
{
public:
  using JitRegCache::JitRegCache;

  bool IsKnownConstant(u32) const override { return false; }
  u32 Imm32(u32 preg) const override;
  s32 SImm32(u32 preg) const override;

private:
  X64Operand DefaultLocation(u32 preg) const override { return Guest::FPR(preg); }
  void StoreRegister(u32 preg, const X64Operand& new_loc,
                     IgnoreDiscardedRegisters ignore_discarded_registers, RCPart part) override;
  void LoadRegister(u32 preg, X64Register new_loc, RCPart part) override;
  void ForgetConstant(u32) override {}
  std::span<const X64Register> AllocationOrder() const override;
  RegisterSet RegistersNeededLater() const override;
  RegisterSet RegistersReadBefore(u32 preg, int count) const override;
  X64Operand R(u32 preg) const override;
  X64Register Scratch() const override { return X64::XMM0; }
  void CopyRegister(X64Register dest, X64Register source) override;
  bool HoldsHalves() const override { return true; }
};
