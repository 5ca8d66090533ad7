// The cache of the integer registers. A value in a host register is always zero-extended to 64
// bits, and the emitters rely on that.

#pragma once

#include "Core/PowerPC/Jit64/ConstantPropagation.h"
#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

class GPRRegCache final : public JitRegCache
{
public:
  GPRRegCache(X64::X64Emitter& emitter, const JitState& js, ConstantPropagation& constants)
      : JitRegCache(emitter, js), m_constants(constants)
  {
  }

  bool IsKnownConstant(u32 reg) const override { return m_constants.HasGPRBit(reg); }
  u32 Imm32(u32 reg) const;
  s32 SImm32(u32 reg) const { return s32(Imm32(reg)); }

  // A constant that is not dirty is what the register already holds.
  void AssignConstant(u32 reg, u32 value, bool dirty = true);

  // rA of an address, where the number 0 stands for the value.
  RCOperand UseBase(u32 reg)
  {
    return reg == 0 ? RCOperand::FromImmediate(0) : UseAnywhere(reg, RCAccess::Read);
  }

private:
  X64Operand DefaultLocation(u32 reg) const override { return Guest::GPR(reg); }
  X64Operand UnboundLocation(u32 reg) const override;
  void LoadRegister(u32 reg, X64Register host, RCPart part) override;
  void StoreRegister(u32 reg, const X64Operand& value, RCPart part) override;
  void ReportLostValue(u32 reg) const override;
  void ForgetConstant(u32 reg) override { m_constants.Forget({int(reg)}); }
  void CopyRegister(X64Register dest, X64Register source) override;
  X64Register Scratch() const override { return RSCRATCH; }
  std::span<const X64Register> AllocationOrder() const override;
  RegisterSet RegistersRead(const BlockAnalysis::AnalyzedOp& op) const override;
  RegisterSet RegistersInUseAfter(const BlockAnalysis::AnalyzedOp& op) const override;

  ConstantPropagation& m_constants;
};
