// The words of singles that a copy of a function holds in wordN beside their registers along each
// path, in the order in which the writer writes it: those that an lfs has loaded, and those that a
// run of arithmetic leaves of its last scalar single results, which are also what an stfs of the
// register stores. A place starts from what every way there leaves, as the loaded words find it,
// with nothing that a run leaves; any other write of a register drops its word. Where the copy
// that tests each access comes in from the first copy's failed test, it keeps only the loaded
// words: the first copy's runs of arithmetic may not be its own, and so may not have left the same.
// From the words that it finds where it starts, each run of arithmetic has the operands of its
// plain way and the loads whose word that way keeps alone; the run has tested MSR[FP] at its
// first instruction where the path had not.

#pragma once

#include <map>
#include <set>

#include "ChunkFlow.h"
#include "Passes/CopyWalk.h"
#include "Passes/FloatRunsOfCopies.h"
#include "Passes/FloatSingles.h"
#include "Passes/LoopWindow.h"
#include "Passes/Paths.h"
#include "Passes/Places.h"
#include "Passes/Residency.h"

namespace ChunkGen
{
class LoadedWords
{
public:
  // In the copy of a chunk's loop that has passed its window test, or in the first: the words that
  // runs have left before an instruction; what the plain way of the run that starts at `first`
  // finds before each of its arithmetic instructions and moves; and whether a single load of a run
  // keeps its word alone.
  FloatRegisters LeftByRunsBefore(const Slot& slot, bool in_tested_copy = false) const;
  const std::map<u32, PlainOperands>& PlainOperandsOfRun(u32 first,
                                                         bool in_tested_copy = false) const;
  bool KeepsWordAlone(const Slot& load, bool in_tested_copy = false) const;

private:
  friend LoadedWords FindLoadedWords(const ChunkFlow& flow, const Places& places,
                                     const Paths& paths, const FloatWords& words,
                                     const AccessRuns& runs, const LoopWindow& window,
                                     const std::map<u32, LoopWindow>& chunk_windows,
                                     const FloatRunsOfCopies& copies, CopyTests copy,
                                     const std::map<u32, FloatRun>& float_runs,
                                     const TestedFloatRuns& tested_float_runs);

  struct Points
  {
    std::map<u32, FloatRegisters> left_by_runs;
    std::map<u32, std::map<u32, PlainOperands>> plain_operands;
    std::set<u32> words_kept_alone;
  };
  Points m_points;
  Points m_tested_copy;
};

// For the copy whose tests `copy` names and whose runs of arithmetic are `float_runs`, of a
// function whose loaded words at its places are `words`, whose runs of accesses are `runs` and
// whose counted loop's window is `window`. `chunk_windows` are the loops of a chunk that have a
// copy that tests none of their accesses.
LoadedWords FindLoadedWords(const ChunkFlow& flow, const Places& places, const Paths& paths,
                            const FloatWords& words, const AccessRuns& runs,
                            const LoopWindow& window,
                            const std::map<u32, LoopWindow>& chunk_windows,
                            const FloatRunsOfCopies& copies, CopyTests copy,
                            const std::map<u32, FloatRun>& float_runs,
                            const TestedFloatRuns& tested_float_runs);
}  // namespace ChunkGen
