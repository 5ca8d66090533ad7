// The order in which the writer writes a copy of a function, which a pass that follows what holds
// along the paths, as the writer finds it at each instruction, walks as well: the instructions by
// their addresses, but for a run of floating-point arithmetic, whose integer instructions and loads
// go first and whose stores go last, with a comparison of a base that they move after them; a
// chunk's kernel where the chunk calls it; and after a chunk's loop, or a loop nested inside a
// kernel, whose window one test at its head covers, the loop's copy that has passed the test.

#pragma once

#include <functional>
#include <map>
#include <optional>

#include "ChunkFlow.h"
#include "Passes/FloatRuns.h"
#include "Passes/Paths.h"
#include "Passes/Places.h"

namespace ChunkGen
{
// The runs of floating-point arithmetic of the copies of loops that have passed their window tests,
// where they differ from those of the copy around them, by the loop's head.
using TestedFloatRuns = std::map<u32, std::map<u32, FloatRun>>;

struct CopyWalker
{
  // Whether a path leads to where the walk stands, and the end of the path.
  std::function<bool()> is_on_path;
  std::function<void()> end_path;
  // A place where a path begins, which a path before may fall into.
  std::function<void(const Slot&)> come_to;
  // An instruction on a path.
  std::function<void(const Slot&)> step;
  // The way on to the end of a chunk's loop, from a path of either copy that reaches there.
  std::function<void(u32)> go_on_at;
  // The head of the loop whose tested copy the walk comes into, or nothing as it leaves it.
  std::function<void(std::optional<u32>)> walk_tested_copy;
  // A way into a kernel, which ends its path, and the way back after the kernel, where one begins.
  std::function<void(const Slot&)> call_kernel;
  std::function<void()> return_from_kernel;
  // A run of floating-point arithmetic where the walk comes to it, and where its arithmetic goes,
  // after its integer instructions and loads; either may be left out.
  std::function<void(const FloatRun&)> begin_run = {};
  std::function<void(const FloatRun&)> run_arithmetic = {};
};

void WalkCopy(const ChunkFlow& flow, const Places& places, const Paths& paths,
              const std::map<u32, FloatRun>& float_runs, const TestedFloatRuns& tested_float_runs,
              const CopyWalker& walker);
}  // namespace ChunkGen
