#include "Passes/LoopWindow.h"

#include <algorithm>
#include <array>
#include <map>
#include <ranges>
#include <tuple>

#include "Core/PowerPC/ConditionRegister.h"
#include "Operands.h"
#include "Registers.h"

namespace ChunkGen
{
namespace
{
using Kind = Operation::Kind;

// What a register holds at some point of the round: the value of a register at the head plus a
// constant, or nothing that the pass follows.
using Value = std::optional<std::pair<int, s32>>;
using Values = std::array<Value, 32>;

Value Plus(const Value& value, s32 amount)
{
  return value ? Value{{value->first, value->second + amount}} : std::nullopt;
}

// A round may look up an entry of a table: an access off a register that holds its value at the
// head plus a constant, indexed by a number that the round has bounded, such as a masked value or
// a byte that it has loaded, or off a register that holds the sum of the two. An index beyond
// this is no table's.
constexpr u32 MAX_BOUND = 1u << 24;
using Bounds = std::array<std::optional<u32>, 32>;

// A register's value at the head, plus `low`, plus a number from 0 to `extra`.
struct Spread
{
  int base;
  s32 low;
  u32 extra;
};
using Spreads = std::array<std::optional<Spread>, 32>;

std::optional<u32> Bounded(u64 bound)
{
  return bound <= MAX_BOUND ? std::optional{u32(bound)} : std::nullopt;
}

// The largest number that the instruction leaves in the register, where it bounds it: a mask,
// a load of a byte or a halfword, or a shift or a product of a number that is bounded already.
std::optional<u32> BoundWritten(const Slot& slot, int index, const Bounds& bounds)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const GekkoOPInfo& info = *slot.op.info;
  const OpId id = slot.op.Id();
  const int a = int(inst.RA());
  if (info.Has(FL_LOAD_STORE))
  {
    if (int(inst.RD()) != index || (UpdatesBase(info) && a == index))
      return std::nullopt;
    switch (id)
    {
    case OpId::lbz:
    case OpId::lbzu:
    case OpId::lbzx:
    case OpId::lbzux:
      return 0xFF;
    case OpId::lhz:
    case OpId::lhzu:
    case OpId::lhzx:
    case OpId::lhzux:
    case OpId::lhbrx:
      return 0xFFFF;
    default:
      return std::nullopt;
    }
  }
  if (id == OpId::mulli)
  {
    return int(inst.RD()) == index && bounds[a] && inst.SIMM() >= 0
               ? Bounded(u64(*bounds[a]) * u32(inst.SIMM()))
               : std::nullopt;
  }
  if (a != index)
    return std::nullopt;
  switch (id)
  {
  case OpId::orx:
    return inst.RS() == inst.RB() ? bounds[inst.RS()] : std::nullopt;
  case OpId::andi_rc:
    return Bounded(inst.UIMM());
  case OpId::andis_rc:
    return Bounded(u64(inst.UIMM()) << 16);
  case OpId::rlwinmx:
  {
    // A rotation of a number that no bit leaves at the top is a shift.
    u64 bound = inst.RotationMask();
    if (const std::optional<u32>& source = bounds[inst.RS()];
        source && (u64(*source) << inst.SH()) <= UINT32_MAX)
      bound = std::min(bound, u64(*source) << inst.SH());
    return Bounded(bound);
  }
  default:
    return std::nullopt;
  }
}

// What the instruction leaves in the register, where it is a sum of a register's value at the
// head plus a constant and a bounded number, or such a sum plus a constant, or a copy of one.
std::optional<Spread> SpreadWritten(const Slot& slot, int index, const Values& values,
                                    const Bounds& bounds, const Spreads& spreads)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const OpId id = slot.op.Id();
  const int a = int(inst.RA());
  const int b = int(inst.RB());
  if (id == OpId::addx && int(inst.RD()) == index)
  {
    for (const auto& [value, bound] : {std::pair{a, b}, std::pair{b, a}})
    {
      if (values[value] && bounds[bound])
        return Spread{values[value]->first, values[value]->second, *bounds[bound]};
    }
  }
  if (id == OpId::addi && int(inst.RD()) == index && a != 0 && spreads[a])
  {
    const s64 low = s64(spreads[a]->low) + inst.SIMM();
    if (low >= INT32_MIN && low <= INT32_MAX)
      return Spread{spreads[a]->base, s32(low), spreads[a]->extra};
  }
  if (id == OpId::orx && a == index && inst.RS() == inst.RB())
    return spreads[inst.RS()];
  return std::nullopt;
}

// Where an access looks up a table that the round has bounded its index into: the head register
// off whose value it lies, the lowest and the highest of its displacements from that value, and
// for an indexed access, the registers of the table's address and of the index.
struct TableLookup
{
  int base;
  s32 lowest;
  s32 highest;
  std::optional<std::pair<int, int>> operands;
};

std::optional<TableLookup> TableAccess(const Slot& slot, const Values& values, const Bounds& bounds,
                                       const Spreads& spreads)
{
  const GekkoOPInfo& info = *slot.op.info;
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  const int b = int(inst.RB());
  if (a == 0 || UpdatesBase(info))
    return std::nullopt;
  const auto spanning = [](int base, s64 low, u32 extra) {
    const s64 high = low + extra;
    return low >= INT32_MIN && high <= INT32_MAX
               ? std::optional{TableLookup{base, s32(low), s32(high), std::nullopt}}
               : std::nullopt;
  };
  if (!info.Has(FL_READS_B))
  {
    const std::optional<Spread>& spread = spreads[a];
    return spread ? spanning(spread->base, s64(spread->low) + DisplacementOf(info, inst),
                             spread->extra)
                  : std::nullopt;
  }
  for (const auto& [value, bound] : {std::pair{a, b}, std::pair{b, a}})
  {
    if (!values[value] || !bounds[bound])
      continue;
    std::optional<TableLookup> lookup =
        spanning(values[value]->first, values[value]->second, *bounds[bound]);
    if (lookup)
      lookup->operands = {value, bound};
    return lookup;
  }
  return std::nullopt;
}

// Whether the round adds the two registers with an `add` of its own, which gives the host their sum
// as a word already: a table's entry then costs less found from that sum than from the table's
// host address.
bool AddsInRound(std::span<const Slot> round, std::pair<int, int> operands)
{
  return std::ranges::any_of(round, [&](const Slot& slot) {
    const PowerPC::Instruction inst = slot.op.inst;
    const auto [a, b] = std::pair{int(inst.RA()), int(inst.RB())};
    return slot.op.Id() == OpId::addx &&
           std::minmax(a, b) == std::minmax(operands.first, operands.second);
  });
}

// A register's value at the head plus a constant plus the value of `stride`, a register that the
// round never writes: a base that moves by a register.
struct Strided
{
  bool operator==(const Strided&) const = default;

