// The records of a register cache: where each guest register is, what each host register holds,
// and what the instruction being compiled asks of them.

#pragma once

#include <optional>

#include "Common/Assert.h"
#include "Common/CommonTypes.h"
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
  bool IsBound() const { return host_register != X64::INVALID_REG; }

  X64::X64Register host_register = X64::INVALID_REG;
  bool in_default_location = true;
  // The high half is in the default location, and the host register's is of no account.
  bool low_only = false;
  // The default location holds the value from before this instruction, in case it faults.
  bool revertable = false;
  u32 lock_count = 0;
};

struct X64CachedReg
{
  bool IsAvailable() const { return !guest && !locked; }

  std::optional<u32> guest;
  // Handed out as a scratch register.
  bool locked = false;
};

// The sum of all requests for one guest register. Once realized, it can no longer grow.
struct RegConstraint
{
  void Add(RCAccess access, RCPlacement placement, RCPart part, bool should_revert)
  {
    RegConstraint wider = *this;
    wider.read |= access != RCAccess::Write;
    wider.write |= access != RCAccess::Read;
    wider.read_high |= access != RCAccess::Write && part == RCPart::Whole;
    wider.write_high |= access != RCAccess::Read && part == RCPart::Whole;
    wider.revertable |= should_revert;
    wider.forbid_immediate |=
        placement == RCPlacement::HostRegister || placement == RCPlacement::HostRegisterOrMemory;
    wider.forbid_memory |=
        placement == RCPlacement::HostRegister || placement == RCPlacement::HostRegisterOrImmediate;

    if (realized == RCRealized::None)
      *this = wider;
    else
      ASSERT(IsCompatible(wider));
  }

  // Every request reads or writes.
  bool IsActive() const { return read || write; }

  bool IsCompatible(const RegConstraint& wider) const
  {
    return wider.read == read && wider.write == write && wider.read_high == read_high &&
           wider.write_high == write_high && wider.revertable == revertable &&
           !(wider.forbid_immediate && realized == RCRealized::Immediate) &&
           !(wider.forbid_memory && realized == RCRealized::Memory);
  }

  RCRealized realized = RCRealized::None;
  bool read = false;
  bool write = false;
  bool read_high = false;
  bool write_high = false;
  bool forbid_immediate = false;
  bool forbid_memory = false;
  bool revertable = false;
};
