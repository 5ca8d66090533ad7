/*
 * Follows which float registers have their word at hand along each path of a copy, and records the
 * answers by address. FindLoadedWords hands WalkCopy callbacks that share `held`, the state of the
 * current path, and the tests, window and points of the copy being walked. A run of arithmetic
 * takes two steps: begin_run reads the words as they stand before it, and run_arithmetic then
 * updates them. The lookup methods only read what the walk has recorded.
 */
#include "Passes/LoadedWords.h"

#include <optional>
#include <ranges>
#include <span>

#include "Passes/CopyWalk.h"

namespace ChunkGen
{
namespace
{
// An address that the walk has not recorded answers with no words.
FloatRegisters WordsAt(const std::map<u32, FloatRegisters>& points, u32 address)
{
  const auto point = points.find(address);
  return point == points.end() ? FloatRegisters{} : point->second;
}

// `left_by_runs` stays a part of `loaded`: a run adds its results to both, and a write takes a
// register out of both.
struct Words
{
  FloatRegisters loaded;
  FloatRegisters left_by_runs;
};
}  // namespace

FloatRegisters LoadedWords::LeftByRunsBefore(const Slot& slot, bool in_tested_copy) const
{
  return WordsAt((in_tested_copy ? m_tested_copy : m_points).left_by_runs, slot.op.address);
}

const std::map<u32, PlainOperands>& LoadedWords::PlainOperandsOfRun(u32 first,
                                                                    bool in_tested_copy) const
{
  // Static because the caller gets a reference, which must outlive the call.
  static const std::map<u32, PlainOperands> NONE;
  const auto& runs = (in_tested_copy ? m_tested_copy : m_points).plain_operands;
  const auto run = runs.find(first);
  return run == runs.end() ? NONE : run->second;
}

bool LoadedWords::KeepsWordAlone(const Slot& load, bool in_tested_copy) const
{
  return (in_tested_copy ? m_tested_copy : m_points).words_kept_alone.contains(load.op.address);
}

LoadedWords FindLoadedWords(const ChunkFlow& flow, const Places& places, const Paths& paths,
                            const FloatWords& words, const AccessRuns& runs,
                            const LoopWindow& window,
                            const std::map<u32, LoopWindow>& chunk_windows,
                            const FloatRunsOfCopies& copies, CopyTests copy,
                            const std::map<u32, FloatRun>& float_runs,
                            const TestedFloatRuns& tested_float_runs)
{
  LoadedWords found;
  // Empty where no path leads. A kernel comes in knowing no word.
  std::optional<Words> held = places.is_kernel ? std::optional(Words{}) : std::nullopt;
  CopyTests tests = copy;
  const LoopWindow* tested_window = &window;
  bool in_tested_copy = false;
  const auto points = [&]() -> LoadedWords::Points& {
    return in_tested_copy ? found.m_tested_copy : found.m_points;
  };

  // With `loaded` f1 and f2 and `left_by_runs` f2, only f1 remains loaded and nothing is left by
  // runs.
  const auto come_in_from_first_copy = [&] {
    held->loaded &= ~held->left_by_runs;
    held->left_by_runs = {};
  };
  const auto run_test_at = [&](u32 address) {
    return RunTestAt(address, tests, runs, *tested_window, copies);
  };
  const auto write = [&](const Slot& slot) {
    const FloatRegisters written = FloatsWrittenBy(slot);
    held->loaded &= ~written;
    held->left_by_runs &= ~written;
  };
  // Where the copy that tests each access comes in, before the instruction or at its access, it
  // has what the first copy's loads have left; before a run of arithmetic, it has come in already
  // with the run.
  const auto step = [&](const Slot& slot) {
    const RunTest test = run_test_at(slot.op.address);
    if (test == RunTest::ComeInBeforeRun || test == RunTest::ComeInAtAccess)
      come_in_from_first_copy();
    // Recorded before the slot's own write, so an lfs into a register that a run left still finds
    // that word listed before it. `held` must have a value here.
    points().left_by_runs[slot.op.address] = held->left_by_runs;
    if (slot.operation.kind == Operation::Kind::Untranslated ||
        (slot.IsBranch() && !slot.IsConditional()))
    {
      // Control does not fall through to the next slot, so the path ends here and the words must
      // not leak into what follows.
      held.reset();
      return;
    }
    if (slot.IsBranch())
      return;
    // The old word goes before the load's new one is noted; the other way round, a load would drop
    // the word that it has just brought.
    write(slot);
    if (LoadsSingle(slot))
      held->loaded.Set(int(slot.op.inst.FD()));
  };
  const auto begin_run = [&](const FloatRun& run) {
    // This must come before the operands are found, or they would count on words that only the
    // first copy's runs have left.
    if (run_test_at(run.first) == RunTest::ComeInBeforeRun)
      come_in_from_first_copy();
    const std::span<const Slot> members = flow.GetSlots({run.first, run.end});
    const std::map<u32, PlainOperands>& operands = points().plain_operands[run.first] =
        FindPlainOperands(members, paths.SinglesBefore(members.front()), held->loaded);
    const auto takes_words = [&](const Slot& slot) {
      const auto found = operands.find(slot.op.address);
      return found != operands.end() && found->second.words;
    };
    const auto is_fpu_tested = [&](const Slot& slot) {
      return paths.IsFPUTested(slot) || slot.op.address == run.first;
    };
    const auto is_seen = [&](const Slot& slot) {
      return !places.is_kernel &&
             paths.FloatsSeenAfter(slot, in_tested_copy)[int(slot.op.inst.FD())];
    };
    const auto tests_run = [&](const Slot& slot) {
      return TestsRunAt(slot.op.address, tests, runs, *tested_window, copies);
    };
    for (const u32 load :
         FindWordsKeptAlone(members, takes_words, is_fpu_tested, is_seen, tests_run))
    {
      points().words_kept_alone.insert(load);
    }
  };
  // The run's arithmetic goes after its loads, and leaves the words of its last scalar singles.
  const auto run_arithmetic = [&](const FloatRun& run) {
    const std::span<const Slot> members = flow.GetSlots({run.first, run.end});
    // All that the arithmetic writes is dropped first, then the words that it leaves are added. If
    // a run writes f3 and f4 and leaves the word of f4, `loaded` goes from f1 and f3 to f1, then
    // to f1 and f4.
    for (const Slot& slot : members | std::views::filter(IsRunArithmetic))
      write(slot);
    const FloatRegisters left = WordsLeftBy(members);
    held->loaded |= left;
    held->left_by_runs |= left;
  };
  // The flag, the window and the tests change together, so that answers go to the points of the
  // copy whose tests were asked about. A head must have its window in `chunk_windows`, since at()
  // throws otherwise; no head brings back the first copy's settings.
  const auto walk_tested_copy = [&](std::optional<u32> head) {
    in_tested_copy = head.has_value();
    tested_window = head ? &chunk_windows.at(*head) : &window;
    tests = head ? CopyTests{copy.tests_runs, true} : copy;
  };
  // After a kernel returns, the path goes on with an empty Words, which differs from an empty
  // `held`: the code is reached, but no word is known.
  WalkCopy(flow, places, paths, float_runs, tested_float_runs,
           {.is_on_path = [&] { return held.has_value(); },
            .end_path = [&] { held.reset(); },
            .come_to =
                [&](const Slot& slot) {
                  held = Words{words.Before(slot.op.address), {}};
                },
            .step = step,
            .go_on_at = [](u32) {},
            .walk_tested_copy = walk_tested_copy,
            .call_kernel = [](const Slot&) {},
            .return_from_kernel = [&] { held = Words{}; },
            .begin_run = begin_run,
            .run_arithmetic = run_arithmetic});
  return found;
}
}  // namespace ChunkGen
