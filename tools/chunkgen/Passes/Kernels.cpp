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

// A kernel has one way out besides exceptions and the budget: a loop that many branches leave is a
// search, whose few rounds would not repay the call. It may be entered wherever the chunk comes in.
bool SuitsKernel(const ChunkFlow& flow, StaticRecompRange loops)
{
  const std::span<const Slot> body = flow.GetSlots(loops);
  const auto stays_inside = [loops](const Slot& slot) {
    const u32 target = slot.op.branch_target;
    return !slot.MayResumeAfter() &&
           (!slot.IsBranch() || loops.Contains(target) || target == loops.end);
  };
  const auto leaves = [loops](const Slot& slot) {
    return slot.IsBranch() && slot.op.branch_target == loops.end;
  };
  const auto moves_many_registers = [](const Slot& slot) {
    return slot.op.Id() == OpId::lmw || slot.op.Id() == OpId::stmw;
  };
  const bool falls_out = !body.back().IsBranch() || body.back().IsConditional();
  return body.size() >= SHORTEST_KERNEL && std::ranges::all_of(body, stays_inside) &&
         std::ranges::count_if(body, leaves) + falls_out == 1 &&
         std::ranges::none_of(body, moves_many_registers);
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
}  // namespace ChunkGen
