/*
 * Runs guest code by compiling each block into a list of records and then walking that list. Run
 * loops over ExecuteOneBlock, which asks the block cache for the current block and, on a miss,
 * hands the pc to Jit. TryJit analyzes the code, has DoJit write the records into the largest free
 * range, and then takes just the used bytes out of m_free_ranges. The space of destroyed blocks
 * returns to that set before the next block is written.
 */
#include "Core/PowerPC/CachedInterpreter/CachedInterpreter.h"

#include <algorithm>
#include <ostream>

#include "Common/Logging/Log.h"
#include "Core/Config/ConfigManager.h"
#include "Core/CoreTiming.h"
#include "Core/HLE/HLE.h"
#include "Core/HW/CPU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

using namespace CachedRecords;
using BlockAnalysis::AnalyzedOp;

namespace
{
constexpr size_t CODE_REGION_BYTES = 128 << 20;
constexpr size_t MIN_SPACE_LEFT = 64 << 10;

template <typename Operands>
const Operands& OperandsOf(const u8* record)
{
  // Valid only for the type whose callback heads the record, so ExecuteOneBlock compares the
  // callback first.
  return *reinterpret_cast<const Operands*>(record + sizeof(Callback));
}
}  // namespace

void CachedInterpreter::Init()
{
  RefreshConfig();
  m_code.AllocCodeSpace(CODE_REGION_BYTES);
  ResetFreeRanges();
  m_block_cache.Init();
}

void CachedInterpreter::Shutdown()
{
  m_block_cache.Shutdown();
}

void CachedInterpreter::ClearCache()
{
  m_block_cache.Clear();
  // The queued ranges are thrown away because ResetFreeRanges frees the whole region; released
  // later, they would be inserted a second time.
  m_block_cache.TakeFreedRanges();
  m_code.ClearCodeSpace();
  ResetFreeRanges();
  RefreshConfig();
}

// The records that nearly every block is made of run here without a call of their own.
[[gnu::always_inline]] inline void CachedInterpreter::ExecuteOneBlock()
{
  PowerPCState& state = m_ppc_state;
  const u8* record = m_block_cache.Dispatch();
  if (!record) [[unlikely]]
  {
    // Nothing runs in this call. The next one looks up the pc then in force, which a fetch
    // exception may have moved.
    Jit(state.pc);
    return;
  }

  while (true)
  {
    const Callback callback = *reinterpret_cast<const Callback*>(record);
    // An Interpret always goes on, so its answer is ignored, while ConditionalBranch and EndBlock
    // always leave. If an instruction destroys its own block, the walk can still finish:
    // WriteDestroyBlock overwrites just the first callback, and the space is not reused before the
    // next compilation.
    if (callback == RunRecord<Interpret<false>>) [[likely]]
    {
      OperandsOf<Interpret<false>>(record).Run(state);
      record += RECORD_SIZE<Interpret<false>>;
    }
    else if (callback == RunRecord<ConditionalBranch>)
    {
      OperandsOf<ConditionalBranch>(record).Run(state);
      return;
    }
    else if (callback == RunRecord<Interpret<true>>)
    {
      OperandsOf<Interpret<true>>(record).Run(state);
      record += RECORD_SIZE<Interpret<true>>;
    }
    else if (callback == RunRecord<EndBlock>)
    {
      OperandsOf<EndBlock>(record).Run(state);
      return;
    }
    else if (const s32 distance = callback(state, record + sizeof(Callback)))
    {
      record += distance;
    }
    else
    {
      return;
    }
  }
}

void CachedInterpreter::Run()
{
  const CPU::CPUManager& cpu = m_system.GetCPU();
  while (cpu.GetState() == CPU::State::Running)
  {
    m_system.GetCoreTiming().Advance();
    do
    {
      // At least one block runs for each Advance, and a change of the CPU state takes effect
      // between blocks, not within one.
      ExecuteOneBlock();
    } while (m_ppc_state.downcount > 0 && cpu.GetState() == CPU::State::Running);
  }
}

