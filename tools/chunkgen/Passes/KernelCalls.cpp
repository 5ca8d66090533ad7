/*
 * Gathers, for each place where the chunk may enter a kernel, what must be tested before the call.
 * The float analyses run over the kernel's range as a function of its own, and each entry reads
 * off what they rely on there.
 */
#include "Passes/KernelCalls.h"

#include <algorithm>

#include "Passes/FloatSingles.h"
#include "Passes/Kernels.h"

namespace ChunkGen
{
std::map<u32, KernelCallTests> FindKernelCallTests(const ChunkFlow& flow, const Places& places,
                                                   const Paths& paths)
{
  std::map<u32, KernelCallTests> found;
  for (const Slot& first : flow.GetSlots(places.scope))
  {
    if (!places.IsKernelCall(first))
      continue;
    const StaticRecompRange kernel{first.op.address, first.kernel_end};
    // One use anywhere in the kernel counts for all its entries, whichever one control takes.
    const bool uses_fpu = std::ranges::any_of(
        flow.GetSlots(kernel), [](const Slot& slot) { return slot.op.info->Has(FL_USES_FPU); });
    const Places kernel_places = FindPlaces(flow, kernel, true);
    const FloatSingles singles = FindFloatSingles(flow, kernel_places);
    const FloatWords words = FindFloatWords(flow, kernel_places, singles);
    for (const u32 entry : KernelEntries(flow, first))
    {
      found[entry] = {uses_fpu && !paths.IsFPUTested(flow.At(entry)), singles.AssumedAt(entry),
                      words.MadeAt(entry)};
    }
  }
  return found;
}
}  // namespace ChunkGen
