#include "Runtime/System.h"

#include <utility>

#include "Core/PowerPC/StaticRecomp/NativeExceptions.h"
#include "Runtime/Memory.h"

namespace
{
using enum PowerPC::ProgramExceptionCause;

constexpr u32 LINE_SIZE = 32;
constexpr u32 HID2_DCBZ_L_HIT_ENABLE = 0x0008'0000;
constexpr u32 HID2_DCBZ_L_HIT = 0x0080'0000;
constexpr u32 SRR1_DCBZ_L_HIT = 0x0020'0000;

bool HasException(const CPUState& s)
{
  return u32(s.pending_exception) != 0;
}

bool RequireSupervisor(CPUState& s, u32 pc)
{
  if ((s.msr & MSR_PR) == 0)
    return true;
  RaiseProgramException(s, PrivilegedInstruction, pc);
  return false;
}

// False when the line is allocated already.
bool AllocateLockedLine(CPUState& s, u32 line)
{
  const u32 slot = line / LINE_SIZE % CPUState::LOCKED_LINES;
  const bool was_allocated = std::exchange(s.locked_line_state[slot], 1);
  return std::exchange(s.locked_line_tag[slot], line) != line || !was_allocated;
}

void ReportLockedLineHit(CPUState& s, u32 pc)
{
  const u32 before = std::exchange(s.hid2, s.hid2 | HID2_DCBZ_L_HIT);
  if ((before & HID2_DCBZ_L_HIT_ENABLE) && !(before & HID2_DCBZ_L_HIT) && (s.msr & MSR_EE) &&
      (s.msr & MSR_ME))
  {
    EnterException(s, NATIVE_MACHINE_CHECK, pc, SRR1_DCBZ_L_HIT);
  }
}
}  // namespace

void ppc_fallback_or_illegal(CPUState& s, u32 instruction, u32 pc)
{
  s.pc = pc;
  if (!s.fallback)
    return RaiseProgramException(s, IllegalInstruction, pc);

  // It may take a reservation, and a calling chunk may go on afterwards.
  s.fallback(&s, instruction, pc);
  UpdateRamWindow(s);
}

void ppc_fpu_unavailable(CPUState& s, u32 pc)
{
  EnterException(s, NATIVE_FPU_UNAVAILABLE, pc);
}

bool ppc_system_call(CPUState& s, u32 pc)
{
  EnterException(s, NATIVE_SYSTEM_CALL, pc + sizeof(u32));
  return false;
}

bool ppc_rfi(CPUState& s, u32 pc)
{
  if (RequireSupervisor(s, pc))
  {
    s.msr = (s.srr1 & MSR_SAVED_BITS) | (s.msr & ~(MSR_SAVED_BITS | MSR_POW));
    s.pc = s.srr0 & ~3u;
  }
  return false;
}

bool ppc_cache_op(CPUState& s, u8 kind, u32 address, u32 pc)
{
  s.pc = pc;
  if (kind == CACHE_OP_DCBI && !RequireSupervisor(s, pc))
    return false;
  if (s.cache_op)
    s.cache_op(&s, kind, address, pc);
  if (HasException(s))
    return false;

  // `icbi` may concern this very chunk or one that has called it, so the guard must look again.
  s.pc = pc + sizeof(u32);
  return kind != CACHE_OP_ICBI;
}

bool ppc_dcbz_l(CPUState& s, u32 address, u32 pc)
{
  if (!RequireSupervisor(s, pc))
    return false;
  if (!PowerPC::HID2{s.hid2}.LCE())
  {
    RaiseProgramException(s, IllegalInstruction, pc);
    return false;
  }

  // The stores come first, because a machine check turns off the translation that they need.
  const u32 line = address & ~(LINE_SIZE - 1);
  for (u32 offset = 0; offset < LINE_SIZE; offset += sizeof(u32))
    Store<u32>(s, s.mem1_base, line + offset, 0, pc);
  if (!AllocateLockedLine(s, line))
    ReportLockedLineHit(s, pc);
  return !HasException(s);
}
