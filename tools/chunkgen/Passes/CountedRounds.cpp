#include "Passes/CountedRounds.h"

#include "Core/PowerPC/Registers.h"
#include "Core/PowerPC/Tables/PPCTables.h"

namespace ChunkGen
{
namespace
{
// Whether the round may run the instruction with the budget and CTR put aside: its text reaches
// nothing that counts cycles or reads them but the slow path of an access, which is handed both as
// the rounds before it have left them.
bool KeepsBudgetOfRounds(const Slot& slot)
{
  using Kind = Operation::Kind;
  const Operation& operation = slot.operation;
  if (operation.kind != Kind::Result && operation.kind != Kind::Compare &&
      operation.kind != Kind::Action)
    return false;
  // The floating-point unit's test may raise an exception, which sees CTR in the block.
  if (MovesSpecialRegister(slot, SPR_CTR) || slot.op.info->Has(FL_USES_FPU))
    return false;
  return !NamesStateBlock(operation.text) || operation.HasSlowPath();
}
}  // namespace

bool ClosesCountedRound(const Slot& branch, const Slot& head)
{
  return branch.IsDirectBranch() && !branch.IsCall() && branch.DecrementsCTR() &&
         !branch.TestsCondition() && !branch.op.inst.BranchesIfCTRZero() &&
         branch.op.branch_target == head.op.address;
}

std::optional<u32> FoldedRoundCost(const ChunkFlow& flow, const Slot& head)
{
  if (head.loop_end == 0)
    return std::nullopt;
  const Slot& closing = flow.At(head.loop_end - sizeof(u32));
  if (!ClosesCountedRound(closing, head))
    return std::nullopt;
  u32 cost = closing.cycles;
  for (u32 address = head.op.address; address < closing.op.address; address += sizeof(u32))
  {
    const Slot& slot = flow.At(address);
    if (!KeepsBudgetOfRounds(slot))
      return std::nullopt;
    cost += slot.cycles;
  }
  // Other branches that come to the head would enter the round without putting its count aside,
  // and so would those into the round from past it. The way in from before the loop, such as where
  // a compiler has turned it round, puts it aside where it comes in.
  const StaticRecompRange round{head.op.address, head.loop_end};
  for (const Slot& slot : flow.GetSlots())
  {
    if (&slot == &closing || !slot.IsDirectBranch() || !round.Contains(slot.op.branch_target))
      continue;
    if (slot.op.branch_target == head.op.address || slot.op.address > head.op.address)
      return std::nullopt;
  }
  return cost;
}
}  // namespace ChunkGen
