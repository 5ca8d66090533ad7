// Keeps guest registers in host registers for as long as it can. Loads and stores are emitted at
// the moment of each decision, and none of them changes the host's flags.

#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "Common/BitSet.h"
#include "Core/PowerPC/Jit64/RegCache/CachedReg.h"
#include "Core/PowerPC/Jit64/RegCache/Handles.h"

class Jit64;
namespace BlockAnalysis
{
struct AnalyzedOp;
}

enum class FlushMode
{
  Full,
  KeepHostRegister,
};

enum class IgnoreDiscardedRegisters
{
  No,
  Yes,
};

class JitRegCache
{
public:
  using RegisterSet = Common::BitSet32;
  static constexpr RegisterSet ALL_REGISTERS = ~RegisterSet{};

  // Where every register is between two instructions.
  struct State
  {
    std::array<GuestCachedReg, 32> regs;
    std::array<X64CachedReg, 16> xregs;
  };

  explicit JitRegCache(Jit64& jit) : m_jit(jit) {}
  JitRegCache(const JitRegCache&) = delete;
  JitRegCache& operator=(const JitRegCache&) = delete;
  virtual ~JitRegCache() = default;

  // The cache emits its own loads and stores here.
  void AttachEmitter(X64::X64Emitter& emitter) { m_emitter = &emitter; }
  void BeginBlock();

  RCOperand UseAnywhere(u32 reg, RCAccess access, RCPart part = RCPart::Whole);
  RCOperand UseRegisterOrMemory(u32 reg, RCAccess access);
  RCOperand UseRegisterOrImmediate(u32 reg, RCAccess access);
  RCHostReg BindHost(u32 reg, RCAccess access, RCPart part = RCPart::Whole);
  // Until Commit, Revert can bring back the register's old value.
  RCHostReg BindHostRevertable(u32 reg, RCAccess access, RCPart part = RCPart::Whole);

  // A particular register must be taken before the instruction realizes anything.
  RCHostReg TakeScratch(X64Register host);
  RCHostReg TakeScratch() { return TakeScratch(GetFreeXReg()); }

  // Loads registers ahead of their use, while there is room to spare.
  void Preload(RegisterSet regs);
  // Writes registers back and gives up their host registers.
  void Flush(RegisterSet regs = ALL_REGISTERS,
             IgnoreDiscardedRegisters ignore = IgnoreDiscardedRegisters::No);
  // Drops values that will be overwritten before anything can read them.
  void Discard(RegisterSet regs);
  // Notes that outside code wrote these flushed registers.
  void Reset(RegisterSet regs);

  void Commit();
  // Only for use within a fork.
  void Revert();

  // Gives a register a host register for the length of a loop, if there is room.
  void KeepForLoop(u32 reg, bool written, RCPart part = RCPart::Whole);
  // Brings the cache back to how it was when the last of them was kept.
  void MatchLoopHead();
  void EndLoop(RegisterSet still_in_use);
  // Gives a register a host register at the head of a loop inside the block, if there is room. A
  // register that the loop writes counts as not yet stored.
  void KeepForRound(u32 reg, bool written);
  void KeepConstantsForRound(RegisterSet regs);
  // At the head of a loop inside another, gives up the host registers of values that are already
  // stored and that the loop's rounds do not use, as far as the rounds would otherwise take them
  // back on every round. At the head of an innermost loop within the block's own, it goes on to
  // give up what the block's loop keeps and is stored, then whatever it must, storing what is not.
  void MakeRoomForRound(RegisterSet round, bool from_block_loop = false);
  RegisterSet GetLoopRegisters() const { return m_loop_registers; }

  // Puts the values that are known only as constants where they belong, and forgets them.
  void ForgetConstants(RegisterSet regs);
  // For a jump to code that was compiled for another state. Only within a fork.
  State GetState() const { return {m_regs, m_xregs}; }
  void SetState(const State& state)
  {
    m_regs = state.regs;
    m_xregs = state.xregs;
    CountLocks();
    ++m_bind_count;
  }
  // Whether Match can bring every value that `target` holds to where it holds it.
  bool CanMatch(const State& target) const;
  // Whether Match can make the target's places the cache's own: every value that the target holds
  // comes to where it holds it, and nothing is held here that the target holds nowhere, as a value
  // it knows only as a constant or has dropped.
  bool CanTakeOver(const State& target) const;
  // The target's places, less what the cache holds nowhere: values it has dropped as dead, and
  // constants that nothing in the block changes.
  State WithoutDropped(State target) const;
  // What the code at the target overwrites before anything reads it or leaves the block is neither
  // stored on the way, even where the target keeps it in memory, nor moved or loaded into the host
  // register where the target keeps it.
  void Match(const State& target, RegisterSet overwritten = {});

  virtual bool IsKnownConstant(u32 preg) const = 0;
  virtual u32 Imm32(u32 preg) const = 0;
  virtual s32 SImm32(u32 preg) const = 0;

