#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "Core/PowerPC/JitCommon/JitBase.h"

namespace
{
// Keeps compile time linear in long blocks.
constexpr int EVICTION_LOOKAHEAD = 64;
constexpr int PRELOAD_RESERVE = 2;
// A loop leaves these to scratch needs and to the registers that it does not keep.
constexpr size_t LOOP_RESERVE = 2;
}  // namespace

void JitRegCache::BeginBlock()
{
  m_state = m_loop_head = {};
  m_loop_registers = {};
}

void JitRegCache::Request(u32 reg, RCAccess access, RCPlacement placement, RCPart part,
                          bool revertable)
{
  m_constraints[reg].Add(access, placement, part, revertable);
  ++m_state.guests[reg].lock_count;
}

RCOperand JitRegCache::UseAnywhere(u32 reg, RCAccess access, RCPart part)
{
  Request(reg, access, RCPlacement::Anywhere, part);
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

RCHostReg JitRegCache::BindHost(u32 reg, RCAccess access, RCPart part)
{
  Request(reg, access, RCPlacement::HostRegister, part);
  return {this, RCOperand::Kind::Guest, reg};
}

RCHostReg JitRegCache::BindHostRevertable(u32 reg, RCAccess access, RCPart part)
{
  Request(reg, access, RCPlacement::HostRegister, part, true);
  return {this, RCOperand::Kind::Guest, reg};
}

RCHostReg JitRegCache::TakeScratch(X64Register host)
{
  FlushX(host);
  m_state.hosts[host].locked = true;
  return {this, RCOperand::Kind::Scratch, u32(host)};
}

void JitRegCache::FlushX(X64Register host)
{
  ASSERT_MSG(JIT, size_t(host) < m_state.hosts.size(), "Flushing non-existent reg {}", int(host));
  ASSERT(!m_state.hosts[host].locked);
  if (const std::optional<u32> guest = m_state.hosts[host].guest)
    StoreFromRegister(*guest);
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
    StoreFromRegister(reg, FlushMode::KeepHostRegister);
  BindToRegister(reg, constraint);
  m_state.guests[reg].revertable = constraint.revertable;
  constraint.realized = RCRealized::HostRegister;
}

X64Operand JitRegCache::R(u32 reg) const
{
  return IsBound(reg) ? m_state.guests[reg].host_register : UnboundLocation(reg);
}

X64Register JitRegCache::RX(u32 reg) const
{
  ASSERT_MSG(JIT, IsBound(reg), "Not in host register - {}", reg);
  return m_state.guests[reg].host_register;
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

void JitRegCache::BindToRegister(u32 reg, const RegConstraint& needs)
{
  GuestCachedReg& guest = m_state.guests[reg];
  if (!guest.IsBound())
  {
    const X64Register host = ChooseHost(reg);
    ASSERT_MSG(JIT, !m_state.hosts[host].locked, "GetFreeXReg returned locked register");
    ASSERT_MSG(JIT, !guest.revertable, "Invalid transaction state");
    if (needs.read)
      LoadRegister(reg, host, needs.read_high ? RCPart::Whole : RCPart::Low);
    ASSERT_MSG(JIT, !m_state.hosts[host].guest, "Xreg {} already bound", int(host));
    m_state.hosts[host].guest = reg;
    guest.host_register = host;
    guest.low_only = !needs.read_high;
  }
  else if (needs.read_high && std::exchange(guest.low_only, false))
  {
    LoadRegister(reg, guest.host_register, RCPart::High);
  }
  ASSERT_MSG(JIT, !m_state.hosts[guest.host_register].locked,
             "WTF, this reg ({} -> {}) should have been flushed", reg, int(guest.host_register));
  if (!needs.write)
    return;

  if (!needs.write_high && !guest.low_only && !guest.in_default_location)
    StoreRegister(reg, guest.host_register, RCPart::High);
  guest.low_only = !needs.write_high;
  guest.in_default_location = false;
  ForgetConstant(reg);
}

void JitRegCache::Load(u32 reg, RCPart part)
{
  BindToRegister(reg, {.read = true, .read_high = part == RCPart::Whole});
}

void JitRegCache::StoreFromRegister(u32 reg, FlushMode mode, IgnoreDiscardedRegisters ignore)
{
  GuestCachedReg& guest = m_state.guests[reg];
  ASSERT_MSG(JIT, !guest.revertable, "Register transaction on {} is in progress!", reg);
  if (!guest.in_default_location)
  {
    if (guest.IsBound() || IsKnownConstant(reg))
      StoreRegister(reg, R(reg), guest.low_only ? RCPart::Low : RCPart::Whole);
    else if (ignore == IgnoreDiscardedRegisters::No)
      ReportLostValue(reg);
    guest.in_default_location = true;
  }
  if (mode == FlushMode::Full)
    Unbind(reg);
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
      Load(reg, RCPart::Whole);
  }
}

void JitRegCache::Flush(RegisterSet regs, IgnoreDiscardedRegisters ignore)
{
  CheckReleased(regs);
  for (const u32 reg : regs)
  {
    StoreFromRegister(reg, FlushMode::Full, ignore);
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

void JitRegCache::KeepForLoop(u32 reg, bool written, RCPart part)
{
  if (IsKnownConstant(reg) || m_loop_registers.Count() + LOOP_RESERVE >= AllocationOrder().size())
    return;

  Load(reg, part);
  m_state.guests[reg].in_default_location = !written;
  m_loop_registers.Set(reg);
  m_loop_head = m_state;
}

// Only for use within a fork. What is not in its place goes there by way of its default location.
void JitRegCache::MatchLoopHead()
{
  for (const u32 reg : ALL_REGISTERS)
  {
    const GuestCachedReg& now = m_state.guests[reg];
    const GuestCachedReg& head = m_loop_head.guests[reg];
    const bool in_place = now.host_register == head.host_register && now.low_only == head.low_only;
    if (head.in_default_location || (now.IsBound() && !in_place))
      StoreFromRegister(reg, FlushMode::KeepHostRegister);
    if (!in_place)
      Unbind(reg);
  }
  for (const u32 reg : m_loop_registers)
    Load(reg, m_loop_head.guests[reg].low_only ? RCPart::Low : RCPart::Whole);
}

void JitRegCache::EndLoop(RegisterSet still_in_use)
{
  Flush(std::exchange(m_loop_registers, {}) & ~still_in_use);
  m_loop_head = {};
}

void JitRegCache::ForgetConstants(RegisterSet regs)
{
  for (const u32 reg : regs)
  {
    if (!IsKnownConstant(reg))
      continue;
    if (!IsBound(reg))
      StoreFromRegister(reg, FlushMode::KeepHostRegister);
    ForgetConstant(reg);
  }
}

bool JitRegCache::CanMatch(const State& target) const
{
  for (const u32 reg : ALL_REGISTERS)
  {
    const GuestCachedReg& now = m_state.guests[reg];
    const GuestCachedReg& then = target.guests[reg];
    const bool is_wanted = then.IsBound() || then.in_default_location;
    const bool is_held = now.IsBound() || now.in_default_location || IsKnownConstant(reg);
    if (is_wanted && !is_held)
      return false;
    if (HoldsHalves() && then.IsBound() && now.IsBound() && then.low_only != now.low_only)
      return false;
  }
  return true;
}

// Only for use within a fork. What the target keeps in memory goes there first, while every value
// is still where it was; then the host registers trade places, and the rest is loaded.
void JitRegCache::Match(const State& target)
{
  ASSERT(IsAllUnlocked() && CanMatch(target));
  for (const u32 reg : ALL_REGISTERS)
  {
    if (target.guests[reg].in_default_location)
      StoreFromRegister(reg, FlushMode::KeepHostRegister);
  }
  MoveHostRegisters(target);
  for (const u32 reg : ALL_REGISTERS)
  {
    const GuestCachedReg& then = target.guests[reg];
    if (then.IsBound() && !IsBound(reg))
      LoadRegister(reg, then.host_register, then.low_only ? RCPart::Low : RCPart::Whole);
  }
  m_state = target;
}

// Each value goes to its new register only once no other value still waits to leave that one.
void JitRegCache::MoveHostRegisters(const State& target)
{
  std::array<std::optional<X64Register>, 16> source_of;
  for (const u32 reg : ALL_REGISTERS)
  {
    const X64Register from = m_state.guests[reg].host_register;
    const X64Register to = target.guests[reg].host_register;
    if (from != X64::INVALID_REG && to != X64::INVALID_REG && from != to)
      source_of[to] = from;
  }

  const auto is_awaited = [&](X64Register host) {
    return std::ranges::any_of(source_of, [host](const auto& source) { return source == host; });
  };
  while (std::ranges::any_of(source_of, &std::optional<X64Register>::has_value))
  {
    bool moved = false;
    for (int dest = 0; dest < int(source_of.size()); ++dest)
    {
      if (source_of[dest] && !is_awaited(X64Register(dest)))
      {
        CopyRegister(X64Register(dest), *std::exchange(source_of[dest], std::nullopt));
        moved = true;
      }
    }
    if (moved)
      continue;

    // Only rings are left: one value steps aside, and the ring opens.
    const auto dest = std::ranges::find_if(source_of, &std::optional<X64Register>::has_value);
    const X64Register host = X64Register(dest - source_of.begin());
    CopyRegister(Scratch(), host);
    *std::ranges::find(source_of, host) = Scratch();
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

X64Register JitRegCache::ChooseHost(u32 reg)
{
  const X64Register own = m_loop_head.guests[reg].host_register;
  return own != X64::INVALID_REG && m_state.hosts[own].IsAvailable() ? own : GetFreeXReg();
}

X64Register JitRegCache::GetFreeXReg()
{
  // Those that a loop will want back come last.
  const std::span order = AllocationOrder();
  for (const bool kept_for_loop : {false, true})
  {
    for (const X64Register host : order)
    {
      if (m_state.hosts[host].IsAvailable() &&
          m_loop_head.hosts[host].IsAvailable() != kept_for_loop)
        return host;
    }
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
  StoreFromRegister(guest);
  return victim;
}

// A dirty register costs a store, and one that is needed again costs a load: the more so, the fewer
// other registers are wanted in the meantime.
float JitRegCache::EvictionCost(u32 reg) const
{
  const float store_cost = IsInDefaultLocation(reg) ? 0 : 2;
  if (!(RegistersInUseAfter(*m_js.currentOp) | m_loop_registers)[reg])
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
