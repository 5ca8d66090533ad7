// The records of a register cache: where each guest register is, what each host register holds,
// and what the instruction being compiled asks of them.

#pragma once

#include "Common/Assert.h"
#include "Common/CommonTypes.h"
#include "Common/X64/X64Operand.h"
#include "Common/X64/X64Register.h"

enum class RCAccess
{
  Read,
  Write,
  ReadWrite,
};

enum class RCPlacement
{
  HostRegister,
  HostRegisterOrImmediate,
  HostRegisterOrMemory,
  Anywhere,
};

// Of a floating-point register, ps0 is the low half and ps1 the high one.
enum class RCPart
{
  Whole,
  Low,
  High,
};

enum class RCRealized
{
  None,
  HostRegister,
  Immediate,
  Memory,
};

// In neither place, the value is dead or exists only as a known constant.
struct GuestCachedReg
{
  bool IsInHostRegister() const { return m_in_host_register; }
  bool IsLocked() const { return m_lock_count != 0; }
  X64::X64Register GetHostRegister() const
  {
    ASSERT(m_in_host_register);
    return m_host_register;
  }

  void SetBoundTo(X64::X64Register host)
  {
    m_host_register = host;
    m_in_host_register = true;
  }
  // The default location holds the value; a full flush also leaves the host register.
  void SetFlushed(bool keep_host_register)
  {
    ASSERT(!m_revertable);
    m_in_default_location = true;
    if (!keep_host_register)
      m_in_host_register = false;
  }
  void SetDiscarded()
  {
    ASSERT(!m_revertable);
    m_in_default_location = false;
    m_in_host_register = false;
  }
  void SetRevertable()
  {
    ASSERT(m_in_host_register);
    m_revertable = true;
  }
  // What the fault path of the instruction finds: the value from before it, in memory.
  void SetReverted()
  {
    m_in_default_location = true;
    m_in_host_register = false;
    m_revertable = false;
  }

  void Lock() { ++m_lock_count; }
  void Unlock()
  {
    ASSERT(IsLocked());
    --m_lock_count;
  }

  // Kept small: forks and snapshots copy the records of every register.
  X64::X64Operand m_default_location;
  X64::X64Register m_host_register = X64::X64Register(0);
  bool m_in_default_location = true;
  bool m_in_host_register = false;
  // The default location holds the value from before this instruction, in case it faults.
  bool m_revertable = false;
  // The high half is in the default location, and the host register's is of no account.
  bool m_low_only = false;
  u32 m_lock_count = 0;
};

struct X64CachedReg
{
  static constexpr u32 NO_GUEST = 0xFFFFFFFF;

  bool IsFree() const { return m_free; }
  bool IsLocked() const { return m_lock_count != 0; }
  bool IsAvailable() const { return m_free && !IsLocked(); }
  u32 GetContents() const { return m_contents; }

  void SetBoundTo(u32 guest)
  {
    m_contents = guest;
    m_free = false;
  }
  void SetFree()
  {
    m_contents = NO_GUEST;
    m_free = true;
  }

  // Handed out as a scratch register.
  void Lock() { ++m_lock_count; }
  void Unlock()
  {
    ASSERT(IsLocked());
    --m_lock_count;
  }

  u32 m_contents = NO_GUEST;
  bool m_free = true;
  u32 m_lock_count = 0;
};

// The sum of all requests for one guest register. Once realized, it can no longer grow.
struct RegConstraint
{
  void AddConstraint(RCAccess mode, RCPlacement loc, bool should_revertable, RCPart part)
  {
    if (m_realized != RCRealized::None)
    {
      ASSERT(IsCompatible(mode, loc, should_revertable));
      ASSERT(CoversHalves(mode, part));
      return;
    }

    m_want_revertable |= should_revertable;
    m_forbid_immediate |=
        loc == RCPlacement::HostRegister || loc == RCPlacement::HostRegisterOrMemory;
    m_forbid_memory |=
        loc == RCPlacement::HostRegister || loc == RCPlacement::HostRegisterOrImmediate;
    m_read |= mode != RCAccess::Write;
    m_write |= mode != RCAccess::Read;
    m_read_high |= mode != RCAccess::Write && part == RCPart::Whole;
    m_write_high |= mode != RCAccess::Read && part == RCPart::Whole;
  }

  bool IsCompatible(RCAccess mode, RCPlacement loc, bool should_revertable) const
  {
    if (should_revertable && !m_want_revertable)
      return false;
    const bool admits_placement = [&] {
      switch (loc)
      {
      case RCPlacement::HostRegister:
        return m_realized == RCRealized::HostRegister;
      case RCPlacement::HostRegisterOrImmediate:
        return m_realized == RCRealized::HostRegister || m_realized == RCRealized::Immediate;
      case RCPlacement::HostRegisterOrMemory:
        return m_realized == RCRealized::HostRegister || m_realized == RCRealized::Memory;
      case RCPlacement::Anywhere:
        return true;
      }
      return false;
    }();
    const bool covers_mode =
        (mode == RCAccess::Write || m_read) && (mode == RCAccess::Read || m_write);
    return admits_placement && covers_mode;
  }

  // A realized register holds only the halves that were asked for before.
  bool CoversHalves(RCAccess mode, RCPart part) const
  {
    return part != RCPart::Whole ||
           ((mode == RCAccess::Write || m_read_high) && (mode == RCAccess::Read || m_write_high));
  }

  RCRealized m_realized = RCRealized::None;
  bool m_write = false;
  bool m_read = false;
  bool m_forbid_immediate = false;
  bool m_forbid_memory = false;
  bool m_want_revertable = false;
  bool m_read_high = false;
  bool m_write_high = false;
};
