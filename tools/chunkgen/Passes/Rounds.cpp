#include "Passes/Rounds.h"

#include <algorithm>

#include "Registers.h"

namespace ChunkGen
{
namespace
{
// The head is the one place inside where the jump table comes in, and no other loop starts there.
// A call leaves for long, and a kernel's loops are their own.
bool SuitsRound(const ChunkFlow& flow, const Slot& head)
{
  if (head.loop_end == 0 || head.in_kernel || head.kernel_end != 0)
    return false;
  const StaticRecompRange loop{head.op.address, head.loop_end};
  const std::span<const Slot> body = flow.GetSlots(loop).subspan(1);
  const auto keeps_to_itself = [](const Slot& slot) {
    return !slot.is_entry && slot.loop_end == 0 && !slot.in_kernel && slot.kernel_end == 0 &&
           !slot.IsCall();
  };
  if (!std::ranges::all_of(body, keeps_to_itself))
    return false;
  Registers used;
  for (const Slot& slot : flow.GetSlots(loop))
    used |= ReadBy(slot) | WrittenBy(slot);
  used.Clear(CTR);
  used.Clear(CA);
  return used.Count() <= MOST_REGISTERS_OF_ROUND;
}
}  // namespace

void FindRounds(ChunkFlow& flow)
{
  for (const Slot& head : flow.GetSlots())
  {
    if (!SuitsRound(flow, head))
      continue;
    for (Slot& slot : flow.GetSlots({head.op.address, head.loop_end}))
      slot.round_head = head.op.address;
  }
}

const Slot* ClosingBranchOfRound(const ChunkFlow& flow, const Slot& slot)
{
  if (slot.round_head == 0)
    return nullptr;
  return &flow.At(flow.At(slot.round_head).loop_end - sizeof(u32));
}
}  // namespace ChunkGen
