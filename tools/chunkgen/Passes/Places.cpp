/*
 * Works out where control may enter a chunk or one of its kernels. FindPlaces gathers a kernel's
 * entries, or the targets of a chunk's indirect branches; the predicates then weigh these with
 * each slot's own marks, and `is_kernel` decides which count.
 */
#include "Passes/Places.h"

#include <algorithm>

#include "Passes/Kernels.h"

namespace ChunkGen
{
namespace
{
// The chunk's own code comes into a kernel by a branch from outside it, or by falling into its
// start; the dispatcher comes in wherever it may come otherwise than to resume a round.
std::set<u32> ResumedEntries(const ChunkFlow& flow, StaticRecompRange kernel,
                             const std::set<u32>& entries)
{
  std::set<u32> resumed;
  for (const u32 address : entries)
  {
    if (!flow.At(address).is_entered_otherwise)
      resumed.insert(address);
  }
  for (const Slot& slot : flow.GetSlots())
  {
    // The whole chunk is searched, since one direct branch from outside the kernel is enough to
    // disqualify an entry.
    if (!kernel.Contains(slot.op.address) && slot.IsBranch() && slot.IsDirectBranch())
      resumed.erase(slot.op.branch_target);
  }
  // At the chunk's start no slot comes before the kernel to fall into it.
  if (kernel.start != flow.GetRange().start)
  {
    const Slot& before = flow.At(kernel.start - sizeof(u32));
    if (!before.IsBranch() || before.IsConditional())
      resumed.erase(kernel.start);
  }
  return resumed;
}
}  // namespace

bool Places::IsEntry(const Slot& slot) const
{
  return is_kernel ? kernel_entries.contains(slot.op.address) : slot.is_entry;
}

bool Places::IsLabel(const Slot& slot) const
{
  // `slot.is_entry` is asked again because, in a kernel, IsEntry looks only at `kernel_entries`.
  return IsEntry(slot) || slot.is_entry || slot.is_target || slot.loop_end != 0 ||
         slot.kernel_end != 0 || IsListed(slot);
}

bool Places::IsLoopHead(const Slot& slot) const
{
  return slot.loop_end != 0 && slot.in_kernel == is_kernel;
}

Places FindPlaces(const ChunkFlow& flow, StaticRecompRange scope, bool is_kernel)
{
  Places places{scope, is_kernel};
  if (is_kernel)
  {
    const std::vector<u32> entries = KernelEntries(flow, flow.At(scope.start));
    places.kernel_entries = {entries.begin(), entries.end()};
    places.resumed = ResumedEntries(flow, scope, places.kernel_entries);
    // One such instruction anywhere suffices: FindPaths then begins the path at every kernel entry
    // as already tested.
    places.fpu_tested_at_call = std::ranges::any_of(
        flow.GetSlots(scope), [](const Slot& slot) { return slot.op.info->Has(FL_USES_FPU); });
    return places;
  }
  for (const Slot& slot : flow.GetSlots())
  {
    if (slot.IsBranch() && !slot.IsDirectBranch() && !slot.IsCall())
      places.listed.insert(slot.target_list.begin(), slot.target_list.end());
  }
  return places;
}
}  // namespace ChunkGen
