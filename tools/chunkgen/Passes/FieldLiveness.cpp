#include "Passes/FieldLiveness.h"

#include <ranges>

namespace ChunkGen
{
namespace
{
using Kind = Operation::Kind;
constexpr Common::BitSet8 ALL = ~Common::BitSet8{};

struct Fields
{
  Common::BitSet8 live;
  Common::BitSet8 read;
};

// A way out, or an instruction that may leave or reach the host on its main path, sees them all.
bool SeesAllFields(const Slot& slot)
{
  const Kind kind = slot.operation.kind;
  return kind == Kind::Untranslated || kind == Kind::MayLeave || slot.op.info->Has(FL_USES_FPU);
}

Common::BitSet8 Through(const Slot& slot, Common::BitSet8 after)
{
  return (after & ~slot.op.crs_written) | slot.op.crs_read;
}
}  // namespace

// A branch back may end the dispatch and so needs every field. One pass is therefore enough.
void FindLiveFields(ChunkFlow& flow)
{
  Fields after = {ALL, ALL};
  for (Slot& slot : flow.GetSlots() | std::views::reverse)
  {
    Fields before;
    if (slot.IsBranch())
    {
      const bool is_forward = flow.BranchesInside(slot) && slot.op.branch_target > slot.op.address;
      const Common::BitSet8 if_taken =
          is_forward ? flow.At(slot.op.branch_target).live_fields : ALL;
      before.live = slot.IsConditional() ? after.live | if_taken : if_taken;
      before.read = slot.IsConditional() ? after.read | if_taken : if_taken;
      if (slot.TestsCondition())
      {
        before.live |= slot.op.crs_read;
        before.read |= slot.op.crs_read;
      }
    }
    else if (SeesAllFields(slot))
    {
      before = {ALL, ALL};
    }
    else if (slot.op.info->Has(FL_LOAD_STORE))
    {
      before = {ALL, Through(slot, after.read)};
    }
    else
    {
      before = {Through(slot, after.live), Through(slot, after.read)};
    }
    if (slot.is_entry || slot.is_target)
      before.read = before.live;
    slot.live_fields = before.live;
    slot.read_fields = before.read;
    after = before;
  }
}
}  // namespace ChunkGen
