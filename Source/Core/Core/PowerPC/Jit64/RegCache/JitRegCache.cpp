/*
 * Assigns guest registers to host registers as code is emitted, and decides on the loads, stores
 * and moves that this takes. A request adds to the register's constraint and locks it, Realize()
 * settles the place from the sum of the requests, and the last unlock clears the constraint.
 * m_regs and m_xregs describe the same bindings from both sides, so a change to one needs its
 * counterpart in the other. Loops and block edges compare whole states and emit what leads from
 * one to the other. The derived caches supply the instructions themselves.
 */
#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Core/PowerPC/Analysis/AnalyzedBlock.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/Jit64/RegCache/HostMoves.h"

namespace
{
// m_host_register keeps its last value after an unbind, so it may be read only while the register
// is bound.
X64Register BoundHostRegister(const GuestCachedReg& guest)
{
  return guest.IsInHostRegister() ? guest.m_host_register : X64::INVALID_REG;
}

// Two unbound registers count as being in the same place. Which halves are held matters only for
// bound ones.
bool IsInSameHostRegister(const GuestCachedReg& a, const GuestCachedReg& b)
{
  return BoundHostRegister(a) == BoundHostRegister(b) &&
         (!a.IsInHostRegister() || a.m_low_only == b.m_low_only);
}

// Keeps compile time linear in long blocks.
constexpr int EVICTION_LOOKAHEAD = 64;
// Preload() goes on while at least this many host registers are available, so it can leave a
// single one.
constexpr int PRELOAD_RESERVE = 2;
// A loop leaves these to scratch needs and to the registers that it does not keep.
constexpr size_t LOOP_RESERVE = 2;
}  // namespace

void JitRegCache::BeginBlock()
{
  m_xregs = {};
  for (u32 reg = 0; reg < m_regs.size(); ++reg)
    m_regs[reg] = {.m_default_location = DefaultLocation(reg)};
  // Must follow the reset of the records, from which it takes its sums.
  CountLocks();
  m_loop_head = {};
  m_loop_registers = {};
}

void JitRegCache::Request(u32 reg, RCAccess access, RCPlacement placement, RCPart part,
                          bool revertable)
{
  // Requests for the same guest register add up. If an instruction reads and writes r3 through two
  // handles, one of them bound to a host register, the sum asks for a single host register that is
  // loaded and then marked as written.
  m_constraints[reg].AddConstraint(access, placement, revertable, part);
  m_constrained.Set(reg);
  // The lock keeps GetFreeXReg() from evicting this register while others are being realized. It
  // counts handles, so two requests for one register need two unlocks.
  m_regs[reg].Lock();
  ++m_guest_locks;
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
  // Moves out whatever guest register is there, even one that is locked. Take a particular host
  // register before realizing a guest register that may live in it.
  FlushX(host);
  ++m_bind_count;
  m_xregs[host].Lock();
  ++m_host_locks;
  return {this, RCOperand::Kind::Scratch, u32(host)};
}

void JitRegCache::FlushX(X64Register reg)
{
  ASSERT_MSG(JIT, size_t(reg) < m_xregs.size(), "Flushing non-existent reg {}", int(reg));
  ASSERT(!m_xregs[reg].IsLocked());
  if (!m_xregs[reg].IsFree())
    StoreFromRegister(m_xregs[reg].GetContents());
}

void JitRegCache::Realize(u32 reg)
{
  RegConstraint& constraint = m_constraints[reg];
  // Further handles to the same register share the place that the first one settled.
  if (constraint.m_realized != RCRealized::None)
    return;

  if (constraint.m_want_revertable)
  {
    // Puts the old value in memory before the instruction can overwrite the host register, which
    // is all that Revert() needs. The mark is set last, because both the store and the bind refuse
    // a register that already has it.
    StoreFromRegister(reg, FlushMode::KeepHostRegister);
    BindToRegister(reg, constraint);
    m_regs[reg].SetRevertable();
    m_maybe_revertable = true;
    constraint.m_realized = RCRealized::HostRegister;
    return;
  }

  // A constant that cannot stay an immediate goes to a host register even if memory was allowed,
  // since memory may not hold it.
  if (IsKnownConstant(reg))
  {
    if (!constraint.m_write && !constraint.m_forbid_immediate)
    {
      constraint.m_realized = RCRealized::Immediate;
      return;
    }
  }
  else if (!IsBound(reg) && !constraint.m_forbid_memory)
  {
    constraint.m_realized = RCRealized::Memory;
    return;
  }

  BindToRegister(reg, constraint);
  constraint.m_realized = RCRealized::HostRegister;
}

