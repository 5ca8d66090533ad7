// How control flows through one chunk: where it can come in, which branches close loops, where each
// return may lead, and which condition fields anybody will look at.

#pragma once

#include <set>
#include <span>
#include <vector>

#include "Operation.h"
#include "Program.h"

namespace ChunkGen
{
struct Slot
{
  u32 Next() const { return op.address + sizeof(u32); }
  bool IsBranch() const { return operation.kind == Operation::Kind::Branch; }
  bool IsDirectBranch() const { return op.branch_target != BlockAnalysis::NO_BRANCH_TARGET; }
  bool IsCall() const { return IsBranch() && op.inst.LK(); }
  bool TestsCondition() const;
  bool DecrementsCTR() const;
  bool IsConditional() const { return TestsCondition() || DecrementsCTR(); }

  BlockAnalysis::AnalyzedOp op;
  Operation operation;

  // The jump table leads straight here, so nothing is in local variables.
  bool is_entry = false;
  // Of a direct branch in this chunk.
  bool is_target = false;
  // For the head of a loop, the address after the last branch back to it.
  u32 loop_end = 0;
  // For the first slot of a kernel, the address after its last.
  u32 kernel_end = 0;
  bool in_kernel = false;
  // The fields that may be read, or seen outside the chunk, before they are written again. A load
  // or store may reach the host, and so sees them all.
  Common::BitSet8 live_fields = {};
  // For an indirect branch, the places in this chunk where it may lead: for a return, those after
  // the calls of its function; for a computed jump, the pointed addresses of its function.
  std::set<u32> target_list = {};
};

class ChunkFlow
{
public:
  ChunkFlow(const Program& program, StaticRecompRange range);

  StaticRecompRange GetRange() const { return m_range; }
  std::span<const Slot> GetSlots() const { return m_slots; }
  std::span<const Slot> GetSlots(StaticRecompRange range) const;
  const Slot& At(u32 address) const { return m_slots[IndexOf(address)]; }
  // Where the chunk may come into the kernel that starts at `first`, in order.
  std::vector<u32> KernelEntries(const Slot& first) const;

private:
  size_t IndexOf(u32 address) const { return (address - m_range.start) / sizeof(u32); }
  Slot& SlotAt(u32 address) { return m_slots[IndexOf(address)]; }
  bool BranchesInside(const Slot& slot) const { return m_range.Contains(slot.op.branch_target); }

  void FindTargets();
  void FindEntries(const Program& program);
  void FindKernels();
  bool SuitsKernel(StaticRecompRange loop) const;
  void FindLiveFields();
  void FindReturnAddresses(const Program& program);
  std::vector<u32> FindReturns(const Program& program, u32 function) const;
  void FindComputedTargets(const Program& program);
  StaticRecompRange FunctionAround(const Program& program, u32 address) const;

  StaticRecompRange m_range;
  std::vector<Slot> m_slots;
};
}  // namespace ChunkGen
