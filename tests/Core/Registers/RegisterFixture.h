// A machine whose CPU only idles, for tests that play the guest's part at the registers.

#pragma once

#include <gtest/gtest.h>

#include "Core/HW/ProcessorInterface.h"
#include "Support/Machine.h"

class RegisterFixture : public testing::Test
{
protected:
  u16 Read16(u32 address) { return machine.ReadRegister<u16>(address); }
  u32 Read32(u32 address) { return machine.ReadRegister<u32>(address); }
  void Write16(u32 address, u16 value) { machine.WriteRegister<u16>(address, value); }
  void Write32(u32 address, u32 value) { machine.WriteRegister<u32>(address, value); }

  bool IsRaised(ProcessorInterface::InterruptCause cause) const
  {
    return system.GetProcessorInterface().GetCause() & cause;
  }

  Support::Machine machine;
  Core::System& system = machine.GetSystem();
};
