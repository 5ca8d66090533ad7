// Compiling a block: its guards, then each instruction with the checks around it.

#include <algorithm>

#include "Core/Config/ConfigManager.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/CPU.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

using namespace X64;
using Common::BitSet32;

namespace
{
// Games address the gather pipe from the start of the hardware registers, or from 32 KiB above it.
constexpr u32 UNCACHED_REGISTERS = 0xCC00'0000;
constexpr u32 LARGEST_NEGATIVE_OFFSET = 0x8000;
// The instructions at the start of a block whose inputs it loads on entry.
constexpr size_t ENTRY_LOOKAHEAD = 8;
// The instructions at the end of a block whose registers stay until it leaves.
constexpr int KEPT_TO_THE_EXIT = 8;
}  // namespace

void Jit64::Jit(u32 address)
{
  if (TryCompile(address))
    return;

  LOG_WARNING(JIT, "flushing code caches, please report if this happens a lot");
  ClearCache();
  if (!TryCompile(address))
    ExitForLackOfCodeSpace();
}

// Fails only for lack of space.
bool Jit64::TryCompile(u32 address)
{
  CleanUpAfterStackFault();
  if (const bool no_block_cache = ConfigManager::GetInstance().jit_no_block_cache;
      no_block_cache || m_trampolines.IsAlmostFull())
  {
    if (!no_block_cache)
      LOG_WARNING(JIT, "flushing trampoline code cache, please report if this happens a lot");
    ClearCache();
  }
  ReleaseFreedRanges();

  const u32 next_address =
      m_analyzer.Analyze(address, code_block, std::span(m_code_buffer).first(PrepareAnalyzer()));
  if (code_block.memory_exception)
  {
    RaiseFetchException(next_address);
    return true;
  }
  if (!SetEmitterStateToFreeCodeRegion())
    return false;

  u8* const near_begin = GetWritableCodePtr();
  u8* const far_begin = m_far_code.GetWritableCodePtr();
  JitBlock& block = *m_block_cache.AllocateBlock(address);
  const bool fits = DoJit(address, block, next_address);
  m_near_high_water = std::max(m_near_high_water, GetWritableCodePtr());
  m_far_high_water = std::max(m_far_high_water, m_far_code.GetWritableCodePtr());
  if (!fits)
  {
    // Its entry and exits may lie outside its code.
    block.normal_entry = nullptr;
    block.exits.clear();
    return false;
  }

  block.near_begin = near_begin;
  block.near_end = GetWritableCodePtr();
  block.far_begin = far_begin;
  block.far_end = m_far_code.GetWritableCodePtr();
  m_free_near_ranges.Erase(block.near_begin, block.near_end);
  m_free_far_ranges.Erase(block.far_begin, block.far_end);
  m_block_cache.FinalizeBlock(block, jo.block_linking, code_block, m_code_buffer);
  return true;
}

// Answers how many instructions the block may have.
size_t Jit64::PrepareAnalyzer()
{
  EnableBlockLink();
  m_analyzer.SetOptions(BlockAnalysis::OPTION_ALL);
  if (!IsDebuggingEnabled() || IsProfilingEnabled() || !m_system.GetCPU().IsStepping())
    return m_code_buffer.size();

  jo.block_linking = false;
  m_analyzer.ClearOptions(BlockAnalysis::OPTION_ALL);
  return 1;
}

