// The services that the module reaches through the function pointers of the state block.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Common/ScopeGuard.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/SpecialRegisters.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/StaticRecomp/NativeExceptions.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompCore.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompLockstep.h"
#include "Core/System.h"

namespace
{
// Compared with an address whose page offset has been cleared, so a write at any offset within
// this page counts as one to the pipe.
constexpr u32 UNCACHED_GATHER_PIPE = 0xC000'0000 | Memory::GATHER_PIPE_ADDRESS;
constexpr u32 SPR_COUNT = std::tuple_size_v<decltype(PowerPC::PowerPCState::spr)>;
constexpr auto ILLEGAL_INSTRUCTION = PowerPC::ProgramExceptionCause::IllegalInstruction;

StaticRecompCore& CoreOf(CPUState* state)
{
  return *static_cast<StaticRecompCore*>(state->host_context);
}

bool IsAccessSize(u8 size)
{
  return size == 1 || size == 2 || size == 4 || size == 8;
}

// Any size other than 1, 2 or 4 is taken as eight bytes here, so the caller must have passed the
// size through IsAccessSize first.
u64 ReadSized(PowerPC::MMU& mmu, u32 address, u8 size)
{
  switch (size)
  {
  case 1:
    return mmu.ReadU8(address);
  case 2:
    return mmu.ReadU16(address);
  case 4:
    return mmu.ReadU32(address);
  default:
    return mmu.ReadU64(address);
  }
}

void WriteSized(PowerPC::MMU& mmu, u32 address, u64 value, u8 size)
{
  switch (size)
  {
  case 1:
    return mmu.WriteU8(u8(value), address);
  case 2:
    return mmu.WriteU16(u16(value), address);
  case 4:
    return mmu.WriteU32(u32(value), address);
  default:
    return mmu.WriteU64(value, address);
  }
}
}  // namespace

void StaticRecompCore::InstallCallbacks()
{
  // This clears the registers in the block along with the pointers, so it has to come before any
  // register is copied in.
  m_state = {};
  m_state.read_memory = OnHostRead;
  m_state.write_memory = OnHostWrite;
  m_state.read_u32 = OnHostRead32;
  m_state.write_u32 = OnHostWrite32;
  m_state.fallback = OnFallbackInstruction;
  // A null pointer here is also an answer that the run loop reads: without a hook, Run may hand
  // everything to the sub-core, and NeedsInstrumentation has one reason fewer to choose the slower
  // loop.
  m_state.dispatch_hook = m_source.hook_handler ? OnDispatchHook : nullptr;
  m_state.host_context = this;
  m_state.locked_cache_pointer = OnLockedCachePointer;
  m_state.mfspr = OnMfspr;
  m_state.mtspr = OnMtspr;
  m_state.cache_op = OnCacheOp;
}

u64 StaticRecompCore::OnHostRead(CPUState* state, u32 address, u8 size)
{
  StaticRecompCore& core = CoreOf(state);
  address = core.ToGuestAddress(address);
  // The report is only a notice: the read still goes to the MMU, which decides what address zero
  // means.
  if (address == 0) [[unlikely]]
    core.ReportZeroAccess("read", size);
  return core.Read(address, size);
}

void StaticRecompCore::OnHostWrite(CPUState* state, u32 address, u64 value, u8 size)
{
  StaticRecompCore& core = CoreOf(state);
  address = core.ToGuestAddress(address);
  // Pipe writes skip both the MMU and the size check in Write, so sizes that Write refuses are
  // accepted here.
  if ((address & ~PowerPC::GUEST_PAGE_MASK) == UNCACHED_GATHER_PIPE)
    return core.WriteGatherPipe(address, value, size);

  if (address == 0) [[unlikely]]
    core.ReportZeroAccess("write", size);
  core.Write(address, value, size);
}

u32 StaticRecompCore::OnHostRead32(CPUState* state, u32 address)
{
  StaticRecompCore& core = CoreOf(state);
  return u32(core.Read(core.ToGuestAddress(address), sizeof(u32)));
}

void StaticRecompCore::OnHostWrite32(CPUState* state, u32 address, u32 value)
{
  StaticRecompCore& core = CoreOf(state);
  core.Write(core.ToGuestAddress(address), value, sizeof(u32));
}

// The module counts its cycles in the block, and they reach the downcount when its dispatch ends. A
// device that it reaches meanwhile tells the time by the downcount, and so is lent them.
template <typename Access>
auto StaticRecompCore::AtModuleTime(Access access)
{
  // The module counts downwards, so a negative number is time spent and a positive one is taken as
  // none. With cycles at -40 and a downcount of 1000, the device sees 960.
  const s32 counted = s32(std::min<s64>(m_state.cycles, 0));
  m_ppc_state.downcount += counted;
  // The loan is taken back by subtraction, not by restoring a saved downcount, so a change that
  // the access itself makes to the downcount survives. The cycles stay in the block and are
  // charged just once, by ChargeCycles or LeaveNative.
  const Common::ScopeGuard give_back([this, counted] { m_ppc_state.downcount -= counted; });
  return access();
}

