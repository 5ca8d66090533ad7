#include "Passes/Kernels.h"

#include <algorithm>
#include <ranges>
#include <set>

namespace ChunkGen
{
namespace
{
// A shorter loop seldom repays the call.
constexpr size_t SHORTEST_KERNEL = 12;

// A loop that one branch leaves besides its closing one, as a loop with a break, still runs most of
// its rounds; one that more branches leave is a search, whose few rounds a call does not repay:
// the chunk keeps its registers in locals through such a loop, which the call must store and the
// kernel read again each time.
constexpr size_t MOST_WAYS_OUT = 2;

// A way out of the loop that the chunk can go on from at once: a direct branch, forward, to a
// place of the chunk's own code. A loop after this one may become a kernel, which would hold the
// place, and so none may.
bool LeavesToChunk(const ChunkFlow& flow, StaticRecompRange loops, const Slot& slot)
{
  const u32 target = slot.op.branch_target;
  if (!slot.IsDirectBranch() || slot.IsCall() || target < loops.end || !flow.Contains(target))
    return false;
  for (const Slot& head : flow.GetSlots({loops.end, target + u32(sizeof(u32))}))
  {
    if (head.loop_end > target)
      return false;
  }
  return true;
}

std::vector<u32> WaysOut(const ChunkFlow& flow, StaticRecompRange loops)
{
  const std::span<const Slot> body = flow.GetSlots(loops);
  std::set<u32> ways;
  if (!body.back().IsBranch() || body.back().IsConditional())
    ways.insert(loops.end);
  for (const Slot& slot : body)
  {
    if (slot.IsBranch() && !loops.Contains(slot.op.branch_target))
      ways.insert(slot.op.branch_target);
  }
  return {ways.begin(), ways.end()};
}

// A kernel's ways out besides exceptions and the budget each go on in the chunk. It may be entered
// wherever the chunk comes in.
bool SuitsKernel(const ChunkFlow& flow, StaticRecompRange loops)
{
  const std::span<const Slot> body = flow.GetSlots(loops);
  const auto stays_or_leaves = [&](const Slot& slot) {
    return !slot.MayResumeAfter() &&
           (!slot.IsBranch() || loops.Contains(slot.op.branch_target) ||
            slot.op.branch_target == loops.end || LeavesToChunk(flow, loops, slot));
  };
  const auto moves_many_registers = [](const Slot& slot) {
    return slot.op.Id() == OpId::lmw || slot.op.Id() == OpId::stmw;
  };
  if (body.size() < SHORTEST_KERNEL || !std::ranges::all_of(body, stays_or_leaves) ||
      std::ranges::any_of(body, moves_many_registers))
  {
    return false;
  }
  const auto leaves = [loops](const Slot& slot) {
    return slot.IsBranch() && !loops.Contains(slot.op.branch_target);
  };
  const bool falls_out = !body.back().IsBranch() || body.back().IsConditional();
  const size_t ways = size_t(std::ranges::count_if(body, leaves)) + falls_out;
  return ways >= 1 && ways <= MOST_WAYS_OUT;
}
}  // namespace

// Loops that overlap, as an optimising compiler's rotated and nested loops do, make one kernel.
void FindKernels(ChunkFlow& flow)
{
  const std::span<Slot> slots = flow.GetSlots();
  for (size_t index = 0; index < slots.size(); ++index)
  {
    Slot& head = slots[index];
    if (head.loop_end == 0)
      continue;

    StaticRecompRange loops{head.op.address, head.loop_end};
    for (size_t inner = index; inner < slots.size() && slots[inner].op.address < loops.end; ++inner)
    {
      loops.end = std::max(loops.end, slots[inner].loop_end);
    }
    if (!SuitsKernel(flow, loops))
      continue;

    head.kernel_end = loops.end;
    for (Slot& slot : flow.GetSlots(loops))
      slot.in_kernel = true;
    index = flow.IndexOf(loops.end) - 1;
  }
}

std::vector<u32> KernelEntries(const ChunkFlow& flow, const Slot& first)
{
  const StaticRecompRange kernel{first.op.address, first.kernel_end};
  std::set<u32> entries;
  for (const Slot& slot : flow.GetSlots(kernel) | std::views::filter(&Slot::is_entry))
    entries.insert(slot.op.address);
  for (const Slot& slot : flow.GetSlots())
  {
    if (!kernel.Contains(slot.op.address) && kernel.Contains(slot.op.branch_target))
      entries.insert(slot.op.branch_target);
  }
  return {entries.begin(), entries.end()};
}

std::vector<u32> KernelExits(const ChunkFlow& flow, const Slot& first)
{
  return WaysOut(flow, {first.op.address, first.kernel_end});
}
}  // namespace ChunkGen
