// Catches the host's faults in compiled code, such as an access to a hole in the fastmem arena,
// and lets the CPU core repair them.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

// The faulting thread's registers, the same on both hosts. Changes take effect when it resumes.
struct MachineContext
{
  // In the order of their encodings: RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8 to R15.
  std::array<u64, 16> gpr;
  u64 rip;
};

namespace MemTools
{
// Call both on the CPU thread.
void InstallExceptionHandler();
void UninstallExceptionHandler();
}  // namespace MemTools
