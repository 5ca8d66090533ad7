// The processor's registers under the numbers that GDB gives those of a PowerPC 750.

#pragma once

#include "Common/CommonTypes.h"

namespace Core
{
class System;
}

namespace GDBStub
{
enum RegisterNumber : u32
{
  REG_R0 = 0,
  REG_SP = 1,
  REG_F0 = 32,
  REG_PC = 64,
  REG_MSR = 65,
  REG_CR = 66,
  REG_LR = 67,
  REG_CTR = 68,
  REG_XER = 69,
  REG_FPSCR = 70,
  REG_SR0 = 71,
  REG_PVR = 87,
  REG_ASR = 105,
};

// How many hexadecimal digits a value has; 0 when there is no such register.
size_t GetRegisterDigits(u32 number);

// The register must exist.
u64 ReadRegister(Core::System& system, u32 number);
void WriteRegister(Core::System& system, u32 number, u64 value);
}  // namespace GDBStub