X64Register JitRegCache::RX(u32 reg) const
{
  ASSERT_MSG(JIT, IsBound(reg), "Not in host register - {}", reg);
  return m_regs[reg].m_host_register;
}

void JitRegCache::UnlockGuest(u32 reg)
{
  m_regs[reg].Unlock();
  --m_guest_locks;
  // While another handle remains, the constraint must stay, as it says where that handle's operand
  // is.
  if (!m_regs[reg].IsLocked())
  {
    m_constraints[reg] = {};
    m_constrained.Clear(reg);
  }
}

void JitRegCache::UnlockHost(X64Register host)
{
  m_xregs[host].Unlock();
  --m_host_locks;
}

void JitRegCache::BindToRegister(u32 reg, const RegConstraint& needs)
{
  GuestCachedReg& guest = m_regs[reg];
  if (!guest.IsInHostRegister())
  {
    // May emit a store, if a register has to be evicted to make room.
    const X64Register host = ChooseHost(reg);
    ++m_bind_count;
    ASSERT_MSG(JIT, !m_xregs[host].IsLocked(), "GetFreeXReg returned locked register");
    ASSERT_MSG(JIT, !guest.m_revertable, "Invalid transaction state");
    // A register that is only written needs no load, and its old value may already have been
    // discarded.
    if (needs.m_read)
      LoadRegister(reg, host, needs.m_read_high ? RCPart::Whole : RCPart::Low);
    ASSERT_MSG(JIT, m_xregs[host].IsFree(), "Xreg {} already bound", int(host));
    m_xregs[host].SetBoundTo(reg);
    guest.SetBoundTo(host);
    guest.m_low_only = !needs.m_read_high;
  }
  else if (needs.m_read_high && std::exchange(guest.m_low_only, false))
  {
    // Only the low half was bound, and now the high one is wanted too: it is fetched from memory
    // beside the low half, which may be newer than memory.
    LoadRegister(reg, guest.m_host_register, RCPart::High);
  }
  ASSERT_MSG(JIT, !m_xregs[guest.m_host_register].IsLocked(),
             "WTF, this reg ({} -> {}) should have been flushed", reg, int(guest.m_host_register));
  if (!needs.m_write)
    return;

  // A write to the low half alone leaves memory in charge of the high half. If the pair so far
  // exists only in the host register, say a paired result in XMM6 that a double result now
  // replaces, ps1 has to be stored before the record says low only.
  if (!needs.m_write_high && !guest.m_low_only && !guest.m_in_default_location)
    StoreRegister(reg, DefaultLocation(reg), IgnoreDiscardedRegisters::No, RCPart::High);
  guest.m_low_only = !needs.m_write_high;
  guest.m_in_default_location = false;
  // Comes last, because the load above may have taken its value from the constant.
  ForgetConstant(reg);
}

void JitRegCache::Load(u32 reg, RCPart part)
{
  BindToRegister(reg, {.m_read = true, .m_read_high = part == RCPart::Whole});
}

void JitRegCache::StoreFromRegister(u32 reg, FlushMode mode, IgnoreDiscardedRegisters ignore)
{
  GuestCachedReg& guest = m_regs[reg];
  ASSERT_MSG(JIT, !guest.m_revertable, "Register transaction on {} is in progress!", reg);
  // Only a value that memory lacks is stored. For a low-only register that is ps0, as ps1 is in
  // memory already.
  if (!guest.m_in_default_location)
  {
    StoreRegister(reg, DefaultLocation(reg), ignore,
                  guest.m_low_only ? RCPart::Low : RCPart::Whole);
  }
  // Has to come before SetFlushed(), which clears the flag that FreeHostRegister() goes by.
  if (mode == FlushMode::Full)
    FreeHostRegister(reg);
  guest.SetFlushed(mode == FlushMode::KeepHostRegister);
}

void JitRegCache::FreeHostRegister(u32 reg)
{
  if (m_regs[reg].IsInHostRegister())
    m_xregs[m_regs[reg].m_host_register].SetFree();
}

