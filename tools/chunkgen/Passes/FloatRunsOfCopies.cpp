#include "Passes/FloatRunsOfCopies.h"

#include <algorithm>
#include <optional>
#include <ranges>

namespace ChunkGen
{
namespace
{
enum class Copy
{
  First,
  Checked,
  Hoisted,
};

class CopyFinder
{
public:
  CopyFinder(std::span<const Slot> slots, const LabelFinder& is_label, const AccessRuns& runs,
             const LoopWindow& window, bool holds_registers, bool shows_apart = false)
      : m_slots(slots), m_is_label(is_label), m_runs(runs), m_window(window),
        m_holds_registers(holds_registers), m_shows_apart(shows_apart)
  {
  }

  std::map<u32, FloatRun> RunsOf(Copy copy, FloatRunsOfCopies& found);

private:
  const PlaceOfAccess* PlaceOf(Copy copy, const Slot& slot);

  std::span<const Slot> m_slots;
  const LabelFinder& m_is_label;
  const AccessRuns& m_runs;
  const LoopWindow& m_window;
  bool m_holds_registers;
  // Whether the window's test shows apart the bases that the runs of the copy past it need.
  bool m_shows_apart;
  // An access that the hoisted test covers but that is in no run of accesses lies in a run of its
  // own, which so keeps a load after a store out.
  std::map<u32, PlaceOfAccess> m_covered_places;
};

std::map<u32, FloatRun> CopyFinder::RunsOf(Copy copy, FloatRunsOfCopies& found)
{
  const bool tests_runs = !m_runs.places.empty();
  const auto is_label = [&](const Slot& slot) {
    return m_is_label(slot) ||
           (copy == Copy::Checked && found.checked_entries.contains(slot.op.address));
  };
  const auto tested_base = [&](const Slot& slot) {
    const AccessRun* const run =
        copy == Copy::First && tests_runs ? m_runs.At(slot.op.address) : nullptr;
    return run && run->first == slot.op.address ? run->base : -1;
  };
  const auto place_of = [&](const Slot& slot) { return PlaceOf(copy, slot); };
  const auto apart = [&](const Slot& load, const Slot& store) {
    if (copy != Copy::Hoisted || !m_shows_apart)
      return false;
    const std::optional<WindowBase> loaded = m_window.BaseOf(load.op.address);
    const std::optional<WindowBase> stored = m_window.BaseOf(store.op.address);
    return loaded && stored && *loaded != *stored;
  };
  std::map<u32, FloatRun> runs;
  for (const FloatRun& run :
       FindFloatRuns(m_slots, is_label, place_of, tested_base, m_holds_registers, apart))
  {
    runs.emplace(run.first, run);
    if (copy != Copy::First || run.tests_before.empty())
      continue;
    found.checked_entries.insert(run.first);
    found.tested_before.insert(run.tests_before.begin(), run.tests_before.end());
  }
  return runs;
}

// The copy that has tested a run of accesses may take the run's later accesses into runs of
// arithmetic: they have no way out of the window. In the copy of a counted loop that has passed its
// test, the accesses that the test covers have none either, the first of a run of accesses and the
// update forms included.
const PlaceOfAccess* CopyFinder::PlaceOf(Copy copy, const Slot& slot)
{
  const u32 address = slot.op.address;
  const bool tests_runs = copy != Copy::Checked && !m_runs.places.empty();
  const bool is_covered = copy == Copy::Hoisted && m_window.Covers(address);
  if (const auto place = m_runs.places.find(address); is_covered && place != m_runs.places.end())
    return &place->second;
  if (is_covered)
  {
    const size_t own_run = m_runs.runs.size() + m_covered_places.size();
    return &m_covered_places.try_emplace(address, PlaceOfAccess{own_run, 0}).first->second;
  }
  const AccessRun* const run = tests_runs ? m_runs.At(address) : nullptr;
  if (run && run->first == address && copy != Copy::First)
    return nullptr;
  return run ? &m_runs.places.at(address) : nullptr;
}
}  // namespace

FloatRunsOfCopies FindFloatRunsOfCopies(std::span<const Slot> slots, const LabelFinder& is_label,
                                        const AccessRuns& runs, const LoopWindow& window,
                                        bool holds_registers, bool shows_apart)
{
  CopyFinder finder(slots, is_label, runs, window, holds_registers, shows_apart);
  FloatRunsOfCopies found;
  found.first = finder.RunsOf(Copy::First, found);
  if (!runs.places.empty())
    found.checked = finder.RunsOf(Copy::Checked, found);
  if (!window.accesses.empty())
    found.hoisted = finder.RunsOf(Copy::Hoisted, found);
  return found;
}

std::map<u32, FloatRun> FindFloatRunsOfTestedNest(std::span<const Slot> slots,
                                                  const LabelFinder& is_label,
                                                  const AccessRuns& runs, const LoopWindow& window,
                                                  StaticRecompRange nest)
{
  std::map<u32, FloatRun> found;
  for (const auto& [first, run] :
       FindFloatRunsOfCopies(slots, is_label, runs, window, true, true).hoisted)
  {
    if (nest.Contains(first) && run.end <= nest.end)
      found.emplace(first, run);
  }
  return found;
}

BasesShownApart FindBasesShownApart(const std::map<u32, FloatRun>& runs, const LoopWindow& window)
{
  BasesShownApart found;
  for (const FloatRun& run : runs | std::views::values)
  {
    for (const auto& [load, store] : run.shown_apart)
    {
      const WindowBase loaded = *window.BaseOf(load);
      const WindowBase stored = *window.BaseOf(store);
      found.emplace(std::min(loaded, stored), std::max(loaded, stored));
    }
  }
  return found;
}

bool TestsRunAt(u32 address, CopyTests copy, const AccessRuns& runs, const LoopWindow& window,
                const FloatRunsOfCopies& copies)
{
  const AccessRun* const run = runs.At(address);
  if (!run || run->first != address)
    return false;
  if (copy.hoists_tests && window.Covers(address))
    return false;
  return !copy.tests_runs || copy.hoists_tests || !copies.tested_before.contains(address);
}

RunTest RunTestAt(u32 address, CopyTests copy, const AccessRuns& runs, const LoopWindow& window,
                  const FloatRunsOfCopies& copies)
{
  if (!copy.tests_runs && copies.checked_entries.contains(address))
    return RunTest::ComeInBeforeRun;
  if (!TestsRunAt(address, copy, runs, window, copies))
    return RunTest::None;
  return copy.tests_runs ? RunTest::Made : RunTest::ComeInAtAccess;
}
}  // namespace ChunkGen