bool Jit64::DoJit(u32 address, JitBlock& block, u32 next_address)
{
  BeginBlock(address, block);
  if (!js.quantizerCheckAddresses.contains(address))
    EmitSpeculativeQuantizers();
  if (!js.constantCheckAddresses.contains(address))
    EmitSpeculativeConstants();

  FindGatherPipeChecks();
  const u8* const loads = GetCodePtr();
  BeginLoop();
  if (!m_loop)
    LoadEntryInputs();
  RecordEntryLoads(loads);
  FindJoinPoints();

  const int count = int(code_block.instruction_count);
  // Code that only branches reach and that none of them joins at its start is left out: what the
  // analyser knows further on, such as which registers are rounded to single precision, holds only
  // for the way in through that start.
  bool reached = true;
  for (int i = 0; i < count; i += 1 + std::exchange(js.instructionsToSkip, 0))
  {
    js.remainingInstructions = count - 1 - i;
    if (m_code_buffer[i].entered_by_branch_only)
      reached = EnterFromJoin(i);
    if (!reached)
      continue;
    if (m_loop && i > m_loop->last)
      EndLoop();
    ReachInstruction(i);
    if (!CompileStep(m_code_buffer[i], i == 0 ? nullptr : &m_code_buffer[i - 1]))
      break;
  }
  ResolveJoinsBefore(count);
  if (code_block.broken && reached)
  {
    FlushCaches();
    WriteExit(next_address);
  }
  AlignCode4();

  if (HasWriteFailed())
    LOG_WARNING(JIT, "JIT ran out of space in near code region during code generation.");
  if (m_far_code.HasWriteFailed())
    LOG_WARNING(JIT, "JIT ran out of space in far code region during code generation.");
  return !HasWriteFailed() && !m_far_code.HasWriteFailed();
}

// A block has no test at its entry: the exit that leads here has looked at the downcount.
void Jit64::BeginBlock(u32 address, JitBlock& block)
{
  js.block = &block;
  js.blockAddress = address;
  js.cycleCount = 0;
  js.loadStoreCount = js.floatOpCount = 0;
  js.fpuCheckEmitted = false;
  js.gatherBytesSinceCheck = 0;
  js.gatherCheckPending = false;
  js.instructionsToSkip = 0;
  js.carryState = CarryLocation::InState;
  js.constantQuantizerMask = {};
  gpr.BeginBlock();
  fpr.BeginBlock();
  ReserveCounts();
  m_ctr_in_host = m_downcount_in_host = false;
  m_constant_propagation.Clear();
  m_stored_comparisons = {};
  m_fields_left_to_loops = {};
  m_added_product.reset();

  block.normal_entry = AlignCode4();
  if (IsProfilingEnabled())
    EmitCall(Thunk<&JitBlock::Profile::Begin>(), {ImmPtr(block.profile.get())});
}

// The first instructions' inputs are loaded at once, so that an exit into the block can hand them
// over in host registers rather than through the guest state. Past a conditional branch, the
// instructions may be those of a way that is seldom taken.
void Jit64::LoadEntryInputs()
{
  BitSet32 inputs, written;
  for (const AnalyzedOp& op :
       std::span(m_code_buffer)
           .first(std::min<size_t>(code_block.instruction_count, ENTRY_LOOKAHEAD)))
  {
    inputs |= op.gprs_read & ~written;
    written |= op.gprs_written;
    if (op.info->type == OpType::Branch && op.Id() != OpId::bx)
      break;
  }
  gpr.Preload(inputs);
}

// Only loads may lie between the entry and where an exit that hands over registers goes in.
void Jit64::RecordEntryLoads(const u8* start)
{
  JitBlock& block = *js.block;
  block.entry_loads.clear();
  block.loaded_entry = nullptr;
  if (start != block.normal_entry || fpr.HostRegistersInUse() != 0 || m_settings.register_cache_off)
    return;

  const std::array hosts = gpr.GetHostRegisters();
  for (u8 reg = 0; reg < hosts.size(); ++reg)
  {
    if (hosts[reg] != X64::INVALID_REG)
      block.entry_loads.push_back({reg, u8(hosts[reg])});
  }
  block.loads_counter = m_ctr_in_host;
  block.loads_downcount = m_downcount_in_host;
  if (!block.entry_loads.empty())
    block.loaded_entry = GetCodePtr();
}

// Where a block goes when it finds on entry that an assumption no longer holds.
const u8* Jit64::WriteRecompileStub(JitInterface::ExceptionCheck kind)
{
  EnterFarCode();
  const u8* const stub = GetCodePtr();
  MOV(32, Guest::PC, Imm32(js.blockAddress));
  EmitCall(Thunk<&JitInterface::CompileExceptionCheckFromCode>(),
           {ImmPtr(&m_system.GetJitInterface()), Imm32(u32(kind))});
  JMP(m_asm_routines.dispatcher_no_check);
  LeaveFarCode();
  return stub;
}

