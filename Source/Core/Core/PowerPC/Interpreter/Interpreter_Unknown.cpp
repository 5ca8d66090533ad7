// The report for a word that decodes to no instruction.

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/PowerPCDisassembler.h"
#include "Core/Core.h"
#include "Core/Debugger/Callstack.h"
#include "Core/HW/CPU.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompQueries.h"
#include "Core/System.h"

namespace
{
using PowerPC::MMU;
using PowerPC::PowerPCState;

// Reports a word that decodes to no instruction and, in pause-on-panic mode, breaks the CPU.
// unknown_instruction takes the CPU thread guard that the guest memory reads and stack walks need,
// and ends the block. If a static recompilation module is loaded, it first prints a full report to
// standard error. The log then receives the last PC, the call stack and the registers, before the
// assertion is raised.
constexpr u32 CODE_BYTES_BEFORE = 16;
constexpr u32 CODE_BYTES_AFTER = 32;

// Prints the words around pc and marks the one at pc with a star. For pc = 0x80001000 it covers
// 0x80000FF0 to 0x80001020 inclusive, 13 words.
void PrintCodeAround(const Core::CPUThreadGuard& guard, u32 pc)
{
  // Near address zero the subtraction would wrap around, so printing starts at pc itself: pc = 8
  // starts at 8.
  const u32 first = pc < CODE_BYTES_BEFORE ? pc : pc - CODE_BYTES_BEFORE;
  for (u32 offset = 0; offset <= pc - first + CODE_BYTES_AFTER; offset += sizeof(u32))
  {
    const u32 address = first + offset;
    // Stops at the first address outside RAM, so the read below is made for RAM addresses only.
    if (!MMU::HostIsRAMAddress(guard, address))
      break;
    fmt::print(stderr, "[staticrecomp] code{} {:#010x}: {:#010x}\n", address == pc ? '*' : ' ',
               address, MMU::HostReadU32(guard, address));
  }
}

void PrintStack(const Core::CPUThreadGuard& guard)
{
  std::vector<Corvane_Debugger::CallstackEntry> stack;
  if (!Corvane_Debugger::GetCallstack(guard, stack))
    fmt::print(stderr, "[staticrecomp] guest stack unavailable\n");
  for (size_t i = 0; i < stack.size(); ++i)
    fmt::print(stderr, "[staticrecomp] stack[{}]={:#010x} {}", i, stack[i].address, stack[i].text);
}

// A game that runs through its module has no log open, so this goes to standard error.
void PrintReport(const Core::CPUThreadGuard& guard, const PowerPCState& state, u32 word,
                 u32 last_pc)
{
  fmt::print(stderr,
             "[staticrecomp] unknown guest instruction pc={:#010x} opcode={:#010x} "
             "last_pc={:#010x} lr={:#010x} ctr={:#010x} sp={:#010x} cr={:#010x} msr={:#010x}\n",
             state.pc, word, last_pc, state.LR(), state.CTR(), state.gpr[1], state.cr.Get(),
             state.msr.hex);
  // Prints four registers to a row, which relies on the register count being a multiple of four.
  for (u32 i = 0; i < state.gpr.size(); i += 4)
  {
    fmt::print(
        stderr, "[staticrecomp] regs r{:<2}={:08x} r{:<2}={:08x} r{:<2}={:08x} r{:<2}={:08x}\n", i,
        state.gpr[i], i + 1, state.gpr[i + 1], i + 2, state.gpr[i + 2], i + 3, state.gpr[i + 3]);
  }
  PrintCodeAround(guard, state.pc);
  PrintStack(guard);
  // Pushes the report out now, since the assertion or break that follows may stop the program.
  std::fflush(stderr);
}

void LogRegisters(const PowerPCState& state)
{
  for (u32 i = 0; i < state.gpr.size(); i += 4)
  {
    LOG_NOTICE(PowerPC, "r{}: {:#010x} r{}: {:#010x} r{}: {:#010x} r{}: {:#010x}", i, state.gpr[i],
               i + 1, state.gpr[i + 1], i + 2, state.gpr[i + 2], i + 3, state.gpr[i + 3]);
  }
}
}  // namespace

void Interpreter::unknown_instruction(Interpreter& interpreter, Instruction inst)
{
  ASSERT(Core::IsCPUThread());
  Core::System& system = interpreter.m_system;
  const Core::CPUThreadGuard guard(system);
  const PowerPCState& state = interpreter.m_ppc_state;
  const u32 last_pc = interpreter.m_last_pc;
  interpreter.EndBlock();

  // The core pointer may be null, so it is tested before it is asked for a module.
  if (g_static_recomp_core && g_static_recomp_core->HasModule())
    PrintReport(guard, state, inst.hex, last_pc);

  LOG_NOTICE(
      PowerPC, "Last PC = {:08x} : {}", last_pc,
      PowerPCDisassembler::DisassembleInstruction(MMU::HostReadU32(guard, last_pc), last_pc));
  Corvane_Debugger::PrintCallstack(guard, Common::Log::LogType::PowerPC,
                                   Common::Log::LogLevel::Notice);

  const std::string message = fmt::format(
      "\nIntCPU: Unknown instruction {:08x} at PC = {:08x}  last_PC = {:08x}  LR = {:08x}\n",
      inst.hex, state.pc, last_pc, state.LR());
  LOG_NOTICE(PowerPC, "{}", message);
  LogRegisters(state);
  // The condition is constant, so this fires every time. It comes after the log lines so that they
  // are already written if execution stops here.
  ASSERT_MSG(PowerPC, 0, "{}", message);

  // Outside this mode the routine simply returns to its caller.
  if (system.IsPauseOnPanicMode())
    system.GetCPU().Break();
}
