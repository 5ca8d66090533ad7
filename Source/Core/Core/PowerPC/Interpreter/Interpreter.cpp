/*
 * Fetches, decodes and executes guest instructions one by one and charges their cycles. Run
 * alternates between advancing the core timing and running a slice, which consists of blocks that
 * last until something sets m_end_block. Step sets npc before the routine runs and moves it into
 * pc afterwards, so branches and exceptions redirect execution through npc. Routines merely flag
 * most exceptions in the shared PowerPCState, and Execute delivers them once the routine has
 * returned.
 */
#include "Core/PowerPC/Interpreter/Interpreter.h"

#include <algorithm>

#include "Core/Config/InterfaceSettings.h"
#include "Core/CoreTiming.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/CPU.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/Tables/PPCTables.h"
#include "Core/System.h"

namespace
{
// Execute looks for these after a routine. Other pending exceptions do not end the block here, and
// a routine that raises one outside this set has to deliver it itself, as sc does.
constexpr u32 RAISED_BY_ROUTINES = EXCEPTION_DSI | EXCEPTION_ALIGNMENT | EXCEPTION_PROGRAM;

// Sets of primary opcodes.
constexpr u64 QUANTIZED_WITH_OFFSET = 1ull << 56 | 1ull << 57 | 1ull << 60 | 1ull << 61;
constexpr u64 PAIRED_SINGLE = QUANTIZED_WITH_OFFSET | 1ull << 4;

// Without PSE all these opcodes are illegal. With PSE but not LSQE, opcode 56 is still refused
// while opcode 4 passes.
bool IsDisabledPairedSingle(PowerPC::Instruction inst, PowerPC::HID2 hid2)
{
  if ((PAIRED_SINGLE >> inst.Opcode() & 1) == 0) [[likely]]
    return false;
  return !hid2.PSE() || (!hid2.LSQE() && (QUANTIZED_WITH_OFFSET >> inst.Opcode() & 1) != 0);
}
}  // namespace

Interpreter::Interpreter(Core::System& system, PowerPC::PowerPCState& ppc_state, PowerPC::MMU& mmu,
                         BranchWatch& branch_watch)
    : m_system(system), m_ppc_state(ppc_state), m_mmu(mmu), m_branch_watch(branch_watch)
{
}

void Interpreter::Init()
{
  m_end_block = false;
}

void Interpreter::DeliverExceptions()
{
  // A memory check stopped the CPU before this instruction, which runs again when it resumes.
  if (m_ppc_state.Exceptions & EXCEPTION_FAKE_MEMCHECK_HIT)
  {
    m_ppc_state.npc = m_ppc_state.pc;
    m_system.GetCoreTiming().ShortenSlice(0);
  }

  m_system.GetPowerPC().CheckExceptions();
  m_end_block = true;
}

// The order of the tests sets the priority: a disabled paired-single instruction is illegal even
// when the FPU is off too. In the cases that deliver an exception up front, the routine does not
// run and leaves no partial effects.
[[gnu::always_inline]] inline void Interpreter::Execute(Instruction inst, OpId id)
{
  // A fetch that failed gives a zero word, and has raised its exception.
  if (inst.hex == 0) [[unlikely]]
  {
    DeliverExceptions();
  }
  else if (IsDisabledPairedSingle(inst, m_ppc_state.GetHID2())) [[unlikely]]
  {
    m_ppc_state.RaiseProgramException(PowerPC::ProgramExceptionCause::IllegalInstruction);
    DeliverExceptions();
  }
  else if (!m_ppc_state.msr.FP() && PPCTables::GetOpInfo(id).Has(FL_USES_FPU)) [[unlikely]]
  {
    m_ppc_state.Exceptions |= EXCEPTION_FPU_UNAVAILABLE;
    DeliverExceptions();
  }
  else
  {
    RoutineOf(id)(*this, inst);
    if (m_ppc_state.Exceptions & RAISED_BY_ROUTINES) [[unlikely]]
      DeliverExceptions();
  }
}

// Answers whether a hook has taken the place of the instruction.
[[gnu::cold, gnu::noinline]] bool Interpreter::RunHook()
{
  const HLE::Hook hook = HLE::TryReplaceFunction(m_system.GetPPCSymbolDB(), m_ppc_state.pc,
                                                 PowerPC::CoreMode::Interpreter);
  if (hook)
    HLEFunction(*this, hook.index);
  // Any other kind of hook runs in addition to the instruction, which Step then executes as usual.
  if (hook.type != HLE::HookType::Replace)
    return false;

  m_last_pc = m_ppc_state.pc;
  m_ppc_state.pc = m_ppc_state.npc;
  return true;
}

[[gnu::always_inline]] inline int Interpreter::Step()
{
  if (HLE::MayBeHooked(m_ppc_state.pc) && RunHook()) [[unlikely]]
    return int(std::max(PPCTables::GetOpInfo(m_current_instruction).num_cycles, 1u));

  m_ppc_state.npc = m_ppc_state.pc + sizeof(Instruction);
  m_current_instruction = m_mmu.ReadOpcode(m_ppc_state.pc);
  const OpId id = PPCTables::Decode(m_current_instruction);
  const GekkoOPInfo& info = PPCTables::GetOpInfo(id);

  Execute(m_current_instruction, id);
  m_last_pc = m_ppc_state.pc;
  m_ppc_state.pc = m_ppc_state.npc;

  if (m_ppc_state.feature_flags & FEATURE_FLAG_PERFMON) [[unlikely]]
  {
    m_system.GetPowerPC().UpdatePerformanceMonitor(info.num_cycles, info.Has(FL_LOAD_STORE),
                                                   info.Has(FL_USES_FPU));
  }

  // A word that is no instruction costs time too, or a run of them would never end its slice.
  return int(std::max(info.num_cycles, 1u));
}

int Interpreter::SingleStepInner()
{
  return Step();
}

template <bool check_breakpoints>
void Interpreter::RunSlice()
{
  while (m_ppc_state.downcount > 0)
  {
    int cycles = 0;
    for (m_end_block = false; !m_end_block;)
    {
      // Tested before each instruction, so the one at the breakpoint has not run yet. Run then
      // looks at the CPU state again.
      if (check_breakpoints && m_system.GetPowerPC().CheckBreakPoints())
        return;
      cycles += Step();
    }
    // Cycles are charged a block at a time, so downcount may end below zero and a slice may
    // overrun by part of a block.
    m_ppc_state.downcount -= cycles;
  }
}

void Interpreter::Run()
{
  while (m_system.GetCPU().GetState() == CPU::State::Running)
  {
    m_system.GetCoreTiming().Advance();
    // The setting is read once a slice, which keeps the breakpoint test out of the ordinary loop.
    // A change takes effect with the next slice.
    if (GetSetting(Config::Interface::DebugModeEnabled))
      RunSlice<true>();
    else
      RunSlice<false>();
  }
}

void Interpreter::SingleStep()
{
  CoreTiming::CoreTimingManager& core_timing = m_system.GetCoreTiming();
  core_timing.Advance();
  SingleStepInner();

  // Whatever the instruction was, the next advance counts it as one cycle.
  core_timing.GetGlobals().slice_length = 1;
  m_ppc_state.downcount = 0;

  if (m_ppc_state.Exceptions != 0)
  {
    m_system.GetPowerPC().CheckExceptions();
    // Step has already moved npc into pc, so a redirection by the delivery above would otherwise
    // be lost.
    m_ppc_state.pc = m_ppc_state.npc;
  }
}
