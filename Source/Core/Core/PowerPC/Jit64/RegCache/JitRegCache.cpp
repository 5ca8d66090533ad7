#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/PowerPC/JitCommon/JitBase.h"

namespace
{
// Keeps compile time linear in long blocks.
constexpr int EVICTION_LOOKAHEAD = 64;
constexpr int PRELOAD_RESERVE = 2;
}  // namespace

void JitRegCache::BeginBlock()
{
  m_state = {};
}

void JitRegCache::Request(u32 reg, RCAccess access, RCPlacement placement, bool revertable)
{
  m_constraints[reg].Add(access, placement, revertable);
  ++m_state.guests[reg].lock_count;
}

RCOperand JitRegCache::UseAnywhere(u32 reg, RCAccess access)
{
  Request(reg, access, RCPlacement::Anywhere);
  return {this, RCOperand::Kind::Guest, reg};
}

RCOperand JitRegCache::UseRegisterOrMemory(u32 reg, RCAccess access)
{
  Request(reg, access, RCPlacement::HostRegisterOrMemory);
  return {this, RCOperand::Kind::Guest, reg};
}

RCOperand JitRegCache::UseRegisterOrImmediate(u32 reg, RCAccess access)
{
  Request(reg, access, RCPlacement::HostRegisterOrImmediate);
  return {this, RCOperand::Kind::Guest, reg};
}

RCHostReg JitRegCache::BindHost(u32 reg, RCAccess access)
{
  Request(reg, access, RCPlacement::HostRegister);
  return {this, RCOperand::Kind::Guest, reg};
}

RCHostReg JitRegCache::BindHostRevertable(u32 reg, RCAccess access)
{
  Request(reg, access, RCPlacement::HostRegister, true);
  return {this, RCOperand::Kind::Guest, reg};
}

RCHostReg JitRegCache::TakeScratch(X64Register host)
{
  X64CachedReg& record = m_state.hosts[host];
  ASSERT(!record.locked);
  if (const std::optional<u32> guest = record.guest)
  {
    WriteBack(*guest);
    Unbind(*guest);
  }
  record.locked = true;
  return {this, RCOperand::Kind::Scratch, u32(host)};
}

void JitRegCache::Realize(u32 reg)
{
  RegConstraint& constraint = m_constraints[reg];
  if (constraint.realized != RCRealized::None)
    return;

  if (IsKnownConstant(reg))
  {
    if (!constraint.write && !constraint.forbid_immediate)
    {
      constraint.realized = RCRealized::Immediate;
      return;
    }
  }
  else if (!IsBound(reg) && !constraint.forbid_memory)
  {
    constraint.realized = RCRealized::Memory;
    return;
  }

  if (constraint.revertable)
    WriteBack(reg);
  BindToRegister(reg, constraint.read, constraint.write);
  m_state.guests[reg].revertable = constraint.revertable;
  constraint.realized = RCRealized::HostRegister;
}

X64Operand JitRegCache::R(u32 reg) const
{
  return IsBound(reg) ? m_state.guests[reg].host_register : UnboundLocation(reg);
}

void JitRegCache::UnlockGuest(u32 reg)
{
  ASSERT(m_state.guests[reg].lock_count != 0);
  if (--m_state.guests[reg].lock_count == 0)
    m_constraints[reg] = {};
}

void JitRegCache::UnlockHost(X64Register host)
{
  ASSERT(m_state.hosts[host].locked);
  m_state.hosts[host].locked = false;
}

void JitRegCache::BindToRegister(u32 reg, bool load, bool dirty)
{
  GuestCachedReg& guest = m_state.guests[reg];
  if (!guest.IsBound())
  {
    ASSERT_MSG(JIT, !guest.revertable, "Invalid transaction state");
    const X64Register host = GetFreeXReg();
    if (load)
      LoadRegister(reg, host);
    m_state.hosts[host].guest = reg;
    guest.host_register = host;
  }
  if (dirty)
  {
    guest.in_default_location = false;
    ForgetConstant(reg);
  }
}

void JitRegCache::WriteBack(u32 reg, IgnoreDiscardedRegisters ignore)
{
  GuestCachedReg& guest = m_state.guests[reg];
  ASSERT_MSG(JIT, !guest.revertable, "Register transaction on {} is in progress!", reg);
  if (guest.in_default_location)
    return;

  if (guest.IsBound() || IsKnownConstant(reg))
    StoreRegister(reg, R(reg));
  else
    ASSERT_MSG(JIT, ignore == IgnoreDiscardedRegisters::Yes, "Register {} was discarded", reg);
  guest.in_default_location = true;
}

void JitRegCache::Unbind(u32 reg)
{
  GuestCachedReg& guest = m_state.guests[reg];
  if (guest.IsBound())
    m_state.hosts[std::exchange(guest.host_register, X64::INVALID_REG)].guest.reset();
}

