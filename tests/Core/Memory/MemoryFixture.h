// A stopped machine with the MMU emulated, as the boot leaves it.

#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/HW/Memmap.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Support/Machine.h"

class MemoryFixture : public testing::Test
{
protected:
  static constexpr u32 CACHED = 0x8000'0000;
  static constexpr u32 UNCACHED = 0xC000'0000;
  static constexpr u32 PAGE_TABLE = 0x0100'0000;

  explicit MemoryFixture(std::vector<std::string> settings = {"Main.Core.MMU=True"},
                         std::string core = "interpreter")
      : machine({.core = std::move(core), .settings = std::move(settings)})
  {
  }

  // Upper and lower registers alternate, hence the step of 2. The MMU is told after both are
  // written, so that it never sees half a pair.
  void SetDBAT(u32 index, u32 upper, u32 lower)
  {
    state.spr[SPR_DBAT0U + 2 * index] = upper;
    state.spr[SPR_DBAT0L + 2 * index] = lower;
    mmu.DBATUpdated();
  }

  void SetPageTable(u32 sdr1)
  {
    state.spr[SPR_SDR1] = sdr1;
    mmu.SDRUpdated();
  }

  // Gives the physical address of the entry's second word.
  u32 WriteEntry(u32 address, u32 frame, u32 slot = 0, bool secondary = false, bool valid = true)
  {
    // Call SetPageTable first, since the entry's place comes from the table base and hash mask.
    // With a VSID of 0, address 0x20003000 has page index 3, so its group lies 3 << 6 = 0xC0 bytes
    // into the table. The secondary group uses the complement of the hash.
    const u32 vsid = state.sr[address >> 28] & 0xFF'FFFF;
    const u32 hash = (vsid ^ (address >> 12 & 0xFFFF)) ^ (secondary ? ~0u : 0);
    const u32 entry = (state.pagetable_base | (hash << 6 & state.pagetable_hashmask)) + 8 * slot;
    memory.WriteU32(valid << 31 | vsid << 7 | secondary << 6 | (address >> 22 & 0x3F), entry);
    memory.WriteU32(frame, entry + 4);
    return entry + 4;
  }

  bool TakeBusError()
  {
    // Reads the error and clears it, so that a second call reports only what came after the first.
    ProcessorInterface::ProcessorInterfaceManager& pi = system.GetProcessorInterface();
    const bool raised = pi.GetCause() & ProcessorInterface::INT_CAUSE_PI_ERROR;
    pi.SetInterrupt(ProcessorInterface::INT_CAUSE_PI_ERROR, false);
    return raised;
  }

  // The machine must stay the first member: the references below are initialised from it.
  Support::Machine machine;
  Core::System& system = machine.GetSystem();
  Memory::MemoryManager& memory = system.GetMemory();
  PowerPC::MMU& mmu = system.GetMMU();
  PowerPC::PowerPCState& state = system.GetPPCState();
};
