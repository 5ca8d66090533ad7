// The cache of the integer registers. A value in a host register is always zero-extended to 64
// bits, and the emitters rely on that.

#pragma once

#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

class GPRRegCache final : public JitRegCache
{
public:
  using JitRegCache::JitRegCache;

  bool IsKnownConstant(u32 preg) const override;
  u32 Imm32(u32 preg) const override;
  s32 SImm32(u32 preg) const override { return s32(Imm32(preg)); }

  // A constant that is not dirty is what the register already holds.
  void AssignConstant(u32 preg, u32 value, bool dirty = true);

  // rA of an address, where the number 0 stands for the value.
  RCOperand UseBase(u32 reg)
  {
    return reg == 0 ? RCOperand::FromImmediate(0) : UseAnywhere(reg, RCAccess::Read);
  }

private:
  X64Operand DefaultLocation(u32 preg) const override { return Guest::GPR(preg); }
  void StoreRegister(u32 preg, const X64Operand& new_loc,
                     IgnoreDiscardedRegisters ignore_discarded_registers, RCPart part) override;
  void LoadRegister(u32 preg, X64Register new_loc, RCPart part) override;
  void ForgetConstant(u32 preg) override;
  std::span<const X64Register> AllocationOrder() const override;
  RegisterSet RegistersNeededLater() const override;
  RegisterSet RegistersReadBefore(u32 preg, int count) const override;
  X64Operand R(u32 preg) const override;
  X64Register Scratch() const override { return RSCRATCH; }
  void CopyRegister(X64Register dest, X64Register source) override;
};
