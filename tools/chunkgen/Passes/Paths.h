// The straight paths along which a function is written, in the order of its addresses. A path
// begins at a place where the code may come in and at a label that a forward branch on a path
// before leads to; a place that the code only falls into goes on with the path that comes there.
// It ends at an unconditional branch, at an instruction that the interpreter runs and where a chunk
// calls a kernel. A chunk's loop, or a loop nested inside a kernel, whose window one test at its
// head covers has a second copy, which the writer writes right after the loop, and whose paths, and
// those of the first copy, go on at the loop's end. Along each path the pass finds what the writer
// would otherwise count as it goes: the cycles that the path has not yet taken from the budget, the
// halves of floating-point registers that it knows to hold singles, which a path that begins at a
// label takes from every way there (the pass of singles finds them), and whether MSR[FP] has been
// tested and which guest and floating-point registers are in locals, each of which holds at a label
// only if it holds on every way there, and the halves of floating-point registers that a chunk has
// written in locals alone, which it owes the block until somebody may look.

#pragma once

#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "ChunkFlow.h"
#include "Passes/FloatRegisters.h"
#include "Passes/LoopWindow.h"
#include "Passes/Places.h"
#include "Passes/Residency.h"
#include "Registers.h"

namespace ChunkGen
{
class Paths
{
public:
  // Where code is written for the instruction at all.
  bool Reaches(const Slot& slot) const { return At(slot).is_reached; }
  bool BeginsAt(const Slot& slot) const { return At(slot).begins; }
  // The cycles of the path from its start up to the instruction, the instruction's own included.
  u32 CyclesThrough(const Slot& slot) const { return At(slot).cycles; }
  // What the path that falls into a place where the code may come in has not yet taken from the
  // budget, where nothing else inside the function comes there: its path goes on counting, and
  // the jump table's way in, which has spent nothing, gives them back to the budget first. At a
  // place where only ways from inside the function meet, the fewest that any of them brings: each
  // way takes from the budget only what it brings beyond them, so that the way with the fewest
  // takes nothing, and the path from the place goes on counting from there.
  u32 CyclesBroughtTo(const Slot& place) const { return At(place).cycles_brought; }
  // Whether the path has tested MSR[FP] before the instruction, where a kernel that the chunk
  // calls there finds it tested as well.
  bool IsFPUTested(const Slot& slot) const { return At(slot).is_fpu_tested; }
  // The halves that hold singles, widened, before the instruction.
  FloatHalves SinglesBefore(const Slot& slot) const { return At(slot).singles; }
  // The floating-point registers that every way to the instruction has in locals.
  FloatRegisters FloatsInLocalsBefore(const Slot& slot) const { return At(slot).floats_in_locals; }
  // The guest registers that every way to a place brings in locals, and those that all ways have
  // in locals before the instruction, past what the place reads itself; in the copy of a loop
  // that has passed its window test, a chunk's loop or a nest inside a kernel, or in the first.
  Registers RegistersAtLabel(const Slot& slot, bool in_tested_copy = false) const
  {
    return RegistersOf(slot, in_tested_copy).at_label;
  }
  Registers RegistersBefore(const Slot& slot, bool in_tested_copy = false) const
  {
    return RegistersOf(slot, in_tested_copy).before;
  }
  // And those after it, with what it reads and writes in locals, but for what a routine leaves in
  // the block.
  Registers RegistersAfter(const Slot& slot, bool in_tested_copy = false) const
  {
    return RegistersOf(slot, in_tested_copy).after;
  }
  // The halves of floating-point registers that a chunk has written in locals alone before the
  // instruction, and owes to the block.
  FloatHalves FloatsOwedBefore(const Slot& slot, bool in_tested_copy = false) const
  {
    return RegistersOf(slot, in_tested_copy).floats_owed;
  }
  // The floating-point registers that the instruction writes and that somebody may see in the
  // block before they are written again, which go there at once.
  FloatRegisters FloatsSeenAfter(const Slot& slot, bool in_tested_copy = false) const
  {
    return RegistersOf(slot, in_tested_copy).floats_seen;
  }
  // The halves of those registers that go there after the instruction, and what the chunk owes
  // the block after that.
  FloatHalves FloatsPutAfter(const Slot& slot, bool in_tested_copy = false) const
  {
    return RegistersOf(slot, in_tested_copy).floats_put;
  }
  FloatHalves FloatsOwedAfter(const Slot& slot, bool in_tested_copy = false) const
  {
    return RegistersOf(slot, in_tested_copy).floats_owed_after;
  }
  // The head of the loop whose second copy comes before `address`, at the loop's end.
  std::optional<u32> HoistedLoopBefore(u32 address) const
  {
    const auto head = m_hoisted_loops.find(address);
    return head == m_hoisted_loops.end() ? std::nullopt : std::optional(head->second);
  }

private:
  struct InLocals
  {
    Registers at_label;
    Registers before;
    Registers after;
    FloatHalves floats_owed;
    FloatRegisters floats_seen;
    FloatHalves floats_put;
    FloatHalves floats_owed_after;
  };
  static constexpr u32 NO_CYCLES = std::numeric_limits<u32>::max();
  struct Point
  {
    bool is_reached = false;
    bool begins = false;
    bool is_fpu_tested = false;
    // Whether a forward branch on a path before has been found to lead here, and whether all such
    // ways have tested MSR[FP].
    bool is_targeted = false;
    bool targeted_tested = true;
    FloatRegisters targeted_floats = ~FloatRegisters{};
    Registers targeted_registers = ~Registers{};
    u32 targeted_cycles = NO_CYCLES;
    u32 cycles = 0;
    u32 cycles_brought = 0;
    FloatHalves singles;
    FloatRegisters floats_in_locals;
    InLocals registers;
  };

  const InLocals& RegistersOf(const Slot& slot, bool in_tested_copy) const
  {
    const auto tested = in_tested_copy ? m_tested_copy.find(slot.op.address) : m_tested_copy.end();
    return tested != m_tested_copy.end() ? tested->second : At(slot).registers;
  }
  Point& At(const Slot& slot) { return m_points[(slot.op.address - m_scope.start) / sizeof(u32)]; }
  const Point& At(const Slot& slot) const
  {
    return m_points[(slot.op.address - m_scope.start) / sizeof(u32)];
  }

  friend Paths FindPaths(const ChunkFlow& flow, const Places& places,
                         const RegisterResidency& residency,
                         const std::map<u32, LoopWindow>& chunk_windows);

  StaticRecompRange m_scope;
  std::vector<Point> m_points;
  // By the loop's end.
  std::map<u32, u32> m_hoisted_loops;
  // What the tested copies of loops have in locals, which differs from the first copy's.
  std::map<u32, InLocals> m_tested_copy;
};

// `chunk_windows` are the loops of a chunk, or those nested inside a kernel, that have a copy that
// tests none of their accesses.
Paths FindPaths(const ChunkFlow& flow, const Places& places, const RegisterResidency& residency,
                const std::map<u32, LoopWindow>& chunk_windows = {});

// What the window test at the head of a loop compares.
Registers WindowTestReads(const LoopWindow& window);
}  // namespace ChunkGen
