// The cache of the integer registers. A value in a host register is always zero-extended to 64
// bits, and the emitters rely on that.

#pragma once

#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

class GPRRegCache final : public JitRegCache
{
public:
  explicit GPRRegCache(Jit64& jit) : JitRegCache(jit) { ReserveCounts(false, false); }

  bool IsKnownConstant(u32 preg) const override;
  u32 Imm32(u32 preg) const override;
  s32 SImm32(u32 preg) const override { return s32(Imm32(preg)); }

  // A constant that is not dirty is what the register already holds.
  void AssignConstant(u32 preg, u32 value, bool dirty = true);

  // For the length of a block, leaves RCOUNTER to CTR and RDOWNCOUNT to the downcount. Only
  // before anything is loaded.
  void ReserveCounts(bool counter, bool downcount);
  bool IsCounterReserved() const { return m_counter_reserved; }
  bool IsDowncountReserved() const { return m_downcount_reserved; }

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

  bool m_counter_reserved = false;
  bool m_downcount_reserved = false;
  std::array<X64Register, 11> m_order{};
  size_t m_order_size = 0;
};
