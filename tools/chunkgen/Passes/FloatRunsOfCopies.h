// Where each copy of a function has its runs of floating-point arithmetic. A kernel with runs of
// accesses has three copies at most: the first tests each run of accesses once, the second tests
// each access, and where a counted loop's one test at its head has found its accesses in the window
// for every round, a third tests none of them. Within the first, after each nest of loops inside
// the kernel whose one test at its head covers its accesses, comes a copy of the nest that tests
// none of those. What a copy lets through the window without a test of its own may go into a run of
// arithmetic, but not in a chunk, which has no runs of accesses and whose tested copies of its
// loops take the runs of its first copy.

#pragma once

#include <map>
#include <set>
#include <span>
#include <utility>

#include "Passes/AccessRuns.h"
#include "Passes/FloatRuns.h"
#include "Passes/LoopWindow.h"
#include "Passes/Residency.h"

namespace ChunkGen
{
struct FloatRunsOfCopies
{
  // By their first instruction.
  std::map<u32, FloatRun> first;
  std::map<u32, FloatRun> checked;
  std::map<u32, FloatRun> hoisted;
  // Where the first copy tests a run's window before a run of arithmetic that takes in the run's
  // first access: the run of arithmetic's start, at which the copy that tests each access goes on,
  // and which that copy's own runs of arithmetic must not go past, and the access itself, which
  // then tests nothing.
  std::set<u32> checked_entries;
  std::set<u32> tested_before;
};

// `is_label` says where the code may come in to the function; `holds_registers` as for
// FindFloatRuns; `shows_apart` whether the window's test also shows apart any two of its bases that
// the copy past it needs so, as a kernel's and a nest's do.
FloatRunsOfCopies FindFloatRunsOfCopies(std::span<const Slot> slots, const LabelFinder& is_label,
                                        const AccessRuns& runs, const LoopWindow& window,
                                        bool holds_registers = false, bool shows_apart = false);

// The runs of the copy of a nest of loops inside a kernel that has passed the test at its head,
// `window`, which take in the accesses that the test covers. A load may go before a store off
// another of the nest's bases, in a round of a loop inside it as elsewhere, where the test shows
// the two bases' reaches over all the rounds apart.
std::map<u32, FloatRun> FindFloatRunsOfTestedNest(std::span<const Slot> slots,
                                                  const LabelFinder& is_label,
                                                  const AccessRuns& runs, const LoopWindow& window,
                                                  StaticRecompRange nest);

// The pairs of the window's bases, the lower first, that the runs of a copy past its test need the
// test to show apart.
using BasesShownApart = std::set<std::pair<WindowBase, WindowBase>>;
BasesShownApart FindBasesShownApart(const std::map<u32, FloatRun>& runs, const LoopWindow& window);

// Whether a copy deals with the test of a run of accesses at the run's first access: the copy that
// tests runs makes the test there unless a run of arithmetic has made it before it starts; the
// copy that tests each access goes on there from the first copy's failed test; the copy past a
// counted loop's test has nothing to test for an access that the loop's test covers.
bool TestsRunAt(u32 address, CopyTests copy, const AccessRuns& runs, const LoopWindow& window,
                const FloatRunsOfCopies& copies);

// What a copy writes for the test of a run of accesses at an instruction: the copy that tests runs
// makes the test where it deals with it; the copy that tests each access comes in from the first
// copy's failed test before a run of arithmetic that made the test before it started, or else at
// the access where it deals with it.
enum class RunTest
{
  None,
  Made,
  ComeInBeforeRun,
  ComeInAtAccess,
};
RunTest RunTestAt(u32 address, CopyTests copy, const AccessRuns& runs, const LoopWindow& window,
                  const FloatRunsOfCopies& copies);
}  // namespace ChunkGen