void JitRegCache::Unbind(u32 reg)
{
  FreeHostRegister(reg);
  m_regs[reg].m_in_host_register = false;
}

void JitRegCache::SetDiscarded(u32 reg)
{
  // A known constant is left alone. AssignConstant() relies on that when it drops both places and
  // lets the constant stand for the value.
  FreeHostRegister(reg);
  m_regs[reg].SetDiscarded();
}

void JitRegCache::CheckReleased(RegisterSet regs) const
{
  // Scratch registers must all be released, but guest registers only if they are in `regs`, so
  // some can be flushed while others are in use.
  ASSERT_MSG(JIT, m_host_locks == 0, "Someone forgot to unlock a X64 reg");
  for (const u32 reg : regs)
  {
    const GuestCachedReg& guest = m_regs[reg];
    ASSERT_MSG(JIT, !guest.IsLocked(), "Someone forgot to unlock PPC reg {} (X64 reg {}).", reg,
               int{guest.m_host_register});
    ASSERT_MSG(JIT, !guest.m_revertable, "Register transaction is in progress for {}!", reg);
  }
}

void JitRegCache::Preload(RegisterSet regs)
{
  const auto is_available = [this](X64Register host) { return m_xregs[host].IsAvailable(); };
  for (const u32 reg : regs)
  {
    // Preloading is optional, so it ends here instead of evicting something.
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
    // Most of a full flush finds registers that are already where it would put them.
    const GuestCachedReg& guest = m_regs[reg];
    if (guest.m_in_default_location && !guest.m_in_host_register)
      continue;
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
    // Emits nothing: it declares that memory holds the current value. A bound value or a constant
    // would contradict that, hence the assertion above and the forgetting below.
    m_regs[reg].SetFlushed(false);
    ForgetConstant(reg);
  }
}

void JitRegCache::Commit()
{
  ASSERT(IsAllUnlocked());
  // Spares the walk over all records after instructions that realized nothing revertable.
  if (!std::exchange(m_maybe_revertable, false))
    return;
  for (GuestCachedReg& guest : m_regs)
    guest.m_revertable = false;
}

void JitRegCache::Revert()
{
  ASSERT(IsAllUnlocked());
  if (!std::exchange(m_maybe_revertable, false))
    return;
  for (GuestCachedReg& guest : m_regs)
  {
    // Needs no code, since Realize() stored the old value before the instruction changed anything.
    if (guest.m_revertable)
      guest.SetReverted();
  }
}

void JitRegCache::KeepForLoop(u32 reg, bool written, RCPart part)
{
  // With the 14 XMM registers of the floating-point cache, 12 can be kept: the thirteenth call
  // finds 12 + 2 >= 14 and returns.
  if (IsKnownConstant(reg) || m_loop_registers.Count() + LOOP_RESERVE >= AllocationOrder().size())
    return;

  Load(reg, part);
  // On the first entry memory may still agree, but after a round that writes the register it does
  // not. The record at the head must be true for every round, so it counts as dirty from the
  // start.
  m_regs[reg].m_in_default_location = !written;
  m_loop_registers.Set(reg);
  // Taken again with each register, so that the last call leaves a state with all of them.
  m_loop_head = GetState();
}

// Only for use within a fork. What is not in its place goes there by way of its default location.
void JitRegCache::MatchLoopHead()
{
  for (const u32 reg : ALL_REGISTERS)
  {
    const GuestCachedReg& now = m_regs[reg];
    const GuestCachedReg& head = m_loop_head.regs[reg];
    const bool in_place = IsInSameHostRegister(now, head);
    // Stores in two cases: the head relies on memory being current, or the value sits in the wrong
    // host register and has to be loaded again from memory.
    if (head.m_in_default_location || (now.IsInHostRegister() && !in_place))
      StoreFromRegister(reg, FlushMode::KeepHostRegister);
    if (!in_place)
      Unbind(reg);
  }
  // Waits until everything out of place is unbound, because a register's place at the head may
  // have been taken by another. ChooseHost() then finds that place available and returns to it.
  for (const u32 reg : m_loop_registers)
    Load(reg, m_loop_head.regs[reg].m_low_only ? RCPart::Low : RCPart::Whole);
}

