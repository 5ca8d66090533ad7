#include "Core/PowerPC/JitCommon/JitBase.h"

#include <cstdlib>

#include "Common/Alert.h"
#include "Common/Host/StackGuard.h"
#include "Common/Logging/Log.h"
#include "Core/Config/CPUSettings.h"
#include "Core/Config/CpuThreadListeners.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/CPU.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/JitCommon/JitBlockCache.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompQueries.h"
#include "Core/System.h"

namespace
{
// What is left of the stack for handling its overflow and for finishing the slice.
constexpr size_t STACK_RESERVE_BYTES = 0x4'0000;
}  // namespace

JitSettings JitSettings::Read()
{
  return {
      .jit_off = GetSetting(Config::Debug::JitOff),
      .load_store_off = GetSetting(Config::Debug::JitLoadStoreOff),
      .load_store_lxz_off = GetSetting(Config::Debug::JitLoadStorelXzOff),
      .load_store_lwz_off = GetSetting(Config::Debug::JitLoadStorelwzOff),
      .load_store_lbzx_off = GetSetting(Config::Debug::JitLoadStorelbzxOff),
      .load_store_floating_off = GetSetting(Config::Debug::JitLoadStoreFloatingOff),
      .load_store_paired_off = GetSetting(Config::Debug::JitLoadStorePairedOff),
      .floating_point_off = GetSetting(Config::Debug::JitFloatingPointOff),
      .integer_off = GetSetting(Config::Debug::JitIntegerOff),
      .paired_off = GetSetting(Config::Debug::JitPairedOff),
      .system_registers_off = GetSetting(Config::Debug::JitSystemRegistersOff),
      .branch_off = GetSetting(Config::Debug::JitBranchOff),
      .register_cache_off = GetSetting(Config::Debug::JitRegisterCacheOff),
      .profiling = GetSetting(Config::Debug::JitEnableProfiling),
      .debugging = GetSetting(Config::Interface::DebugModeEnabled),
      .follow_branches = GetSetting(Config::Core::JITFollowBranch),
      .float_exceptions = GetSetting(Config::Core::FloatExceptions),
      .div_by_zero_exceptions = GetSetting(Config::Core::DivByZeroExceptions),
      .low_dcbz_hack = GetSetting(Config::Core::LowDCBZHack),
      .fprf = GetSetting(Config::Core::FPRF),
      .accurate_nans = GetSetting(Config::Core::AccurateNaNs),
      .accurate_fmadds = GetSetting(Config::Core::AccurateFmadds),
      .fastmem = GetSetting(Config::Core::Fastmem),
      .page_table_fastmem = GetSetting(Config::Core::PageTableFastmem),
      .accurate_cpu_cache = GetSetting(Config::Core::AccurateCPUCache),
  };
}

JitBase::JitBase(Core::System& system)
    : m_system(system), m_ppc_state(system.GetPPCState()), m_mmu(system.GetMMU()),
      m_branch_watch(system.GetPowerPC().GetBranchWatch()), m_code_buffer(MAX_BLOCK_INSTRUCTIONS),
      m_analyzer(system), m_requested_settings(JitSettings::Read())
{
  m_config_listener = AddCpuThreadConfigListener([this] {
    if (JitSettings::Read() != m_requested_settings)
      ClearCache();
  });
}

JitBase::~JitBase()
{
  RemoveCpuThreadConfigListener(m_config_listener);
}

void JitBase::RefreshConfig()
{
  const bool wanted_page_table_mappings = WantsPageTableMappings();

  m_settings = m_requested_settings = JitSettings::Read();
  if (m_settings.accurate_cpu_cache)
    m_settings.fastmem = m_settings.low_dcbz_hack = false;
  if (GetSetting(Config::Core::CPUCore) == PowerPC::CPUCore::StaticRecomp)
    m_settings.fastmem = m_settings.page_table_fastmem = false;

  m_analyzer.SetSwitches(
      {.debugging = m_settings.debugging,
       .follow_branches = m_settings.follow_branches,
       .float_exceptions = m_settings.float_exceptions,
       .div_by_zero_exceptions = m_settings.div_by_zero_exceptions,
       .floating_point_off = m_settings.floating_point_off || m_settings.jit_off});

  // Watched memory is left out of the translated view of the arena, but not of the physical one.
  const bool any_memory_check = m_system.GetPowerPC().GetMemChecks().HasAny();
  jo.fastmem =
      m_settings.fastmem && jo.fastmem_arena && (m_ppc_state.msr.DR() || !any_memory_check);
  jo.memory_checks = m_system.IsMMUMode() || m_system.IsPauseOnPanicMode() || any_memory_check;
  jo.float_exceptions = m_settings.float_exceptions;
  jo.div_by_zero_exceptions = m_settings.div_by_zero_exceptions;

  if (WantsPageTableMappings() != wanted_page_table_mappings && Core::IsRunning(m_system))
    m_mmu.PageTableUpdated();
}

