#include "Passes/Unstored.h"

#include <optional>
#include <ranges>
#include <span>
#include <utility>

#include "Core/PowerPC/Registers.h"
#include "Operands.h"
#include "Passes/AccessRuns.h"
#include "Passes/CopyWalk.h"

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
                      const std::map<u32, FloatRun>& float_runs,
                      const TestedFloatRuns& tested_float_runs)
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
    const Slot* const closing = residency.ClosingBranchOf(slot);
    const bool closes = closing == &slot;
    // A kernel holds the count back; the round of a chunk's loop may leave it to the next, from
    // its branch back or from a way out of its middle that counts it down.
    if (slot.DecrementsCTR() && !held_back[CTR])
    {
      const bool is_left = closing && sights->LeftAt(flow.At(closing->op.branch_target))[CTR];
      at.stored_at_once.Set(CTR, !is_left);
      if (is_left)
        unstored->Set(CTR);
    }
    at.at_jump = *unstored;
    if (closes && !places.is_kernel)
    {
      const bool goes_on = scope.Contains(slot.Next()) && places.IsLabel(flow.At(slot.Next()));
      *unstored &= goes_on ? sights->KeptAt(flow.At(slot.Next())) |
                                 sights->WrittenFirstAt(flow.At(slot.Next()))
                           : Registers{};
    }
  };
  // Inside a run of arithmetic, what the run's writes so far in the writer's order leave owed.
  const FloatRun* run = nullptr;
  FloatHalves owed_in_run;
  const auto write_floats_in_run = [&](const Slot& slot) {
    if (!places.is_kernel && ReachesFloatsInLocals(slot) && !FloatsWrittenBy(slot).Empty())
      owed_in_run = paths.FloatsOwedAfter(slot, in_tested_copy);
  };
  const auto instruction = [&](const Slot& slot) {
    Unstored::Point& at = point(slot);
    at.before = *unstored;
    if (run && (slot.op.address < run->first || slot.op.address >= run->end))
      run = nullptr;
    at.floats_owed = run ? owed_in_run : paths.FloatsOwedBefore(slot, in_tested_copy);
    if (run)
      write_floats_in_run(slot);
    if (slot.operation.kind == Kind::Untranslated)
    {
      unstored.reset();
      return;
    }
    slot.IsBranch() ? branch(slot, at) : operate(slot, at);
    if (unstored)
      at.after = *unstored;
  };
  // The copy of a chunk's loop that has passed its window test knows its window.
  std::optional<RegisterResidency> tested;
  const auto walk_tested_copy = [&](std::optional<u32> head) {
    in_tested_copy = head.has_value();
    tested.reset();
    if (head)
      tested.emplace(flow, places, residency.Runs(), chunk_windows.at(*head), *head);
    sights = head ? &*tested : &residency;
    tests = head ? CopyTests{copy.tests_runs, true} : copy;
  };
  // Each way into a kernel stores all that it has left unstored, and the kernel returns with
  // nothing in locals.
  WalkCopy(flow, places, paths, float_runs, tested_float_runs,
           {.is_on_path = [&] { return unstored.has_value(); },
            .end_path = [&] { unstored.reset(); },
            .come_to =
                [&](const Slot& slot) {
                  unstored = sights->KeptAt(slot);
                  run = nullptr;
                },
            .step = instruction,
            .go_on_at = [](u32) {},
            .walk_tested_copy = walk_tested_copy,
            .call_kernel = [&](const Slot& entry) { point(entry).before = *unstored; },
            .return_from_kernel = [&] { unstored = Registers{}; },
            .begin_run =
                [&](const FloatRun& begun) {
                  run = &begun;
                  owed_in_run = paths.FloatsOwedBefore(flow.At(begun.first), in_tested_copy);
                },
            .run_arithmetic =
                [&](const FloatRun& arithmetic) {
                  for (const Slot& slot : flow.GetSlots({arithmetic.first, arithmetic.end}) |
                                              std::views::filter(IsRunArithmetic))
                  {
                    write_floats_in_run(slot);
                  }
                }});
  return found;
}
}  // namespace ChunkGen