  int base;
  s32 constant;
  int stride;
};
using Strides = std::array<std::optional<Strided>, 32>;

std::optional<Strided> StridedWritten(const Slot& slot, int index, const Values& values,
                                      const Strides& strides, Registers written_in_round)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const OpId id = slot.op.Id();
  const int a = int(inst.RA());
  const int b = int(inst.RB());
  if (id == OpId::addx && int(inst.RD()) == index)
  {
    for (const auto& [moved, stride] : {std::pair{a, b}, std::pair{b, a}})
    {
      if (values[moved] && values[stride] && values[stride]->first == stride &&
          values[stride]->second == 0 && !written_in_round[stride])
        return Strided{values[moved]->first, values[moved]->second, stride};
    }
  }
  if (id == OpId::addi && int(inst.RD()) == index && a != 0 && strides[a])
    return Strided{strides[a]->base, strides[a]->constant + inst.SIMM(), strides[a]->stride};
  if (id == OpId::orx && a == index && inst.RS() == inst.RB())
    return strides[inst.RS()];
  return std::nullopt;
}

// A register's value at the head plus a constant, less the value of a register that the round
// never writes, as where a search compares bytes at a distance behind the place that it moves.
struct Lessened
{
  int base;
  s32 constant;
  int less;
};
using Lessens = std::array<std::optional<Lessened>, 32>;

std::optional<Lessened> LessenedWritten(const Slot& slot, int index, const Values& values,
                                        const Lessens& lessens, Registers written_in_round)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const OpId id = slot.op.Id();
  const int a = int(inst.RA());
  const int b = int(inst.RB());
  if (int(inst.RD()) != index)
    return std::nullopt;
  if (id == OpId::subfx && values[b] && values[a] && values[a]->first == a &&
      values[a]->second == 0 && !written_in_round[a])
    return Lessened{values[b]->first, values[b]->second, a};
  if (id == OpId::addi && a != 0 && lessens[a])
    return Lessened{lessens[a]->base, lessens[a]->constant + inst.SIMM(), lessens[a]->less};
  return std::nullopt;
}

// What the register holds beyond its own value at the head, where it holds that plus a constant.
// The second register of an access that has none adds nothing.
std::optional<s32> MovedFromHead(const Values& values, int index)
{
  if (index == LoopBase::NO_INDEX)
    return 0;
  const Value& value = values[index];
  return value && value->first == index ? std::optional{value->second} : std::nullopt;
}

// The accesses off one register's value at the head, or off the sum of two.
struct Accesses
{
  std::vector<std::pair<u32, s32>> places;
  bool stores = false;
};

// A branch inside the round leads forward within it, so that every round ends at the closing
// branch.
bool LeadsForwardInRound(const Slot& slot, const Slot& closing)
{
  const u32 target = slot.op.branch_target;
  return slot.IsDirectBranch() && !slot.IsCall() && target > slot.op.address &&
         target <= closing.op.address;
}

// How the branch back to the head bounds the number of rounds.
enum class Closing
{
  None,
  // It counts CTR down and goes on while it is not zero, whatever else it tests, so that the loop
  // runs at most as many rounds as CTR holds at its head.
  ByCTR,
  // It leaves CTR alone and tests a condition field, which a comparison may have set.
  ByCondition,
  // So does it, but other branches of the round go back to the head too, past the comparison: no
  // register counts the rounds, and only the budget, which every way back takes from, bounds them.
  ByBudget,
};

// The loop inside the round that holds the address, if any.
const StaticRecompRange* InnerAt(std::span<const StaticRecompRange> inner, u32 address)
{
  const auto holds = [address](const StaticRecompRange& loop) { return loop.Contains(address); };
  const auto found = std::ranges::find_if(inner, holds);
  return found == inner.end() ? nullptr : &*found;
}

// A branch of the round goes forward within it, into no inner loop but at its head, or stays
// inside the inner loop that it belongs to, which closes that loop's rounds.
bool StaysInRound(const Slot& slot, const Slot& closing, std::span<const StaticRecompRange> inner)
{
  const u32 target = slot.op.branch_target;
  const StaticRecompRange* from = InnerAt(inner, slot.op.address);
  if (from && slot.IsDirectBranch() && !slot.IsCall() && from->Contains(target))
    return true;
  const StaticRecompRange* into = InnerAt(inner, target);
  return LeadsForwardInRound(slot, closing) && (!into || into->start == target);
}

// An mtctr sets the count anew, which a branch that counts it down does not see coming.
bool MovesCTR(const Slot& slot)
{
  return slot.op.Id() == OpId::mtspr && MovesSpecialRegister(slot, SPR_CTR);
}

// A branch of a chunk's loop or a kernel out of it, as a search takes where it finds what it seeks:
// the rounds up to it are those that would have run, and so its accesses lie where the test looked.
bool LeavesRound(const Slot& slot, StaticRecompRange loop)
{
  return slot.IsDirectBranch() && !slot.IsCall() && !loop.Contains(slot.op.branch_target);
}

// A conditional branch inside the round back to the head, which leaves CTR alone.
bool GoesBackEarly(const Slot& slot, StaticRecompRange kernel)
{
  return slot.IsDirectBranch() && !slot.IsCall() && slot.op.branch_target == kernel.start &&
         slot.TestsCondition() && !slot.DecrementsCTR();
}

// A branch, conditional or not, back to a place of the kernel past its head, which leaves CTR
// alone: a compiler that has turned a loop round, or made one copy of its end for each way through
// its body, goes back there.
bool GoesBackToPlace(const Slot& slot, StaticRecompRange kernel)
{
  const u32 target = slot.op.branch_target;
  return slot.IsDirectBranch() && !slot.IsCall() && target > kernel.start &&
         target <= slot.op.address && !slot.DecrementsCTR();
}