void JitBase::UpdateFastmemArenaOption()
{
  jo.fastmem_arena =
      GetSetting(Config::Core::FastmemArena) && m_system.GetMemory().InitFastmemArena();
}

bool JitBase::CanMergeNextInstructions(int count) const
{
  if (m_system.GetCPU().IsStepping() || js.remainingInstructions < count)
    return false;

  // Nothing runs on into code that only branches reach.
  for (int i = 1; i <= count; ++i)
  {
    if (js.currentOp[i].entered_by_branch_only)
      return false;
  }
  const BreakPoints& breakpoints = m_system.GetPowerPC().GetBreakPoints();
  for (int i = 1; m_settings.debugging && i <= count; ++i)
  {
    if (breakpoints.IsAddressBreakPoint(js.currentOp[i].address))
      return false;
  }
  return true;
}

bool JitBase::NeedsFloatExceptionCheck(const BlockAnalysis::AnalyzedOp& op) const
{
  if (jo.float_exceptions)
    return op.info->Has(FL_FLOAT_EXCEPTION);
  return jo.div_by_zero_exceptions && op.info->Has(FL_FLOAT_DIVIDE);
}

void JitBase::InitBLRCache()
{
  m_blr_cache_enabled = jo.block_linking && !m_settings.debugging;
  m_cleanup_after_stack_fault = false;
  m_stack_fault_pending.store(false, std::memory_order_relaxed);
}

void JitBase::ReserveStackGuarantee()
{
  if (m_blr_cache_enabled && !Common::StackGuard::Install(STACK_RESERVE_BYTES))
  {
    ALERT_WARNING("Failed to set thread stack guarantee");
    m_blr_cache_enabled = false;
  }
}

// A guest that calls without returning grows the host stack. The fault may have struck inside a
// routine that holds the log's or the allocator's lock, so this only opens the guard and ends the
// slice; the dispatcher does the rest when the slice's timing is handled.
bool JitBase::HandleStackFault()
{
  if (!m_blr_cache_enabled || !Core::IsCPUThread())
    return false;

  Common::StackGuard::Lift();
  m_blr_cache_enabled = false;
  m_system.GetCoreTiming().ShortenSlice(0);
  m_stack_fault_pending.store(true, std::memory_order_relaxed);
  return true;
}

// The code that is running cannot be freed from here, so it is only unlinked; it then falls into
// the dispatcher, and the next compilation clears the cache. Every slice's end asks, so the usual
// case is a plain load rather than a locked exchange. The fault handler runs on this same thread,
// which is why neither needs more than relaxed order, and only the exchange takes the fault.
void JitBase::FinishStackFault()
{
  if (!m_stack_fault_pending.load(std::memory_order_relaxed) ||
      !m_stack_fault_pending.exchange(false, std::memory_order_relaxed))
  {
    return;
  }
  LOG_WARNING(PowerPC, "BLR cache disabled due to excessive BL in the emulated program.");
  GetBlockCache()->InvalidateICache(0, 0xFFFF'FFFF, true);
  m_cleanup_after_stack_fault = true;
}

void JitBase::CleanUpAfterStackFault()
{
  FinishStackFault();
  if (!m_cleanup_after_stack_fault)
    return;
  ClearCache();
  m_cleanup_after_stack_fault = false;
  Common::StackGuard::Restore();
}

void JitBase::RaiseFetchException(u32 address)
{
  m_ppc_state.npc = address;
  m_ppc_state.Exceptions |= EXCEPTION_ISI;
  m_system.GetPowerPC().CheckExceptions();
  LOG_WARNING(PowerPC, "ISI exception at {:#010x}", address);
}

void JitBase::ExitForLackOfCodeSpace()
{
  ALERT_WARNING("JIT failed to find code space after a cache clear. This should never happen. "
                "Please report this incident on the bug tracker. Corvane will now exit.");
  // The other threads still run, so the destructors of static objects must not.
  std::_Exit(-1);
}

const u8* JitBase::DispatchFromCode(JitBase& jit)
{
  return jit.GetBlockCache()->Dispatch();
}

void JitBase::AdvanceFromCode(JitBase& jit)
{
  jit.FinishStackFault();
  CoreTiming::GlobalAdvance();
}

void JitBase::JitFromCode(JitBase& jit, u32 address)
{
  jit.Jit(address);
  if (g_static_recomp_core)
    g_static_recomp_core->OnBlockCompiled(address);
}
