// A block that branches back to its own start does so without leaving: the registers of the loop
// are loaded once, before its head, and written back only on the way out.

#include <algorithm>
#include <cstdint>
#include <ranges>

#include "Core/PowerPC/Jit64/Jit.h"

using namespace X64;
using Common::BitSet32;

namespace
{
// A branch back from further on is more likely that of an outer loop, and seldom reached.
constexpr size_t LONGEST_LOOP = 96;
constexpr uintptr_t LOOP_HEAD_ALIGNMENT = 16;

bool Repeats(const BlockAnalysis::AnalyzedOp& op, u32 start)
{
  return op.branch_target == start && !op.inst.LK() && !op.is_idle_loop_branch &&
         (op.Id() == OpId::bcx || op.Id() == OpId::bx);
}

// Without frD, where only its ps1 lives on.
BitSet32 FloatOperands(const BlockAnalysis::AnalyzedOp& op)
{
  BitSet32 operands;
  for (const auto& [flag, reg] : {std::pair{FL_READS_FA, op.inst.FA()},
                                  {FL_READS_FB, op.inst.FB()},
                                  {FL_READS_FC, op.inst.FC()},
                                  {FL_READS_FS, op.inst.FS()}})
  {
    if (op.info->Has(flag))
      operands.Set(reg);
  }
  return operands;
}
}  // namespace

// The instructions up to the last branch back to the start; empty if there is none. A loop whose
// test has two parts, such as a 64-bit count, goes round from each of them.
std::span<const Jit64::AnalyzedOp> Jit64::FindLoop() const
{
  const auto ops =
      std::span(m_code_buffer).first(std::min<size_t>(code_block.instruction_count, LONGEST_LOOP));
  const auto branch = std::ranges::find_if(
      ops | std::views::reverse, [this](const auto& op) { return Repeats(op, js.blockAddress); });
  return ops.first(size_t(ops.rend() - branch));
}

void Jit64::BeginLoop()
{
  m_loop.reset();
  const std::span<const AnalyzedOp> loop = FindLoop();
  if (loop.empty() || AreExitsWatched())
    return;

  KeepLoopGPRs(loop);
  KeepLoopFPRs(loop);
  // The first byte of a block is overwritten when it is destroyed, which may happen while it runs.
  if (GetCodePtr() == js.block->normal_entry)
    NOP();
  // Entered once, the padding puts every round's first instructions in one fetch block.
  NOP(-reinterpret_cast<uintptr_t>(GetCodePtr()) & (LOOP_HEAD_ALIGNMENT - 1));
  m_loop = Loop{GetCodePtr(), int(loop.size()) - 1, m_constant_propagation};
}

void Jit64::KeepLoopGPRs(std::span<const AnalyzedOp> loop)
{
  BitSet32 inputs, written;
  for (const AnalyzedOp& op : loop)
  {
    inputs |= op.gprs_read & ~written;
    written |= op.gprs_written;
  }

  // A register that the loop writes before it reads it would otherwise be written back on every
  // way round, since an exit further on may still see it.
  const BitSet32 temporaries = written & ~inputs;
  for (const BitSet32 group : {inputs & written, inputs & ~written, temporaries})
  {
    for (const u32 reg : group)
      gpr.KeepForLoop(reg, written[reg]);
  }
}

void Jit64::KeepLoopFPRs(std::span<const AnalyzedOp> loop)
{
  // A register goes round whole if that is how it was last used.
  BitSet32 inputs, written, whole;
  for (const AnalyzedOp& op : loop)
  {
    inputs |= FloatOperands(op) & ~written;
    written |= op.FPRsWritten();
    if (op.info->type == OpType::PS || op.info->type == OpType::StorePS)
      whole |= FloatOperands(op);
    whole = op.info->Has(FL_READS_FD) ? whole & ~op.FPRsWritten() : whole | op.FPRsWritten();
  }

  for (const BitSet32 group : {inputs & written, inputs & ~written})
  {
    for (const u32 reg : group)
      fpr.KeepForLoop(reg, written[reg], whole[reg] ? Whole : Low);
  }
}

bool Jit64::RepeatsLoop(const AnalyzedOp& branch) const
{
  return m_loop && Repeats(branch, js.blockAddress);
}

// The caches are forked.
bool Jit64::TryRepeatLoop(const AnalyzedOp& branch, const std::optional<Comparison>& unstored)
{
  if (!m_loop || !Repeats(branch, js.blockAddress) ||
      !m_constant_propagation.Includes(m_loop->constants))
  {
    return false;
  }

  // The registers still hold what was compared once they are where the head wants them.
  const bool store_if_leaving = unstored && unstored->a_gpr &&
                                (unstored->b_gpr || unstored->b.IsImm()) &&
                                IsFieldOverwrittenFrom(0, unstored->field);
  if (unstored && !store_if_leaving)
    StoreComparison(*unstored);
  SendGatheredBursts(CallerSavedRegistersInUse());
  gpr.MatchLoopHead();
  fpr.MatchLoopHead();
  ChargeCycles();
  J_CC(CC_G, m_loop->head);
  const JumpFixup slice_over = J(Jump::Near);

  EnterFarCode();
  SetJumpTarget(slice_over);
  if (store_if_leaving)
    StoreComparisonAgain(*unstored);
  FlushCaches();
  MOV(32, Guest::PC, Imm32(js.blockAddress));
  JMP(m_asm_routines.do_timing);
  LeaveFarCode();
  return true;
}

void Jit64::EndLoop()
{
  const AnalyzedOp& last = m_code_buffer[m_loop->last];
  gpr.EndLoop(last.gprs_in_use);
  fpr.EndLoop(last.fprs_in_use);
  m_loop.reset();
}
