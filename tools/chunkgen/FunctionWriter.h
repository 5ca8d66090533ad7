// Writes the C++ function of a chunk or of a loop kernel. It walks each copy of the function in the
// order that the copy walk states, and writes each instruction as the passes have found things
// there: the registers in locals and those left to the slow paths, the writes that go to the block
// at once, the condition fields held unbuilt and what places take of them, the floating-point
// halves owed to the block, the runs of arithmetic with the words that they take, and how each
// copy lets an access through the window. Within an instruction it follows only what its own text
// has done, a register read into its local, a field built, a store made; at the next one it starts
// again from what the passes found.
//
// Whatever the block lacks is written back before any call that may reach the host, with the
// cycles counted so far: on the main path before such a runtime routine, and only on the slow path
// of a load or store, so that RAM in the window pays nothing for it.

#pragma once

#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ChunkFlow.h"
#include "Passes/AccessRuns.h"
#include "Passes/BoundedIndexes.h"
#include "Passes/CountedRounds.h"
#include "Passes/FieldHandOver.h"
#include "Passes/FieldOperands.h"
#include "Passes/FloatRegisters.h"
#include "Passes/FloatRuns.h"
#include "Passes/FloatRunsOfCopies.h"
#include "Passes/FloatSingles.h"
#include "Passes/HeldFlags.h"
#include "Passes/KernelCalls.h"
#include "Passes/Kernels.h"
#include "Passes/LoadedWords.h"
#include "Passes/LoopWindow.h"
#include "Passes/NestInvariantLoads.h"
#include "Passes/Paths.h"
#include "Passes/Places.h"
#include "Passes/Residency.h"
#include "Passes/Rounds.h"
#include "Passes/RunOfRounds.h"
#include "Passes/UnbuiltFields.h"
#include "Passes/Unstored.h"
#include "Registers.h"
#include "Replays.h"
#include "SharedSlowPaths.h"
#include "WriteBacks.h"

namespace ChunkGen
{
std::string ChunkName(u32 start);

class FunctionWriter
{
public:
  // With the chunk's kernels before it.
  static std::string WriteChunk(const Program& program, const ChunkFlow& flow);

private:
  // What holds on the path being written.
  struct Path
  {
    // The registers in locals, as the pass of paths finds them where the path begins and at each
    // instruction, and as the writer reads them on the way.
    Registers in_locals = {};
    // What the path has spent since it began, or since it last took that from the budget.
    u32 uncounted_cycles = 0;
    // The condition fields that the path holds unbuilt.
    UnbuiltFields fields = {};
    // Registers that only the slow paths of the accesses ahead store, before they are written
    // again, as the pass finds them at each instruction, less what the writer has stored since.
    Registers unstored = {};
    // The halves of floating-point registers that the block lacks, which the slow paths ahead
    // store, or the code before anything else looks, as the pass finds them at each instruction,
    // and as the writer writes and stores them on the way.
    FloatHalves floats_owed = {};
    // The registers that a kernel holds as their single alone, in the words beside them, whose
    // halves in locals are stale until something that looks at them as doubles widens the word.
    FloatRegisters narrow = {};
    // Registers that the kernel holds so or whole, as their bits in `alone` say.
    FloatRegisters mixed = {};
    // By register, the address of the lfs whose word, taken once at a nest's head, the register
    // holds, and zero where it holds another.
    std::array<u32, 32> invariant_words = {};
    // The place where the path began, whose heldN it keeps for the fields that it found held.
    u32 begun_at = 0;
    // The fields whose leftN and rightN the path has not written, as the registers of the
    // comparison that they stand for still give them.
    FieldComparisons in_registers = {};
    // The note of the class of a run's last result in FPRF, which the path writes before anything
    // may look at the FPSCR, and drops at the branch back to the run, where the next round notes
    // its own; and the address of that branch.
    std::string owed_class = {};
    u32 owed_until = 0;
  };

  FunctionWriter(const Program& program, const ChunkFlow& flow, StaticRecompRange scope,
                 bool is_kernel, WriteBacks& write_backs, Replays& replays);

  template <typename... Arguments>
  void Line(fmt::format_string<Arguments...> format, Arguments&&... arguments)
  {
    m_text.append(2 * m_depth, ' ');
    fmt::format_to(std::back_inserter(m_text), format, std::forward<Arguments>(arguments)...);
    m_text += '\n';
  }
  // What `body` writes is a path of its own, which does not come back.
  template <typename Body>
  void SidePath(std::string_view condition, Body body);

