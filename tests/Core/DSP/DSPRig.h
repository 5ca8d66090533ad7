// A DSP core of its own, on a host that the test plays: a small guest memory, audio RAM, the CPU's
// interrupt and the time base. The core starts with our ROMs, halted, as the console leaves it.

#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPHost.h"
#include "Core/DSP/Interpreter/DSPInterpreter.h"

class FakeHost final : public DSP::DSPHost
{
public:
  // Enough for the init code at 0x81000000.
  static constexpr u32 GUEST_SIZE = 0x0100'2000;
  static constexpr u32 ARAM_SIZE = 0x1'0000;

  std::span<u8> GuestRange(u32 address, u32 length) override;
  u8 ReadAram(u32 address) override { return aram[address % ARAM_SIZE]; }
  void WriteAram(u8 value, u32 address) override { aram[address % ARAM_SIZE] = value; }
  const u8* ViewAram(u32 address, u32 size) override
  {
    const u32 offset = address % ARAM_SIZE;
    return offset + size <= ARAM_SIZE ? &aram[offset] : nullptr;
  }
  void RaiseCpuInterrupt() override { ++cpu_interrupts; }
  u64 GetTimeBase() override { return time_base; }
  void ShortenCpuSlice(int) override { ++shortened_slices; }
  bool ShouldDumpUCode() override { return dump_ucode; }
  std::string DumpFolder() override { return dump_folder; }

  void PutWords(u32 address, std::span<const u16> words);
  u16 GetWord(u32 address) const;

  std::vector<u8> guest = std::vector<u8>(GUEST_SIZE);
  std::vector<u8> aram = std::vector<u8>(ARAM_SIZE);
  int cpu_interrupts = 0;
  int shortened_slices = 0;
  u64 time_base = 0;
  bool dump_ucode = false;
  std::string dump_folder;
};

// Our ROM images, as the build made them.
DSP::DSPCoreOptions OurRomOptions();
// Assembles a program or fails the test.
std::vector<u16> AssembleOrFail(std::string_view source);
// Puts a program into IRAM as a DMA would, and starts the DSP at its first word.
void LoadCode(DSP::DSPCore& core, std::span<const u16> words);

class DSPRig : public testing::Test
{
protected:
  DSPRig();
  ~DSPRig() override;

  // Puts a program into IRAM as a DMA would, and starts the DSP at its first word.
  void LoadProgram(std::string_view source);
  void LoadWords(std::span<const u16> words);
  // Runs until the DSP halts; fails the test after `limit` steps.
  void RunToHalt(int limit = 100000);
  void Step(int count = 1);

  DSP::DSPCoreState& State() { return m_core.GetState(); }
  DSP::DSPRegisters& Regs() { return m_core.GetState().r; }
  DSP::Interpreter::DSPInterpreter& Interpreter() { return m_core.GetInterpreter(); }

  FakeHost m_host;
  DSP::DSPCore m_core{m_host};
};