  bool IsBound(u32 reg) const { return m_regs[reg].IsInHostRegister(); }
  // Where each guest register is bound, or INVALID_REG.
  std::array<X64Register, 32> GetHostRegisters() const;
  // Grows whenever the cache gives a host register new contents.
  u32 GetBindCount() const { return m_bind_count; }
  bool IsRealized(u32 reg) const { return m_constraints[reg].m_realized != RCRealized::None; }
  bool IsAnyConstraintActive() const { return m_constrained != RegisterSet{}; }
  bool IsAllUnlocked() const
  {
    return m_guest_locks == 0 && m_host_locks == 0 && !IsAnyConstraintActive();
  }
  u16 HostRegistersInUse() const;

protected:
  virtual X64Operand DefaultLocation(u32 preg) const = 0;
  // Writes the value to `new_loc`: from its host register, or as the known constant.
  virtual void StoreRegister(u32 preg, const X64Operand& new_loc,
                             IgnoreDiscardedRegisters ignore_discarded_registers, RCPart part) = 0;
  virtual void LoadRegister(u32 preg, X64Register new_loc, RCPart part) = 0;
  virtual void ForgetConstant(u32 preg) = 0;
  virtual std::span<const X64Register> AllocationOrder() const = 0;
  virtual RegisterSet RegistersNeededLater() const = 0;
  // What the `count` - 1 instructions after this one read, up to the first that reads `preg`.
  virtual RegisterSet RegistersReadBefore(u32 preg, int count) const = 0;
  virtual X64Operand R(u32 preg) const = 0;
  // Free for the cache's own moves: it never holds a guest register.
  virtual X64Register Scratch() const = 0;
  virtual void CopyRegister(X64Register dest, X64Register source) = 0;
  // Whether a host register may hold half of a value.
  virtual bool HoldsHalves() const { return false; }

  bool IsInDefaultLocation(u32 reg) const { return m_regs[reg].m_in_default_location; }
  X64Register HostRegisterOf(u32 reg) const { return m_regs[reg].m_host_register; }
  void SetDiscarded(u32 reg);
  RegisterSet ReadBefore(u32 preg, int count,
                         Common::BitSet32 BlockAnalysis::AnalyzedOp::*read) const;

private:
  friend class RCOperand;
  friend class RCForkGuard;

  void Request(u32 reg, RCAccess access, RCPlacement placement, RCPart part = RCPart::Whole,
               bool revertable = false);
  void Realize(u32 reg);
  X64Register RX(u32 reg) const;
  void UnlockGuest(u32 reg);
  void UnlockHost(X64Register host);

  void BindToRegister(u32 reg, const RegConstraint& needs);
  void Load(u32 reg, RCPart part);
  // Puts the value in its default location; a full flush also gives up its host register.
  void StoreFromRegister(u32 reg, FlushMode mode = FlushMode::Full,
                         IgnoreDiscardedRegisters ignore = IgnoreDiscardedRegisters::No);
  void FlushX(X64Register reg);
  void FreeHostRegister(u32 reg);
  void Unbind(u32 reg);
  void CheckReleased(RegisterSet regs) const;
  void CountLocks();
  void MoveHostRegisters(const State& target, RegisterSet overwritten);

  X64Register GetFreeXReg();
  X64Register ChooseHost(u32 reg);
  float EvictionCost(u32 reg) const;

protected:
  Jit64& m_jit;
  std::array<GuestCachedReg, 32> m_regs;
  std::array<X64CachedReg, 16> m_xregs;
  std::array<RegConstraint, 32> m_constraints;
  // Every instruction checks that it has released everything, so the cache keeps the sums of
  // the locks on its records, and the registers whose constraints are active: requested and not
  // yet unlocked. It also knows when no register can hold a value that the instruction may yet
  // revert, so that committing and reverting need not look at the records.
  u64 m_guest_locks = 0;
  u64 m_host_locks = 0;
  RegisterSet m_constrained;
  bool m_maybe_revertable = false;
  X64::X64Emitter* m_emitter = nullptr;

private:
  State m_loop_head;
  RegisterSet m_loop_registers;
  u32 m_bind_count = 0;
};

// Takes a copy of where every register is, so that a side path that leaves the block can flush
// or revert and the main path then goes on from the copy. Ends when it goes out of scope.
class [[nodiscard]] RCForkGuard
{
public:
  explicit RCForkGuard(JitRegCache& cache);
  RCForkGuard(const RCForkGuard&) = delete;
  RCForkGuard& operator=(const RCForkGuard&) = delete;
  ~RCForkGuard() { EndFork(); }

  void EndFork();

private:
  static void CheckNoRequestOpen(const JitRegCache* rc);

  JitRegCache* m_rc;
  std::array<GuestCachedReg, 32> m_regs;
  std::array<X64CachedReg, 16> m_xregs;
  // What the cache knew of these records, which come back with them.
  u64 m_guest_locks;
  u64 m_host_locks;
  bool m_maybe_revertable;
};
