/*
 * Answers the passes' questions about a slot from its decoded instruction and its kind of
 * operation.
 */
#include "Slot.h"

namespace ChunkGen
{
bool Slot::TestsCondition() const
{
  // In bx the bits where conditional branches keep their options belong to the offset.
  return op.Id() != OpId::bx && op.inst.TestsCondition();
}

bool Slot::DecrementsCTR() const
{
  return op.Id() != OpId::bcctrx && op.branch_decrements_ctr;
}

bool MovesSpecialRegister(const Slot& slot, u32 spr)
{
  return (slot.op.Id() == OpId::mtspr || slot.op.Id() == OpId::mfspr) && slot.op.inst.SPR() == spr;
}

bool Slot::MayResumeAfter() const
{
  const Operation::Kind kind = operation.kind;
  return IsCall() || kind == Operation::Kind::Untranslated ||
         (kind == Operation::Kind::MayLeave && op.info->Has(FL_ENDS_BLOCK));
}
}  // namespace ChunkGen