// `to_places`: the budget may bound a kernel whose ways back go to places past its head too.
Closing ClosingOf(std::span<const Slot> round, StaticRecompRange kernel,
                  std::span<const StaticRecompRange> inner, bool bounds_by_budget, bool may_leave,
                  bool to_places)
{
  const Slot& closing = round.back();
  const bool by_budget = bounds_by_budget && inner.empty() && !closing.DecrementsCTR();
  const bool closes_at_place = by_budget && to_places && GoesBackToPlace(closing, kernel);
  if (!closing.IsDirectBranch() || closing.IsCall() ||
      (closing.op.branch_target != kernel.start && !closes_at_place))
    return Closing::None;
  const bool by_ctr = closing.DecrementsCTR();
  if (by_ctr && (closing.op.inst.BO() & PowerPC::BO_BRANCH_IF_CTR_ZERO) != 0)
    return Closing::None;
  if (!by_ctr && !closing.TestsCondition())
    return Closing::None;
  const auto goes_back_early = [&](const Slot& slot) {
    return by_budget &&
           (GoesBackEarly(slot, kernel) || (to_places && GoesBackToPlace(slot, kernel)));
  };
  const auto stays_in_window = [&](const Slot& slot) {
    const Kind kind = slot.operation.kind;
    return (!slot.IsBranch() || StaysInRound(slot, closing, inner) || goes_back_early(slot) ||
            (may_leave && LeavesRound(slot, kernel))) &&
           kind != Kind::Untranslated && kind != Kind::MayLeave &&
           (!slot.op.info->Has(FL_LOAD_STORE) || slot.operation.HasSlowPath()) &&
           (!by_ctr || (!WrittenBy(slot)[CTR] && !MovesCTR(slot)));
  };
  if (!std::ranges::all_of(round.first(round.size() - 1), stays_in_window))
    return Closing::None;
  if (closes_at_place || std::ranges::any_of(round.first(round.size() - 1), goes_back_early))
    return Closing::ByBudget;
  return by_ctr ? Closing::ByCTR : Closing::ByCondition;
}

// The instructions that a branch of the round may jump over, which some rounds do not run, and
// those of the loops inside it, which run more than once: what they write is not followed.
std::vector<bool> MaySkip(std::span<const Slot> round, std::span<const StaticRecompRange> inner)
{
  std::vector<bool> skipped(round.size());
  for (size_t index = 0; index + 1 < round.size(); ++index)
  {
    if (InnerAt(inner, round[index].op.address))
      skipped[index] = true;
    if (!round[index].IsBranch() || round[index].op.branch_target < round[index].op.address)
      continue;
    // A way out ends the round; the rounds that go on run all of it.
    const u32 target = round[index].op.branch_target;
    if (target > round.back().op.address)
      continue;
    for (size_t over = index + 1; round[over].op.address < target; ++over)
      skipped[over] = true;
  }
  return skipped;
}

// What the instruction leaves in the register that it writes, where it is a copy or a sum with a
// constant.
Value ValueWritten(const Slot& slot, int index, const Values& values)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  if (slot.op.Id() == OpId::addi && int(inst.RD()) == index && a != 0)
    return Plus(values[a], inst.SIMM());
  // r0 is itself here, not the zero of addi.
  if ((slot.op.Id() == OpId::addic || slot.op.Id() == OpId::addic_rc) && int(inst.RD()) == index)
    return Plus(values[a], inst.SIMM());
  if (slot.op.Id() == OpId::orx && a == index && inst.RS() == inst.RB())
    return values[inst.RS()];
  if (UpdatesBase(*slot.op.info) && !slot.op.info->Has(FL_READS_B) && a == index)
    return Plus(values[a], DisplacementOf(*slot.op.info, inst));
  return std::nullopt;
}

using Relation = LoopCount::Relation;

// The relation in which the index stands to the bound while the loop goes on, with the index the
// comparison's first operand; nothing for a test of equality or of the summary overflow, which
// give no count.
std::optional<Relation> GoesOnWhile(PowerPC::Instruction branch)
{
  const bool if_true = branch.BranchesIfTrue();
  switch (PowerPC::CRBits(PowerPC::CR_LT >> branch.BI() % 4))
  {
  case PowerPC::CR_LT:
    return if_true ? Relation::Less : Relation::GreaterOrEqual;
  case PowerPC::CR_GT:
    return if_true ? Relation::Greater : Relation::LessOrEqual;
  case PowerPC::CR_EQ:
    return if_true ? std::nullopt : std::optional{Relation::NotEqual};
  default:
    return std::nullopt;
  }
}

Relation Mirrored(Relation relation)
{
  switch (relation)
  {
  case Relation::Less:
    return Relation::Greater;
  case Relation::LessOrEqual:
    return Relation::GreaterOrEqual;
  case Relation::Greater:
    return Relation::Less;
  case Relation::GreaterOrEqual:
    return Relation::LessOrEqual;
  case Relation::NotEqual:
    return Relation::NotEqual;
  }
  return relation;
}

// An index that moves away from the bound never ends the loop. One that the loop waits for to reach
// the bound exactly ends it where the distance is a multiple of the step, which the test at the
// head finds.
bool StepEndsLoop(Relation relation, s32 step)
{
  switch (relation)
  {
  case Relation::Less:
  case Relation::LessOrEqual:
    return step > 0;
  case Relation::Greater:
  case Relation::GreaterOrEqual:
    return step < 0;
  case Relation::NotEqual:
    return step != 0 && step != INT32_MIN;
  }
  return false;
}

// The comparison whose field the closing branch tests, where every round runs it, nothing after it
// writes that field, one operand is a register that steps by a constant, or by a constant and a
// register that the round never writes, and the other is a constant or a register that the round
// leaves as it found it.
std::optional<LoopCount> FindCount(std::span<const Slot> round, std::span<const Values> before,
                                   std::span<const Strides> strides_before,
                                   const std::vector<bool>& skipped)
{
  const Slot& closing = round.back();
  const u32 field = closing.op.inst.BI() / 4;
  std::optional<Relation> goes_on = GoesOnWhile(closing.op.inst);
  size_t place = round.size() - 1;
  while (place > 0 && !round[place - 1].op.crs_written[field])
    --place;
  if (!goes_on || place == 0 || skipped[--place])
    return std::nullopt;
  const Slot& comparison = round[place];
  const OpId id = comparison.op.Id();
  const PowerPC::Instruction inst = comparison.op.inst;
  // The record form of an addition of a constant compares its sum with zero, as signed words, in
  // the first field: a count kept down to zero.
  const bool counts_to_zero = id == OpId::addic_rc && field == 0;
  if (!counts_to_zero &&
      ((id != OpId::cmp && id != OpId::cmpl && id != OpId::cmpi && id != OpId::cmpli) ||
       inst.CRFD() != field))
    return std::nullopt;

  const Values& at_comparison = before[place];
  const Values& at_end = before.back();
  const auto steps = [&](const Value& value) {
    return value ? MovedFromHead(at_end, value->first) : std::nullopt;
  };
  LoopCount count{};
  count.is_signed = id == OpId::cmp || id == OpId::cmpi || counts_to_zero;
  Value index =
      counts_to_zero ? Plus(at_comparison[inst.RA()], inst.SIMM()) : at_comparison[inst.RA()];
  int index_operand = int(inst.RA());
  if (counts_to_zero)
  {
    count.bound = LoopCount::CONSTANT_BOUND;
    count.constant = 0;
  }
  else if (id == OpId::cmpi || id == OpId::cmpli)
  {
    count.bound = LoopCount::CONSTANT_BOUND;
    count.constant = id == OpId::cmpi ? u32(inst.SIMM()) : inst.UIMM();
  }
  else
  {
    // The bound may come first, which mirrors the relation.
    Value bound = at_comparison[inst.RB()];
    if (steps(index) == 0)
    {
      std::swap(index, bound);
      goes_on = Mirrored(*goes_on);
      index_operand = int(inst.RB());
    }
    // The bound is what its register held at the head, wherever the kernel comes in.
    if (!bound || bound->second != 0 || (index && index->first == bound->first))
      return std::nullopt;
    const int bound_register = bound->first;
    const auto writes_bound = [&](const Slot& slot) { return WrittenBy(slot)[bound_register]; };
    if (std::ranges::any_of(round, writes_bound))
      return std::nullopt;
    count.bound = bound_register;
  }
  // An index that a register moves may meet the comparison before the move or after it.
  if (!index && !counts_to_zero)
  {
    if (const std::optional<Strided>& strided = strides_before[place][index_operand])
    {
      index = Value{{strided->base, strided->constant}};
      count.stride = strided->stride;
      count.compared_with_stride = true;
    }
  }
  if (!index)
    return std::nullopt;
  const auto [index_register, compared] = *index;
  std::optional<s32> step = MovedFromHead(at_end, index_register);
  const std::optional<Strided>& strided_at_end = strides_before.back()[index_register];
  if (!step && strided_at_end && strided_at_end->base == index_register &&
      (!count.compared_with_stride || strided_at_end->stride == count.stride))
  {
    step = strided_at_end->constant;
    count.stride = strided_at_end->stride;
  }
  else if (count.compared_with_stride)
  {
    return std::nullopt;
  }
  // Where a register moves the index, the test at the head finds whether the step ends the loop.
  if (!step || (count.stride == LoopBase::NO_STRIDE && !StepEndsLoop(*goes_on, *step)))
    return std::nullopt;
  count.index = index_register;
  count.goes_on = *goes_on;
  count.compared = compared;
  count.step = *step;
  for (size_t at = 0; at <= place; ++at)
  {
    if (const std::optional<s32> moved = MovedFromHead(before[at], count.index))
      count.moved_before[round[at].op.address] = *moved;
  }
  return count;
}
}  // namespace