void JitRegCache::SetDiscarded(u32 reg)
{
  ASSERT(!m_state.guests[reg].revertable);
  Unbind(reg);
  m_state.guests[reg].in_default_location = false;
}

void JitRegCache::CheckReleased(RegisterSet regs) const
{
  ASSERT_MSG(JIT, std::ranges::none_of(m_state.hosts, &X64CachedReg::locked),
             "Someone forgot to unlock a X64 reg");
  for (const u32 reg : regs)
  {
    const GuestCachedReg& guest = m_state.guests[reg];
    ASSERT_MSG(JIT, guest.lock_count == 0, "Someone forgot to unlock PPC reg {} (X64 reg {}).", reg,
               int{guest.host_register});
    ASSERT_MSG(JIT, !guest.revertable, "Register transaction is in progress for {}!", reg);
  }
}

void JitRegCache::Preload(RegisterSet regs)
{
  const auto is_available = [this](X64Register host) { return m_state.hosts[host].IsAvailable(); };
  for (const u32 reg : regs)
  {
    if (std::ranges::count_if(AllocationOrder(), is_available) < PRELOAD_RESERVE)
      return;
    if (!IsKnownConstant(reg))
      BindToRegister(reg, true, false);
  }
}

void JitRegCache::Flush(RegisterSet regs, IgnoreDiscardedRegisters ignore)
{
  CheckReleased(regs);
  for (const u32 reg : regs)
  {
    WriteBack(reg, ignore);
    Unbind(reg);
  }
}

void JitRegCache::Discard(RegisterSet regs)
{
  CheckReleased(regs);
  for (const u32 reg : regs)
    SetDiscarded(reg);
}

void JitRegCache::Reset(RegisterSet regs)
{
  for (const u32 reg : regs)
  {
    ASSERT_MSG(JIT, !IsBound(reg),
               "Attempted to reset a loaded register (did you mean to flush it?)");
    m_state.guests[reg].in_default_location = true;
    ForgetConstant(reg);
  }
}

void JitRegCache::Commit()
{
  ASSERT(IsAllUnlocked());
  for (GuestCachedReg& guest : m_state.guests)
    guest.revertable = false;
}

void JitRegCache::Revert()
{
  ASSERT(IsAllUnlocked());
  for (GuestCachedReg& guest : m_state.guests)
  {
    if (guest.revertable)
      guest = {};
  }
}

bool JitRegCache::IsAllUnlocked() const
{
  return std::ranges::none_of(m_state.guests, &GuestCachedReg::lock_count) &&
         std::ranges::none_of(m_state.hosts, &X64CachedReg::locked);
}

u16 JitRegCache::HostRegistersInUse() const
{
  Common::BitSet16 in_use;
  for (int host = 0; const X64CachedReg& record : m_state.hosts)
    in_use.Set(host++, !record.IsAvailable());
  return in_use.Mask();
}

X64Register JitRegCache::GetFreeXReg()
{
  const std::span order = AllocationOrder();
  for (const X64Register host : order)
  {
    if (m_state.hosts[host].IsAvailable())
      return host;
  }

  X64Register victim = X64::INVALID_REG;
  float lowest_cost = std::numeric_limits<float>::max();
  for (const X64Register host : order)
  {
    const X64CachedReg& record = m_state.hosts[host];
    if (record.locked || m_state.guests[*record.guest].lock_count != 0)
      continue;
    if (const float cost = EvictionCost(*record.guest); cost < lowest_cost)
    {
      lowest_cost = cost;
      victim = host;
    }
  }
  if (victim == X64::INVALID_REG)
  {
    ASSERT_MSG(JIT, false, "Regcache ran out of regs");
    return order.front();
  }

  const u32 guest = *m_state.hosts[victim].guest;
  WriteBack(guest);
  Unbind(guest);
  return victim;
}

// A dirty register costs a store, and one that is needed again costs a load: the more so, the fewer
// other registers are wanted in the meantime.
float JitRegCache::EvictionCost(u32 reg) const
{
  const float store_cost = IsInDefaultLocation(reg) ? 0 : 2;
  if (!RegistersInUseAfter(*m_js.currentOp)[reg])
    return store_cost;
  return store_cost + 1 + 2 * (5 - std::log2(float(1 + RegistersReadBefore(reg).Count())));
}

JitRegCache::RegisterSet JitRegCache::RegistersReadBefore(u32 reg) const
{
  RegisterSet read;
  const int count = std::min(m_js.remainingInstructions, EVICTION_LOOKAHEAD);
  for (int i = 1; i < count && !read[reg]; ++i)
    read |= RegistersRead(m_js.currentOp[i]);
  return read;
}