void JitRegCache::KeepForRound(u32 reg, bool written)
{
  const auto is_available = [this](X64Register host) { return m_xregs[host].IsAvailable(); };
  if (IsKnownConstant(reg) || IsBound(reg))
  {
    // Marks a bound register that the round writes as dirty and changes nothing else. A constant
    // without a host register stays as it is.
    m_regs[reg].m_in_default_location &= !(written && IsBound(reg));
    return;
  }
  // A value that was dropped as overwritten has nothing to load.
  if (!IsInDefaultLocation(reg) ||
      size_t(std::ranges::count_if(AllocationOrder(), is_available)) <= LOOP_RESERVE)
  {
    return;
  }
  Load(reg, RCPart::Whole);
  // Without this, a later flush would take memory for current and skip the store.
  if (written)
    m_regs[reg].m_in_default_location = false;
}

// A constant that the rounds of a loop use goes into a host register on the way in, rather than to
// memory, from where the head would load it again.
void JitRegCache::KeepConstantsForRound(RegisterSet regs)
{
  const auto is_available = [this](X64Register host) { return m_xregs[host].IsAvailable(); };
  for (const u32 reg : regs)
  {
    if (IsKnownConstant(reg) && !IsBound(reg) &&
        size_t(std::ranges::count_if(AllocationOrder(), is_available)) > LOOP_RESERVE)
    {
      // A load does not forget the constant, so the register is bound and known at once.
      // ForgetConstants() can then drop the constant without a store.
      Load(reg, RCPart::Whole);
    }
  }
}

void JitRegCache::MakeRoomForRound(RegisterSet round, bool from_block_loop)
{
  RegisterSet bound;
  for (const u32 reg : ALL_REGISTERS)
    bound.Set(reg, IsBound(reg));
  // With a scratch register beside them.
  const size_t wanted = size_t((bound | round).Count()) + 1;
  // For example, 10 registers are bound and the round uses 7, of which 3 are among them: 14 in
  // all, and 15 with the scratch. Of 14 host registers that is one too many, so one register is
  // given up.
  size_t excess = wanted > AllocationOrder().size() ? wanted - AllocationOrder().size() : 0;
  const auto give_up = [&](auto&& may_go) {
    for (const u32 reg : bound & ~round)
    {
      if (excess == 0)
        return;
      // `bound` is a snapshot, and an earlier pass may already have flushed some of it.
      if (IsBound(reg) && may_go(reg))
      {
        Flush({int(reg)});
        --excess;
      }
    }
  };
  // The cheapest go first: clean registers that no enclosing loop keeps cost no store. Only for a
  // loop within the block do the clean kept ones follow, and at last the dirty ones.
  give_up([this](u32 reg) { return IsInDefaultLocation(reg) && !m_loop_registers[reg]; });
  if (!from_block_loop)
    return;
  give_up([this](u32 reg) { return IsInDefaultLocation(reg); });
  give_up([](u32) { return true; });
}

void JitRegCache::EndLoop(RegisterSet still_in_use)
{
  Flush(std::exchange(m_loop_registers, {}) & ~still_in_use);
  // From here on, host registers are chosen without regard to the loop's arrangement.
  m_loop_head = {};
}

void JitRegCache::ForgetConstants(RegisterSet regs)
{
  for (const u32 reg : regs)
  {
    if (!IsKnownConstant(reg))
      continue;
    // In no host register, the constant may be the only copy, so it goes to memory before it is
    // forgotten.
    if (!IsBound(reg))
      StoreFromRegister(reg, FlushMode::KeepHostRegister);
    ForgetConstant(reg);
  }
}

bool JitRegCache::CanMatch(const State& target) const
{
  const bool holds_halves = HoldsHalves();
  for (u32 reg = 0; reg < m_regs.size(); ++reg)
  {
    const GuestCachedReg& now = m_regs[reg];
    const GuestCachedReg& then = target.regs[reg];
    const bool is_wanted = then.IsInHostRegister() || then.m_in_default_location;
    const bool is_held =
        now.IsInHostRegister() || now.m_in_default_location || IsKnownConstant(reg);
    // The target expects a value that was dropped here, and no move can bring it back.
    if (is_wanted && !is_held)
      return false;
    // Match() copies host registers as they are and neither adds a missing half nor sheds one.
    if (holds_halves && then.IsInHostRegister() && now.IsInHostRegister() &&
        then.m_low_only != now.m_low_only)
      return false;
  }
  return true;
}