std::optional<s32> LoopBase::MovedBefore(u32 address) const
{
  const auto found = moved_before.find(address);
  return found == moved_before.end() ? std::nullopt : std::optional{found->second};
}

std::optional<s32> LoopCount::MovedBefore(u32 address) const
{
  const auto found = moved_before.find(address);
  return found == moved_before.end() ? std::nullopt : std::optional{found->second};
}

std::optional<WindowBase> LoopWindow::BaseOf(u32 address) const
{
  const auto found = base_of.find(address);
  if (found == base_of.end() || !Covers(address))
    return std::nullopt;
  return found->second;
}

// Every access of the round goes straight to RAM once the test has passed: no slow path runs
// there, and no other instruction of the round may shut the window. A register that a branch of
// the round may jump over the write of holds nothing that the pass follows from there on.
std::optional<WindowTestAt> LoopWindow::TestAt(u32 entry) const
{
  // What the inner loops start from is known at the head alone.
  if (!nested.empty() && entry != head)
    return std::nullopt;
  WindowTestAt test;
  const bool counts =
      count && (std::ranges::any_of(bases,
                                    [](const LoopBase& base) {
                                      return base.step != 0 || base.stride != LoopBase::NO_STRIDE;
                                    }) ||
                std::ranges::any_of(nested, [](const NestedBase& base) { return base.step != 0; }));
  if (counts)
  {
    const std::optional<s32> moved = count->MovedBefore(entry);
    if (!moved)
      return std::nullopt;
    test.index_ahead = s64(count->compared) - *moved;
  }
  for (const LoopBase& base : bases)
  {
    const std::optional<s32> moved = base.MovedBefore(entry);
    if (!moved)
      return std::nullopt;
    test.bases_moved.push_back(*moved);
  }
  return test;
}

