// Swaps independent neighbours until the instructions that a compiler can fuse stand side by side.

#include <utility>

#include "Core/PowerPC/Analysis/Analyzer.h"

namespace BlockAnalysis
{
namespace
{
constexpr u64 TOUCHES_CA = FL_READS_CA | FL_WRITES_CA;
// Compares and record forms copy SO, and nothing in the records says so.
constexpr u64 NEVER_MOVES = FL_READS_TIME | FL_SYNCHRONIZES | FL_WRITES_OV;

bool IsFixed(const AnalyzedOp& op)
{
  // Compiled code may take an interrupt after `eieio`.
  return op.can_cause_exception || op.can_end_block || op.info->Has(NEVER_MOVES) ||
         op.Id() == OpId::eieio;
}

// Whether `a` writes something that `b` reads or writes.
bool Clobbers(const AnalyzedOp& a, const AnalyzedOp& b)
{
  return !(a.gprs_written & (b.gprs_read | b.gprs_written)).Empty() ||
         !(a.crs_written & (b.crs_read | b.crs_written)).Empty();
}

// `behind` is the neighbour that the pass would leave behind, if there is one. A producer of the
// carry is not parted from its consumer.
bool CarryWantsToMove(const AnalyzedOp& op, const AnalyzedOp* behind, bool reverse)
{
  if (op.info->type != OpType::Integer || !op.info->Has(FL_WRITES_CA) || op.info->Has(FL_WRITES_OV))
    return false;
  if (!behind)
    return true;
  if (reverse)
    return !behind->info->Has(FL_READS_CA);
  return !(op.info->Has(FL_READS_CA) && behind->info->Has(FL_WRITES_CA));
}
}  // namespace

void Analyzer::ReorderOps(std::span<AnalyzedOp> ops) const
{
  if (HasOption(OPTION_CARRY_MERGE))
  {
    ReorderPass(ops, false, ReorderKind::Carry);
    ReorderPass(ops, true, ReorderKind::Carry);
  }
  if (HasOption(OPTION_BRANCH_MERGE))
    ReorderPass(ops, false, ReorderKind::Compare);
  if (HasOption(OPTION_CROR_MERGE))
    ReorderPass(ops, true, ReorderKind::Cror);
}

void Analyzer::ReorderPass(std::span<AnalyzedOp> ops, bool reverse, ReorderKind kind) const
{
  const auto at = [&](size_t position) -> AnalyzedOp& {
    return ops[reverse ? ops.size() - 1 - position : position];
  };
  const auto wants_to_move = [&](size_t position) {
    const AnalyzedOp& op = at(position);
    if (kind == ReorderKind::Carry)
      return CarryWantsToMove(op, position == 0 ? nullptr : &at(position - 1), reverse);
    return kind == ReorderKind::Compare ? !op.crs_written.Empty() : op.Id() == OpId::cror;
  };

  // After a swap the candidates behind get their turn too, so that a run moves along together.
  for (size_t cursor = 0; cursor + 1 < ops.size(); ++cursor)
  {
    for (size_t i = cursor; wants_to_move(i) && CanSwap(at(i), at(i + 1)); --i)
    {
      std::swap(at(i), at(i + 1));
      if (i == 0)
        break;
    }
  }
}

bool Analyzer::CanSwap(const AnalyzedOp& a, const AnalyzedOp& b) const
{
  if (b.info->type != OpType::Integer || IsFixed(a) || IsFixed(b))
    return false;
  // The first instruction that branches reach must stay first.
  if (a.entered_by_branch_only || b.entered_by_branch_only)
    return false;
  if (a.info->Has(TOUCHES_CA) && b.info->Has(TOUCHES_CA))
    return false;
  if (m_switches.debugging && (HasBreakPoint(a.address) || HasBreakPoint(b.address)))
    return false;
  return !Clobbers(a, b) && !Clobbers(b, a);
}
}  // namespace BlockAnalysis
