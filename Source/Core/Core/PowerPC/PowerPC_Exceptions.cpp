// Exception delivery, and the state that follows from the MSR, the FPSCR and the MMCRs.

#include <span>

#include <fmt/ranges.h>

#include "Common/Assert.h"
#include "Common/Host/Mxcsr.h"
#include "Common/Logging/Log.h"
#include "Core/Core.h"
#include "Core/Debugger/GDB/GDBStub.h"
#include "Core/HW/CPU.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/Symbols/PPCSymbolDB.h"
#include "Core/System.h"

namespace PowerPC
{
namespace
{
constexpr u32 VECTOR_DSI = 0x300;
constexpr u32 VECTOR_ISI = 0x400;
constexpr u32 VECTOR_EXTERNAL_INTERRUPT = 0x500;
constexpr u32 VECTOR_ALIGNMENT = 0x600;
constexpr u32 VECTOR_PROGRAM = 0x700;
constexpr u32 VECTOR_FPU_UNAVAILABLE = 0x800;
constexpr u32 VECTOR_DECREMENTER = 0x900;
constexpr u32 VECTOR_SYSCALL = 0xC00;
constexpr u32 VECTOR_PERFORMANCE_MONITOR = 0xF00;

// This bit and the program exception causes lie outside MSR_SAVED_BITS, so in SRR1 they never mix
// with the saved MSR.
constexpr u32 SRR1_PAGE_NOT_FOUND = 0x4000'0000;

constexpr u32 EVENT_CYCLES = 1;
// Loads and stores on PMC2, floating-point instructions on PMC3.
constexpr u32 EVENT_INSTRUCTION_KIND = 11;

u32 CountEvent(u32 event, u32 cycles, u32 instructions)
{
  if (event == EVENT_CYCLES)
    return cycles;
  return event == EVENT_INSTRUCTION_KIND ? instructions : 0;
}

bool HasOverflowed(u32 counter)
{
  // A counter overflows on reaching 0x80000000, when its top bit becomes set, and not on wrapping
  // past 32 bits.
  return s32(counter) < 0;
}
}  // namespace

// The vectors are at the bottom of memory whatever MSR.IP says.
void PowerPCManager::EnterException(u32 exception, u32 vector, u32 resume_address, u32 reason)
{
  const MSR interrupted = m_state.msr;
  m_state.SRR0() = resume_address;
  m_state.SRR1() = reason | (interrupted.hex & MSR_SAVED_BITS);
  // EE is cleared with the rest, so interrupts stay pending until the guest sets it again. LE then
  // takes the value of ILE, which gives the handler its own byte order.
  m_state.msr.hex &= ~(MSR_CLEARED_BY_EXCEPTION | MSR_LE);
  if (interrupted.ILE())
    m_state.msr.hex |= MSR_LE;

  m_state.pc = m_state.npc = vector;
  // Only the delivered bit goes; others raised at the same time wait for a later check.
  m_state.Exceptions &= ~exception;
  // DR and IR have just been cleared, so the feature flags must follow before code runs at the
  // vector.
  MSRUpdated();
}

// Delivers at most one exception per call, in the order of the tests. Passing pc makes the handler
// return to the instruction that raised the exception, while a system call passes npc to continue
// after it.
void PowerPCManager::CheckExceptions()
{
  const u32 pending = m_state.Exceptions;
  if (pending & EXCEPTION_ISI)
  {
    EnterException(EXCEPTION_ISI, VECTOR_ISI, m_state.npc, SRR1_PAGE_NOT_FOUND);
  }
  else if (pending & EXCEPTION_PROGRAM)
  {
    // RaiseProgramException has already left the cause in SRR1. It is passed by value, so it is
    // read before EnterException overwrites that register.
    EnterException(EXCEPTION_PROGRAM, VECTOR_PROGRAM, m_state.pc, m_state.SRR1());
  }
  else if (pending & EXCEPTION_SYSCALL)
  {
    EnterException(EXCEPTION_SYSCALL, VECTOR_SYSCALL, m_state.npc, 0);
  }
  else if (pending & EXCEPTION_FPU_UNAVAILABLE)
  {
    EnterException(EXCEPTION_FPU_UNAVAILABLE, VECTOR_FPU_UNAVAILABLE, m_state.pc, 0);
  }
  else if (pending & EXCEPTION_FAKE_MEMCHECK_HIT)
  {
    // Tested ahead of the DSI because the two are raised together. Dropping both bits keeps the
    // guest from seeing a fault, and pc stays on the abandoned instruction.
    m_state.Exceptions &= ~(EXCEPTION_FAKE_MEMCHECK_HIT | EXCEPTION_DSI);
    m_debug_stop = {.pc = m_state.pc, .by_memory_check = true};
    MSRUpdated();
  }
  else if (pending & EXCEPTION_DSI)
  {
    EnterException(EXCEPTION_DSI, VECTOR_DSI, m_state.pc, 0);
  }
  else if (pending & EXCEPTION_ALIGNMENT)
  {
    EnterException(EXCEPTION_ALIGNMENT, VECTOR_ALIGNMENT, m_state.pc, 0);
  }
  else
  {
    CheckExternalExceptions();
  }
}

void PowerPCManager::CheckExternalExceptions()
{
  const u32 pending = m_state.Exceptions;
  // With EE clear the bits stay set, so the interrupt is delivered by a later call.
  if (pending == 0 || !m_state.msr.EE())
    return;

  if (pending & EXCEPTION_EXTERNAL_INT)
    EnterException(EXCEPTION_EXTERNAL_INT, VECTOR_EXTERNAL_INTERRUPT, m_state.npc, 0);
  else if (pending & EXCEPTION_PERFORMANCE_MONITOR)
    EnterException(EXCEPTION_PERFORMANCE_MONITOR, VECTOR_PERFORMANCE_MONITOR, m_state.npc, 0);
  else if (pending & EXCEPTION_DECREMENTER)
    EnterException(EXCEPTION_DECREMENTER, VECTOR_DECREMENTER, m_state.npc, 0);
  else
    LOG_ERROR(PowerPC, "Unknown EXTERNAL INTERRUPT exception: Exceptions == {:08x}", pending);
}

void PowerPCManager::MSRUpdated()
{
  // PERFMON depends on the MMCRs and not on the MSR, so it is carried over. An MSR with DR and IR
  // set (0x30) gives 3, or 7 while counting is on.
  m_state.feature_flags =
      m_state.msr.TranslationFlags() | (m_state.feature_flags & FEATURE_FLAG_PERFMON);
  // A page table change made with DR off is caught up with here, once DR is on.
  if (m_state.msr.DR() && m_state.page_table_update_pending)
    m_system.GetMMU().PageTableUpdated();
  m_system.GetJitInterface().UpdateMembase();
}

void PowerPCManager::MMCRUpdated()
{
  m_state.feature_flags &= ~FEATURE_FLAG_PERFMON;
  if (m_state.spr[SPR_MMCR0] != 0 || m_state.spr[SPR_MMCR1] != 0)
    m_state.feature_flags |= FEATURE_FLAG_PERFMON;
}

void PowerPCManager::RecomputeFeatureFlags()
{
  // This assignment drops PERFMON, which MMCRUpdated then derives afresh from the registers.
  m_state.feature_flags = m_state.msr.TranslationFlags();
  MMCRUpdated();
}

void PowerPCManager::RoundingModeUpdated()
{
  // The host keeps MXCSR per thread, so a call from another thread would leave the CPU thread's
  // rounding unchanged.
  ASSERT(Core::IsCPUThread());
  SetMxcsrRoundingMode(u32(m_state.fpscr.RN()), m_state.fpscr.NI());
}

void PowerPCManager::CountPerformanceEvents(u32 cycles, u32 load_stores, u32 fp_instructions)
{
  auto& spr = m_state.spr;
  const MMCR0 mmcr0{spr[SPR_MMCR0]};
  const MMCR1 mmcr1{spr[SPR_MMCR1]};

  // PMC1 and PMC4 pass zero instructions, so of the two known events they count only cycles.
  spr[SPR_PMC1] += CountEvent(mmcr0.PMC1Event(), cycles, 0);
  spr[SPR_PMC2] += CountEvent(mmcr0.PMC2Event(), cycles, load_stores);
  spr[SPR_PMC3] += CountEvent(mmcr1.PMC3Event(), cycles, fp_instructions);
  spr[SPR_PMC4] += CountEvent(mmcr1.PMC4Event(), cycles, 0);

  // The top bit of the OR is set if any of the three has overflowed: 0x80000000 | 5 is still
  // negative as an s32.
  const u32 other_counters = spr[SPR_PMC2] | spr[SPR_PMC3] | spr[SPR_PMC4];
  if ((mmcr0.PMC1Interrupts() && HasOverflowed(spr[SPR_PMC1])) ||
      (mmcr0.OtherCountersInterrupt() && HasOverflowed(other_counters)))
  {
    // The counters are not reset, so an overflowed one raises this again on the next call while
    // its interrupt is enabled.
    m_state.Exceptions |= EXCEPTION_PERFORMANCE_MONITOR;
  }
}

bool PowerPCManager::CheckBreakPoints()
{
  const BreakPoints::BreakPoint* const breakpoint = m_breakpoints.GetBreakpoint(m_state.pc);
  if (!m_breakpoints.IsBreakingEnabled() || !breakpoint || !breakpoint->is_enabled)
    return false;
  // A condition that gives zero means no hit at all, so nothing is logged either.
  if (breakpoint->condition && breakpoint->condition->Evaluate(m_system) == 0.0)
    return false;

  if (breakpoint->log_on_hit)
  {
    const auto r3_to_r12 = std::span(m_state.gpr).subspan(3, 10);
    LOG_NOTICE(MI, "BP {:08x} {}({}) LR={:08x}", m_state.pc, DescribeAddress(m_state.pc),
               fmt::format("{:08x}", fmt::join(r3_to_r12, " ")), m_state.LR());
  }
  // A breakpoint that only logs lets the CPU run on.
  if (!breakpoint->break_on_hit)
    return false;

  m_debug_stop = {.pc = m_state.pc, .by_memory_check = false};
  m_system.GetCPU().Break();
  GDBStub::TakeControl();
  return true;
}

std::string PowerPCManager::DescribeAddress(u32 address) const
{
  return m_system.GetPPCSymbolDB().DescribeAddress(address);
}
}  // namespace PowerPC
