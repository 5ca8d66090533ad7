// The guest registers that a copy of a function has written in locals alone, and leaves to the
// slow paths of the accesses ahead to store, along each path in the order in which the writer
// writes it. A place takes unstored what it keeps in locals; a write that only slow paths may see
// before the register is written again joins the set, and one that the block must see at once
// leaves it; a routine that may leave, or an access with no slow path of its own, stores them all
// first; a move of CTR or XER finds it, or the carry, in the block. The branch that closes a round
// of a chunk's loop stores all but what the place after it keeps, and one that counts the rounds
// down in CTR leaves the count to the next round where the round's head takes it so. Beside them
// it notes the floating-point halves that a chunk owes the block before each instruction, which a
// run of arithmetic's members, written out of their order, take from the run's writes before them.

#pragma once

#include <map>

#include "ChunkFlow.h"
#include "Passes/CopyWalk.h"
#include "Passes/FloatRuns.h"
#include "Passes/LoopWindow.h"
#include "Passes/Paths.h"
#include "Passes/Places.h"
#include "Passes/Residency.h"
#include "Registers.h"

namespace ChunkGen
{
class Unstored
{
public:
  // Before and after the instruction, in the copy of a chunk's loop that has passed its window
  // test, or in the first.
  Registers Before(const Slot& slot, bool in_tested_copy = false) const
  {
    return At(slot, in_tested_copy).before;
  }
  Registers After(const Slot& slot, bool in_tested_copy = false) const
  {
    return At(slot, in_tested_copy).after;
  }
  // What a conditional branch's ways take unstored, which is where the branch leaves the count.
  Registers AtJump(const Slot& branch, bool in_tested_copy = false) const
  {
    return At(branch, in_tested_copy).at_jump;
  }
  // What the instruction writes that goes to the block at once, as well as to its local: what
  // anybody but the slow paths may see there before it is written again. A kernel stores what it
  // holds back only where it returns or reaches the host.
  Registers StoredAtOnce(const Slot& slot, bool in_tested_copy = false) const
  {
    return At(slot, in_tested_copy).stored_at_once;
  }
  // The halves of floating-point registers that a chunk owes the block before the instruction,
  // as the pass of paths finds them; a member of a run of arithmetic, which goes out of its order,
  // finds those that the run's writes before it in that order have left.
  FloatHalves FloatsOwedBefore(const Slot& slot, bool in_tested_copy = false) const
  {
    return At(slot, in_tested_copy).floats_owed;
  }

private:
  struct Point
  {
    Registers before;
    Registers after;
    Registers at_jump;
    Registers stored_at_once;
    FloatHalves floats_owed;
  };
  const Point& At(const Slot& slot, bool in_tested_copy) const;

  friend Unstored FindUnstored(const ChunkFlow& flow, const Places& places,
                               const RegisterResidency& residency, const Paths& paths,
                               const std::map<u32, LoopWindow>& chunk_windows, CopyTests copy,
                               const std::map<u32, FloatRun>& float_runs,
                               const TestedFloatRuns& tested_float_runs);

  std::map<u32, Point> m_points;
  std::map<u32, Point> m_tested_copy;
};

// For the copy whose tests `copy` names and whose runs of floating-point arithmetic are
// `float_runs`, which the writer writes out of their order. `chunk_windows` are the loops of a
// chunk that have a copy that tests none of their accesses.
Unstored FindUnstored(const ChunkFlow& flow, const Places& places,
                      const RegisterResidency& residency, const Paths& paths,
                      const std::map<u32, LoopWindow>& chunk_windows, CopyTests copy,
                      const std::map<u32, FloatRun>& float_runs,
                      const TestedFloatRuns& tested_float_runs);
}  // namespace ChunkGen
