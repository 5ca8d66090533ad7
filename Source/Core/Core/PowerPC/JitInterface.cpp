/*
 * Holds the one compiling core in m_jit and forwards requests to it after a null check.
 * Invalidations go to its block cache, while stack faults, the memory base and failed assumptions
 * concern the core returned by GetExecutionCore. When an assumption fails, CompileExceptionCheck
 * records the pc in that core's state and destroys the blocks around it, so that the next
 * compilation can consult the record. The static functions at the end give generated code plain
 * functions to call.
 */
#include "Core/PowerPC/JitInterface.h"

#include <utility>

#include "Common/Assert.h"
#include "Common/PointerWrap.h"
#include "Core/Core.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/CachedInterpreter/CachedInterpreter.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/JitCommon/JitBlockCache.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPCState.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompCore.h"
#include "Core/System.h"

namespace
{
JitState::AddressSet& FailedAssumptions(JitState& state, JitInterface::ExceptionCheck kind)
{
  switch (kind)
  {
  case JitInterface::ExceptionCheck::GatherPipeWrite:
    return state.gatherWriteAddresses;
  case JitInterface::ExceptionCheck::PairedQuantize:
    return state.quantizerCheckAddresses;
  case JitInterface::ExceptionCheck::SpeculativeConstants:
    return state.constantCheckAddresses;
  }
  // Any other value is undefined behaviour, so generated code must pass one of the three kinds.
  std::unreachable();
}

// Without the fastmem arena, memory_base points at a lookup table of host pointers instead of at
// guest memory.
u8* AddressOf(const Memory::LookupTable& table)
{
  return reinterpret_cast<u8*>(const_cast<u8**>(table.data()));
}
}  // namespace

JitInterface::JitInterface(Core::System& system) : m_system(system) {}

// Defined here because JitBase is incomplete in the header.
JitInterface::~JitInterface() = default;

void JitInterface::SetStaticRecompModuleSource(StaticRecompModuleSource source)
{
  // CreateCore passes the source to the core's constructor, so setting it later would not affect a
  // running core.
  ASSERT(!m_jit);
  m_module_source = std::move(source);
}

std::unique_ptr<JitBase> JitInterface::CreateCore(PowerPC::CPUCore kind)
{
  switch (kind)
  {
  case PowerPC::CPUCore::JIT64:
    return std::make_unique<Jit64>(m_system);
  case PowerPC::CPUCore::CachedInterpreter:
    return std::make_unique<CachedInterpreter>(m_system);
  case PowerPC::CPUCore::StaticRecomp:
    return std::make_unique<StaticRecompCore>(m_system, m_module_source);
  default:
    return nullptr;
  }
}

JitBase* JitInterface::InitJitCore(PowerPC::CPUCore kind)
{
  // The old core goes before the new one is constructed, so the two never exist together. It is
  // gone even if the new kind yields null.
  Shutdown();
  m_jit = CreateCore(kind);
  if (m_jit)
    m_jit->Init();
  return m_jit.get();
}

void JitInterface::Shutdown()
{
  if (m_jit)
    m_jit->Shutdown();
  m_jit.reset();
}

void JitInterface::DoState(PointerWrap& p)
{
  // Loading a state can replace the guest code that the blocks were compiled from. Saving needs
  // nothing, as compiled code is not part of the state.
  if (m_jit && p.IsReading())
    m_jit->ClearCache();
}

void JitInterface::ClearCache(const Core::CPUThreadGuard&)
{
  if (m_jit)
    m_jit->ClearCache();
}

void JitInterface::ClearBlockCache()
{
  if (m_jit)
    m_jit->GetBlockCache()->Clear();
}

void JitInterface::InvalidateICache(u32 address, u32 size, bool forced)
{
  if (m_jit)
    m_jit->GetBlockCache()->InvalidateICache(address, size, forced);
}

