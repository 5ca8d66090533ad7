#include "Passes/FieldLiveness.h"

#include <ranges>

namespace ChunkGen
{
// A branch back may end the dispatch and so needs every field. One pass is therefore enough.
void FindLiveFields(ChunkFlow& flow)
{
  using Kind = Operation::Kind;
  constexpr Common::BitSet8 ALL = ~Common::BitSet8{};
  Common::BitSet8 live = ALL;
  for (Slot& slot : flow.GetSlots() | std::views::reverse)
  {
    const Kind kind = slot.operation.kind;
    if (kind == Kind::Branch)
    {
      const bool is_forward = flow.BranchesInside(slot) && slot.op.branch_target > slot.op.address;
      const Common::BitSet8 if_taken =
          is_forward ? flow.At(slot.op.branch_target).live_fields : ALL;
      live = slot.IsConditional() ? live | if_taken : if_taken;
      if (slot.TestsCondition())
        live |= slot.op.crs_read;
    }
    else if (kind == Kind::Untranslated || kind == Kind::MayLeave ||
             slot.op.info->Has(FL_USES_FPU) || slot.op.info->Has(FL_LOAD_STORE))
    {
      live = ALL;
    }
    else
    {
      live = (live & ~slot.op.crs_written) | slot.op.crs_read;
    }
    slot.live_fields = live;
  }
}
}  // namespace ChunkGen
