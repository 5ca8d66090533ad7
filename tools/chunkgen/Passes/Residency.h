// Which guest registers a function keeps in locals rather than in the state block, and where it
// hands them on. A chunk reads a register where it first needs it after a place where the code may
// come in; a kernel has all its registers in locals from its start, and holds back those that one
// round hands to the next, which it stores only where it returns or reaches the host. The branch
// that closes a round, in a kernel, in a short loop of a chunk, or in the copy of a loop inside a
// kernel's round past its window test, leaves what the round wrote last to the next round; a place
// inside such a loop of a chunk, where a branch from before the loop comes into its round, takes
// that in locals too.

#pragma once

#include <map>
#include <utility>

#include "ChunkFlow.h"
#include "Passes/AccessRuns.h"
#include "Passes/FloatRegisters.h"
#include "Passes/LoopWindow.h"
#include "Passes/Places.h"
#include "Registers.h"

namespace ChunkGen
{
// Who may look at the state block at an instruction, or for a register that it writes.
enum class Sight
{
  None,
  SlowPaths,
  StateBlock,
};

// What the copy of a kernel being written lets through the window without a test of its own: the
// later accesses of each run of accesses, which the run's first tests for them, or the accesses
// that a counted loop's test at its head covers.
struct CopyTests
{
  bool tests_runs = false;
  bool hoists_tests = false;
};

// How that copy lets an access through the window: untested past the test at the head of a
// counted loop that covers it, through the test of its run of accesses, or by a test of its own.
enum class WindowPassage
{
  PastLoopTest,
  ThroughRunTest,
  OwnTest,
};
WindowPassage PassageOf(const Slot& slot, CopyTests copy, const AccessRuns& runs,
                        const LoopWindow& window);

// The inline ordinary cases of floating-point instructions take the FPSCR from the writer, which
// can keep it in a local.
bool TakesFPSCRFromWriter(const Slot& slot);
// A routine or a move that works on the FPSCR in the state block, where a kernel that holds it
// puts it before the instruction and takes it back after. Loads and stores, conversions included,
// leave it alone.
bool ReachesFPSCRInBlock(const Slot& slot);

class RegisterResidency
{
public:
  // It keeps them all. That of the copy of a chunk's loop, or of a loop inside a kernel's round, at
  // `tested_head` that has passed the test of `window` knows that the accesses the test covers have
  // no slow paths there, so that the loop's rounds leave in locals what only the copy's ways out
  // look at.
  RegisterResidency(const ChunkFlow& flow, const Places& places, const AccessRuns& runs,
                    const LoopWindow& window, u32 tested_head = 0);

  // The runs of accesses whose first tests the window for the rest, in a kernel.
  const AccessRuns& Runs() const { return m_runs; }
  // All that a kernel reads or writes, which it has in locals from its start; nothing in a chunk.
  Registers KernelRegisters() const { return m_kernel_registers; }
  // The registers that a kernel carries from one round to the next, which it stores only when it
  // returns or calls the host: those live at its places, where a round of one of its loops begins
  // or the chunk may come in, and CTR and the carry, where it writes them.
  Registers HeldBack() const { return m_held_back; }
  // A kernel holds back the halves of floating-point registers that it writes as well, and stores
  // them only where it returns, reaches the host, or calls a routine that takes them.
  FloatHalves FloatsHeldBack() const { return m_floats_held_back; }
  // A kernel whose condition register only its comparisons and branches see keeps it in a local,
  // and one whose floating-point instructions take the FPSCR inline keeps that in a local too.
  bool HoldsFields() const { return m_holds_fields; }
  bool HoldsFPSCR() const { return m_holds_fpscr; }

  // The branch that closes the round of `slot`: in a kernel, the one back to its start; in a chunk,
  // that of a loop whose rounds hand their registers on in locals.
  const Slot* ClosingBranchOf(const Slot& slot) const;
  // The branch back to a kernel's start that ends it, where each round ends.
  const Slot* ClosingBranch() const;
  // The branch that closes the round of the loop whose copy past its window test this is, in a
  // kernel.
  const Slot* ClosingBranchOfTestedLoop() const;
  // Whether the round counts down in CTR, by that branch or by a way out of its middle, and nothing
  // else in the round touches CTR, so that the count can stay in its local from one round to the
  // next.
  bool CountsRoundsInCTR(const Slot& closing) const;

  // The registers that a loop reads before it writes them, up to the next entry inside it.
  Registers LoopInputs(const Slot& head) const;
  // The registers that the straight code from a place reads before it writes them, but CTR and the
  // carry.
  Registers FirstReads(const Slot& from) const;