void Jit64::EmitSpeculativeQuantizers()
{
  js.constantQuantizerMask = code_block.gqrs_used & ~code_block.gqrs_modified;
  if (js.constantQuantizerMask.Empty())
    return;

  const u8* const stub = WriteRecompileStub(JitInterface::ExceptionCheck::PairedQuantize);
  for (const u32 index : js.constantQuantizerMask)
  {
    js.constantQuantizers[index] = m_ppc_state.GetGQR(index).hex;
    CMP(32, Guest::SPR(SPR_GQR0 + index), Imm32(js.constantQuantizers[index]));
    J_CC(CC_NE, stub);
  }
}

// A register that points at the gather pipe now probably always does.
void Jit64::EmitSpeculativeConstants()
{
  const u8* stub = nullptr;
  for (const u32 reg : code_block.gpr_inputs)
  {
    const u32 value = m_ppc_state.gpr[reg];
    if (value != UNCACHED_REGISTERS && !m_mmu.IsOptimizableGatherPipeWrite(value) &&
        !m_mmu.IsOptimizableGatherPipeWrite(value - LARGEST_NEGATIVE_OFFSET))
    {
      continue;
    }
    if (!stub)
      stub = WriteRecompileStub(JitInterface::ExceptionCheck::SpeculativeConstants);
    CMP(32, Guest::GPR(reg), Imm32(value));
    J_CC(CC_NE, stub);
    gpr.AssignConstant(reg, value, false);
  }
}

// Answers false when the rest of the block cannot be reached.
bool Jit64::CompileStep(AnalyzedOp& op, const AnalyzedOp* previous)
{
  js.currentOp = &op;
  js.compilerPC = op.address;
  // A word that is no instruction costs time too, or a run of them would never end its slice.
  js.cycleCount += std::max(op.info->num_cycles, 1u);
  m_fastmem_access = nullptr;
  m_exception_branch.reset();

  if (previous)
    EmitGatherPipeCheck(*previous);
  if (!EmitHook(op))
    return false;
  if (op.skip)
  {
    WriteBranchWatchTaken(op, CallerSavedRegistersInUse());
    return true;
  }

  if (IsDebuggingEnabled() && !m_system.GetCPU().IsStepping() &&
      m_system.GetPowerPC().GetBreakPoints().IsAddressBreakPoint(op.address))
  {
    EmitBreakPointCheck();
  }
  if (op.info->Has(FL_USES_FPU) && !std::exchange(js.fpuCheckEmitted, true))
    EmitFPUCheck();

  // An instruction that an emitter compiles along with this one is of the same kind, or a branch.
  if (!KeepsCounter(op))
    WriteBackCounter();
  if (!KeepsDowncount(op))
    WriteBackDowncount();
  CompileOrFold(op);
  if (jo.memory_checks && op.info->Has(FL_LOAD_STORE))
    EmitDSIExit();
  ReleaseRegisters(op);
  js.loadStoreCount += op.info->Has(FL_LOAD_STORE);
  js.floatOpCount += op.info->Has(FL_USES_FPU);
  return true;
}

