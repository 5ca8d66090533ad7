// Exceptions, the machine state and the caches. The routines that answer a bool answer whether the
// code may go on; if not, they have set pc.

#pragma once

#include "Runtime/Integer.h"

#pragma GCC visibility push(hidden)

void ppc_fallback_or_illegal(CPUState& s, u32 instruction, u32 pc);
void ppc_fpu_unavailable(CPUState& s, u32 pc);
bool ppc_system_call(CPUState& s, u32 pc);
bool ppc_rfi(CPUState& s, u32 pc);
bool ppc_cache_op(CPUState& s, u8 kind, u32 address, u32 pc);
bool ppc_dcbz_l(CPUState& s, u32 address, u32 pc);

#pragma GCC visibility pop

// The host delivers a waiting interrupt when a dispatch ends right after `mtmsr`.
INLINE bool WriteMSR(CPUState& s, u32 value, u32 pc)
{
  const bool enables_interrupts = value & ~s.msr & MSR_EE;
  s.msr = value;
  s.pc = pc + sizeof(u32);
  return !enables_interrupts;
}

// `offset` comes from SpecialRegisterOffset.
INLINE u32& SpecialRegister(CPUState& s, u32 offset)
{
  return *reinterpret_cast<u32*>(reinterpret_cast<u8*>(&s) + offset);
}

INLINE void HostMemoryFence()
{
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
