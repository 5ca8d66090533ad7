/*
 * Drives the walker's callbacks in the order of the copy and keeps no path state itself: it asks
 * `is_on_path` and leaves the callbacks to change the answer. The main loop goes up by address,
 * over single instructions, whole runs or a kernel called through its entries. Where a hoisted
 * loop ends, it goes back to the head and walks the round again as the tested copy.
 */
#include "Passes/CopyWalk.h"

#include <span>

#include "Passes/Kernels.h"

namespace ChunkGen
{
void WalkCopy(const ChunkFlow& flow, const Places& places, const Paths& paths,
              const std::map<u32, FloatRun>& float_runs, const TestedFloatRuns& tested_float_runs,
              const CopyWalker& walker)
{
  const std::map<u32, FloatRun>* runs_here = &float_runs;
  const StaticRecompRange scope = places.scope;
  const auto come_to = [&](const Slot& slot) {
    if (paths.BeginsAt(slot))
      walker.come_to(slot);
  };
  const auto float_run = [&](const FloatRun& run) {
    const std::span<const Slot> members = flow.GetSlots({run.first, run.end});
    const auto steps_as = [&](RunRole one, RunRole other) {
      for (const Slot& slot : members)
      {
        const RunRole role = RoleInFloatRun(slot);
        // With no comparison to move, the empty optional equals no address, so nothing is held
        // back.
        if ((role == one || role == other) && run.compare_after_stores != slot.op.address)
          walker.step(slot);
      }
    };
    if (walker.begin_run)
      walker.begin_run(run);
    steps_as(RunRole::Bystander, RunRole::Load);
    if (walker.run_arithmetic)
      walker.run_arithmetic(run);
    steps_as(RunRole::Store, RunRole::Store);
    if (run.compare_after_stores)
      walker.step(flow.At(*run.compare_after_stores));
  };
  // Walks the instruction at `address`, or the run of arithmetic that starts there, and says
  // where the walk goes on.
  const auto step = [&](u32 address) {
    const Slot& slot = flow.At(address);
    come_to(slot);
    // Off a path it moves on by one instruction even where a run starts, so that `come_to` sees
    // every slot in between.
    if (!walker.is_on_path())
      return slot.Next();
    if (const auto run = runs_here->find(address); run != runs_here->end())
    {
      float_run(run->second);
      return run->second.end;
    }
    walker.step(slot);
    return slot.Next();
  };
  const auto go_on_at = [&](u32 address) {
    if (walker.is_on_path())
      walker.go_on_at(address);
    walker.end_path();
  };
  const auto walk_hoisted_loop_before = [&](u32 address) {
    const std::optional<u32> head = paths.HoistedLoopBefore(address);
    if (!head)
      return;
    // Ends the first copy's path, which must not fall into the tested copy.
    go_on_at(address);
    walker.walk_tested_copy(head);
    if (const auto tested = tested_float_runs.find(*head); tested != tested_float_runs.end())
      runs_here = &tested->second;
    for (u32 inside = *head; inside < address;)
      inside = step(inside);
    go_on_at(address);
    walker.walk_tested_copy(std::nullopt);
    // Without this, the code after the loop would be walked with the loop's own runs.
    runs_here = &float_runs;
  };

  for (u32 address = scope.start; address < scope.end;)
  {
    if (address != scope.start)
      walk_hoisted_loop_before(address);
    const Slot& slot = flow.At(address);
    if (!places.IsKernelCall(slot))
    {
      address = step(address);
      continue;
    }
    bool is_called = false;
    for (const u32 entry : KernelEntries(flow, slot))
    {
      come_to(flow.At(entry));
      if (!walker.is_on_path())
        continue;
      walker.call_kernel(flow.At(entry));
      walker.end_path();
      is_called = true;
    }
    // The kernel comes back where it has left, each way out a path of its own.
    bool ends_after = false;
    for (const u32 exit : KernelExits(flow, slot))
    {
      if (exit == slot.kernel_end)
      {
        // Put off until the other exits are done, since `go_on_at` would end this path, which runs
        // on into the code after the kernel.
        ends_after = true;
        continue;
      }
      if (!is_called)
        continue;
      walker.return_from_kernel();
      go_on_at(exit);
    }
    if (is_called && ends_after)
      walker.return_from_kernel();
    address = slot.kernel_end;
  }
  // The main loop stops short of `scope.end`, so a loop that ends there is still to be walked.
  walk_hoisted_loop_before(scope.end);
}
}  // namespace ChunkGen