void CachedInterpreter::SingleStep()
{
  m_system.GetCoreTiming().Advance();
  ExecuteOneBlock();
}

void CachedInterpreter::Jit(u32 address)
{
  if (m_code.GetSpaceLeft() < MIN_SPACE_LEFT || ConfigManager::GetInstance().jit_no_block_cache)
    ClearCache();
  if (TryJit(address))
    return;

  LOG_WARNING(JIT, "flushing code caches, please report if this happens a lot");
  ClearCache();
  // The whole region is free for this second attempt, so if it fails too, clearing cannot help.
  if (!TryJit(address))
    ExitForLackOfCodeSpace();
}

bool CachedInterpreter::TryJit(u32 address)
{
  ReleaseFreedRanges();

  const u32 next_pc = m_analyzer.Analyze(address, code_block, m_code_buffer);
  if (code_block.memory_exception)
  {
    RaiseFetchException(next_pc);
    // True although no block was made: more code space would not cure a failed fetch, so Jit must
    // not clear the cache and retry.
    return true;
  }

  // A block's size is known only once it is written, so it gets the largest range and gives up
  // what it did not use: 300 bytes written into a range of 1000 leave 700 free.
  const std::optional<CodeRangeSet::Range> space = m_free_ranges.Largest();
  if (!space)
  {
    LOG_WARNING(JIT, "Failed to find free memory region in code region.");
    return false;
  }

  m_code.SetCodePtr(space->start, space->end);
  JitBlock& block = *m_block_cache.AllocateBlock(address);
  // The range starts out empty, so DestroyBlock would queue nothing for a block whose writing
  // failed; its space was never taken out of m_free_ranges.
  block.normal_entry = block.near_begin = block.near_end = space->start;
  DoJit(block, next_pc);
  if (m_code.HasWriteFailed())
  {
    LOG_WARNING(JIT, "JIT ran out of space in code region during code generation.");
    return false;
  }

  block.near_end = m_code.GetCodePtr();
  m_free_ranges.Erase(block.near_begin, block.near_end);
  m_block_cache.FinalizeBlock(block, jo.block_linking, code_block, m_code_buffer);
  return true;
}

void CachedInterpreter::DoJit(JitBlock& block, u32 next_pc)
{
  js.block = &block;
  js.blockAddress = block.effective_address;
  js.fpuCheckEmitted = false;
  js.cycleCount = 0;
  js.loadStoreCount = 0;
  js.floatOpCount = 0;

  if (block.profile)
    m_code.Write(StartProfiledBlock{block.profile.get()});

  for (const AnalyzedOp& op : std::span(m_code_buffer).first(code_block.instruction_count))
  {
    // As in the interpreter, a word that is no instruction takes a cycle too.
    js.cycleCount += int(std::max(op.info->num_cycles, 1u));
    js.loadStoreCount += op.info->Has(FL_LOAD_STORE);
    js.floatOpCount += op.info->Has(FL_USES_FPU);

    if (const HLE::Hook hook =
            HLE::TryReplaceFunction(m_system.GetPPCSymbolDB(), op.address, PowerPC::CoreMode::JIT))
    {
      m_code.Write(HLEFunction{&m_system, op.address, hook.index});
      if (hook.type == HLE::HookType::Replace)
      {
        // The block ends at the hook, charged with the cycles so far plus the analyzer's count for
        // the block. EndBlock continues at npc, so the hook must have set it.
        js.cycleCount += int(code_block.cycle_count);
        WriteEndBlock();
        return;
      }
    }
    if (!op.skip)
      CompileInstruction(op);
  }

  if (code_block.broken)
  {
    // EndBlock copies npc into pc, and here no final branch has set npc, so the address to go on
    // at is stored first.
    m_code.Write(WriteBrokenBlockNPC{next_pc});
    WriteEndBlock();
  }
}

