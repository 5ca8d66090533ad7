/*
 * Holds the emulated CPU's registers and decides which core executes them. Init resets the state,
 * then picks a compiled core or the interpreter, and RunLoop hands control to the active one. An
 * injected external core takes precedence over the chosen mode until it is removed. Resetting and
 * loading a state write registers directly, so both must afterwards have the BAT tables, rounding
 * mode and feature flags derived again.
 */
#include "Core/PowerPC/PowerPC.h"

#include <utility>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/Debugger/PPCDebugInterface.h"
#include "Core/HW/CPU.h"
#include "Core/HW/SystemTimers.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/System.h"

namespace PowerPC
{
namespace
{
constexpr u32 GAMECUBE_PROCESSOR_VERSION = 0x0008'3214;
constexpr u32 WII_PROCESSOR_VERSION = 0x0008'7102;
constexpr u32 HID1_AT_RESET = 0x8000'0000;
constexpr u64 EMPTY_CR_FIELD = 0x8000'0000'0000'0001;

void ClearRegisters(PowerPCState& state, bool is_wii)
{
  state.pagetable_base = 0;
  state.pagetable_hashmask = 0;
  state.page_table_update_pending = false;
  state.tlb = {};

  state.ps = {};
  state.sr = {};
  state.gpr = {};
  // All the special registers are zeroed before those with other reset values are set; the other
  // order would lose these.
  state.spr = {};
  state.spr[SPR_PVR] = is_wii ? WII_PROCESSOR_VERSION : GAMECUBE_PROCESSOR_VERSION;
  state.spr[SPR_HID1] = HID1_AT_RESET;
  state.spr[SPR_ECID_U] = 0x0D96'E200;
  state.spr[SPR_ECID_M] = 0x1840'C00D;
  state.spr[SPR_ECID_L] = 0x82BB'08E8;
  state.spr[SPR_DEC] = 0xFFFF'FFFF;

  state.pc = 0;
  state.npc = 0;
  state.msr = {};
  state.fpscr = {};
  state.Exceptions = 0;
  state.reservation_valid = false;
  state.reservation_address = 0;
  state.cr.fields.fill(EMPTY_CR_FIELD);
  // XER is stored in separate parts, which the setter fills from the one value.
  state.SetXER(0);
}
}  // namespace

PowerPCManager::PowerPCManager(Core::System& system)
    : m_breakpoints(system), m_memchecks(system),
      m_debug_interface(std::make_unique<PPCDebugInterface>(system, system.GetPPCSymbolDB())),
      m_system(system)
{
}

PowerPCManager::~PowerPCManager() = default;

void PowerPCManager::Init(CPUCore cpu_core)
{
  // The listener only reports later changes, so the settings are also read once by hand.
  m_config_listener = AddCpuThreadConfigListener([this] { RefreshConfig(); });
  RefreshConfig();

  m_invalidation_event = m_system.GetCoreTiming().RegisterEvent(
      "invalidateEmulatedCache", [](Core::System& system, u64 address, s64) {
        system.GetPowerPC().InvalidateCacheLine(u32(address));
      });

  ResetRegisters();

  m_system.GetInterpreter().Init();
  m_active_core = CreateCore(cpu_core);
  // The mode follows from the core that was actually obtained, since CreateCore may have fallen
  // back to the interpreter.
  m_mode = m_active_core == &m_system.GetInterpreter() ? CoreMode::Interpreter : CoreMode::JIT;

  m_state.iCache.Init(m_system.GetMemory());
  m_state.dCache.Init(m_system.GetMemory());
}

// Tries the requested core, then the default one, and ends with the interpreter, so the result is
// never null.
CPUCoreBase* PowerPCManager::CreateCore(CPUCore cpu_core)
{
  if (cpu_core == CPUCore::Interpreter)
    return &m_system.GetInterpreter();

  JitInterface& jit_interface = m_system.GetJitInterface();
  if (JitBase* core = jit_interface.InitJitCore(cpu_core))
    return core;

  LOG_WARNING(PowerPC, "CPU core {} not available. Falling back to default.", int(cpu_core));
  if (JitBase* core = jit_interface.InitJitCore(GetDefaultCPUCore()))
    return core;
  return &m_system.GetInterpreter();
}

void PowerPCManager::Shutdown()
{
  // The handle is emptied as it is taken, so a second shutdown does not remove the listener twice.
  if (m_config_listener)
    RemoveCpuThreadConfigListener(*std::exchange(m_config_listener, std::nullopt));

  // This must come before the JIT shuts down, because removing an external core makes ApplyMode
  // ask the JIT interface for its core.
  InjectExternalCPUCore(nullptr);
  m_system.GetJitInterface().Shutdown();
  m_system.GetInterpreter().Shutdown();
  m_active_core = nullptr;
  m_state.iCache.Shutdown();
}

void PowerPCManager::ResetRegisters()
{
  ClearRegisters(m_state, m_system.IsWii());
  m_debug_stop.reset();

  MMU& mmu = m_system.GetMMU();
  // The BAT registers have just been zeroed, and the lookup tables built from them have to follow.
  mmu.DBATUpdated();
  mmu.IBATUpdated();

  m_system.GetSystemTimers().SetTimeBaseOrigin();
  // The decrementer is scheduled only after ClearRegisters has given it its starting value.
  m_system.GetSystemTimers().ScheduleDecrementer();

  RoundingModeUpdated();
  RecomputeFeatureFlags();

  m_state.iCache.Reset(m_system.GetJitInterface());
  m_state.dCache.Reset();
  mmu.ClearPageTable();
}

void PowerPCManager::RefreshConfig()
{
  const bool was_enabled = m_state.data_cache_enabled;
  m_state.data_cache_enabled = GetSetting(Config::Core::AccurateCPUCache);
  // When the data cache is switched off, lines not yet written back would be lost to later
  // accesses, which go straight to memory. Switching it on needs no such step.
  if (was_enabled && !m_state.data_cache_enabled)
    FlushDataCache();
}

void PowerPCManager::FlushDataCache()
{
  LOG_INFO(PowerPC, "Flushing data cache");
  m_state.dCache.FlushAll(m_system.GetMemory());
}

void PowerPCManager::DoState(PointerWrap& p)
{
  PowerPCState& s = m_state;
  // The segments are copied before loading overwrites them, so that the MMU can be told whether
  // effective pages have moved.
  const auto previous_segments = s.sr;

  // Saving and loading run through the same calls, so changing their order or fields changes the
  // state format.
  p.Do(s.gpr, s.pc, s.npc, s.cr.fields, s.msr.hex, s.fpscr.hex, s.Exceptions, s.downcount);
  p.Do(s.xer_carry, s.xer_so_ov, s.xer_byte_count, s.ps, s.sr, s.spr, s.tlb);
  p.Do(s.pagetable_base, s.pagetable_hashmask, s.page_table_update_pending);
  p.Do(s.reservation_valid, s.reservation_address);
  s.iCache.DoState(p);
  s.dCache.DoState(p);

  MMU& mmu = m_system.GetMMU();
  const bool loading = p.IsReading();
  // The registers must be loaded by now, as the page-table mirror works from the segments and the
  // table's base and hash mask.
  mmu.DoState(p, loading && s.sr != previous_segments);
  if (loading)
  {
    // The state may have been saved with the data cache on. If it is off now, the loaded lines
    // have to reach memory.
    if (!s.data_cache_enabled)
      FlushDataCache();
    RoundingModeUpdated();
    RecomputeFeatureFlags();
    mmu.IBATUpdated();
    mmu.DBATUpdated();
  }

  m_system.GetJitInterface().DoState(p);
}

void PowerPCManager::RunLoop()
{
  StepPastDebugStop();
  m_active_core->Run();
}

// Otherwise the same breakpoint or memory check would stop the CPU again at once.
void PowerPCManager::StepPastDebugStop()
{
  // Taking the stop also clears it, so it is stepped past once at most. If pc has moved since, for
  // example through the debugger, nothing needs skipping.
  const std::optional<DebugStop> stop = std::exchange(m_debug_stop, std::nullopt);
  if (!stop || stop->pc != m_state.pc)
    return;

  // Only a stop caused by a memory check silences the checks. After a breakpoint the instruction
  // has not yet made its access, so a check may still stop it.
  m_memchecks.SetBreakingEnabled(!stop->by_memory_check);
  const int cycles = m_system.GetInterpreter().SingleStepInner();
  // This step runs outside the active core's loop, so its cycles are charged here.
  m_state.downcount -= cycles;
  m_memchecks.SetBreakingEnabled(true);
}

void PowerPCManager::SingleStep()
{
  // A single step gets past the instruction anyway. Keeping the stop would make a later run skip
  // checks at that address.
  m_debug_stop.reset();
  m_active_core->SingleStep();
}

void PowerPCManager::StepInInterpreter()
{
  m_debug_stop.reset();
  // Compiled code leaves npc behind, and an interrupt resumes there.
  m_state.npc = m_state.pc;
  m_system.GetInterpreter().SingleStep();
}

const char* PowerPCManager::GetCPUName() const
{
  return m_active_core->GetName();
}

CoreMode PowerPCManager::GetMode() const
{
  // An external core is reported as the interpreter, whatever mode is stored.
  return m_external_core_injected ? CoreMode::Interpreter : m_mode;
}

void PowerPCManager::SetMode(CoreMode mode)
{
  // While an external core is active the new mode is only stored; ApplyMode puts it into effect
  // when that core is removed.
  if (std::exchange(m_mode, mode) != mode && !m_external_core_injected)
    ApplyMode();
}

void PowerPCManager::ApplyMode()
{
  JitBase* const jit = m_system.GetJitInterface().GetCore();
  // If no compiled core exists the interpreter runs, though the stored mode stays JIT.
  if (m_mode == CoreMode::JIT && jit)
    m_active_core = jit;
  else
    m_active_core = &m_system.GetInterpreter();
}

void PowerPCManager::InjectExternalCPUCore(CPUCoreBase* core)
{
  // An earlier external core is shut down and the normal one restored before the new core starts.
  // A null argument does only that. The manager calls Init and Shutdown on the core but does not
  // delete it.
  if (std::exchange(m_external_core_injected, false))
  {
    m_active_core->Shutdown();
    ApplyMode();
  }

  if (core)
  {
    core->Init();
    m_active_core = core;
    m_external_core_injected = true;
  }
}

void PowerPCManager::ScheduleCacheLineInvalidation(u32 address)
{
  // The line can be invalidated at once if the CPU is not running or this is its own thread.
  // Otherwise an event without delay leaves the work to the CPU thread, so the cache is not
  // changed under a running core.
  if (m_system.GetCPU().GetState() != CPU::State::Running || Core::IsCPUThread())
  {
    InvalidateCacheLine(address);
    return;
  }
  m_system.GetCoreTiming().ScheduleEvent(0, m_invalidation_event, address,
                                         CoreTiming::FromThread::NonCPU);
}

void PowerPCManager::InvalidateCacheLine(u32 address)
{
  m_state.iCache.Invalidate(m_system.GetJitInterface(), address);
}
}  // namespace PowerPC
