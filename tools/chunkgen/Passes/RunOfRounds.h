// Counted loops whose whole round is one run of double-precision arithmetic, such as a Newton
// iteration: the rounds that go back to the head run with the host's plain arithmetic and no test
// between them, one after the other, and one test at the end of the last of them says whether any
// round met a NaN or an infinity. That holds where each round passes on into its own results what
// the test of the round before watches: a NaN or an infinity that any round makes then comes out at
// the end. Where the test finds one, the code puts back what the run reads before it writes it, CTR
// and the budget, and goes round again from the head one round at a time, each with its own test,
// as it would have; the round that leaves the loop goes that way in any case, and so sets the
// FPSCR's status as its own run does.

#pragma once

#include <optional>

#include "ChunkFlow.h"
#include "Passes/FloatRuns.h"

namespace ChunkGen
{
// The halves that hold, at the end of a round, the results that the test of the round's `run`
// watches, which the next round passes on, if the loop at `head` is one that runs its rounds so:
// a branch back that counts CTR down and tests nothing else closes it, and `run` is all the rest of
// the round, arithmetic and moves of doubles alone, with nothing to round to single.
std::optional<FloatHalves> WatchedOverRounds(const ChunkFlow& flow, const Slot& head,
                                             const FloatRun& run);
}  // namespace ChunkGen