// A write to the gather pipe can make the GPU interrupt, and games expect to hear of that at once.
void Jit64::EmitGatherPipeCheck(const AnalyzedOp& previous)
{
  using namespace ProcessorInterface;
  const bool burst_possible =
      jo.optimize_gather_pipe &&
      (js.gatherBytesSinceCheck >= GPFifo::BURST_SIZE || js.gatherCheckPending);
  if (burst_possible)
  {
    js.gatherBytesSinceCheck = 0;
    js.gatherCheckPending = false;
    EmitCall(Thunk<&GPFifo::GPFifoManager::CheckGatherPipe>(), {ImmPtr(&m_system.GetGPFifo())},
             CallerSavedRegistersInUse());
  }
  else if (!js.gatherWriteAddresses.contains(previous.address) ||
           !previous.info->Has(FL_LOAD_STORE))
  {
    return;
  }

  TEST(32, Guest::EXCEPTIONS, Imm32(EXCEPTION_EXTERNAL_INT));
  const JumpFixup interrupt = J_CC(CC_NZ, Jump::Near);
  const u8* const resume = GetCodePtr();

  EnterFarCode();
  SetJumpTarget(interrupt);
  TEST(32, Guest::MSR, Imm32(MSR_EE));
  J_CC(CC_Z, resume);
  MOV(64, RSCRATCH, ImmPtr(&m_system.GetProcessorInterface().GetCause()));
  TEST(32, Mem(RSCRATCH), Imm32(INT_CAUSE_CP | INT_CAUSE_PE_TOKEN | INT_CAUSE_PE_FINISH));
  J_CC(CC_Z, resume);

  // The current instruction may have been moved ahead of others, but never across the previous one.
  const Fork fork = ForkCaches();
  FlushCaches();
  MOV(32, Guest::PC, Imm32(previous.address + Guest::INSTRUCTION_SIZE));
  WriteExternalExceptionExit();
  LeaveFarCode();
}

// Answers false when the hook replaces the guest's function.
bool Jit64::EmitHook(const AnalyzedOp& op)
{
  const HLE::Hook hook =
      HLE::TryReplaceFunction(m_system.GetPPCSymbolDB(), op.address, PowerPC::CoreMode::JIT);
  if (!hook)
    return true;

  // A hook may read and write any register.
  FlushHostCarry();
  FlushCaches();
  m_constant_propagation.Clear();
  EmitCall(Thunk<&HLE::ExecuteFromJIT>(),
           {Imm32(op.address), Imm32(hook.index), ImmPtr(&m_system)});
  if (hook.type != HLE::HookType::Replace)
    return true;

  js.cycleCount += code_block.cycle_count;
  MOV(32, RSCRATCH, Guest::NPC);
  WriteExitDestInRSCRATCH();
  return false;
}

void Jit64::EmitBreakPointCheck()
{
  // A condition may assign to registers.
  FlushCaches();
  m_constant_propagation.Clear();
  StoreCompilerPC();
  EmitCall(Thunk<&PowerPC::PowerPCManager::CheckBreakPoints>(), {ImmPtr(&m_system.GetPowerPC())});
  CompareCPUState();
  const JumpFixup running = J_CC(CC_E, Jump::Near);

  Cleanup();
  MOV(32, Guest::NPC, Imm32(js.compilerPC));
  ChargeCycles();
  JMP(m_asm_routines.dispatcher_exit);
  SetJumpTarget(running);
}

void Jit64::EmitFPUCheck()
{
  TEST(32, Guest::MSR, Imm32(MSR_FP));
  const JumpFixup unavailable = J_CC(CC_Z, Jump::Near);

  EnterFarCode();
  SetJumpTarget(unavailable);
  OR(32, Guest::EXCEPTIONS, Imm32(EXCEPTION_FPU_UNAVAILABLE));
  WriteForkedExceptionExit();
  LeaveFarCode();
}

void Jit64::CompileOrFold(const AnalyzedOp& op)
{
  if (m_settings.register_cache_off)
  {
    FlushCaches();
    m_constant_propagation.Clear();
  }
  else if (const auto result = m_constant_propagation.EvaluateInstruction(op.inst))
  {
    ApplyFoldedResult(*result);
    return;
  }
  else
  {
    gpr.Preload(op.gprs_read & op.gprs_in_use & ~op.gprs_discardable);
    if (op.info->type == OpType::PS)
      fpr.Preload(op.fprs_read & op.fprs_read_later & ~op.fprs_discardable);
  }
  CompileInstruction(op);
}

void Jit64::ApplyFoldedResult(const ConstantPropagationResult& result)
{
  m_constant_propagation.Apply(result);
  if (result.target)
    gpr.AssignConstant(*result.target, result.value);
  // The carry may stay in the host's flags, which writing the overflow would change.
  if (result.overflow)
    SetOverflowConstant(*result.overflow);
  if (result.carry)
    SetCarryConstant(*result.carry);
  if (result.record)
    StoreImmediateCR0(s32(result.value));
}