namespace
{
// A way of the round back to the head or to a place past it: the places of the branch and of its
// target in the round.
struct WayBack
{
  size_t from;
  size_t to;
};

std::vector<WayBack> WaysBack(std::span<const Slot> round, StaticRecompRange kernel, bool to_places)
{
  std::vector<WayBack> ways;
  for (size_t place = 0; place < round.size(); ++place)
  {
    const Slot& slot = round[place];
    const bool closes = place + 1 == round.size();
    if (closes || GoesBackEarly(slot, kernel) || (to_places && GoesBackToPlace(slot, kernel)))
      ways.push_back({place, (slot.op.branch_target - kernel.start) / sizeof(u32)});
  }
  return ways;
}

// The fewest cycles that a way back takes from the budget: those of the instructions that every
// round runs from the head, or from the last place before the branch that a way back goes to, on
// its way to the branch.
u32 LeastCyclesOfRound(std::span<const Slot> round, std::span<const WayBack> ways,
                       const std::vector<bool>& skipped)
{
  std::vector<bool> begins(round.size());
  begins[0] = true;
  for (const WayBack& way : ways)
    begins[way.to] = true;
  u32 least = UINT32_MAX;
  u32 cycles = 0;
  size_t way = 0;
  for (size_t place = 0; place < round.size(); ++place)
  {
    if (begins[place])
      cycles = 0;
    if (!skipped[place])
      cycles += round[place].cycles;
    for (; way < ways.size() && ways[way].from == place; ++way)
      least = std::min(least, cycles);
  }
  return least;
}

// How far every way back moves the register from where the place that it goes to finds it, where
// all move it alike: a register that no instruction of the round writes stays.
std::optional<s32> StepOfWaysBack(std::span<const Values> before, std::span<const WayBack> ways,
                                  int index)
{
  if (index == LoopBase::NO_INDEX)
    return 0;
  std::optional<s32> step;
  for (const WayBack& way : ways)
  {
    const std::optional<s32> from = MovedFromHead(before[way.from], index);
    const std::optional<s32> to = way.to == 0 ? 0 : MovedFromHead(before[way.to], index);
    if (!from || !to || (step && *step != *from - *to))
      return std::nullopt;
    step = *from - *to;
  }
  return step;
}

// What each register holds before each instruction of the round, where it is a register's value at
// the head plus a constant; at each place past the head that a way back goes to, the `unsettled`
// registers hold nothing that the pass follows.
std::vector<Values> ValuesOfRound(std::span<const Slot> round, const std::vector<bool>& skipped,
                                  const std::vector<bool>& gone_back_to, Registers unsettled)
{
  Values values;
  for (int index = 0; index < int(values.size()); ++index)
    values[index] = {{index, 0}};
  std::vector<Values> before;
  for (size_t place = 0; place < round.size(); ++place)
  {
    for (const int index : unsettled)
    {
      if (gone_back_to[place] && index < int(values.size()))
        values[index] = std::nullopt;
    }
    before.push_back(values);
    const Values held = values;
    for (const int index : WrittenBy(round[place]))
    {
      if (index < int(values.size()))
        values[index] = skipped[place] ? std::nullopt : ValueWritten(round[place], index, held);
    }
  }
  return before;
}

// The registers that a way back brings to a place past the head otherwise than the code before the
// place does: each holds there, in terms of the head's registers, what it holds on the way back
// less the step of the register that it follows. What the pass follows from such a place on leans
// on none of them.
Registers UnsettledAtPlaces(std::span<const Slot> round, const std::vector<bool>& skipped,
                            std::span<const WayBack> ways, const std::vector<bool>& gone_back_to,
                            Registers written)
{
  Registers unsettled;
  for (;;)
  {
    const std::vector<Values> before = ValuesOfRound(round, skipped, gone_back_to, unsettled);
    Registers more;
    for (const int index : written & ~unsettled)
    {
      for (const WayBack& way : ways)
      {
        if (way.to == 0 || index >= int(Values{}.size()))
          continue;
        const Value& from = before[way.from][index];
        const Value& to = before[way.to][index];
        const std::optional<s32> step =
            from ? StepOfWaysBack(before, ways, from->first) : std::nullopt;
        if (!from || !to || from->first != to->first || !step || from->second - to->second != *step)
          more.Set(index);
      }
    }
    if (more.Count() == 0)
      return unsettled;
    unsettled |= more;
  }
}

// The loop's own window, of the accesses outside the loops inside its round; nothing where the
// loop is no counted one.
std::optional<LoopWindow> FindWindowOfRound(const ChunkFlow& flow, StaticRecompRange kernel,
                                            std::span<const StaticRecompRange> inner,
                                            bool bounds_by_budget = false, bool may_leave = false,
                                            bool to_places = false)
{
  const std::span<const Slot> round = flow.GetSlots(kernel);
  const Closing closing =
      round.empty() ? Closing::None
                    : ClosingOf(round, kernel, inner, bounds_by_budget, may_leave, to_places);
  if (closing == Closing::None)
    return std::nullopt;

  const std::vector<bool> skipped = MaySkip(round, inner);
  Values values;
  for (int index = 0; index < int(values.size()); ++index)
    values[index] = {{index, 0}};
  // Nothing is bounded at the head, where a register may hold what the last round left.
  Bounds bounds{};
  Spreads spreads{};
  Strides strides{};
  Registers written_in_round;
  for (const Slot& slot : round)
    written_in_round |= WrittenBy(slot);
  std::vector<Values> before;
  std::vector<Strides> strides_before;
  Lessens lessens{};
  // By base, index and the register that both leave out, or NO_INDEX.
  std::map<std::tuple<int, int, int>, Accesses> found_off;
  std::map<u32, std::pair<int, int>> lookups;
  // Where a way back goes to a place past the head, what the round has bounded, spread or moved by
  // a register is forgotten there, and so is any register that the ways back bring otherwise than
  // the code before.
  const std::vector<WayBack> ways =
      WaysBack(round, kernel, closing == Closing::ByBudget && to_places);
  std::vector<bool> gone_back_to(round.size());
  for (const WayBack& way : ways)
    gone_back_to[way.to] = way.to != 0;
  const bool back_to_places = std::ranges::find(gone_back_to, true) != gone_back_to.end();
  const Registers unsettled =
      back_to_places ? UnsettledAtPlaces(round, skipped, ways, gone_back_to, written_in_round)
                     : Registers{};
  for (size_t place = 0; place + 1 < round.size(); ++place)
  {
    const Slot& slot = round[place];
    const GekkoOPInfo& info = *slot.op.info;
    const PowerPC::Instruction inst = slot.op.inst;
    for (const int index : written_in_round)
    {
      if (!gone_back_to[place] || index >= int(values.size()))
        continue;
      bounds[index] = std::nullopt;
      spreads[index] = std::nullopt;
      strides[index] = std::nullopt;
      lessens[index] = std::nullopt;
      if (unsettled[index])
        values[index] = std::nullopt;
    }
    before.push_back(values);
    strides_before.push_back(strides);
    const bool indexed = info.Has(FL_READS_B);
    // One register of an access may hold a value less a register that the round leaves alone.
    int less = LoopBase::NO_INDEX;
    const auto value_of = [&](int index) -> Value {
      if (values[index] || !lessens[index] || less != LoopBase::NO_INDEX || UpdatesBase(info))
        return values[index];
      less = lessens[index]->less;
      return Value{{lessens[index]->base, lessens[index]->constant}};
    };
    const Value a = value_of(int(inst.RA()));
    const Value b = indexed ? value_of(int(inst.RB())) : values[inst.RB()];
    // The accesses of a loop inside are its own loop's, where they move round by round.
    const bool is_own = !InnerAt(inner, slot.op.address);
    if (is_own && info.Has(FL_LOAD_STORE) && inst.RA() != 0 && a &&
        (!indexed || (b && !UpdatesBase(info))))
    {
      const s32 displacement = indexed ? b->second : DisplacementOf(info, inst);
      const std::tuple<int, int, int> registers =
          indexed ? std::tuple{std::min(a->first, b->first), std::max(a->first, b->first), less}
                  : std::tuple{a->first, LoopBase::NO_INDEX, less};
      Accesses& accesses = found_off[registers];
      accesses.places.emplace_back(slot.op.address, a->second + displacement);
      accesses.stores |= info.IsStore();
    }
    else if (const auto table = is_own && info.Has(FL_LOAD_STORE)
                                    ? TableAccess(slot, values, bounds, spreads)
                                    : std::nullopt)
    {
      // Both ends of the table are places of the access.
      Accesses& accesses = found_off[{table->base, LoopBase::NO_INDEX, LoopBase::NO_INDEX}];
      accesses.places.emplace_back(slot.op.address, table->lowest);
      accesses.places.emplace_back(slot.op.address, table->highest);
      accesses.stores |= info.IsStore();
      if (table->operands && !AddsInRound(round, *table->operands))
        lookups.emplace(slot.op.address, *table->operands);
    }
    const Values held = values;
    const Bounds held_bounds = bounds;
    const Spreads held_spreads = spreads;
    const Strides held_strides = strides;
    const Lessens held_lessens = lessens;
    for (const int index : WrittenBy(slot))
    {
      if (index >= int(values.size()))
        continue;
      values[index] = skipped[place] ? std::nullopt : ValueWritten(slot, index, held);
      bounds[index] = skipped[place] ? std::nullopt : BoundWritten(slot, index, held_bounds);
      spreads[index] = skipped[place] ? std::nullopt
                                      : SpreadWritten(slot, index, held, held_bounds, held_spreads);
      strides[index] = skipped[place]
                           ? std::nullopt
                           : StridedWritten(slot, index, held, held_strides, written_in_round);
      lessens[index] = skipped[place]
                           ? std::nullopt
                           : LessenedWritten(slot, index, held, held_lessens, written_in_round);
    }
  }
  before.push_back(values);
  strides_before.push_back(strides);

  LoopWindow found;
  if (closing == Closing::ByCondition)
  {
    found.count = FindCount(round, before, strides_before, skipped);
    if (!found.count)
      return std::nullopt;
  }
  if (closing == Closing::ByBudget)
  {
    found.least_round_cycles = LeastCyclesOfRound(round, ways, skipped);
    if (found.least_round_cycles == 0)
      return std::nullopt;
  }
  // Each way back must move a base alike, from where the place that it goes to finds it, so that
  // every round moves it by the same step.
  const auto steps_alike = [&](int index) {
    return closing != Closing::ByBudget || StepOfWaysBack(before, ways, index).has_value();
  };

  // A register that ends the round as itself plus a constant steps by that constant, and one that
  // ends it as itself plus a constant plus a register that the round never writes steps by both.
  // Where ways back go to places past the head, a round is the way from one to the next, and moves
  // a register as those ways do; no register moves another there.
  const auto step_of = [&](int index) -> std::optional<std::pair<s32, int>> {
    if (back_to_places)
    {
      const std::optional<s32> step = StepOfWaysBack(before, ways, index);
      return step ? std::optional{std::pair{*step, LoopBase::NO_STRIDE}} : std::nullopt;
    }
    if (const std::optional<s32> step = MovedFromHead(values, index))
      return std::pair{*step, LoopBase::NO_STRIDE};
    const std::optional<Strided>& strided = strides[index];
    if (strided && strided->base == index)
      return std::pair{strided->constant, strided->stride};
    return std::nullopt;
  };
  for (const auto& [registers, accesses] : found_off)
  {
    const auto [base, index, less] = registers;
    const auto first_step = step_of(base);
    const auto second_step = step_of(index);
    if (!first_step || !second_step ||
        (first_step->second != LoopBase::NO_STRIDE && second_step->second != LoopBase::NO_STRIDE) ||
        !steps_alike(base) || !steps_alike(index))
      continue;
    LoopBase loop_base{base,
                       index,
                       0,
                       0,
                       first_step->first + second_step->first,
                       accesses.stores,
                       {},
                       std::max(first_step->second, second_step->second),
                       less};
    const auto displacements = accesses.places | std::views::values;
    loop_base.lowest = std::ranges::min(displacements);
    loop_base.highest = std::ranges::max(displacements);
    for (size_t place = 0; place < round.size(); ++place)
    {
      const std::optional<s32> first = MovedFromHead(before[place], base);
      const std::optional<s32> second = MovedFromHead(before[place], index);
      if (first && second)
        loop_base.moved_before[round[place].op.address] = *first + *second;
    }
    const bool steps_by_constant = loop_base.stride == LoopBase::NO_STRIDE;
    found.bases.push_back(std::move(loop_base));
    for (const u32 address : accesses.places | std::views::keys)
    {
      found.accesses.insert(address);
      if (steps_by_constant)
        found.base_of[address] = {false, found.bases.size() - 1};
      if (const auto lookup = lookups.find(address); lookup != lookups.end())
        found.lookups.insert(*lookup);
    }
  }
  for (const int table : found.lookups | std::views::values | std::views::keys)
  {
    if (!written_in_round[table])
      found.fixed_tables.insert(table);
  }
  return found;
}

// A sum of affine values has at most this many registers in it, more than the address of an
// element of an array of structures takes; the pass follows no longer one.
constexpr size_t MOST_FACTORS = 4;

using Affines = std::array<std::optional<Affine>, CTR + 1>;

Affine Constant(u32 value)
{
  return Affine{{}, value};
}

std::optional<Affine> Times(const std::optional<Affine>& value, u32 factor)
{
  if (!value)
    return std::nullopt;
  Affine product{{}, value->constant * factor};
  for (const auto& [index, own] : value->factors)
  {
    if (own * factor != 0)
      product.factors[index] = own * factor;
  }
  return product;
}

std::optional<Affine> Sum(const std::optional<Affine>& first, const std::optional<Affine>& second)
{
  if (!first || !second)
    return std::nullopt;
  Affine sum = *first;
  sum.constant += second->constant;
  for (const auto& [index, factor] : second->factors)
  {
    if ((sum.factors[index] += factor) == 0)
      sum.factors.erase(index);
  }
  return sum.factors.size() <= MOST_FACTORS ? std::optional{sum} : std::nullopt;
}

// What the instruction leaves in the register, where it is a sum, a difference or a product with a
// constant of what the pass follows.
std::optional<Affine> AffineWritten(const Slot& slot, int index, const Affines& values)
{
  const PowerPC::Instruction inst = slot.op.inst;
  const GekkoOPInfo& info = *slot.op.info;
  const int a = int(inst.RA());
  const int b = int(inst.RB());
  const int d = int(inst.RD());
  if (index == CTR)
    return slot.op.Id() == OpId::mtspr ? values[inst.RS()] : std::nullopt;
  if (info.Has(FL_LOAD_STORE))
  {
    if (!UpdatesBase(info) || index != a || (d == a && !info.IsStore()))
      return std::nullopt;
    return info.Has(FL_READS_B) ? Sum(values[a], values[b])
                                : Sum(values[a], Constant(u32(DisplacementOf(info, inst))));
  }
  switch (slot.op.Id())
  {
  case OpId::addi:
  case OpId::addis:
  {
    const u32 amount = slot.op.Id() == OpId::addi ? u32(inst.SIMM()) : u32(inst.SIMM()) << 16;
    return a == 0 ? Constant(amount) : Sum(values[a], Constant(amount));
  }
  case OpId::addic:
  case OpId::addic_rc:
    return Sum(values[a], Constant(u32(inst.SIMM())));
  case OpId::addx:
    return Sum(values[a], values[b]);
  case OpId::subfx:
    return Sum(values[b], Times(values[a], u32(-1)));
  case OpId::subfic:
    return Sum(Constant(u32(inst.SIMM())), Times(values[a], u32(-1)));
  case OpId::negx:
    return Times(values[a], u32(-1));
  case OpId::mulli:
    return Times(values[a], u32(inst.SIMM()));
  case OpId::orx:
    return inst.RS() == inst.RB() ? values[inst.RS()] : std::nullopt;
  case OpId::rlwinmx:
    // A shift to the left.
    return inst.MB() == 0 && inst.ME() == 31 - inst.SH() ? Times(values[inst.RS()], 1u << inst.SH())
                                                         : std::nullopt;
  default:
    return std::nullopt;
  }
}

// What each register holds before each instruction of the round, and at its end, from the values
// of the registers at the head.
std::vector<Affines> AffinesOf(std::span<const Slot> round, const std::vector<bool>& skipped)
{
  Affines values;
  for (int index = 0; index < int(values.size()); ++index)
    values[index] = Affine{{{index, 1u}}, 0};
  std::vector<Affines> before;
  for (size_t place = 0; place < round.size(); ++place)
  {
    const Slot& slot = round[place];
    before.push_back(values);
    Registers written = WrittenBy(slot);
    written.Set(CTR, written[CTR] || MovesCTR(slot));
    const Affines held = values;
    for (const int index : written)
    {
      if (index < int(values.size()))
        values[index] = skipped[place] ? std::nullopt : AffineWritten(slot, index, held);
    }
  }
  before.push_back(values);
  return before;
}

// How far a round moves the sum, where each register in it ends the round as itself plus a
// constant.
std::optional<u32> StepOf(const Affine& value, const Affines& at_end)
{
  u32 step = 0;
  for (const auto& [index, factor] : value.factors)
  {
    const std::optional<Affine>& end = at_end[index];
    if (!end || end->factors != std::map<int, u32>{{index, 1u}})
      return std::nullopt;
    step += factor * end->constant;
  }
  return step;
}

// The loops inside the round that no other loop inside it holds.
std::vector<StaticRecompRange> InnerLoopsOf(const ChunkFlow& flow, StaticRecompRange loop)
{
  std::vector<StaticRecompRange> inner;
  for (const Slot& head : flow.GetSlots({loop.start + u32(sizeof(u32)), loop.end}))
  {
    if (head.loop_end == 0 || head.loop_end > loop.end ||
        (!inner.empty() && inner.back().Contains(head.op.address)))
      continue;
    inner.push_back({head.op.address, head.loop_end});
  }
  return inner;
}

// The address of an access, from what its registers hold.
std::optional<Affine> AddressOf(const Slot& slot, const Affines& values)
{
  const GekkoOPInfo& info = *slot.op.info;
  const PowerPC::Instruction inst = slot.op.inst;
  const int a = int(inst.RA());
  const std::optional<Affine> base = a == 0 ? std::optional{Constant(0)} : values[a];
  return info.Has(FL_READS_B) ? Sum(base, values[inst.RB()])
                              : Sum(base, Constant(u32(DisplacementOf(info, inst))));
}

// The same sum, of the registers in whose terms `at` gives those of `value`.
std::optional<Affine> InTermsOf(const Affine& value, const Affines& at)
{
  std::optional<Affine> sum = Constant(value.constant);
  for (const auto& [index, factor] : value.factors)
    sum = Sum(sum, Times(at[index], factor));
  return sum;
}

// Accesses whose addresses differ by a constant that no more than this keeps apart share one test.
constexpr s64 FARTHEST_APART = 1 << 20;

// Notes an access of one inner loop at `address`, from the registers at the outer head, that each
// outer round moves by `step` and each inner one by `inner_step`, with the loop's accesses that lie
// near it. Gives the base's place among `nested`.
size_t Cover(std::vector<NestedBase>& nested, const NestedBase& rounds, const Affine& address,
             u32 inner_step, u32 step, bool stores)
{
  const auto near = [&](const NestedBase& base) {
    const s32 apart = s32(address.constant - base.head.constant);
    return base.head.factors == address.factors && base.inner_step == s32(inner_step) &&
           base.step == s32(step) && s64(apart) - base.lowest < FARTHEST_APART &&
           base.highest - s64(apart) < FARTHEST_APART;
  };
  if (const auto found = std::ranges::find_if(nested, near); found != nested.end())
  {
    const s32 apart = s32(address.constant - found->head.constant);
    found->lowest = std::min(found->lowest, apart);
    found->highest = std::max(found->highest, apart);
    found->stores |= stores;
    return size_t(found - nested.begin());
  }
  NestedBase& base = nested.emplace_back(rounds);
  base.head = address;
  base.lowest = 0;
  base.highest = 0;
  base.inner_step = s32(inner_step);
  base.step = s32(step);
  base.stores = stores;
  return nested.size() - 1;
}

// The accesses of an inner loop, where every round of the outer one begins it from the same count
// and bound, whose addresses each inner round moves by a constant, and each outer round too.
void CoverInnerLoop(const ChunkFlow& flow, StaticRecompRange inside, const Affines& at_head,
                    const Affines& at_end, LoopWindow& found)
{
  const std::optional<LoopWindow> own = FindWindowOfRound(flow, inside, {});
  if (!own)
    return;
  const auto stays = [&](const std::optional<Affine>& value) {
    return value && StepOf(*value, at_end) == 0u;
  };
  NestedBase rounds{};
  if (const std::optional<LoopCount>& count = own->count)
  {
    if (count->stride != LoopBase::NO_STRIDE)
      return;
    const std::optional<Affine> index = Sum(at_head[count->index], Constant(u32(count->compared)));
    const std::optional<Affine> bound = count->bound == LoopCount::CONSTANT_BOUND
                                            ? Constant(count->constant)
                                            : at_head[count->bound];
    if (!stays(index) || !stays(bound))
      return;
    rounds.count = count;
    rounds.counted = *index;
    if (count->bound != LoopCount::CONSTANT_BOUND)
      rounds.bound = *bound;
  }
  else
  {
    if (!stays(at_head[CTR]))
      return;
    rounds.counted = *at_head[CTR];
  }
  const std::span<const Slot> round = flow.GetSlots(inside);
  const std::vector<Affines> before = AffinesOf(round, MaySkip(round, {}));
  std::vector<NestedBase> nested;
  for (size_t place = 0; place < round.size(); ++place)
  {
    const Slot& slot = round[place];
    if (!slot.op.info->Has(FL_LOAD_STORE))
      continue;
    const std::optional<Affine> address = AddressOf(slot, before[place]);
    const std::optional<u32> inner_step = address ? StepOf(*address, before.back()) : std::nullopt;
    const std::optional<Affine> outer = address ? InTermsOf(*address, at_head) : std::nullopt;
    const std::optional<u32> step = outer ? StepOf(*outer, at_end) : std::nullopt;
    if (!inner_step || !step)
      continue;
    const size_t at = Cover(nested, rounds, *outer, *inner_step, *step, slot.op.info->IsStore());
    found.accesses.insert(slot.op.address);
    found.base_of[slot.op.address] = {true, found.nested.size() + at};
  }
  found.nested.insert(found.nested.end(), nested.begin(), nested.end());
}
}  // namespace

