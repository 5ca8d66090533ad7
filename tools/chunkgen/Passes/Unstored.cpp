#include "Passes/Unstored.h"

#include <optional>
#include <span>
#include <utility>

#include "Core/PowerPC/Registers.h"
#include "Operands.h"
#include "Passes/AccessRuns.h"
#include "Passes/Kernels.h"

namespace ChunkGen
{
const Unstored::Point& Unstored::At(const Slot& slot, bool in_tested_copy) const
{
  static const Point NOWHERE;
  const std::map<u32, Point>& points = in_tested_copy ? m_tested_copy : m_points;
  const auto point = points.find(slot.op.address);
  return point == points.end() ? NOWHERE : point->second;
}

Unstored FindUnstored(const ChunkFlow& flow, const Places& places,
                      const RegisterResidency& residency, const Paths& paths,
                      const std::map<u32, LoopWindow>& chunk_windows, CopyTests copy,
                      const std::map<u32, FloatRun>& float_runs)
{
  using Kind = Operation::Kind;
  constexpr std::pair<int, u32> MOVED[] = {{CTR, SPR_CTR}, {CA, SPR_XER}};
  const StaticRecompRange scope = places.scope;
  const Registers held_back = places.is_kernel ? residency.HeldBack() : Registers{};
  Unstored found;
  // Empty where no path leads. A kernel's first copy comes in with nothing unstored.
  std::optional<Registers> unstored = places.is_kernel ? std::optional(Registers{}) : std::nullopt;
  // Who looks at the block where, which in the tested copy of a chunk's loop knows its window.
  const RegisterResidency* sights = &residency;
  CopyTests tests = copy;
  bool in_tested_copy = false;

  const auto point = [&](const Slot& slot) -> Unstored::Point& {
    return (in_tested_copy ? found.m_tested_copy : found.m_points)[slot.op.address];
  };
  const auto come_to = [&](const Slot& slot) {
    if (paths.BeginsAt(slot))
      unstored = residency.KeptAt(slot);
  };
  const auto assign = [&](const Slot& slot, int index, Unstored::Point& at) {
    const Sight sight = held_back[index] ? Sight::None : sights->SightOfWrite(slot, index, tests);
    at.stored_at_once.Set(index, sight == Sight::StateBlock);
    unstored->Set(index, sight == Sight::SlowPaths);
  };
  const auto operate = [&](const Slot& slot, Unstored::Point& at) {
    const GekkoOPInfo& info = *slot.op.info;
    const Kind kind = slot.operation.kind;
    for (const auto& [index, spr] : MOVED)
    {
      if (MovesSpecialRegister(slot, spr))
        unstored->Clear(index);
    }
    if (!slot.operation.HasSlowPath() && (kind == Kind::MayLeave || info.Has(FL_LOAD_STORE)))
      unstored = Registers{};
    if (kind == Kind::Result)
      assign(slot, int(info.Has(FL_WRITES_D) ? slot.op.inst.RD() : slot.op.inst.RA()), at);
    else if (kind == Kind::Action)
      *unstored &= ~Registers::FromMask(slot.op.gprs_written.Mask());
    if (NamesCarry(slot, FL_WRITES_CA))
      assign(slot, CA, at);
    for (const auto& [index, spr] : MOVED)
    {
      if (slot.op.Id() == OpId::mtspr && slot.op.inst.SPR() == spr && !held_back[index])
        unstored->Clear(index);
    }
    if (UpdatesBase(info))
      assign(slot, int(slot.op.inst.RA()), at);
  };
  const auto branch = [&](const Slot& slot, Unstored::Point& at) {
    if (!slot.IsConditional())
    {
      unstored.reset();
      return;
    }
    const bool closes = residency.ClosingBranchOf(slot) == &slot;
    // A kernel holds the count back; the round of a chunk's loop may leave it to the next.
    if (slot.DecrementsCTR() && !held_back[CTR])
    {
      const bool is_left = closes && residency.LeftAt(flow.At(slot.op.branch_target))[CTR];
      at.stored_at_once.Set(CTR, !is_left);
      if (is_left)
        unstored->Set(CTR);
    }
    at.at_jump = *unstored;
    if (closes && !places.is_kernel)
    {
      const bool goes_on = scope.Contains(slot.Next()) && places.IsLabel(flow.At(slot.Next()));
      *unstored &= goes_on ? residency.KeptAt(flow.At(slot.Next())) : Registers{};
    }
  };
  const auto instruction = [&](const Slot& slot) {
    Unstored::Point& at = point(slot);
    at.before = *unstored;
    if (slot.operation.kind == Kind::Untranslated)
    {
      unstored.reset();
      return;
    }
    slot.IsBranch() ? branch(slot, at) : operate(slot, at);
    if (unstored)
      at.after = *unstored;
  };
  // The writer writes a run's integer instructions and loads first, and its stores last.
  const auto float_run = [&](const FloatRun& run) {
    const std::span<const Slot> members = flow.GetSlots({run.first, run.end});
    for (const auto& roles :
         {std::pair{RunRole::Bystander, RunRole::Load}, std::pair{RunRole::Store, RunRole::Store}})
    {
      for (const Slot& slot : members)
      {
        const RunRole role = RoleInFloatRun(slot);
        if (role == roles.first || role == roles.second)
          instruction(slot);
      }
    }
  };
  // Walks the instruction at `address`, or the run of arithmetic that starts there, and says
  // where the walk goes on.
  const auto step = [&](u32 address) {
    const Slot& slot = flow.At(address);
    come_to(slot);
    if (const auto run = float_runs.find(address); unstored && run != float_runs.end())
    {
      float_run(run->second);
      return run->second.end;
    }
    if (unstored)
      instruction(slot);
    return slot.Next();
  };
  // The copy of a chunk's loop that has passed its window test, which comes after the loop and
  // goes on at its end, as the first copy does.
  const auto walk_hoisted_loop_before = [&](u32 address) {
    const std::optional<u32> head = paths.HoistedLoopBefore(address);
    if (!head)
      return;
    unstored.reset();
    const AccessRuns no_runs;
    const RegisterResidency tested(flow, places, no_runs, chunk_windows.at(*head));
    sights = &tested;
    tests = {copy.tests_runs, true};
    in_tested_copy = true;
    for (u32 inside = *head; inside < address;)
      inside = step(inside);
    in_tested_copy = false;
    tests = copy;
    sights = &residency;
    unstored.reset();
  };

  for (u32 address = scope.start; address < scope.end;)
  {
    if (address != scope.start)
      walk_hoisted_loop_before(address);
    const Slot& slot = flow.At(address);
    if (places.IsKernelCall(slot))
    {
      // Each way into the kernel stores all that it has left unstored, and the kernel returns
      // with nothing in locals.
      bool is_called = false;
      for (const u32 entry : KernelEntries(flow, slot))
      {
        come_to(flow.At(entry));
        if (!unstored)
          continue;
        point(flow.At(entry)).before = *unstored;
        unstored.reset();
        is_called = true;
      }
      if (is_called)
        unstored = Registers{};
      address = slot.kernel_end;
      continue;
    }
    address = step(address);
  }
  walk_hoisted_loop_before(scope.end);
  return found;
}
}  // namespace ChunkGen
