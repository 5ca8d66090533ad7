/*
 * Sets every slot's cycles in one pass, with zero for those left to the interpreter.
 */
#include "Passes/CycleCosts.h"

namespace ChunkGen
{
void FindCycleCosts(ChunkFlow& flow)
{
  for (Slot& slot : flow.GetSlots())
  {
    const bool is_interpreted = slot.operation.kind == Operation::Kind::Untranslated;
    slot.cycles = is_interpreted ? 0 : slot.op.info->num_cycles;
  }
}
}  // namespace ChunkGen