// A kernel's other way out ends its rounds early, as a chunk's search does.
LoopWindow FindLoopWindow(const ChunkFlow& flow, StaticRecompRange kernel)
{
  return FindWindowOfRound(flow, kernel, {}, true, true, true).value_or(LoopWindow{});
}

LoopWindow FindNestWindow(const ChunkFlow& flow, StaticRecompRange loop)
{
  const std::vector<StaticRecompRange> inner = InnerLoopsOf(flow, loop);
  if (inner.empty())
    return {};
  std::optional<LoopWindow> found = FindWindowOfRound(flow, loop, inner);
  if (!found)
    return {};
  const std::span<const Slot> round = flow.GetSlots(loop);
  const std::vector<Affines> before = AffinesOf(round, MaySkip(round, inner));
  for (const StaticRecompRange& inside : inner)
  {
    CoverInnerLoop(flow, inside, before[(inside.start - loop.start) / sizeof(u32)], before.back(),
                   *found);
  }
  if (found->nested.empty())
    return {};
  // The outer round's own accesses that its bases do not cover, at places that each round moves by
  // a constant, make one round of an inner loop of their own.
  NestedBase once{};
  once.counted = Constant(1);
  std::vector<NestedBase> own;
  for (size_t place = 0; place + 1 < round.size(); ++place)
  {
    const Slot& slot = round[place];
    if (!slot.op.info->Has(FL_LOAD_STORE) || InnerAt(inner, slot.op.address) ||
        found->Covers(slot.op.address))
      continue;
    const std::optional<Affine> address = AddressOf(slot, before[place]);
    const std::optional<u32> step = address ? StepOf(*address, before.back()) : std::nullopt;
    if (!step)
      continue;
    const size_t at = Cover(own, once, *address, 0, *step, slot.op.info->IsStore());
    found->accesses.insert(slot.op.address);
    found->base_of[slot.op.address] = {true, found->nested.size() + at};
  }
  found->nested.insert(found->nested.end(), own.begin(), own.end());
  found->head = loop.start;
  return std::move(*found);
}