  std::string Write();
  // Once the fields that each round hands to the next are settled.
  std::string WriteHandingFields();
  void WriteBody();
  void WriteJumpTable();
  void WriteIndirectJumps();
  void WriteLabel(const Slot& slot);
  std::string InsideLabel(const Slot& label) const;
  std::string InsideLabel(const Slot& label, std::string_view copy) const;
  void WriteKernelEntry();
  void HandFieldsTo(const Slot& head);
  void TakeFieldsFromBlock(const Slot& place);
  void HandFields(const HeldFields& taken, Common::BitSet8 fields, const Slot& place);
  bool WriteWaysInTakingFields();
  void TurnOperands(int field, std::string_view type, std::string_view wanted);
  void TakeHandedFields(const Slot& head);
  void TakeAgreedFields(const Slot& label);
  void WriteKernelCalls(const Slot& first);
  void WriteWaysBackFrom(const Slot& first, const std::vector<u32>& exits);
  std::string CyclesGivenBack(const Slot& place) const;
  std::string WayInTo(const Slot& place) const;
  std::string TestOfWayIn(const Slot& place) const;
  bool IsEntry(const Slot& slot) const;
  // Whether the writer is in the copy of a chunk's loop that has passed its window test.
  bool IsInTestedCopy() const { return m_hoisted_loop.has_value(); }
  bool IsLoopHead(const Slot& slot) const;
  bool IsKernelCall(const Slot& slot) const { return m_places.IsKernelCall(slot); }

  // What the copy being written does for the test of a run of accesses at the instruction.
  RunTest RunTestAt(const Slot& slot) const;
  void WriteRunTest(const Slot& slot);
  void WriteRunTestedOnce(const Slot& slot);
  void StepFrom(const Slot& slot);
  void WriteBoundedSpanTests(const Slot& slot);
  std::set<u32> AddressesLeftOutOfBoundedSpans() const;
  std::set<u32> AccessesLeftOutOfRunsTestedOnce() const;
  std::set<u32> AddressesOfFloatRuns() const;
  void ComeInFromFirstCopy(u32 address);
  void TestRun(const AccessRun& run, u32 resume, s32 base_moved = 0);
  std::string PlaceInRun(const Slot& slot) const;
  std::set<int> FixedTables() const;
  std::string PlacePastLoopTest(const Slot& slot) const;
  void WriteLoopWindowTest(const LoopWindow& window, u32 entry, std::string_view destination,
                           ModeTest modes, std::string_view on_passing = {},
                           const NestInvariantLoads* invariant = nullptr,
                           const BasesShownApart& bases_apart = {});
  ModeTest ModeTestOfLoop(u32 head) const;
  ModeTest ModeTestOfKernel() const;
  BasesShownApart BasesShownApartOfKernel() const;
  const InvariantLoad* InvariantLoadAt(const Slot& slot) const;
  std::string WidenedWord(int index, std::string_view widening) const;
  void ForgetInvariantWords(FloatRegisters registers);
  std::string RoundsAsideFrom(u32 entry) const;
  std::optional<u32> FoldedKernelRoundCost(const Slot& head) const;
  bool KeepsARunTest(const Slot& head, const LoopWindow& window) const;
  void WriteChunkLoopTest(const Slot& head);
  void WriteHoistedLoop(const Slot& head);
  void PutRoundsAside(const Slot& head, u32 cost);
  std::string RoundLabel(const Slot& head) const;
  void WriteRoundsAsOneRun(const Slot& head, const FloatRun& run);
  void EndRoundsAsRun(const Slot& slot);
  std::string EachRoundLabel(const Slot& head) const;
  bool FoldsAnyLoop() const;
  void CountRoundDown(const Slot& branch);
  void GoOnAt(u32 address);
  std::string_view CopyAt(u32 address) const;

  // A member of a run of floating-point arithmetic is written out of its order, where the run has
  // tested MSR[FP] at its first instruction.
  void WriteInstruction(const Slot& slot, const FloatRun* run = nullptr);
  void FindFloatRunsOfFunction();
  void FindUnstoredOfCopies();
  void FindFieldsOfCopies();
  void FindLoadedWordsOfCopies();
  void WriteFloatRun(const FloatRun& run);
  std::optional<u32> RoundOwingClass(const FloatRun& run) const;
  bool LooksAwayFromFPSCR(const Slot& slot, RunRole role) const;
  void PayOwedClass();
  void WriteReplay(const FloatRun& run, const std::vector<const Slot*>& floating,
                   const std::vector<std::string>& exact);
  void WriteFPUCheck(const Slot& slot);
  void WriteOperation(const Slot& slot);
  void WriteFallback(const Slot& slot);
  void WriteBranch(const Slot& slot);
  std::string Condition(const Slot& slot);
  void WriteDirectBranch(const Slot& slot);
  void WriteIndirectBranch(const Slot& slot);
  void JumpForward(const Slot& target);
  void JumpBack(const Slot& head);
  void GoBackTo(const Slot& head, std::string_view label);

