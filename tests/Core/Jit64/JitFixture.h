// A machine under the JIT, for hand-written pieces of code.

#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "Assembler.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/PowerPC.h"
#include "Support/Machine.h"

// Runs short guest programs on a machine with the JIT core, for a limited number of ticks. Boot
// comes first, since the other methods need the machine it creates. Load then resets the MSR and
// places the code, and RunFrom starts it. A test that needs another MSR changes it between those
// two, because Run does both at once.
class JitFixture : public testing::Test
{
protected:
  static constexpr u32 CODE = 0x8001'0000;
  static constexpr u32 DATA = 0x8010'0000;
  static constexpr u32 UNMAPPED = 0x2000'0000;
  static constexpr u32 NORMAL_MSR = MSR_FP | MSR_IR | MSR_DR | MSR_RI;

  // Every exception handler just stops, so that pc tells which one was entered.
  void Boot(std::vector<std::string> settings = {})
  {
    machine.reset();
    machine.emplace(Support::Machine::Options{.core = "jit", .settings = std::move(settings)});
    for (u32 vector = 0x100; vector <= 0xF00; vector += 0x100)
      memory.WriteU32(Asm::HALT, vector);
  }

  // The code is followed by a halt.
  void Load(Asm::Code code)
  {
    state.msr.hex = NORMAL_MSR;
    system.GetPowerPC().MSRUpdated();
    code.push_back(Asm::HALT);
    machine->LoadCode(CODE, code);
    // Address of the halt itself: three instructions put it at CODE + 12.
    end = CODE + u32(code.size() - 1) * 4;
  }

  void RunFrom(u32 address, u64 ticks = 50'000)
  {
    state.pc = state.npc = address;
    machine->RunTicks(ticks);
  }

  void Run(const Asm::Code& code, u64 ticks = 50'000)
  {
    Load(code);
    RunFrom(CODE, ticks);
  }

  // The cast relies on Boot having picked the "jit" core.
  Jit64& GetJit() const { return *static_cast<Jit64*>(system.GetJitInterface().GetCore()); }
  JitBlock* FindBlock(u32 address) const
  {
    return GetJit().GetBlockCache()->FindBlock(address, state.feature_flags);
  }

  Core::System& system = Core::System::GetInstance();
  PowerPC::PowerPCState& state = system.GetPPCState();
  Memory::MemoryManager& memory = system.GetMemory();
  std::optional<Support::Machine> machine;
  u32 end = 0;
};
