#include "Passes/Paths.h"

#include "Passes/FloatSingles.h"
#include "Passes/Kernels.h"

namespace ChunkGen
{
namespace
{
// Where the walk stands: whether a path comes here, and what holds on it.
struct Walk
{
  bool is_reached = false;
  bool is_fpu_tested = false;
  u32 cycles = 0;
  FloatHalves singles = {};
  FloatRegisters floats_in_locals = {};
};
}  // namespace

Paths FindPaths(const ChunkFlow& flow, const Places& places,
                const std::map<u32, LoopWindow>& chunk_windows)
{
  const StaticRecompRange scope = places.scope;
  Paths paths;
  paths.m_scope = scope;
  paths.m_points.resize(scope.Size() / sizeof(u32));

  // A kernel's way in, which goes where the chunk has come in, falls into its first instruction.
  // A path that begins at a place where ways meet knows the singles that every way leaves there.
  // A kernel has all its floating-point registers in locals from its start.
  const FloatSingles singles = FindFloatSingles(flow, places);
  const FloatRegisters kernel_floats =
      places.is_kernel ? FloatsOf(flow.GetSlots(scope)) : FloatRegisters{};
  Walk walk{places.is_kernel};
  const auto come_to = [&](const Slot& slot) {
    Paths::Point& point = paths.At(slot);
    if (places.IsEntry(slot))
    {
      walk = {true, places.fpu_tested_at_call, 0, {}, kernel_floats};
    }
    else if (point.is_targeted)
    {
      const bool falls_in = walk.is_reached;
      walk = {true,
              point.targeted_tested && (!falls_in || walk.is_fpu_tested),
              0,
              {},
              point.targeted_floats & (falls_in ? walk.floats_in_locals : ~FloatRegisters{})};
    }
    else
    {
      return;
    }
    walk.singles = singles.At(slot.op.address);
    point.begins = true;
  };
  const auto note = [&](const Slot& slot) {
    Paths::Point& point = paths.At(slot);
    point.is_reached = true;
    point.is_fpu_tested = walk.is_fpu_tested;
    point.cycles = walk.cycles;
    point.singles = walk.singles;
    point.floats_in_locals = walk.floats_in_locals;
  };

  const auto lead_to = [&](u32 target) {
    Paths::Point& point = paths.At(flow.At(target));
    point.targeted_floats &= walk.floats_in_locals;
    point.is_targeted = true;
    point.targeted_tested &= walk.is_fpu_tested;
  };
  const auto step = [&](const Slot& slot) {
    come_to(slot);
    if (!walk.is_reached)
      return;
    // The interpreter counts what it runs for the chunk.
    if (slot.operation.kind == Operation::Kind::Untranslated)
    {
      note(slot);
      walk = {};
      return;
    }
    walk.cycles += slot.cycles;
    note(slot);
    if (slot.IsBranch())
    {
      const u32 target = slot.op.branch_target;
      if (slot.IsDirectBranch() && scope.Contains(target) && target > slot.op.address)
        lead_to(target);
      if (!slot.IsConditional())
        walk = {};
      return;
    }
    walk.singles = SinglesAfter(slot, walk.singles);
    // A routine that takes its registers in the block leaves what it writes there, which the
    // locals take from it.
    walk.floats_in_locals |= FloatsWrittenBy(slot);
    if (ReachesFloatsInLocals(slot))
      walk.floats_in_locals |= FloatsReadBy(slot);
    if (slot.op.info->Has(FL_USES_FPU))
      walk.is_fpu_tested = true;
    if (slot.op.Id() == OpId::mtmsr)
      walk.is_fpu_tested = false;
  };
  // The copy of a chunk's loop that has passed its window test comes after the loop, on paths of
  // its own, and both copies go on past the loop's end.
  const auto go_on_at = [&](u32 address) {
    if (walk.is_reached && scope.Contains(address))
      lead_to(address);
    walk = {};
  };
  const auto walk_hoisted_loop_before = [&](u32 address) {
    const Slot& last = flow.At(address - sizeof(u32));
    if (places.is_kernel || !last.IsDirectBranch() || last.IsCall())
      return;
    const auto window = chunk_windows.find(last.op.branch_target);
    if (window == chunk_windows.end() || flow.At(window->first).loop_end != address)
      return;
    paths.m_hoisted_loops.emplace(address, window->first);
    go_on_at(address);
    for (u32 inside = window->first; inside < address; inside += sizeof(u32))
      step(flow.At(inside));
    go_on_at(address);
  };

  for (u32 address = scope.start; address < scope.end;)
  {
    if (address != scope.start)
      walk_hoisted_loop_before(address);
    const Slot& slot = flow.At(address);
    if (places.IsKernelCall(slot))
    {
      // Each way into the kernel calls it, and those that it returns from go on after it anew.
      bool is_called = false;
      for (const u32 entry : KernelEntries(flow, slot))
      {
        come_to(flow.At(entry));
        if (!walk.is_reached)
          continue;
        note(flow.At(entry));
        walk = {};
        is_called = true;
      }
      walk = {is_called};
      address = slot.kernel_end;
      continue;
    }
    step(slot);
    address = slot.Next();
  }
  walk_hoisted_loop_before(scope.end);
  return paths;
}
}  // namespace ChunkGen
