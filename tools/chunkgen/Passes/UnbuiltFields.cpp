/*
 * Tracks, instruction by instruction, which condition fields exist only as comparison operands and
 * which the condition register already has. UnbuiltFields is the state at one point of a path, and
 * its small methods are the transitions that FindFieldsAlongPaths applies while WalkCopy steps
 * through a copy. At a place where ways meet, the state starts afresh from what the hand-over
 * grants, while the ways that lead there report their own state to that same hand-over. The state
 * before each instruction is kept for Before to look up.
 */
#include "Passes/UnbuiltFields.h"

#include <optional>
#include <span>
#include <utility>

#include "Core/PowerPC/Registers.h"
#include "Operands.h"
#include "Passes/CopyWalk.h"

namespace ChunkGen
{
using Common::BitSet8;

void UnbuiltFields::Build(BitSet8 built)
{
  // compared_types stays: a built field still has its operands in leftN and rightN, so
  // HoldsOutcome can go on answering from them.
  unwritten &= ~built;
  found &= ~built;
}

void UnbuiltFields::Overwrite(BitSet8 written)
{
  // The operands no longer match the field's new value, so the type must go, which building alone
  // would not do.
  for (const int field : written)
    compared_types[field] = {};
  Build(written);
}

void UnbuiltFields::Compare(int field, std::string_view type)
{
  // The operands are now there for certain, so the found bit goes; an old found_types entry may
  // stay, as it is read only under that bit.
  compared_types[field] = type;
  unwritten.Set(field);
  found.Clear(field);
}

void UnbuiltFields::HandTo(const HeldFields* handed)
{
  if (handed)
    Build(handed->fields);
}

void UnbuiltFields::TakeHanded(const HeldFields* handed)
{
  if (!handed)
    return;
  for (const int field : handed->fields)
  {
    // The operands count only where heldN is set, so HoldsOutcome must not vouch for them.
    compared_types[field] = {};
    found_types[field] = handed->types[field];
  }
  unwritten |= handed->fields;
  found |= handed->fields;
}

void UnbuiltFields::TakeAgreed(const HeldFields* agreed)
{
  if (!agreed)
    return;
  for (const int field : agreed->fields)
  {
    // Exactly one of the two types is set: a field held maybe answers through
    // HoldsOutcomeWhereHeld, one that is surely unbuilt through HoldsOutcome.
    const bool is_maybe = agreed->maybe[field];
    compared_types[field] = is_maybe ? std::string_view{} : agreed->types[field];
    found_types[field] = is_maybe ? agreed->types[field] : std::string_view{};
  }
  unwritten |= agreed->fields;
  found |= agreed->maybe;
}

namespace
{
constexpr u32 OUTCOMES_OF_COMPARISON = 3;
}

bool UnbuiltFields::HoldsOutcome(u32 bit) const
{
  // Four bits make a field, the last being SO: bit 6 is outcome 2 of field 1 and passes, bit 7 is
  // that field's SO and does not.
  return !compared_types[bit / 4].empty() && bit % 4 < OUTCOMES_OF_COMPARISON;
}

bool UnbuiltFields::HoldsOutcomeWhereHeld(u32 bit) const
{
  const int field = int(bit / 4);
  return found[field] && !found_types[field].empty() && bit % 4 < OUTCOMES_OF_COMPARISON;
}

// A field takes its SO bit from XER when it is built, so that must be before SO changes.
BitSet8 FieldsBuiltBefore(const Slot& slot)
{
  const BlockAnalysis::AnalyzedOp& op = slot.op;
  const bool changes_so =
      op.info->Has(FL_WRITES_OV) || (op.Id() == OpId::mtspr && op.inst.SPR() == SPR_XER);
  return changes_so ? ~BitSet8{} : op.crs_read;
}

BitSet8 FieldsBuiltForBothWays(const ChunkFlow& flow, const Places& places,
                               const FieldHandOver& hand_over, const Slot& branch)
{
  const StaticRecompRange scope = places.scope;
  const u32 target = branch.op.branch_target;
  const bool target_takes_fields =
      scope.Contains(target) && hand_over.TakesUnbuilt(flow.At(target));
  // A kernel's way out, taken once a call, builds all on its own way, and the rounds need not.
  const bool leaves_kernel = places.is_kernel && !scope.Contains(target);
  if (!scope.Contains(branch.Next()) || target <= branch.op.address || target_takes_fields ||
      leaves_kernel)
  {
    return {};
  }
  // Beyond the scope every field counts as needed. With fields 0 and 1 live at the target and 1
  // and 2 read on the other way, only field 1 is built.
  const BitSet8 if_taken = scope.Contains(target) ? flow.At(target).live_fields : ~BitSet8{};
  return if_taken & flow.At(branch.Next()).read_fields;
}

HeldFields UnbuiltFields::Left() const
{
  HeldFields left;
  left.fields = unwritten;
  for (const int field : left.fields)
    left.types[field] = found[field] ? found_types[field] : compared_types[field];
  return left;
}

std::vector<UnbuiltFields::Handing> UnbuiltFields::HandingOf(Common::BitSet8 fields) const
{
  std::vector<Handing> handings;
  for (const int field : fields)
  {
    if (!unwritten[field])
    {
      // A built field carries no type, as nobody will compare its operands.
      handings.push_back({field, true, false, {}});
      continue;
    }
    const bool is_found = found[field];
    handings.push_back(
        {field, false, !is_found, is_found ? found_types[field] : compared_types[field]});
  }
  return handings;
}

HeldFields UnbuiltFields::Brought() const
{
  HeldFields brought;
  brought.fields = ~BitSet8{};
  // With field 0 surely unbuilt, field 1 found and the rest built, maybe is fields 1 to 7, and
  // only 0 and 1 get a type.
  brought.maybe = ~unwritten | found;
  for (const int field : unwritten)
    brought.types[field] = found[field] ? found_types[field] : compared_types[field];
  return brought;
}

const UnbuiltFields& FieldsAlongPaths::Before(const Slot& slot, bool in_tested_copy) const
{
  // An address that no path reached reads as holding nothing unbuilt.
  static const UnbuiltFields NOWHERE;
  const std::map<u32, UnbuiltFields>& points = in_tested_copy ? m_tested_copy : m_before;
  const auto point = points.find(slot.op.address);
  return point == points.end() ? NOWHERE : point->second;
}

FieldsAlongPaths FindFieldsAlongPaths(const ChunkFlow& flow, const Places& places,
                                      const RegisterResidency& residency, const Paths& paths,
                                      FieldHandOver& hand_over,
                                      const std::map<u32, FloatRun>& float_runs,
                                      const TestedFloatRuns& tested_float_runs)
{
  using Kind = Operation::Kind;
  constexpr BitSet8 ALL_FIELDS = ~BitSet8{};
  const StaticRecompRange scope = places.scope;
  FieldsAlongPaths found;
  // Empty where no path leads. A kernel's first copy comes in with nothing unbuilt.
  std::optional<UnbuiltFields> fields =
      places.is_kernel ? std::optional(UnbuiltFields{}) : std::nullopt;
  bool in_tested_copy = false;

  // The way to a place inside the function.
  const auto jump_forward = [&](const Slot& target) {
    hand_over.NoteBroughtTo(target, fields->Brought());
    hand_over.NoteBroughtToRounds(target, fields->Left());
  };
  // A place reached past the jump table's way in takes what the loop head is handed.
  const auto come_to = [&](const Slot& slot) {
    // Falling into the place is one more way in, so it must be noted before the state is replaced.
    if (fields)
      jump_forward(slot);
    fields = UnbuiltFields{};
    fields->TakeAgreed(hand_over.AgreedAt(slot));
    if (residency.IsComePastWayIn(slot))
    {
      // HandTo comes first, since it clears the very bits that TakeHanded then sets.
      fields->HandTo(hand_over.HandedTo(slot));
      fields->TakeHanded(hand_over.HandedTo(slot));
    }
  };
  // What a branch's way notes where it leads, from the fields that the path holds there.
  const auto take = [&](const Slot& slot) {
    if (!slot.IsDirectBranch())
    {
      // A call through a register notes nothing, even where it has a target_list.
      if (slot.IsCall())
        return;
      for (const u32 address : slot.target_list)
        hand_over.NoteLeftAt(flow.At(address), fields->Left());
      return;
    }
    const u32 target = slot.op.branch_target;
    if (!scope.Contains(target))
      return;
    if (target > slot.op.address)
      jump_forward(flow.At(target));
    else
      hand_over.NoteLeftAt(flow.At(target), fields->Left());
  };
  // A conditional branch builds what both its ways need, and the field that it tests where it
  // does not hold the outcome.
  const auto branch = [&](const Slot& slot) {
    if (!slot.IsConditional())
    {
      // The target is noted while the state still exists; after that nothing falls through, calls
      // included.
      take(slot);
      fields.reset();
      return;
    }
    // This comes before the branch is taken, so that both ways see these fields as built.
    fields->Build(FieldsBuiltForBothWays(flow, places, hand_over, slot));
    const u32 bit = slot.op.inst.BI();
    // After a typed comparison into field 0, a test of bit 2 leaves the field unbuilt, but a test
    // of bit 3, its SO, builds it.
    if (slot.TestsCondition() && !fields->HoldsOutcome(bit) && !fields->HoldsOutcomeWhereHeld(bit))
      fields->Build({int(bit / 4)});
    const UnbuiltFields main_path = *fields;
    take(slot);
    *fields = main_path;
  };
  const auto operate = [&](const Slot& slot) {
    const BlockAnalysis::AnalyzedOp& op = slot.op;
    const GekkoOPInfo& info = *op.info;
    fields->Build(FieldsBuiltBefore(slot));
    const Kind kind = slot.operation.kind;
    // Without a slow path, an instruction that may leave or touches memory needs all fields in the
    // condition register beforehand.
    if (!slot.operation.HasSlowPath() && (kind == Kind::MayLeave || info.Has(FL_LOAD_STORE)))
      fields->Build(ALL_FIELDS);
    // Overwriting precedes the comparisons below, or it would wipe out the type that they have
    // just set.
    fields->Overwrite(op.crs_written);
    if (kind == Kind::Compare)
      fields->Compare(int(op.inst.CRFD()), slot.operation.compared_type);
    if (RecordsResult(info, op.inst))
      fields->Compare(0, "s32");
  };
  // The state is saved before the instruction changes it, so it does not yet show the fields built
  // for that instruction.
  const auto instruction = [&](const Slot& slot) {
    (in_tested_copy ? found.m_tested_copy : found.m_before)[slot.op.address] = *fields;
    if (slot.operation.kind == Kind::Untranslated)
      fields.reset();
    else if (slot.IsBranch())
      branch(slot);
    else
      operate(slot);
  };
  WalkCopy(flow, places, paths, float_runs, tested_float_runs,
           {.is_on_path = [&] { return fields.has_value(); },
            .end_path = [&] { fields.reset(); },
            .come_to = come_to,
            .step = instruction,
            .go_on_at =
                [&](u32 address) {
                  if (scope.Contains(address))
                    jump_forward(flow.At(address));
                },
            .walk_tested_copy = [&](std::optional<u32> head) { in_tested_copy = head.has_value(); },
            .call_kernel = [](const Slot&) {},
            .return_from_kernel = [&] { fields = UnbuiltFields{}; }});
  return found;
}
}  // namespace ChunkGen