  void Read(Registers registers);
  void ReadFloats(FloatRegisters registers, FloatRegisters in_locals);
  // The registers that a run of any copy loads again after it has used them.
  FloatRegisters Reloaded() const;
  void PrepareFloatRegisters(const Slot& slot);
  void WriteFloatRegisters(const Slot& slot);
  static std::string NameOf(int index);
  static std::string LoadOf(int index);
  static std::string StoreOf(int index);
  void Assign(const Slot& slot, int index, std::string_view value);
  bool IsLabel(const Slot& slot) const;
  Registers TakenAt(const Slot& place) const;
  // Who keeps what at a place: inside the copy of a chunk's loop past its test, that copy's own.
  const RegisterResidency& ResidencyAt(const Slot& place) const;
  void StoreUnstored(Registers taken);
  void StoreOwedFloats();
  std::vector<std::string> PutsOf(FloatHalves halves) const;
  void Widen(FloatRegisters registers);
  void HandWordsTo(u32 address);
  void SayWhatIsAlone();
  void WidenByBits(FloatRegisters registers);
  FloatRegisters NarrowNamedIn(std::string_view text) const;
  void WidenNamedIn(std::string_view text) { Widen(NarrowNamedIn(text)); }
  FloatHalves FloatsLackedByBlock() const;
  void Compare(const Slot& slot, int field, std::string_view type, std::string_view left,
               std::string_view right);
  // The operands of a field's comparison as `type`: the registers that it compared, where they
  // stand for leftN and rightN, or those.
  std::pair<std::string, std::string> OperandsOf(int field, std::string_view type) const;
  static std::string RightOperandOf(const ComparedRegisters& compared, int field);
  bool TakesInRegisters(const Slot& place, int field) const;
  bool ReachesPlaceTakingInRegisters(const Slot& comparison, int field) const;
  // Writes leftN and rightN of those of `fields` that the registers stand for.
  void WriteOperands(Common::BitSet8 fields);
  void WriteOperandsForWayTo(const Slot& place);
  void WriteOperandsBefore(const Slot& slot);
  void WriteFields(Common::BitSet8 fields);
  std::string_view ConditionRegister() const;
  std::vector<std::string> FieldStatements(Common::BitSet8 fields) const;
  std::vector<std::string> FieldsLeftToSlowPath() const;
  std::string CountedCycles() const;
  std::string Budget() const;
  // The write-back of an access's slow path, with the cycles that the path has not yet taken
  // from the budget as `cycles` gives them.
  std::string SlowPathWriteBack(std::string_view cycles);
  void WriteBack();
  void CountCycles();
  void Settle();
  void Leave();
  void LeaveFor(u32 address);