  // What a place takes in locals that may be newer than the state block, and all that it has in
  // locals where the code past the jump table's way in goes on.
  Registers KeptAt(const Slot& label) const;
  Registers HeldAt(const Slot& label) const;
  // The GPRs that the code of a chunk from a place writes on every way on before it reads them or
  // anything may look at the state block, so that nobody sees what the place would take: a way
  // into it neither stores them nor reads them, and the place holds none of them.
  Registers WrittenFirstAt(const Slot& label) const;
  // The same in the copy whose tests `copy` names. Past a kernel's window test the accesses that
  // the test covers look at nothing, so that a place there may write first what the first copy's
  // place does not; no way into the place in that copy stores what it writes first, and a round's
  // way back then leaves such a register to the copy's ways out. A chunk has one answer.
  Registers WrittenFirstAt(const Slot& label, CopyTests copy) const;
  // Whether the code inside the function comes to a place past the jump table's way in, which
  // reads what the place holds: at a loop head, a place on a target list, and an entry that holds
  // anything.
  bool IsComePastWayIn(const Slot& label) const;
  // What a loop head takes unstored from the round before.
  Registers LeftAt(const Slot& head) const;
  // The GPRs that a chunk's loop reads and nowhere writes, where nothing in it calls, runs a
  // kernel, branches through a register or goes to the interpreter: the block has them as they
  // are for every round, so the loop's head and each place inside it past the jump table's way in
  // read them once and keep them in locals, and no way back or place where ways meet reads them
  // again.
  Registers UnwrittenInputsAround(const Slot& label) const;

  Sight SightOfWrite(const Slot& slot, int index, CopyTests copy) const;
  bool WritesConstant(const Slot& slot, int index) const;
  Sight SightAt(const Slot& slot, CopyTests copy) const;

private:
  std::map<u32, Registers> FindWrittenFirst(CopyTests copy) const;
  void FindUnwrittenInputs();
  Registers WrittenFirstAt(u32 address) const;
  Registers WrittenFirstAt(u32 address, CopyTests copy) const;
  bool LooksAtBlockOnItsWay(const Slot& slot, CopyTests copy) const;
  Registers CarriedAcrossRounds() const;
  void FindHeldToRoundEnd();
  void FindRoundsLeft();
  const Slot* ClosingBranchIn(const Slot& slot, CopyTests copy) const;
  Registers LeftToNextRound(const Slot& closing, CopyTests copy) const;
  Registers CarriedRegisters(const Slot& head) const;
  bool HandsOn(const Slot& next, int index) const;
  Sight SightOfRegistersAt(const Slot& slot, CopyTests copy) const;
  bool IsPlaceInsideRound(const Slot& slot, u32 head) const;
  Sight SightInsideRound(const Slot& slot, CopyTests copy) const;
  bool IsFPUChecked(const Slot& slot) const;
  Sight SightOfOperation(const Slot& slot, CopyTests copy) const;

  const ChunkFlow& m_flow;
  const Places& m_places;
  const AccessRuns& m_runs;
  const LoopWindow& m_window;
  // The head of the loop whose copy past its window test this is, or 0.
  u32 m_tested_head = 0;
  Registers m_kernel_registers;
  Registers m_held_back;
  FloatHalves m_floats_held_back;
  bool m_holds_fields = false;
  bool m_holds_fpscr = false;
  // What is live at a kernel's places, where a round of one of its loops begins or the chunk may
  // come in.
  Registers m_carried;
  // The registers that a kernel's round holds to its end where slow paths alone look at them: those
  // that the next round reads first, and a few that it writes last.
  Registers m_held_to_round_end;
  // The registers that the closing branch of a kernel's round leaves in locals, for its ways out
  // and for the next round's tests to store.
  Registers m_left_to_next_round;
  // The same for the head of each loop of a chunk whose rounds hand their registers on in locals.
  std::map<u32, Registers> m_left_at_round_heads;
  // For each place of a chunk that writes some GPRs first.
  std::map<u32, Registers> m_written_first;
  // The same for each copy of a kernel, by whether it tests runs and whether it has passed the
  // window test.
  std::map<std::pair<bool, bool>, std::map<u32, Registers>> m_written_first_in_copies;
  // For each head of a chunk's loop whose rounds leave some of the GPRs that they read unwritten,
  // with the end of the loop.
  std::map<u32, std::pair<u32, Registers>> m_unwritten_inputs;
};
}  // namespace ChunkGen