namespace
{
// The loops of `scope` that the code enters only at their heads, which a way in from outside may
// lead to too, and whose rounds the head alone begins: no way in, and no branch from outside the
// loop, leads into the rest of it.
template <typename IsOwnHead, typename IsWayIn, typename Find>
std::map<u32, LoopWindow> FindLoopWindowsOf(const ChunkFlow& flow, StaticRecompRange scope,
                                            IsOwnHead is_own_head, IsWayIn is_way_in, Find find)
{
  std::map<u32, LoopWindow> found;
  const std::span<const Slot> slots = flow.GetSlots(scope);
  for (const Slot& head : slots)
  {
    if (head.loop_end == 0 || !is_own_head(head))
      continue;
    const StaticRecompRange loop{head.op.address, head.loop_end};
    const StaticRecompRange inside{head.Next(), head.loop_end};
    const auto leads_inside = [&](const Slot& slot) {
      const bool is_outside = !loop.Contains(slot.op.address);
      return (inside.Contains(slot.op.address) && is_way_in(slot)) ||
             (is_outside && slot.IsDirectBranch() && inside.Contains(slot.op.branch_target)) ||
             std::ranges::any_of(slot.target_list,
                                 [&](u32 target) { return inside.Contains(target); });
    };
    if (std::ranges::any_of(slots, leads_inside))
      continue;
    LoopWindow window = find(loop);
    if (!window.accesses.empty())
      found.emplace(head.op.address, std::move(window));
  }
  return found;
}
}  // namespace

