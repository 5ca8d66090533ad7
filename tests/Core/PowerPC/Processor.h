// A booted machine whose processor a test drives by hand, and a small assembler for it.

#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Host/Mxcsr.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/Tables/PPCTables.h"
#include "Support/Machine.h"

namespace Support
{
// The arguments are the five-bit fields from left to right.
inline u32 Op(OpId id, u32 first = 0, u32 second = 0, u32 third = 0, u32 fourth = 0)
{
  return PPCTables::GetOpcodePattern(id).bits | first << 21 | second << 16 | third << 11 |
         fourth << 6;
}

inline u32 OpImmediate(OpId id, u32 first, u32 second, s32 immediate)
{
  return Op(id, first, second) | u16(immediate);
}

inline u32 OpSPR(OpId id, u32 gpr, u32 spr)
{
  return Op(id, gpr, spr % 32, spr / 32);
}

inline u32 Branch(s32 distance)
{
  return Op(OpId::bx) | (u32(distance) & 0x03FF'FFFC);
}

inline u32 AddImmediate(u32 gpr, s32 value)
{
  return OpImmediate(OpId::addi, gpr, gpr, value);
}

constexpr u32 RC = 1;
constexpr u32 LK = 1;
constexpr u32 BLR = 0x4E80'0020;
constexpr u32 CODE = 0x8000'4000;
constexpr u32 DATA = 0x8000'8000;
// No BAT and no page maps this.
constexpr u32 UNMAPPED = 0x9000'0000;

class Processor
{
public:
  explicit Processor(std::string core = "interpreter", std::vector<std::string> settings = {})
      : machine({.core = std::move(core), .settings = std::move(settings)})
  {
  }

  // The guest's rounding mode was set on the test's own thread.
  ~Processor() { LoadDefaultMxcsr(); }

  // Has the interpreter execute the word at CODE, and answers the cycles that it took.
  int Execute(u32 word)
  {
    machine.LoadCode(CODE, {word});
    return system.GetInterpreter().SingleStepInner();
  }

  // Only the routine: no fetch, no checks and no delivery.
  void RunRoutine(u32 word)
  {
    Interpreter::GetInstructionHandler(word)(system.GetInterpreter(), word);
  }

  void SetMSR(u32 value)
  {
    state.msr.hex = value;
    power_pc.MSRUpdated();
  }

  u32 Read(u32 address) const { return PowerPC::MMU::HostReadU32(machine.GetGuard(), address); }
  void Write(u32 address, u32 value) const
  {
    PowerPC::MMU::HostWriteU32(machine.GetGuard(), value, address);
  }

  Machine machine;
  Core::System& system = machine.GetSystem();
  PowerPC::PowerPCManager& power_pc = system.GetPowerPC();
  PowerPC::PowerPCState& state = system.GetPPCState();
  JitInterface& jit = system.GetJitInterface();
  const u32 boot_msr = state.msr.hex;
};

class ProcessorTest : public testing::Test, public Processor
{
public:
  using Processor::Processor;
};
}  // namespace Support
