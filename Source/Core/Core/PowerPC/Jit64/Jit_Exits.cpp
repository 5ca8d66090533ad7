// The ways out of a block. Each exit subtracts the block's cycles from the downcount, and the flags
// of that subtraction decide whether the time slice goes on.
//
// A guest call becomes a host call, so that the host predicts the return. A marker of the return
// address and the feature flags goes on the stack with it, for the return to check.

#include <algorithm>

#include "Core/CoreTiming.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

using namespace X64;
using PowerPC::PowerPCManager;

namespace
{
constexpr u32 TRANSLATION_FLAGS = FEATURE_FLAG_MSR_DR | FEATURE_FLAG_MSR_IR;
constexpr u8 MSR_TO_FLAGS_SHIFT = 4;
static_assert((MSR_DR | MSR_IR) >> MSR_TO_FLAGS_SHIFT == TRANSLATION_FLAGS);

constexpr bool MovesDataBlocks(u32 spr)
{
  return (spr >= SPR_DBAT0U && spr <= SPR_DBAT3L) || (spr >= SPR_DBAT4U && spr <= SPR_DBAT7L) ||
         spr == SPR_HID4;
}

void RunRoutine(Interpreter::Routine routine, Interpreter& interpreter, u32 word)
{
  routine(interpreter, word);
}
}  // namespace

// Sends what the block has put into the gather pipe, if that makes a burst.
void Jit64::SendGatheredBursts(RegisterMask live)
{
  if (!jo.optimize_gather_pipe || js.gatherBytesSinceCheck == 0)
    return;

  MOV(64, RSCRATCH, Guest::GATHER_PIPE_CURSOR);
  SUB(64, RSCRATCH, Guest::GATHER_PIPE_BASE);
  CMP(64, RSCRATCH, Imm8(GPFifo::BURST_SIZE));
  const JumpFixup no_burst = J_CC(CC_L, Jump::Near);
  EmitCall(Thunk<&GPFifo::GPFifoManager::CheckGatherPipe>(), {ImmPtr(&m_system.GetGPFifo())}, live);
  SetJumpTarget(no_burst);
}

// Answers whether it emitted anything.
bool Jit64::Cleanup()
{
  ASSERT_MSG(JIT, !m_ctr_in_host && !m_downcount_in_host,
             "CTR or the downcount left in the host at an exit (PC={:x})", js.compilerPC);
  const u8* const start = GetCodePtr();
  SendGatheredBursts();
  if (m_ppc_state.feature_flags & FEATURE_FLAG_PERFMON)
  {
    EmitCall(Thunk<&PowerPCManager::UpdatePerformanceMonitor>(),
             {ImmPtr(&m_system.GetPowerPC()), Imm32(js.cycleCount), Imm32(js.loadStoreCount),
              Imm32(js.floatOpCount)});
  }
  if (IsProfilingEnabled())
  {
    EmitCall(Thunk<&JitBlock::Profile::End>(),
             {ImmPtr(js.block->profile.get()), Imm32(js.cycleCount)});
  }
  return GetCodePtr() != start;
}

// Where nothing follows the flush that stored the downcount from its host register, that store is
// taken back and made again once the register is charged, so that the test of the slice's end does
// not wait for a load of what was just stored.
void Jit64::ChargeCycles(const std::optional<FlushedRegisters>& leaving)
{
  if (leaving && leaving->downcount_store && GetCodePtr() == leaving->end)
  {
    SetCodePtr(leaving->downcount_store, GetCodeEnd(), HasWriteFailed());
    SUB(32, RDOWNCOUNT, Imm32(js.cycleCount));
    MOV(32, Guest::DOWNCOUNT, RDOWNCOUNT);
    return;
  }
  SUB(32, Downcount(), Imm32(js.cycleCount));
}

void Jit64::PushReturnMarker(u32 return_address)
{
  MOV(64, RSCRATCH2, Imm64(u64{m_ppc_state.feature_flags} << 32 | return_address));
  PUSH(RSCRATCH2);
}

void Jit64::WriteExit(u32 destination, bool is_call, u32 return_address)
{
  is_call &= m_blr_cache_enabled;
  Cleanup();
  const std::optional leaving = TakeFlushedRegisters();
  if (is_call)
    PushReturnMarker(return_address);
  ChargeCycles(leaving);
  WriteExitImpl(destination, is_call, return_address, is_call ? std::nullopt : leaving);
}