// The loops of kernels are their own.
std::map<u32, LoopWindow> FindChunkLoopWindows(const ChunkFlow& flow)
{
  return FindLoopWindowsOf(
      flow, flow.GetRange(),
      [](const Slot& head) { return !head.in_kernel && head.kernel_end == 0; },
      [](const Slot& slot) { return slot.is_entry || slot.in_kernel; },
      [&](StaticRecompRange loop) {
        // A search of a chunk may leave its round where it finds what it seeks.
        return FindWindowOfRound(flow, loop, {}, true, true).value_or(LoopWindow{});
      });
}

// The kernel's own loop, the one that closes at its end back to its first instruction, may be a
// nest too, which the kernel tests at its head as it tests those inside it. The chunk comes into a
// kernel at its entries, which lead to the copy that tests the nest's accesses: only the test at
// the head of the nest goes into the one that does not.
std::map<u32, LoopWindow> FindKernelLoopWindows(const ChunkFlow& flow, StaticRecompRange kernel,
                                                const AccessRuns& runs,
                                                const std::set<u32>& tested_by_runs)
{
  std::map<u32, LoopWindow> found = FindLoopWindowsOf(
      flow, kernel, [](const Slot&) { return true; }, [](const Slot&) { return false; },
      [&](StaticRecompRange loop) {
        if (!InnerLoopsOf(flow, loop).empty())
          return FindNestWindow(flow, loop);
        // The kernel's own loop, where it has none inside, has the kernel's window. A round of
        // floating-point arithmetic waits on its arithmetic rather than on its tests, and a second
        // copy of its runs would cost much text; any floating-point instruction, a load or store
        // of a floating-point register too, leaves the loop so.
        const auto uses_fpu = [](const Slot& slot) { return slot.op.info->Has(FL_USES_FPU); };
        if (loop.start == kernel.start || std::ranges::any_of(flow.GetSlots(loop), uses_fpu))
          return LoopWindow{};
        std::optional<LoopWindow> own = FindWindowOfRound(flow, loop, {});
        if (!own || own->count)
          return LoopWindow{};
        return std::move(*own);
      });
  std::erase_if(found, [&](const auto& window) {
    const StaticRecompRange nest{window.first, flow.At(window.first).loop_end};
    return std::ranges::any_of(tested_by_runs, [&](u32 address) {
      return nest.Contains(address) && !window.second.Covers(address);
    });
  });
  // Of two nests one inside the other, only one has a copy past its test: the one that covers more
  // accesses, or the outer one where they cover as many.
  const auto overlap = [&](u32 first, u32 second) {
    return first < flow.At(second).loop_end && second < flow.At(first).loop_end;
  };
  const auto beats = [&](const auto& first, const auto& second) {
    const size_t covered = first.second.accesses.size();
    const size_t other = second.second.accesses.size();
    return covered > other || (covered == other && first.first < second.first);
  };
  std::erase_if(found, [&](const auto& window) {
    return std::ranges::any_of(found, [&](const auto& other) {
      return other.first != window.first && overlap(other.first, window.first) &&
             beats(other, window);
    });
  });
  for (LoopWindow& window : found | std::views::values)
  {
    for (size_t run = 0; run < runs.runs.size(); ++run)
    {
      const bool goes_past = std::ranges::any_of(runs.places, [&](const auto& place) {
        return place.second.run == run && !window.Covers(place.first);
      });
      if (goes_past)
        window.accesses.erase(runs.runs[run].first);
    }
  }
  return found;
}
}  // namespace ChunkGen