bool JitRegCache::CanTakeOver(const State& target) const
{
  const auto is_held = [](const GuestCachedReg& guest) {
    return guest.IsInHostRegister() || guest.m_in_default_location;
  };
  for (const u32 reg : ALL_REGISTERS)
  {
    // Stricter than CanMatch(): a value still held here must not vanish because the target has
    // dropped it.
    if (!is_held(target.regs[reg]) && is_held(m_regs[reg]))
      return false;
  }
  return CanMatch(target);
}

// Removes from the copied target what is already dropped here, so that such a register no longer
// stands in the way of CanMatch(). A known constant does not count as held.
auto JitRegCache::WithoutDropped(State target) const -> State
{
  for (const u32 reg : ALL_REGISTERS)
  {
    if (m_regs[reg].IsInHostRegister() || m_regs[reg].m_in_default_location)
      continue;
    if (target.regs[reg].IsInHostRegister())
      target.xregs[target.regs[reg].m_host_register].SetFree();
    target.regs[reg].SetDiscarded();
  }
  return target;
}

// Only for use within a fork. What the target keeps in memory goes there first, while every value
// is still where it was; then the host registers trade places, and the rest is loaded.
void JitRegCache::Match(const State& target, RegisterSet overwritten)
{
  ASSERT(IsAllUnlocked() && CanMatch(target));
  for (u32 reg = 0; reg < m_regs.size(); ++reg)
  {
    if (!target.regs[reg].m_in_default_location || m_regs[reg].m_in_default_location)
      continue;
    // The target replaces this value before reading it, so the record is brought into line without
    // a store.
    if (overwritten[reg])
      m_regs[reg].SetFlushed(true);
    else
      StoreFromRegister(reg, FlushMode::KeepHostRegister);
  }
  MoveHostRegisters(target, overwritten);
  for (const u32 reg : ~overwritten)
  {
    const GuestCachedReg& then = target.regs[reg];
    // What is not bound here comes from memory or a constant, and its host register is free to
    // fill now that the moves are done. The records are left alone, since SetState() replaces them
    // all.
    if (then.IsInHostRegister() && !IsBound(reg))
      LoadRegister(reg, then.m_host_register, then.m_low_only ? RCPart::Low : RCPart::Whole);
  }
  SetState(target);
}

// A value that the target overwrites stays where it is, and the target's host register for it
// holds whatever it held.
void JitRegCache::MoveHostRegisters(const State& target, RegisterSet overwritten)
{
  HostMoves source_of;
  for (const u32 reg : ~overwritten)
  {
    const X64Register from = BoundHostRegister(m_regs[reg]);
    const X64Register to = BoundHostRegister(target.regs[reg]);
    // If r3 has to go from RSI to RDI and r4 from RDI to RSI, each waits for the other.
    // EmitHostMoves() opens that ring through the scratch register, with three copies instead of
    // two.
    if (from != X64::INVALID_REG && to != X64::INVALID_REG && from != to)
      source_of[to] = from;
  }
  EmitHostMoves(source_of, Scratch(),
                [this](X64Register dest, X64Register source) { CopyRegister(dest, source); });
}

// After the records have been replaced as a whole.
void JitRegCache::CountLocks()
{
  m_guest_locks = 0;
  for (const GuestCachedReg& guest : m_regs)
    m_guest_locks += guest.m_lock_count;
  // Records put back whole may hold such values.
  m_maybe_revertable = true;
  m_host_locks = 0;
  for (const X64CachedReg& host : m_xregs)
    m_host_locks += host.m_lock_count;
}

std::array<X64Register, 32> JitRegCache::GetHostRegisters() const
{
  std::array<X64Register, 32> hosts;
  std::ranges::transform(m_regs, hosts.begin(), BoundHostRegister);
  return hosts;
}

u16 JitRegCache::HostRegistersInUse() const
{
  Common::BitSet16 in_use;
  // Bit n stands for host register n. A locked scratch register counts as in use although no guest
  // register is bound to it.
  for (int host = 0; const X64CachedReg& record : m_xregs)
    in_use.Set(host++, !record.IsAvailable());
  return in_use.Mask();
}

