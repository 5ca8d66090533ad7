// The guest processor: its registers, the core that runs it, exception delivery and the
// debugger's companions. Everything here belongs to the CPU thread unless it says otherwise.

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/CPUCore.h"
#include "Core/PowerPC/Debug/BranchWatch.h"
#include "Core/PowerPC/Debug/BreakPoints.h"
#include "Core/PowerPC/Debug/MemChecks.h"
#include "Core/PowerPC/PowerPCState.h"

class CPUCoreBase;
class PointerWrap;
class PPCDebugInterface;
namespace Core
{
class System;
}
namespace CoreTiming
{
struct EventType;
}

namespace PowerPC
{
class PowerPCManager
{
public:
  explicit PowerPCManager(Core::System& system);
  PowerPCManager(const PowerPCManager&) = delete;
  PowerPCManager& operator=(const PowerPCManager&) = delete;
  ~PowerPCManager();

  void Init(CPUCore cpu_core);
  void Shutdown();
  void ResetRegisters();
  void RefreshConfig();
  void DoState(PointerWrap& p);

  void RunLoop();
  void SingleStep();
  // Exactly one instruction, where a compiling core's step may be a whole block.
  void StepInInterpreter();
  const char* GetCPUName() const;

  CoreMode GetMode() const;
  void SetMode(CoreMode mode);

  // Runs an outside core in place of the configured one; null takes it out again.
  void InjectExternalCPUCore(CPUCoreBase* core);

  // May be called from any thread.
  void ScheduleCacheLineInvalidation(u32 address);

  // Delivers the most urgent pending exception, interrupts included.
  void CheckExceptions();
  // Delivers a pending interrupt if MSR.EE allows it.
  void CheckExternalExceptions();

  // To be called after writing the register that each one names.
  void MSRUpdated();
  void MMCRUpdated();
  void RoundingModeUpdated();
  void RecomputeFeatureFlags();

  void UpdatePerformanceMonitor(u32 cycles, u32 load_stores, u32 fp_instructions)
  {
    if (m_state.feature_flags & FEATURE_FLAG_PERFMON)
      CountPerformanceEvents(cycles, load_stores, fp_instructions);
  }

  // Acts on the breakpoint at pc; true when it stopped the CPU.
  bool CheckBreakPoints();
  // The name of the function that holds the address, for the log.
  std::string DescribeAddress(u32 address) const;

  u64 GetTimeBaseRegister() const { return m_state.GetTimeBase(); }
  void SetTimeBaseRegister(u64 value) { m_state.SetTimeBase(value); }

  PowerPCState& GetPPCState() { return m_state; }
  const PowerPCState& GetPPCState() const { return m_state; }
  InstructionCache& GetInstructionCache() { return m_state.iCache; }
  Cache& GetDataCache() { return m_state.dCache; }
  BreakPoints& GetBreakPoints() { return m_breakpoints; }
  const BreakPoints& GetBreakPoints() const { return m_breakpoints; }
  MemChecks& GetMemChecks() { return m_memchecks; }
  const MemChecks& GetMemChecks() const { return m_memchecks; }
  BranchWatch& GetBranchWatch() { return m_branch_watch; }
  PPCDebugInterface& GetDebugInterface() { return *m_debug_interface; }

private:
  // Where the debugger last stopped the CPU, before the instruction had run.
  struct DebugStop
  {
    u32 pc;
    bool by_memory_check;
  };

  void StepPastDebugStop();
  CPUCoreBase* CreateCore(CPUCore cpu_core);
  void ApplyMode();
  void InvalidateCacheLine(u32 address);
  void FlushDataCache();
  void EnterException(u32 exception, u32 vector, u32 resume_address, u32 reason);
  void CountPerformanceEvents(u32 cycles, u32 load_stores, u32 fp_instructions);

  PowerPCState m_state;

  CPUCoreBase* m_active_core = nullptr;
  bool m_external_core_injected = false;
  CoreMode m_mode = CoreMode::Interpreter;

  BreakPoints m_breakpoints;
  MemChecks m_memchecks;
  BranchWatch m_branch_watch;
  std::unique_ptr<PPCDebugInterface> m_debug_interface;
  std::optional<DebugStop> m_debug_stop;

  std::optional<u64> m_config_listener;
  CoreTiming::EventType* m_invalidation_event = nullptr;

  Core::System& m_system;
};
}  // namespace PowerPC