u64 StaticRecompCore::Read(u32 address, u8 size)
{
  // The module may have changed its MSR since the registers were copied in. Translation and
  // privilege depend on the emulator's copy, so that must be current before the MMU is asked
  // anything, including the translation in IsJournaledHardware.
  SyncMSR(m_state.msr);
  if (!IsAccessSize(size))
  {
    LOG_ERROR(PowerPC, "StaticRecomp: external read of bad size {} at 0x{:08X}", size, address);
    return 0;
  }

  const bool journaled = IsJournaledHardware(address);
  if (journaled) [[unlikely]]
    m_lockstep->BeginHardwareAccess();
  const u64 value = AtModuleTime([&] { return ReadSized(m_mmu, address, size); });
  NoteDataFault();
  if (journaled) [[unlikely]]
  {
    m_lockstep->EndHardwareAccess();
    // A read can be journaled only after the access, when its value is known.
    m_lockstep->JournalRead(address, value, size);
  }
  return value;
}

void StaticRecompCore::Write(u32 address, u64 value, u8 size)
{
  SyncMSR(m_state.msr);
  const bool journaled = IsJournaledHardware(address);
  if (journaled)
    m_lockstep->JournalWrite(address, value, size);
  if (!IsAccessSize(size))
  {
    LOG_ERROR(PowerPC, "StaticRecomp: external write of bad size {} at 0x{:08X}", size, address);
    return;
  }

  if (journaled) [[unlikely]]
    m_lockstep->BeginHardwareAccess();
  AtModuleTime([&] { WriteSized(m_mmu, address, value, size); });
  if (journaled) [[unlikely]]
    m_lockstep->EndHardwareAccess();
  NoteDataFault();
}

void StaticRecompCore::WriteGatherPipe(u32 address, u64 value, u8 size)
{
  // The caller has already recognised the page, so an open journal is the only question and no
  // translation is needed.
  const bool journaled = m_lockstep->IsJournalOpen();
  if (journaled) [[unlikely]]
  {
    m_lockstep->JournalWrite(address, value, size);
    m_lockstep->BeginHardwareAccess();
  }

  GPFifo::GPFifoManager& pipe = m_system.GetGPFifo();
  AtModuleTime([&] {
    if (size == sizeof(u32))
      return pipe.Write32(u32(value));
    if (size == sizeof(u16))
      return pipe.Write16(u16(value));
    // Other sizes go out one byte at a time, highest first: size 3 with 0xAABBCC sends AA, BB, CC.
    // The value holds eight bytes, and shifting by 64 bits or more is undefined, so places beyond
    // it send zero: size 10 sends two zeros and then the eight bytes.
    for (u32 byte = size; byte-- != 0;)
      pipe.Write8(byte < sizeof(value) ? u8(value >> 8 * byte) : 0);
  });
  if (journaled) [[unlikely]]
    m_lockstep->EndHardwareAccess();
}

void StaticRecompCore::ReportZeroAccess(const char* kind, u8 size) const
{
  fmt::print(stderr, "[zero-access] {} size={} guest_pc={:08x} ppc_pc={:08x} lr={:08x}\n", kind,
             size, m_state.pc, m_ppc_state.pc, m_state.lr);
}

bool StaticRecompCore::IsJournaledHardware(u32 address)
{
  // Asked first, so that ordinary accesses don't pay for a translation.
  if (!m_lockstep->IsJournalOpen()) [[likely]]
    return false;
  // An address that does not translate is tested as it stands.
  const u32 physical_address = m_mmu.GetTranslatedAddress(address).value_or(address);
  return physical_address >= Memory::EFB_BASE && physical_address < Memory::EXRAM_BASE;
}

// The block's copies of the two registers replace the emulator's when the burst ends.
void StaticRecompCore::NoteDataFault()
{
  // The exception bit itself is left set. EndsBurstAfterDispatch finds it once the dispatch
  // returns, and RunBurst then has it delivered.
  if ((m_ppc_state.Exceptions & EXCEPTION_DSI) == 0) [[likely]]
    return;
  m_state.dar = m_ppc_state.spr[SPR_DAR];
  m_state.dsisr = m_ppc_state.spr[SPR_DSISR];
}

bool StaticRecompCore::OnDispatchHook(CPUState* state, u32 pc)
{
  const StaticRecompModuleSource& source = CoreOf(state).m_source;
  // The handler is tested again because RunModHook calls this method directly, whether or not the
  // pointer was installed.
  return source.hook_handler && source.hook_handler(state, pc, source.user_data);
}

u8* StaticRecompCore::OnLockedCachePointer(CPUState* state, u32 address, u32 size)
{
  const Memory::MemoryManager& memory = CoreOf(state).m_system.GetMemory();
  // An address below the base wraps to a huge offset, which the next test refuses. The sum there
  // is made in 64 bits: offset 0xFFFFFFFF plus size 32 would wrap to 31 in 32 bits and seem to
  // fit.
  const u32 offset = address - Memory::L1_CACHE_BASE;
  const bool fits = size != 0 && u64{offset} + size <= memory.GetL1CacheSize();
  return fits ? memory.GetL1Cache() + offset : nullptr;
}

