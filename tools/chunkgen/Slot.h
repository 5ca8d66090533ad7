// One guest instruction of a chunk as the passes see it: what it is, the text that translates it,
// and what the passes have found out about its place in the chunk.

#pragma once

#include <set>

#include "Operation.h"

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
  // Whether the dispatcher or a return may be what brings control to the next instruction.
  bool MayResumeAfter() const;

  BlockAnalysis::AnalyzedOp op;
  Operation operation;

  // What the instruction takes from the budget where the chunk runs it.
  u32 cycles = 0;
  // The jump table leads straight here, so nothing is in local variables.
  bool is_entry = false;
  // Of an entry, whether the dispatcher may bring control here otherwise than after a spent budget
  // has ended a round of a loop: at the chunk's start, a call's target or return, or a pointer.
  bool is_entered_otherwise = false;
  // Of a direct branch in this chunk.
  bool is_target = false;
  // For the head of a loop, the address after the last branch back to it.
  u32 loop_end = 0;
  // For the first slot of a kernel, the address after its last.
  u32 kernel_end = 0;
  bool in_kernel = false;
  // For a slot of a loop whose rounds hand their registers on in locals, the loop's head.
  u32 round_head = 0;
  // The fields that may be read, or seen outside the chunk, before they are written again. A load
  // or store may reach the host, and so sees them all. A label must find these built, but for
  // those that the hand-over of fields lets it take unbuilt or held.
  Common::BitSet8 live_fields = {};
  // Those of them that straight code coming here must have built, up to the next entry: the slow
  // path of a load or store builds what it sees itself, and so does the way into a label.
  Common::BitSet8 read_fields = {};
  // For an indirect branch, the places in this chunk where it may lead: for a return, those after
  // the calls of its function; for a computed jump, the pointed addresses of its function; for a
  // call, the pointed addresses of the chunk.
  std::set<u32> target_list = {};
  // For a place where control comes together, the guest registers that its ways in hand over in
  // locals, which may be newer than the state block, numbered as Registers.h has them.
  Common::BitSet64 held_registers = {};
  // Those that the place has in locals as the state block has them: what its nest of loops reads
  // and never writes.
  Common::BitSet64 held_inputs = {};
};

// Whether an mtspr or mfspr of the special register `spr`.
bool MovesSpecialRegister(const Slot& slot, u32 spr);
}  // namespace ChunkGen
