#include "Passes/EntryPoints.h"

namespace ChunkGen
{
namespace
{
void FindTargets(ChunkFlow& flow)
{
  for (const Slot& slot : flow.GetSlots())
  {
    if (!flow.BranchesInside(slot))
      continue;
    Slot& target = flow.At(slot.op.branch_target);
    target.is_target = true;
    if (target.op.address > slot.op.address)
      continue;

    // A spent budget ends the dispatch here, and the next one resumes.
    target.is_entry = true;
    target.is_entered_otherwise |= slot.IsCall();
    if (!slot.IsCall())
      target.loop_end = slot.Next();
  }
}

void FindEntries(ChunkFlow& flow, const Program& program)
{
  const Slot* previous = nullptr;
  for (Slot& slot : flow.GetSlots())
  {
    const u32 address = slot.op.address;
    bool is_entered =
        program.GetBranchTargets().contains(address) || (previous && previous->IsCall());

    // Of the rest, a word that is no instruction is data, and needs no code.
    if (slot.op.Id() != OpId::unknown_instruction)
    {
      const bool is_unreached =
          previous && previous->IsBranch() && !previous->IsConditional() && !slot.is_target;
      is_entered |= !previous || previous->MayResumeAfter() || is_unreached ||
                    program.GetPointedAddresses().contains(address);
    }
    slot.is_entry |= is_entered;
    slot.is_entered_otherwise |= is_entered;
    previous = &slot;
  }
}
}  // namespace

void FindEntryPoints(ChunkFlow& flow, const Program& program)
{
  FindTargets(flow);
  FindEntries(flow, program);
}
}  // namespace ChunkGen
