// The entry into an exception on the state block, shared by the module and the host's callbacks.
// Unlike the emulator's own, its vectors follow MSR.IP.

#pragma once

#include "Core/PowerPC/Registers.h"
#include "Core/PowerPC/StaticRecomp/ModuleABI.h"

struct NativeException
{
  u32 vector;
  u64 pending_bit;
  // Cleared in the MSR besides the usual bits.
  u32 disables = 0;
};

constexpr NativeException NATIVE_MACHINE_CHECK = {0x200, PENDING_MACHINE_CHECK, MSR_ME};
constexpr NativeException NATIVE_PROGRAM = {0x700, PENDING_PROGRAM};
constexpr NativeException NATIVE_FPU_UNAVAILABLE = {0x800, PENDING_FPU_UNAVAILABLE};
constexpr NativeException NATIVE_SYSTEM_CALL = {0xC00, PENDING_SYSTEM_CALL};

inline void EnterException(CPUState& state, NativeException exception, u32 resume_address,
                           u32 reason = 0)
{
  constexpr u32 HIGH_VECTORS = 0xFFF0'0000;

  const u32 msr = state.msr;
  state.srr0 = resume_address;
  state.srr1 = (msr & MSR_SAVED_BITS) | reason;
  state.pending_exception |= exception.pending_bit;
  state.msr = msr & ~(MSR_CLEARED_BY_EXCEPTION | MSR_LE | exception.disables);
  if (msr & MSR_ILE)
    state.msr |= MSR_LE;
  state.pc = exception.vector + (msr & MSR_IP ? HIGH_VECTORS : 0);
}

inline void RaiseProgramException(CPUState& state, PowerPC::ProgramExceptionCause cause,
                                  u32 address)
{
  EnterException(state, NATIVE_PROGRAM, address, u32(cause));
  state.pending_exception |= u64(cause) << 32;
}