void StaticRecompCore::OnCacheOp(CPUState* state, u8 kind, u32 address, u32 pc)
{
  StaticRecompCore& core = CoreOf(state);
  core.RunCacheOp(kind, core.ToGuestAddress(address), core.ToGuestAddress(pc));
}

void StaticRecompCore::RunCacheOp(u8 kind, u32 address, u32 pc)
{
  SyncMSR(m_state.msr);
  // The order of the cases matters: icbi acts the same in either mode, and with the data cache off
  // every other kind comes down to dropping the instruction cache line.
  if (kind == CACHE_OP_ICBI)
    m_ppc_state.iCache.Invalidate(m_system.GetJitInterface(), address);
  else if (!m_ppc_state.data_cache_enabled)
    m_system.GetJitInterface().InvalidateICacheLine(address);
  else if (kind == CACHE_OP_DCBST)
    m_mmu.StoreDCacheLine(address);
  else if (kind == CACHE_OP_DCBF)
    m_mmu.FlushDCacheLine(address);
  else if (kind == CACHE_OP_DCBI)
    m_mmu.InvalidateDCacheLine(address);
  else
    RaiseProgramException(m_state, ILLEGAL_INSTRUCTION, pc);
  NoteDataFault();
}

void StaticRecompCore::OnFallbackInstruction(CPUState* state, u32 instruction, u32 pc)
{
  StaticRecompCore& core = CoreOf(state);
  ++core.m_stats.hook_fallback_instructions;
  core.m_lockstep->NoteFallback();
  // Set before anything else runs, since TryCacheInstruction steps on from this pc and LeaveNative
  // copies it out for the interpreter.
  state->pc = core.ToGuestAddress(pc);
  if (core.TryCacheInstruction(instruction))
    return;

  // The interpreter works on the emulator's registers, so they are copied out before the step and
  // back in after it. LeaveNative also settles the cycles counted so far, and EnterNative starts
  // the count again from zero.
  core.LeaveNative();
  const int cycles = core.m_system.GetInterpreter().SingleStepInner();
  core.m_ppc_state.downcount -= cycles;
  core.EnterNative();
}

// These come in long runs, and need not pay for the copying of every register.
bool StaticRecompCore::TryCacheInstruction(PowerPC::Instruction inst)
{
  const OpId id = PPCTables::Decode(inst);
  // dcbi is privileged, so in user mode it is left to the interpreter.
  const bool only_invalidates = id == OpId::dcbst || id == OpId::dcbf || id == OpId::icbi ||
                                (id == OpId::dcbi && (m_state.msr & MSR_PR) == 0);
  if (!only_invalidates || m_ppc_state.data_cache_enabled)
    return false;

  // An RA field of zero means the number zero, not the content of r0. With r3 = 0x20 and r4 =
  // 0x80001000, RA 3 and RB 4 give 0x80001020, while RA 0 gives 0x80001000.
  const u32 address = (inst.RA() != 0 ? m_state.gpr[inst.RA()] : 0) + m_state.gpr[inst.RB()];
  // The data cache is known to be off here, so RunCacheOp treats the three data cache instructions
  // alike and one kind can stand for them all.
  RunCacheOp(id == OpId::icbi ? CACHE_OP_ICBI : CACHE_OP_DCBF, address, m_state.pc);
  m_ppc_state.downcount -= s32(PPCTables::GetOpInfo(id).num_cycles);
  // Steps past the instruction, as the interpreter would have done.
  m_state.pc += sizeof(inst);
  return true;
}

u32 StaticRecompCore::OnMfspr(CPUState* state, u32 spr, u32 pc)
{
  StaticRecompCore& core = CoreOf(state);
  const u16 index = u16(spr);
  // The index goes straight into the array below, so it must be bounded first. The zero returned
  // is only a filler beside the raised exception.
  if (index >= SPR_COUNT)
  {
    RaiseProgramException(*state, ILLEGAL_INSTRUCTION, core.ToGuestAddress(pc));
    return 0;
  }

  // The block holds these, and the emulator has nothing newer than what is stored.
  if (index == SPR_XER || index == SPR_TL || index == SPR_TU)
    return core.m_ppc_state.spr[index];
  return PowerPC::ReadSPR(core.m_system.GetInterpreter(), index);
}

void StaticRecompCore::OnMtspr(CPUState* state, u32 spr, u32 value, u32 pc)
{
  StaticRecompCore& core = CoreOf(state);
  const u16 index = u16(spr);
  if (index >= SPR_COUNT)
    return RaiseProgramException(*state, ILLEGAL_INSTRUCTION, core.ToGuestAddress(pc));

  // Unlike the interpreter, the callback masks nothing in HID2 and complains of nothing.
  const u32 old_value = std::exchange(core.m_ppc_state.spr[index], value);
  // A write to WPAR resets the gather pipe, while HID2, TL and TU are stored with no further
  // effect.
  if (index == SPR_WPAR)
    core.m_system.GetGPFifo().ResetGatherPipe();
  else if (index != SPR_HID2 && index != SPR_TL && index != SPR_TU)
    PowerPC::OnSupervisorSPRWritten(core.m_system.GetInterpreter(), index, old_value);
}