void CachedInterpreter::CompileInstruction(const AnalyzedOp& op)
{
  PowerPC::PowerPCManager& power_pc = m_system.GetPowerPC();
  if (IsDebuggingEnabled() && !m_system.GetCPU().IsStepping() &&
      power_pc.GetBreakPoints().IsAddressBreakPoint(op.address))
  {
    // The count already includes this instruction: before the third of three one-cycle
    // instructions it is 3.
    m_code.Write(CheckBreakpoint{&power_pc, op.address, u32(js.cycleCount)});
  }

  // One check serves the whole block. The flag is set only by an instruction that uses the FPU, as
  // && skips the exchange for others.
  if (op.info->Has(FL_USES_FPU) && !std::exchange(js.fpuCheckEmitted, true))
    m_code.Write(CheckFPU{&power_pc, op.address, u32(js.cycleCount)});

  if (!op.can_end_block)
  {
    WriteInterpret<false>(op);
    return;
  }

  // A profiled block counts its end, and a polling loop must reach its idle check.
  if (op.Id() == OpId::bcx && !op.is_idle_loop_branch && !js.block->profile)
  {
    m_code.Write(
        ConditionalBranch{&m_system.GetInterpreter(), op.address, op.inst, op.branch_target,
                          EndBlock{u32(js.cycleCount), js.loadStoreCount, js.floatOpCount}});
    return;
  }

  WriteInterpret<true>(op);
  // Reads the npc that the branch has just set, so it must follow the branch and precede EndBlock,
  // which leaves the block.
  if (op.is_idle_loop_branch)
    m_code.Write(CheckIdle{&m_system.GetCoreTiming(), js.blockAddress});
  WriteEndBlock();
}

template <bool write_pc>
void CachedInterpreter::WriteInterpret(const AnalyzedOp& op)
{
  const Interpret<write_pc> interpret{
      &m_system.GetInterpreter(), Interpreter::GetInstructionHandler(op.inst), op.address, op.inst};

  // A plain Interpret cannot leave the block, so an instruction that may raise an exception midway
  // gets the record that looks for one afterwards.
  if ((jo.memory_checks && op.info->Has(FL_LOAD_STORE)) ||
      (!op.can_end_block && NeedsFloatExceptionCheck(op)))
  {
    m_code.Write(InterpretAndCheckExceptions<write_pc>{interpret, &m_system.GetPowerPC(),
                                                       u32(js.cycleCount)});
  }
  else
  {
    m_code.Write(interpret);
  }
}

void CachedInterpreter::WriteEndBlock()
{
  const EndBlock end{u32(js.cycleCount), js.loadStoreCount, js.floatOpCount};
  if (js.block->profile)
    m_code.Write(EndProfiledBlock{end, js.block->profile.get()});
  else
    m_code.Write(end);
}

void CachedInterpreter::ResetFreeRanges()
{
  m_free_ranges.Clear();
  m_free_ranges.Insert(m_code.GetRegionStart(), m_code.GetRegionEnd());
}

void CachedInterpreter::ReleaseFreedRanges()
{
  for (const auto [start, end] : m_block_cache.TakeFreedRanges())
    m_free_ranges.Insert(start, end);
}

void CachedInterpreter::EraseSingleBlock(const JitBlock& block)
{
  m_block_cache.EraseSingleBlock(block);
  // Lets GetMemoryStats count the space at once; TryJit would otherwise release it before writing.
  ReleaseFreedRanges();
}

std::vector<JitBase::MemoryStats> CachedInterpreter::GetMemoryStats() const
{
  return {{"free", m_free_ranges.TotalSize(), m_free_ranges.Fragmentation()}};
}

size_t CachedInterpreter::DisassembleNearCode(const JitBlock& block, std::ostream& stream) const
{
  // The listing steps from record to record, so it has to start at the block's first one.
  return Disassemble(block.normal_entry, block.near_end, stream);
}

size_t CachedInterpreter::DisassembleFarCode(const JitBlock&, std::ostream& stream) const
{
  stream << "N/A\n";
  return 0;
}