X64Register JitRegCache::ChooseHost(u32 reg)
{
  const X64Register own = BoundHostRegister(m_loop_head.regs[reg]);
  // Going back to its place at the loop head spares the register a store and a load in
  // MatchLoopHead().
  return own != X64::INVALID_REG && m_xregs[own].IsAvailable() ? own : GetFreeXReg();
}

X64Register JitRegCache::GetFreeXReg()
{
  // Those that a loop will want back come last.
  const std::span order = AllocationOrder();
  for (const bool kept_for_loop : {false, true})
  {
    for (const X64Register host : order)
    {
      // Outside a loop the head is empty and its records all read as available, so the first pass
      // takes the first free register.
      if (m_xregs[host].IsAvailable() && m_loop_head.xregs[host].IsAvailable() != kept_for_loop)
        return host;
    }
  }

  X64Register victim = X64::INVALID_REG;
  float lowest_cost = std::numeric_limits<float>::max();
  for (const X64Register host : order)
  {
    const X64CachedReg& record = m_xregs[host];
    // Nothing is available at this point, so a host register without a lock is bound to a guest
    // register. The order of the tests matters: a scratch register is locked and holds NO_GUEST,
    // which must not be used as an index.
    if (record.IsLocked() || m_regs[record.GetContents()].IsLocked())
      continue;
    if (const float cost = EvictionCost(record.GetContents()); cost < lowest_cost)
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

  // A full store also frees the host register, so the caller gets it unbound.
  StoreFromRegister(m_xregs[victim].GetContents());
  return victim;
}

// A dirty register costs a store, and one that is needed again costs a load: the more so, the fewer
// other registers are wanted in the meantime.
float JitRegCache::EvictionCost(u32 reg) const
{
  const float store_cost = IsInDefaultLocation(reg) ? 0 : 2;
  if (!(RegistersNeededLater() | m_loop_registers)[reg])
    return store_cost;
  // The limit by remaining instructions keeps ReadBefore() from running past the end of the block.
  const int lookahead = std::min(m_jit.js.remainingInstructions, EVICTION_LOOKAHEAD);
  const int read_before = RegistersReadBefore(reg, lookahead).Count();
  // For a clean register, 3 registers read up to its next use give 1 + 2 * (5 - 2) = 7, and 15
  // give 1 + 2 * (5 - 4) = 3. The one needed later is cheaper and goes first.
  return store_cost + 1 + 2 * (5 - std::log2(float(1 + read_before)));
}

JitRegCache::RegisterSet
JitRegCache::ReadBefore(u32 preg, int count,
                        Common::BitSet32 BlockAnalysis::AnalyzedOp::*read) const
{
  RegisterSet read_before;
  // Starts after the current instruction and stops with the one that reads `preg`, whose reads are
  // included. A count of 1 or less gives the empty set.
  for (int i = 1; i < count && !read_before[preg]; ++i)
    read_before |= m_jit.js.currentOp[i].*read;
  return read_before;
}

RCForkGuard::RCForkGuard(JitRegCache& cache)
    : m_rc(&cache), m_regs(cache.m_regs), m_xregs(cache.m_xregs),
      m_guest_locks(cache.m_guest_locks), m_host_locks(cache.m_host_locks),
      m_maybe_revertable(cache.m_maybe_revertable)
{
  // Constraints are not part of the copy, so a request open now could not be restored.
  CheckNoRequestOpen(m_rc);
}

void RCForkGuard::EndFork()
{
  // Ends the fork once: a second call finds null and leaves the cache alone.
  JitRegCache* const rc = std::exchange(m_rc, nullptr);
  if (!rc)
    return;
  CheckNoRequestOpen(rc);
  rc->m_regs = m_regs;
  rc->m_xregs = m_xregs;
  rc->m_guest_locks = m_guest_locks;
  rc->m_host_locks = m_host_locks;
  rc->m_maybe_revertable = m_maybe_revertable;
  // Raised and not restored, so that a count noted before the records were put back no longer
  // matches.
  ++rc->m_bind_count;
}

void RCForkGuard::CheckNoRequestOpen(const JitRegCache* rc)
{
  ASSERT(!rc->IsAnyConstraintActive());
  ASSERT(rc->IsAllUnlocked());
}