// The caches are taken as they are at the end of the instruction, so an emitter must not move
// registers after its access.
void Jit64::EmitDSIExit()
{
  ASSERT_MSG(JIT, !(m_fastmem_access && m_exception_branch),
             "Fastmem loadstores shouldn't have exception handler fixups (PC={:x})!",
             js.compilerPC);
  EmitMemoryExceptionCheck();

  EnterFarCode();
  if (m_fastmem_access)
    m_fastmem_access->exception_handler = GetCodePtr();
  else
    SetJumpTarget(*m_exception_branch);

  const Fork fork = ForkCaches();
  gpr.Revert();
  fpr.Revert();
  WriteForkedExceptionExit();
  LeaveFarCode();
}

void Jit64::ReleaseRegisters(const AnalyzedOp& op)
{
  const auto release = [this](JitRegCache& cache, Common::BitSet32 dead,
                              Common::BitSet32 finished) {
    cache.Commit();
    if (!m_settings.register_cache_off)
      cache.Discard(dead & ~cache.GetLoopRegisters());
    cache.Flush(finished & ~cache.GetLoopRegisters());
  };
  const size_t index = size_t(&op - m_code_buffer.data());
  const bool in_round = index < m_round_gprs.size();
  // Near the end of a block that does not go round, a register stays in its host register after
  // its last use, so that the exit can hand it over.
  const bool keeps_finished = !m_loop && !(in_round && m_round_gprs[index].Count() != 0) &&
                              js.remainingInstructions < KEPT_TO_THE_EXIT;
  release(gpr, op.gprs_discardable,
          keeps_finished ? BitSet32{}
                         : (op.gprs_read | op.gprs_written) & ~op.gprs_in_use &
                               ~(in_round ? m_round_gprs[index] : BitSet32{}));
  release(fpr, op.fprs_discardable,
          (op.fprs_read | op.FPRsWritten()) & ~op.fprs_in_use &
              ~(in_round ? m_round_fprs[index] : Common::BitSet32{}));
}

const Jit64::AnalyzedOp* Jit64::MergeCandidate() const
{
  return CanMergeNextInstructions(1) ? js.currentOp + 1 : nullptr;
}

void Jit64::ConsumeNextInstruction(bool count_cycle)
{
  js.instructionsToSkip = 1;
  js.cycleCount += count_cycle;
}

void Jit64::FlushCaches()
{
  const std::array hosts = gpr.GetHostRegisters();
  gpr.Flush();
  fpr.Flush();
  WriteBackCounter();
  u8* const downcount_store = m_downcount_in_host ? GetWritableCodePtr() : nullptr;
  WriteBackDowncount();
  m_flushed =
      FlushedRegisters{hosts, gpr.GetBindCount(), m_calls_emitted, downcount_store, GetCodePtr()};
}

// Empty once the cache has bound anything or the host was called since the flush.
std::optional<Jit64::FlushedRegisters> Jit64::TakeFlushedRegisters()
{
  const std::optional flushed = std::exchange(m_flushed, std::nullopt);
  if (!flushed || flushed->bind_count != gpr.GetBindCount() ||
      flushed->calls_emitted != m_calls_emitted)
  {
    return std::nullopt;
  }
  return flushed;
}

void Jit64::FlushForMemoryCheckConditions()
{
  const MemChecks& checks = m_system.GetPowerPC().GetMemChecks();
  if (!checks.HasAny())
    return;

  const Fork fork = ForkCaches();
  gpr.Flush(checks.GetGPRsUsedInConditions());
  fpr.Flush(checks.GetFPRsUsedInConditions());
}

RegisterMask Jit64::CallerSavedRegistersInUse(RegisterMask extra) const
{
  return (RegisterMask{fpr.HostRegistersInUse()} << 16 | gpr.HostRegistersInUse() | extra) &
         ABI_CALLER_SAVED;
}