// The block cache later points the jump or call straight at the destination's block.
void Jit64::WriteExitImpl(u32 destination, bool is_call, u32 return_address,
                          const std::optional<FlushedRegisters>& leaving)
{
  const auto record_exit = [&] {
    js.block->exits.push_back({GetWritableCodePtr(), destination, false, is_call});
  };

  // A memory check reports the pc of the block that it stops in.
  if (!is_call && !jo.memory_checks)
  {
    WriteLinkableJump(destination, leaving);
    return;
  }

  MOV(32, Guest::PC, Imm32(destination));
  if (!is_call)
  {
    J_CC(CC_LE, m_asm_routines.do_timing);
    record_exit();
    JMP(m_asm_routines.dispatcher_no_timing_check, Jump::Near);
    return;
  }

  const JumpFixup slice_over = J_CC(CC_LE, Jump::Near);
  record_exit();
  CALL(m_asm_routines.dispatcher_no_timing_check);
  const u8* const returned = GetCodePtr();
  POP(RSCRATCH);
  WriteExitImpl(return_address);

  // This call returns too, when the function's own return is predicted.
  EnterFarCode();
  SetJumpTarget(slice_over);
  CALL(m_asm_routines.do_timing);
  JMP(returned);
  LeaveFarCode();
}

// Only the dispatcher and the end of the slice read the pc, so a linked exit jumps without storing
// it: the stubs that lead to them store it first. The stub of the unlinked exit is also the room
// where linking can write the moves that bring the registers that the exit still holds to where the
// destination loads them on entry. That room follows the exit's jump, which linking then pads, so
// that the exit falls into it rather than taking a jump to far code and another back.
void Jit64::WriteLinkableJump(u32 destination, const std::optional<FlushedRegisters>& leaving)
{
  const bool hands_over = leaving && !std::ranges::all_of(leaving->hosts, [](X64Register host) {
                            return host == INVALID_REG;
                          });
  const JumpFixup slice_over = J_CC(CC_LE, Jump::Near);
  JitBlock::Exit exit{.exit_code = GetWritableCodePtr(), .target_address = destination};
  const JumpFixup unlinked = J(Jump::Near);

  const auto write_unlinked_stub = [&] {
    SetJumpTarget(unlinked);
    exit.unlinked_code = GetWritableCodePtr();
    MOV(32, Guest::PC, Imm32(destination));
    JMP(m_asm_routines.dispatcher_no_timing_check, Jump::Near);
    exit.unlinked_bytes = u8(GetCodePtr() - exit.unlinked_code);
  };
  if (hands_over)
  {
    write_unlinked_stub();
    ReserveCodeSpace(Jit64BlockCache::HANDOVER_BYTES - exit.unlinked_bytes);
    exit.unlinked_bytes = Jit64BlockCache::HANDOVER_BYTES;
    std::ranges::transform(leaving->hosts, exit.host_of_gpr.begin(), [](X64Register host) {
      return host == INVALID_REG ? JitBlock::Exit::NO_HOST_REGISTER : u8(host);
    });
  }

  // An exit in far code is followed by its stubs.
  const bool in_near_code = !m_far_code.IsInSpace(GetCodePtr());
  if (in_near_code)
    EnterFarCode();
  SetJumpTarget(slice_over);
  MOV(32, Guest::PC, Imm32(destination));
  JMP(m_asm_routines.do_timing, Jump::Near);
  if (!hands_over)
    write_unlinked_stub();
  if (in_near_code)
    LeaveFarCode();
  js.block->exits.push_back(exit);
}

void Jit64::WriteExitDestInRSCRATCH(bool is_call, u32 return_address)
{
  MOV(32, Guest::PC, RSCRATCH);
  Cleanup();
  if (!is_call || !m_blr_cache_enabled)
  {
    ChargeCycles();
    JMP(m_asm_routines.dispatcher);
    return;
  }
  PushReturnMarker(return_address);
  ChargeCycles();
  CALL(m_asm_routines.dispatcher);
  POP(RSCRATCH);
  WriteExitImpl(return_address);
}

