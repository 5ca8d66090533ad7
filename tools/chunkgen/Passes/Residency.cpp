#include "Passes/Residency.h"

#include <algorithm>
#include <vector>

#include "Core/PowerPC/Registers.h"
#include "Passes/Rounds.h"

namespace ChunkGen
{
RegisterResidency::RegisterResidency(const ChunkFlow& flow, const Places& places)
    : m_flow(flow), m_places(places)
{
  if (!places.is_kernel)
    return;
  Registers read;
  Registers written;
  for (const Slot& slot : flow.GetSlots(places.scope))
  {
    read |= ReadBy(slot);
    written |= WrittenBy(slot);
  }
  m_kernel_registers = read | written;
  m_held_back = written & (CarriedAcrossRounds() | Registers{CTR, CA});
}

const Slot* RegisterResidency::ClosingBranchOf(const Slot& slot) const
{
  return m_places.is_kernel ? ClosingBranch() : ClosingBranchOfRound(m_flow, slot);
}

const Slot* RegisterResidency::ClosingBranch() const
{
  if (!m_places.is_kernel)
    return nullptr;
  const StaticRecompRange scope = m_places.scope;
  const Slot& last = m_flow.At(scope.end - sizeof(u32));
  return last.IsDirectBranch() && !last.IsCall() && last.op.branch_target == scope.start ? &last
                                                                                         : nullptr;
}

bool RegisterResidency::CountsRoundsInCTR(const Slot& closing) const
{
  const auto touches_ctr = [](const Slot& slot) {
    return slot.DecrementsCTR() || MovesSpecialRegister(slot, SPR_CTR) ||
           (slot.IsBranch() && slot.op.Id() == OpId::bcctrx) ||
           slot.operation.kind == Operation::Kind::Untranslated;
  };
  const std::span<const Slot> round =
      m_flow.GetSlots({closing.op.branch_target, closing.op.address});
  return closing.DecrementsCTR() && !std::ranges::any_of(round, touches_ctr);
}

Registers RegisterResidency::LoopInputs(const Slot& head) const
{
  Registers carried;
  Registers written;
  for (const Slot& slot : m_flow.GetSlots({head.op.address, head.loop_end}))
  {
    if (slot.is_entry && &slot != &head)
      break;
    carried |= ReadBy(slot) & ~written;
    written |= WrittenBy(slot);
  }
  return carried;
}

Registers RegisterResidency::FirstReads(const Slot& from) const
{
  Registers read;
  Registers written;
  for (const Slot& slot : m_flow.GetSlots({from.op.address, m_places.scope.end}))
  {
    if (&slot != &from && (slot.is_entry || slot.is_target))
      break;
    read |= ReadBy(slot) & ~written & ~Registers{CTR, CA};
    written |= WrittenBy(slot);
    if (slot.IsBranch() || slot.operation.kind == Operation::Kind::Untranslated)
      break;
  }
  return read;
}

// What a kernel's loops hand from one round to the next: the registers live where a round begins.
// These are in use all through the loop in any case, and so cost nothing to hold back.
Registers RegisterResidency::CarriedAcrossRounds() const
{
  const StaticRecompRange scope = m_places.scope;
  const std::span<const Slot> body = m_flow.GetSlots(scope);
  const auto index_of = [&](u32 address) { return (address - scope.start) / sizeof(u32); };
  // Before each slot, and past the end, where the kernel has returned.
  std::vector<Registers> live(body.size() + 1);
  for (bool changed = true; changed;)
  {
    changed = false;
    for (size_t index = body.size(); index-- > 0;)
    {
      const Slot& slot = body[index];
      Registers after;
      if (!slot.IsBranch() || slot.IsConditional())
        after |= live[index + 1];
      if (slot.IsDirectBranch() && scope.Contains(slot.op.branch_target))
        after |= live[index_of(slot.op.branch_target)];
      const Registers before = ReadBy(slot) | (after & ~WrittenBy(slot));
      changed |= before != live[index];
      live[index] = before;
    }
  }

  Registers carried;
  for (size_t index = 0; index < body.size(); ++index)
  {
    if (body[index].loop_end != 0)
      carried |= live[index];
  }
  return carried;
}
}  // namespace ChunkGen