void JitInterface::InvalidateICacheLine(u32 address)
{
  if (m_jit)
    m_jit->GetBlockCache()->InvalidateICacheLine(address);
}

// The count is that of a guest loop on CTR, where 0 stands for 2^32.
void JitInterface::InvalidateICacheLines(u32 address, u32 count)
{
  using PowerPC::CACHE_LINE_SIZE;
  constexpr u32 EVERYTHING = 0xFFFF'FFFF;

  // A single line takes the short path, which can stop at the valid-line bit.
  if (count == 1)
  {
    InvalidateICacheLine(address);
    return;
  }
  // The largest count that fits is 0x07FFFFFF, giving 0xFFFFFFE0 bytes; one more line would
  // overflow to 0.
  const bool covers_everything = count == 0 || count > EVERYTHING / CACHE_LINE_SIZE;
  InvalidateICache(address & ~(CACHE_LINE_SIZE - 1),
                   covers_everything ? EVERYTHING : count * CACHE_LINE_SIZE, false);
}

bool JitInterface::HandleFault(uintptr_t access_address, MachineContext* context)
{
  return m_jit && m_jit->HandleFault(access_address, context);
}

// The return-address cache belongs to the core that generates the code.
bool JitInterface::HandleStackFault()
{
  return m_jit && m_jit->GetExecutionCore()->HandleStackFault();
}

bool JitInterface::WantsPageTableMappings() const
{
  return m_jit && m_jit->WantsPageTableMappings();
}

// The base depends on the DR bit of the MSR, so this has to run again whenever that bit changes.
void JitInterface::UpdateMembase()
{
  if (!m_jit)
    return;

  PowerPC::PowerPCState& state = m_system.GetPPCState();
  const Memory::MemoryManager& memory = m_system.GetMemory();
  if (m_jit->GetExecutionCore()->jo.fastmem_arena)
  {
    state.memory_base = state.msr.DR() ? memory.GetLogicalBase() : memory.GetPhysicalBase();
    return;
  }
  state.memory_base =
      AddressOf(state.msr.DR() ? memory.GetLogicalLookupTable() : memory.GetPhysicalLookupTable());
}

void JitInterface::CompileExceptionCheck(ExceptionCheck kind)
{
  if (!m_jit)
    return;

  JitBase& core = *m_jit->GetExecutionCore();
  JitState::AddressSet& addresses = FailedAssumptions(core.js, kind);
  const u32 pc = m_system.GetPPCState().pc;
  // An address already in the set has had its blocks destroyed for this reason, so repeating that
  // would gain nothing.
  if (pc == 0 || addresses.contains(pc))
    return;

  if (kind == ExceptionCheck::GatherPipeWrite)
  {
    ASSERT(Core::IsCPUThread());
    // Only a store can write to the gather pipe, so other instructions are not recorded.
    if (!IsStoreInstruction(pc))
      return;
  }

  addresses.insert(pc);
  // Must be forced: an ordinary invalidation would erase the pc inserted just above.
  core.GetBlockCache()->InvalidateICache(pc, sizeof(u32), true);
}

bool JitInterface::IsStoreInstruction(u32 address) const
{
  // HostReadU32 requires a guard as proof that the CPU thread's state may be accessed.
  const Core::CPUThreadGuard guard(m_system);
  return PPCTables::GetOpInfo(PowerPC::MMU::HostReadU32(guard, address)).IsStore();
}

// Static, so that generated code can pass the object as an ordinary first argument.
void JitInterface::InvalidateICacheLineFromCode(JitInterface& jit_interface, u32 address)
{
  jit_interface.InvalidateICacheLine(address);
}

void JitInterface::InvalidateICacheLinesFromCode(JitInterface& jit_interface, u32 address,
                                                 u32 count)
{
  jit_interface.InvalidateICacheLines(address, count);
}

void JitInterface::CompileExceptionCheckFromCode(JitInterface& jit_interface, ExceptionCheck kind)
{
  jit_interface.CompileExceptionCheck(kind);
}