// With a lookup of its own, each jump table gets its own entry in the host's branch predictor.
void Jit64::WriteComputedJump()
{
  u8** const entry_points = m_block_cache.GetFastBlockMap();
  if (!entry_points || !jo.block_linking || IsDebuggingEnabled())
  {
    WriteExitDestInRSCRATCH();
    return;
  }

  MOV(32, Guest::PC, RSCRATCH);
  if (Cleanup())
    MOV(32, RSCRATCH, Guest::PC);
  ChargeCycles();
  J_CC(CC_LE, m_asm_routines.do_timing);
  const u64 first = u64{m_ppc_state.feature_flags} << JitBlockCache::ENTRY_MAP_FLAGS_SHIFT;
  MOV(64, RSCRATCH2, ImmPtr(entry_points + first));
  MOV(64, RSCRATCH, MemIndexed(RSCRATCH2, RSCRATCH, sizeof(u8*) / Guest::INSTRUCTION_SIZE));
  TEST(64, RSCRATCH, RSCRATCH);
  J_CC(CC_Z, m_asm_routines.dispatcher_no_check);
  JMPptr(RSCRATCH);
}

void Jit64::WriteReturnExit()
{
  if (!m_blr_cache_enabled)
  {
    WriteExitDestInRSCRATCH();
    return;
  }

  MOV(32, Guest::PC, RSCRATCH);
  if (Cleanup())
    MOV(32, RSCRATCH, Guest::PC);
  if (m_ppc_state.feature_flags != 0)
  {
    MOV(64, RSCRATCH2, Imm64(u64{m_ppc_state.feature_flags} << 32));
    OR(64, RSCRATCH, RSCRATCH2);
  }
  MOV(32, RSCRATCH2, Imm32(js.cycleCount));
  CMP(64, RSCRATCH, Jit64AsmRoutineManager::RETURN_MARKER);
  J_CC(CC_NE, m_asm_routines.dispatcher_mispredicted_blr);
  SUB(32, Guest::DOWNCOUNT, RSCRATCH2);
  RET();
}

// For a call whose target follows in this block, but whose return does not.
void Jit64::FakeBLCall(u32 return_address)
{
  if (!m_blr_cache_enabled)
    return;

  PushReturnMarker(return_address);
  const JumpFixup callee = CALL();
  POP(RSCRATCH2);
  WriteExitImpl(return_address);
  SetJumpTarget(callee);
}

void Jit64::WriteExitThroughCheck(HostFunction check)
{
  Cleanup();
  MOV(32, RSCRATCH, Guest::PC);
  MOV(32, Guest::NPC, RSCRATCH);
  EmitCall(check, {ImmPtr(&m_system.GetPowerPC())});
  // An exception turns translation off.
  MOV(64, RMEM, Guest::MEMORY_BASE);
  ChargeCycles();
  JMP(m_asm_routines.dispatcher);
}

void Jit64::WriteExceptionExit()
{
  WriteExitThroughCheck(Thunk<&PowerPCManager::CheckExceptions>());
}

void Jit64::WriteExternalExceptionExit()
{
  WriteExitThroughCheck(Thunk<&PowerPCManager::CheckExternalExceptions>());
}

void Jit64::WriteIdleExit(u32 destination)
{
  EmitCall(Thunk<&CoreTiming::GlobalIdle>(), {});
  MOV(32, Guest::PC, Imm32(destination));
  WriteExceptionExit();
}

void Jit64::WriteForkedExceptionExit()
{
  const Fork fork = ForkCaches();
  FlushCaches();
  StoreCompilerPC();
  WriteExceptionExit();
}

