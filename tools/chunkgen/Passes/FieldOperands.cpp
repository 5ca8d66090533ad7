/*
 * Runs a forward worklist over the slots of one scope to learn which comparison each of the eight
 * condition fields still reflects before each instruction. ComeFromOutside picks the slots that
 * start with nothing known, After applies one instruction to the fields, Successors says where the
 * result goes and Meet merges it there. A slot is queued again only when Meet reports a change, so
 * the states are settled once the queue is empty.
 */
#include "Passes/FieldOperands.h"

#include <algorithm>
#include <deque>

#include "Operands.h"
#include "Passes/Kernels.h"
#include "Registers.h"

namespace ChunkGen
{
namespace
{
using Kind = Operation::Kind;

bool IsInFunction(const ChunkFlow& flow, const Places& places, u32 address)
{
  return places.scope.Contains(address) && (places.is_kernel || !flow.At(address).in_kernel);
}

// The slots of the function where the code may come from outside it, so that they know nothing.
std::vector<bool> ComeFromOutside(const ChunkFlow& flow, const Places& places)
{
  const std::span<const Slot> slots = flow.GetSlots(places.scope);
  std::vector<bool> outside(slots.size());
  for (size_t at = 0; at < slots.size(); ++at)
  {
    const Slot& slot = slots[at];
    const u32 address = slot.op.address;
    // A kernel call earlier in the loop may have marked this slot already, and the assignment must
    // keep that mark. The range's first address has no instruction before it to ask.
    outside[at] =
        outside[at] || (at == 0 && !places.is_kernel) || places.IsListed(slot) ||
        (places.is_kernel && places.kernel_entries.contains(address) &&
         !places.resumed.contains(address)) ||
        (address != flow.GetRange().start && flow.At(address - sizeof(u32)).MayResumeAfter());
    if (!places.IsKernelCall(slot))
      continue;
    for (const u32 exit : KernelExits(flow, slot))
    {
      if (places.scope.Contains(exit))
        outside[(exit - places.scope.start) / sizeof(u32)] = true;
    }
    if (places.scope.Contains(slot.kernel_end))
      outside[(slot.kernel_end - places.scope.start) / sizeof(u32)] = true;
  }
  return outside;
}

std::vector<u32> Successors(const ChunkFlow& flow, const Places& places, const Slot& slot)
{
  std::vector<u32> successors;
  // No state flows on from a call or a kernel call; the slots where a kernel exits or ends start
  // afresh, as ComeFromOutside marks them.
  if (places.IsKernelCall(slot) || slot.IsCall())
    return successors;
  const bool goes_on = !slot.IsBranch() || slot.IsConditional();
  if (goes_on && IsInFunction(flow, places, slot.Next()))
    successors.push_back(slot.Next());
  if (slot.IsBranch() && slot.IsDirectBranch() && IsInFunction(flow, places, slot.op.branch_target))
    successors.push_back(slot.op.branch_target);
  return successors;
}

// Unvisited is the identity of the meet, and so is a field that the way into a kernel where the
// chunk resumes its rounds brings, which tests what the place takes; two ways that disagree leave
// nothing known.
struct State
{
  bool visited = false;
  FieldComparisons fields = {};
};

// Its left of -2 is negative, so IsKnown denies it, yet it differs from the -1 of an unknown
// field. A register write alone does not clear it in After.
constexpr ComparedRegisters TESTED_ON_THE_WAY_IN{-2};

// Returns whether `into` changed. A field moves one way only, from the placeholder to a
// comparison, to a held right, to unknown, so the rounds of a loop come to an end.
bool Meet(State& into, const FieldComparisons& brought)
{
  if (!into.visited)
  {
    into = {true, brought};
    return true;
  }
  bool changed = false;
  for (size_t field = 0; field < brought.size(); ++field)
  {
    ComparedRegisters& met = into.fields[field];
    const ComparedRegisters& other = brought[field];
    const bool is_unknown = !met.IsKnown() && !(met == TESTED_ON_THE_WAY_IN);
    if (is_unknown || other == TESTED_ON_THE_WAY_IN || met == other)
      continue;
    // Comparisons of one register as the same type keep it, with the right operand in rightN.
    const ComparedRegisters with_held_right{met.left, ComparedRegisters::HELD_RIGHT, 0,
                                            met.is_signed};
    // Where r3 against r4 meets r3 against the constant 10, both unsigned, {3, 4, 0} and {3, -1,
    // 10} become {3, HELD_RIGHT, 0}. A different left register or signedness makes the field
    // unknown.
    if (met.IsKnown() && other.IsKnown() && met.left == other.left &&
        met.is_signed == other.is_signed)
    {
      // Reporting a change here could queue a loop's slots for ever, as its comparison brings the
      // same operand each round.
      if (met == with_held_right)
        continue;
      met = with_held_right;
    }
    else
    {
      met = met == TESTED_ON_THE_WAY_IN ? other : ComparedRegisters{};
    }
    changed = true;
  }
  return changed;
}
}  // namespace

std::optional<std::pair<int, ComparedRegisters>> ComparisonOf(const Slot& slot)
{
  const BlockAnalysis::AnalyzedOp& op = slot.op;
  if (slot.operation.kind == Kind::Compare)
  {
    ComparedRegisters compared{int(op.inst.RA()), -1, 0, slot.operation.compared_type == "s32"};
    if (slot.operation.text == "b")
      compared.right = int(op.inst.RB());
    else
      compared.constant = slot.operation.text == "simm" ? u32(op.inst.SIMM()) : op.inst.UIMM();
    return std::pair{int(op.inst.CRFD()), compared};
  }
  if (slot.operation.kind != Kind::Untranslated && RecordsResult(*op.info, op.inst))
  {
    // `add.` leaves its result in rD, `and.` in rA; either way the record form compares it with
    // zero as signed, in field 0.
    const int target = int(op.info->Has(FL_WRITES_D) ? op.inst.RD() : op.inst.RA());
    return std::pair{0, ComparedRegisters{target, -1, 0, true}};
  }
  return std::nullopt;
}

const FieldComparisons& FieldOperands::Before(u32 address) const
{
  return m_before[(address - m_scope.start) / sizeof(u32)];
}

FieldComparisons FieldOperands::After(const Slot& slot) const
{
  FieldComparisons fields = Before(slot.op.address);
  const Kind kind = slot.operation.kind;
  if (kind == Kind::Untranslated || kind == Kind::MayLeave || slot.IsCall())
    return {};
  const Registers written = WrittenBy(slot);
  for (size_t field = 0; field < fields.size(); ++field)
  {
    const ComparedRegisters& compared = fields[field];
    // A right of -1 or HELD_RIGHT is no register number and must not index `written`. With a held
    // right, only a write of the left register ends the comparison.
    if (slot.op.crs_written[field] || (compared.IsKnown() && written[compared.left]) ||
        (compared.right >= 0 && written[compared.right]))
    {
      fields[field] = {};
    }
  }
  // This has to follow the clearing: `add. r3, r3, r4` ends what the fields said of the old r3,
  // then field 0 describes the new one.
  if (const auto comparison = ComparisonOf(slot))
    fields[comparison->first] = comparison->second;
  return fields;
}

FieldOperands FindFieldOperands(const ChunkFlow& flow, const Places& places)
{
  FieldOperands found;
  found.m_scope = places.scope;
  const std::span<const Slot> slots = flow.GetSlots(places.scope);
  const std::vector<bool> outside = ComeFromOutside(flow, places);
  std::vector<State> states(slots.size());
  std::deque<size_t> pending;
  for (size_t at = 0; at < slots.size(); ++at)
  {
    const u32 address = slots[at].op.address;
    if (outside[at] && IsInFunction(flow, places, address))
    {
      states[at].visited = true;
      pending.push_back(at);
    }
    else if (places.resumed.contains(address))
    {
      states[at].visited = true;
      states[at].fields.fill(TESTED_ON_THE_WAY_IN);
      pending.push_back(at);
    }
  }
  found.m_before.resize(slots.size());
  const auto index_of = [&](u32 address) { return (address - places.scope.start) / sizeof(u32); };
  while (!pending.empty())
  {
    const size_t at = pending.front();
    pending.pop_front();
    // After reads its input through Before, so the newest state must be in `m_before` first.
    found.m_before[at] = states[at].fields;
    const FieldComparisons after = found.After(slots[at]);
    for (const u32 next : Successors(flow, places, slots[at]))
    {
      const size_t to = index_of(next);
      if (outside[to])
        continue;
      if (Meet(states[to], after))
        pending.push_back(to);
    }
  }
  for (size_t at = 0; at < slots.size(); ++at)
  {
    found.m_before[at] = states[at].fields;
    // Callers see no placeholder: a field that only the tested way brings counts as unknown.
    std::ranges::replace(found.m_before[at], TESTED_ON_THE_WAY_IN, ComparedRegisters{});
  }
  return found;
}
}  // namespace ChunkGen
