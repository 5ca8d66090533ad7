// One chunk lowered for translation: a slot for each of its instructions, which the passes mark
// with what each costs, where control can come in, which branches close loops, which loops become
// kernels, which short loops hand their registers from round to round, which condition fields
// anybody will look at, where each indirect branch may lead and which registers each place takes
// in locals. The writer only reads it.

#pragma once

#include <span>
#include <vector>

#include "Program.h"
#include "Slot.h"

namespace ChunkGen
{
class ChunkFlow
{
public:
  // Decoded, with no pass run.
  ChunkFlow(const Program& program, StaticRecompRange range);
  // Decoded, with every pass run in order.
  static ChunkFlow Analyse(const Program& program, StaticRecompRange range);

  StaticRecompRange GetRange() const { return m_range; }
  bool Contains(u32 address) const { return m_range.Contains(address); }
  bool BranchesInside(const Slot& slot) const { return Contains(slot.op.branch_target); }

  std::span<const Slot> GetSlots() const { return m_slots; }
  std::span<const Slot> GetSlots(StaticRecompRange range) const;
  const Slot& At(u32 address) const { return m_slots[IndexOf(address)]; }
  size_t IndexOf(u32 address) const { return (address - m_range.start) / sizeof(u32); }

  // For the passes.
  std::span<Slot> GetSlots() { return m_slots; }
  std::span<Slot> GetSlots(StaticRecompRange range);
  Slot& At(u32 address) { return m_slots[IndexOf(address)]; }

private:
  StaticRecompRange m_range;
  std::vector<Slot> m_slots;
};
}  // namespace ChunkGen