void Jit64::FallBackToInterpreter(Instruction inst)
{
  const AnalyzedOp& op = *js.currentOp;
  const u32 next = op.address + Guest::INSTRUCTION_SIZE;
  // The block goes on past the instruction, or at the target of a branch whose target it decoded
  // next.
  const u32 goes_on_at = op.stays_if_taken ? op.branch_target : next;
  ++m_fallback_count;

  FlushHostCarry();
  StoreUnstoredComparisons();
  gpr.Flush(JitRegCache::ALL_REGISTERS, IgnoreDiscardedRegisters::Yes);
  fpr.Flush(JitRegCache::ALL_REGISTERS, IgnoreDiscardedRegisters::Yes);
  WriteBackCounts();
  if (op.can_end_block)
  {
    StoreCompilerPC();
    MOV(32, Guest::NPC, Imm32(next));
  }
  EmitCall(Thunk<&RunRoutine>(),
           {Imm64(reinterpret_cast<u64>(Interpreter::GetInstructionHandler(inst))),
            ImmPtr(&m_system.GetInterpreter()), Imm32(inst.hex)});

  // A string load runs on into registers that the analyser does not list.
  const bool loads_string = op.Id() == OpId::lswi || op.Id() == OpId::lswx;
  gpr.Reset(loads_string ? JitRegCache::ALL_REGISTERS : op.gprs_written);
  fpr.Reset(op.FPRsWritten());
  if (op.info->Has(FL_CHANGES_MEMORY_BASE))
    MOV(64, RMEM, Guest::MEMORY_BASE);

  // These exceptions report the instruction's own address, so they cannot wait.
  if (op.can_end_block || op.can_cause_exception)
  {
    TEST(32, Guest::EXCEPTIONS, Imm32(EXCEPTION_PROGRAM | EXCEPTION_ALIGNMENT));
    const JumpFixup raised = J_CC(CC_NZ, Jump::Near);
    EnterFarCode();
    SetJumpTarget(raised);
    WriteForkedExceptionExit();
    LeaveFarCode();
  }
  // The rest of the block was compiled for the old blocks, and may take addresses for RAM
  // unchecked.
  if (op.Id() == OpId::mtspr && MovesDataBlocks(inst.SPR()))
  {
    MOV(32, RSCRATCH, Imm32(next));
    WriteExitDestInRSCRATCH();
  }
  if (!op.can_end_block)
    return;

  JumpFixup goes_on;
  MOV(32, RSCRATCH, Guest::NPC);
  if (GoesOnToNextInstruction())
  {
    CMP(32, RSCRATCH, Imm32(goes_on_at));
    goes_on = J_CC(CC_E, Jump::Near);
  }
  MOV(32, Guest::PC, RSCRATCH);
  WriteExceptionExit();
  SetJumpTarget(goes_on);
}

// Brings the memory base, the feature flags and the page table's mirror in line with a new MSR.
void Jit64::MSRUpdated(const X64Operand& msr, X64Register scratch)
{
  ASSERT(!msr.IsSimpleReg(scratch));
  const Memory::MemoryManager& memory = m_system.GetMemory();
  const u32 other_flags = m_ppc_state.feature_flags & ~TRANSLATION_FLAGS;

  if (msr.IsImm())
  {
    const PowerPC::MSR value{u32(msr.ImmValue())};
    MOV(64, RMEM, ImmPtr(value.DR() ? memory.GetLogicalBase() : memory.GetPhysicalBase()));
    MOV(64, Guest::MEMORY_BASE, RMEM);
    MOV(32, Guest::FEATURE_FLAGS, Imm32(other_flags | value.TranslationFlags()));
    if (!value.DR())
      return;
  }
  else
  {
    MOV(64, RMEM, ImmPtr(memory.GetLogicalBase()));
    MOV(64, scratch, ImmPtr(memory.GetPhysicalBase()));
    TEST(32, msr, Imm32(MSR_DR));
    CMOVcc(64, RMEM, scratch, CC_Z);
    MOV(64, Guest::MEMORY_BASE, RMEM);

    MOV(32, scratch, msr);
    SHR(32, scratch, Imm8(MSR_TO_FLAGS_SHIFT));
    AND(32, scratch, Imm8(TRANSLATION_FLAGS));
    if (other_flags != 0)
      OR(32, scratch, Imm32(other_flags));
    MOV(32, Guest::FEATURE_FLAGS, scratch);
  }

  FlushCaches();
  JumpFixup not_translating;
  if (!msr.IsImm())
  {
    TEST(32, msr, Imm32(MSR_DR));
    not_translating = J_CC(CC_Z);
  }
  CMP(8, Guest::PAGE_TABLE_UPDATE_PENDING, Imm8(0));
  const JumpFixup up_to_date = J_CC(CC_E);
  EmitCall(Thunk<&PowerPC::MMU::PageTableUpdated>(), {ImmPtr(&m_mmu)});
  SetJumpTarget(not_translating);
  SetJumpTarget(up_to_date);
}
