/*
 * Emits the 32-bit moves for the guest's integer registers and picks the host registers that they
 * may occupy. A value can also be a constant, kept by the Jit's constant propagation and not in
 * this cache. Operands and stores prefer a host register to the constant, while a load prefers the
 * constant to memory.
 */
#include "Core/PowerPC/Jit64/RegCache/GPRRegCache.h"

#include <algorithm>

#include "Core/PowerPC/Analysis/AnalyzedBlock.h"
#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;

bool GPRRegCache::IsKnownConstant(u32 preg) const
{
  return m_jit.GetConstantPropagation().HasGPRBit(preg);
}

u32 GPRRegCache::Imm32(u32 preg) const
{
  ASSERT(m_jit.GetConstantPropagation().HasGPRBit(preg));
  return m_jit.GetConstantPropagation().GetGPR(preg);
}

void GPRRegCache::AssignConstant(u32 preg, u32 value, bool dirty)
{
  // A new value makes the host register and the memory copy stale, so both are dropped. From then
  // on the constant is the only copy, and a flush writes it out as an immediate.
  if (dirty)
    SetDiscarded(preg);
  m_jit.GetConstantPropagation().SetGPR(preg, value);
}

void GPRRegCache::StoreRegister(u32 preg, const X64Operand& new_loc,
                                IgnoreDiscardedRegisters ignore_discarded_registers, RCPart)
{
  if (IsBound(preg))
    m_emitter->MOV(32, new_loc, HostRegisterOf(preg));
  else if (IsKnownConstant(preg))
    m_emitter->MOV(32, new_loc, X64::Imm32(Imm32(preg)));
  else if (ignore_discarded_registers == IgnoreDiscardedRegisters::No)
    ASSERT_MSG(JIT, false, "GPR {} not in host register or constant propagation", preg);
}

void GPRRegCache::LoadRegister(u32 preg, X64Register new_loc, RCPart)
{
  // Must be tested first: memory may be out of date for a constant.
  if (IsKnownConstant(preg))
  {
    m_emitter->MOV(32, new_loc, X64::Imm32(Imm32(preg)));
    return;
  }
  ASSERT_MSG(JIT, IsInDefaultLocation(preg), "GPR {} not in default location", preg);
  m_emitter->MOV(32, new_loc, DefaultLocation(preg));
}

void GPRRegCache::ForgetConstant(u32 preg)
{
  m_jit.GetConstantPropagation().Forget({int(preg)});
}

void GPRRegCache::ReserveCounts(bool counter, bool downcount)
{
  // Those that survive host calls come first. R12 makes addresses longer, and RCX is often wanted
  // as a scratch register.
  static constexpr std::array ORDER = {RSI, RDI, R13, R14, R15, R8, R9, R10, R11, R12, RCX};
  // With nothing reserved, the whole list has to fit.
  static_assert(ORDER.size() == std::tuple_size_v<decltype(m_order)>);
  m_counter_reserved = counter;
  m_downcount_reserved = downcount;
  const auto end = std::ranges::copy_if(ORDER, m_order.begin(), [=](X64Register host) {
                     return !(counter && host == RCOUNTER) && !(downcount && host == RDOWNCOUNT);
                   }).out;
  // Entries past the size are leftovers, which AllocationOrder() cuts off. If both reserved
  // registers are in the list, 9 of the 11 entries count.
  m_order_size = size_t(end - m_order.begin());
}

std::span<const X64Register> GPRRegCache::AllocationOrder() const
{
  return std::span(m_order).first(m_order_size);
}

JitRegCache::RegisterSet GPRRegCache::RegistersNeededLater() const
{
  return m_jit.js.currentOp->gprs_in_use;
}

JitRegCache::RegisterSet GPRRegCache::RegistersReadBefore(u32 preg, int count) const
{
  return ReadBefore(preg, count, &BlockAnalysis::AnalyzedOp::gprs_read);
}

X64Operand GPRRegCache::R(u32 preg) const
{
  if (IsBound(preg))
    return HostRegisterOf(preg);
  // Comes before memory, which may not have received the constant yet.
  if (IsKnownConstant(preg))
    return X64::Imm32(Imm32(preg));
  ASSERT_MSG(JIT, IsInDefaultLocation(preg), "GPR {} missing!", preg);
  return DefaultLocation(preg);
}

void GPRRegCache::CopyRegister(X64Register dest, X64Register source)
{
  // A 32-bit move clears the upper half of the destination, which keeps the value zero-extended.
  m_emitter->MOV(32, dest, source);
}