  const Program& m_program;
  const ChunkFlow& m_flow;
  const StaticRecompRange m_scope;
  const bool m_is_kernel;
  WriteBacks& m_write_backs;
  Replays& m_replays;
  const Places m_places;
  // Where a field still says how two registers compare.
  const FieldOperands m_operands;
  // The words of singles that every way to an instruction leaves beside their registers.
  const FloatWords m_words;
  // The loops whose window one test at their heads covers: a chunk's own loops, or the nests of
  // loops inside a kernel. The first copy writes each such loop once more, after the loop. While it
  // writes that copy, the loop's window is in `m_loop_window`, and the copy's ways out lead to the
  // function's own places.
  const std::map<u32, LoopWindow> m_chunk_windows;
  // The registers that a kernel carries from one round to the next, which it stores only when it
  // returns or calls the host.
  Registers m_held_back;
  // All that a kernel reads or writes, which it has in locals from its start.
  Registers m_kernel_registers;
  // The floating-point registers that the function uses. A kernel has them all in locals from its
  // start; a chunk reads each where it first needs it after a place where the code may come in.
  FloatRegisters m_floats;
  // A kernel holds back the halves that it writes, as it does registers that it carries, and
  // stores them only where it returns, reaches the host, or calls a routine that takes them.
  FloatHalves m_floats_held_back;
  // While the writer writes what comes before a reload in a run: the registers whose earlier low
  // halves it takes.
  FloatRegisters m_earlier;
  // While the writer writes a run's store that takes the value kept beside its register.
  const FloatRun::KeptStore* m_kept_store = nullptr;
  // A kernel whose condition register only its comparisons and branches see keeps it in a local.
  bool m_holds_fields = false;
  // The fields that loop heads and labels take unbuilt from the ways that lead there.
  FieldHandOver m_hand_over;
  // A kernel with runs of accesses is written twice. The first copy tests each run once, and goes
  // on in the second, which tests each access, wherever a run leaves the window. Both copies keep
  // the same locals in the same state at each instruction, and each round starts in the first.
  AccessRuns m_runs;
  // A chunk's runs of accesses off one base, each tested at its first access, where the chunk steps
  // from that access if the test fails: their accesses have no slow paths.
  AccessRuns m_runs_tested_once;
  BoundedIndexes m_bounded;
  // A counted loop whose accesses one test at its head finds in the window for all its rounds is
  // written once more, with those accesses untested, where the test has passed.
  LoopWindow m_loop_window;
  // The registers that a kernel may hold as their words alone, each with its bit in `alone`.
  FloatRegisters m_alone_registers;
  // A kernel whose floating-point instructions take it inline keeps the FPSCR in a local, which it
  // stores before the others and wherever the host may look.
  bool m_holds_fpscr = false;
  // Which copy is being written: whether it tests runs of accesses once, and whether it is past a
  // counted loop's test.
  bool m_tests_runs = false;
  bool m_hoists_tests = false;
  // Which registers the function keeps in locals, and where.
  RegisterResidency m_residency;
  const Paths m_paths;
  // What a chunk tests where it comes into each of its kernels.
  std::map<u32, KernelCallTests> m_kernel_call_tests;
  std::optional<StaticRecompRange> m_hoisted_loop;
  std::optional<RegisterResidency> m_tested_residency;
  // By the head of each nest of a kernel, the single loads that its tested copy takes once.
  std::map<u32, NestInvariantLoads> m_invariant_loads;
  // While the round of a hoisted copy is written whose count the budget has bounded at its head,
  // the cycles of each round.
  std::optional<u32> m_round_cost;
  // Of those cycles, what the places inside the round that the code has passed were brought.
  u32 m_round_taken = 0;
  // While the round is written of a loop whose rounds back to its head have run as one run before
  // it: its head, its closing branch and the cycles of each round.
  struct RoundsAsRun
  {
    u32 head = 0;
    u32 closing = 0;
    u32 cost = 0;
  };
  std::optional<RoundsAsRun> m_rounds_as_run;
  // The runs of floating-point arithmetic of each copy, and those of the copy being written.
  FloatRunsOfCopies m_float_runs_of_copies;
  TestedFloatRuns m_tested_float_runs;
  const std::map<u32, FloatRun>* m_float_runs = nullptr;
  // Whether the head of the copy being written has tested its runs' modes for them.
  ModeTest m_mode_test = ModeTest::EachRun;
  // What each copy leaves to the slow paths along its paths, and the same for the copy being
  // written.
  Unstored m_unstored_first;
  Unstored m_unstored_checked;
  Unstored m_unstored_hoisted;
  const Unstored* m_unstored = nullptr;
  // The words that each copy holds beside its registers along its paths, and the same for the
  // copy being written.
  LoadedWords m_loaded_first;
  LoadedWords m_loaded_checked;
  LoadedWords m_loaded_hoisted;
  const LoadedWords* m_loaded = nullptr;
  // The fields that each copy holds unbuilt along its paths, and the same for the copy being
  // written.
  FieldsAlongPaths m_fields_first;
  FieldsAlongPaths m_fields_checked;
  FieldsAlongPaths m_fields_hoisted;
  const FieldsAlongPaths* m_fields = nullptr;
  // What the labels of the copy being written begin with.
  std::string_view m_copy;

  // How the ways into places that take fields held set heldN, and where in the text the jump
  // table's ways into them go, written once all the others are.
  HeldFlags m_held_flags;
  struct WayInTakingFields
  {
    size_t offset = 0;
    const Slot* place = nullptr;
    size_t depth = 0;
  };
  std::vector<WayInTakingFields> m_ways_in_taking_fields;

  SharedSlowPaths m_shared_slow_paths;

  std::string m_text;
  size_t m_depth = 1;
  // Empty where no path leads.
  std::optional<Path> m_path;
};
}  // namespace ChunkGen
