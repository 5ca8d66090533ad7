// Which guest registers a function keeps in locals rather than in the state block, and where it
// hands them on. A chunk reads a register where it first needs it after a place where the code may
// come in; a kernel has all its registers in locals from its start, and holds back those that one
// round hands to the next, which it stores only where it returns or reaches the host. The branch
// that closes a round, in a kernel or in a short loop of a chunk, leaves what the round wrote last
// to the next round.

#pragma once

#include "ChunkFlow.h"
#include "Passes/Places.h"
#include "Registers.h"

namespace ChunkGen
{
class RegisterResidency
{
public:
  // It keeps both.
  RegisterResidency(const ChunkFlow& flow, const Places& places);
  RegisterResidency(const ChunkFlow& flow, Places&& places) = delete;

  // All that a kernel reads or writes, which it has in locals from its start; nothing in a chunk.
  Registers KernelRegisters() const { return m_kernel_registers; }
  // The registers that a kernel carries from one round to the next, which it stores only when it
  // returns or calls the host: those live where a round of one of its loops begins, and CTR and
  // the carry, where it writes them.
  Registers HeldBack() const { return m_held_back; }

  // The branch that closes the round of `slot`: in a kernel, the one back to its start; in a chunk,
  // that of a loop whose rounds hand their registers on in locals.
  const Slot* ClosingBranchOf(const Slot& slot) const;
  // The branch back to a kernel's start that ends it, where each round ends.
  const Slot* ClosingBranch() const;
  // Whether that branch counts the rounds down in CTR, which nothing else in the round touches, so
  // that the count can stay in its local from one round to the next.
  bool CountsRoundsInCTR(const Slot& closing) const;

  // The registers that a loop reads before it writes them, up to the next entry inside it.
  Registers LoopInputs(const Slot& head) const;
  // The registers that the straight code from a place reads before it writes them, but CTR and the
  // carry.
  Registers FirstReads(const Slot& from) const;

private:
  Registers CarriedAcrossRounds() const;

  const ChunkFlow& m_flow;
  const Places& m_places;
  Registers m_kernel_registers;
  Registers m_held_back;
};
}  // namespace ChunkGen
