#include "Passes/FieldHandOver.h"

#include <algorithm>
#include <ranges>
#include <span>
#include <utility>

namespace ChunkGen
{
using Common::BitSet8;

HeldFields HeldFields::CommonTo(const HeldFields& other) const
{
  HeldFields common;
  for (const int field : fields& other.fields)
  {
    if (types[field] != other.types[field] || maybe[field] != other.maybe[field])
      continue;
    common.fields.Set(field);
    common.maybe.Set(field, maybe[field]);
    common.types[field] = types[field];
  }
  return common;
}

// A field taken unbuilt that some way brings otherwise comes to be held maybe, and one that all
// brought built, once a way brings it unbuilt. One held maybe stays so: any way can set heldN.
HeldFields HeldFields::WeakenedBy(const HeldFields& brought) const
{
  HeldFields weakened = *this;
  for (const int field : fields)
  {
    const bool is_plain = !maybe[field];
    const bool is_built = maybe[field] && types[field].empty();
    const bool brings_unbuilt = brought.fields[field] && !brought.maybe[field];
    if (is_plain && !brings_unbuilt)
      weakened.maybe.Set(field);
    else if (is_built && brought.fields[field])
      weakened.types[field] = brought.types[field];
  }
  return weakened;
}

HeldFields HeldFields::Taken() const
{
  HeldFields taken;
  for (const int field : fields)
  {
    if (types[field].empty())
      continue;
    taken.fields.Set(field);
    taken.maybe.Set(field, maybe[field]);
    taken.types[field] = types[field];
  }
  return taken;
}

FieldHandOver::FieldHandOver(const ChunkFlow& flow, const Places& places,
                             const std::map<u32, LoopWindow>* windows)
    : m_flow(flow), m_places(places), m_windows(windows)
{
}

// A first walk finds which fields the branches back to each loop head leave unbuilt, and a second
// hands them on; a place that then takes a field may leave it unbuilt on its way to a head, which a
// further walk or two finds, and so may a label that takes it held maybe. The fields that labels
// take unbuilt may grow for a few walks, as more ways in bring more; after that they only come to
// be held maybe, or built no more, until every way in brings what its label takes. What the heads
// take only grows, for a bounded number of walks.
void FieldHandOver::Settle(const std::function<void()>& walk)
{
  constexpr size_t GROWING_WALKS = 3;
  constexpr size_t HANDING_WALKS = 8;
  const auto walk_anew = [&] {
    m_fields_left_at_heads.clear();
    m_fields_brought_into_rounds.clear();
    m_ways_into_labels.clear();
    m_fields_taken_at_labels.clear();
    for (const auto& [address, fields] : m_fields_agreed_at_labels)
      m_fields_taken_at_labels[address] = fields.Taken();
    walk();
  };
  walk_anew();
  m_fields_of_rounds = FieldsOfRounds();
  size_t handing_walks = 0;
  constexpr size_t MORE_HANDING_WALKS = 2;
  for (; handing_walks < MORE_HANDING_WALKS && !m_fields_of_rounds.empty(); ++handing_walks)
  {
    walk_anew();
    if (!TakeMoreFieldsOfRounds())
      break;
  }
  bool hands_fields = !m_fields_of_rounds.empty();
  for (size_t walks = 0;; ++walks)
  {
    const bool is_growing = walks < GROWING_WALKS;
    const HeldFieldsAt brought = BroughtToLabels();
    const bool is_settled = is_growing ? brought == m_fields_agreed_at_labels
                                       : AgreesWith(m_fields_agreed_at_labels, brought);
    // A branch back that a label's way in reaches leaves a field unbuilt only once the label
    // takes it so, which the heads take from the walk after.
    const bool hands_more = handing_walks < HANDING_WALKS && TakeMoreFieldsOfRounds();
    handing_walks += hands_more;
    hands_fields |= hands_more;
    if (is_settled && !hands_more && !std::exchange(hands_fields, false))
      return;
    if (!is_settled && is_growing)
    {
      m_fields_agreed_at_labels = brought;
    }
    else if (!is_settled)
    {
      for (auto& [address, fields] : m_fields_agreed_at_labels)
      {
        const auto found = brought.find(address);
        fields = fields.WeakenedBy(found == brought.end() ? HeldFields{} : found->second);
      }
    }
    walk_anew();
  }
}

// The heads take besides what the branches back to them left unbuilt in the last walk. They only
// take more, so that the walks come to an end.
bool FieldHandOver::TakeMoreFieldsOfRounds()
{
  bool grows = false;
  for (const auto& [head, fields] : FieldsOfRounds())
  {
    HeldFields& taken = m_fields_of_rounds[head];
    for (const int field : fields.fields & ~taken.fields)
    {
      taken.fields.Set(field);
      taken.types[field] = fields.types[field];
      grows = true;
    }
  }
  return grows;
}

// Only a field taken unbuilt needs every way to bring it so.
bool FieldHandOver::AgreesWith(const HeldFieldsAt& agreed, const HeldFieldsAt& brought)
{
  return std::ranges::all_of(agreed, [&](const auto& label) {
    const auto found = brought.find(label.first);
    const HeldFields& taken = label.second;
    const HeldFields none;
    const HeldFields& ways = found == brought.end() ? none : found->second;
    return std::ranges::all_of(taken.fields & ~taken.maybe,
                               [&](int field) { return ways.fields[field] && !ways.maybe[field]; });
  });
}

// What the ways into each label bring, as one: a field that every way brings unbuilt is unbuilt,
// and one that any brings unbuilt or held is held maybe, as the type that most of them bring; the
// ways with the other type turn their operands into it.
HeldFieldsAt FieldHandOver::BroughtToLabels() const
{
  HeldFieldsAt brought;
  for (const auto& [address, ways] : m_ways_into_labels)
  {
    HeldFields& fields = brought[address];
    for (int field = 0; field < 8; ++field)
    {
      std::map<std::string_view, size_t> types;
      bool is_plain = true;
      for (const HeldFields& way : ways)
      {
        const std::string_view type = way.fields[field] ? way.types[field] : std::string_view{};
        is_plain &= way.fields[field] && !way.maybe[field];
        if (!type.empty())
          ++types[type];
      }
      if (!ways.front().fields[field] && types.empty())
        continue;
      fields.fields.Set(field);
      fields.maybe.Set(field, !is_plain);
      if (!types.empty())
      {
        fields.types[field] = std::ranges::max_element(types, {}, [](const auto& type) {
                                return type.second;
                              })->first;
      }
    }
  }
  return brought;
}

Common::BitSet8 FieldHandOver::BuiltOnWayTo(const Slot& target) const
{
  const HeldFields* const handed = m_places.IsLoopHead(target) ? HandedTo(target) : nullptr;
  const HeldFields* const agreed = AgreedAt(target);
  return target.live_fields & ~(handed ? handed->fields : Common::BitSet8{}) &
         ~(agreed ? agreed->fields : Common::BitSet8{});
}

const HeldFields* FieldHandOver::HandedTo(const Slot& head) const
{
  const auto fields = m_fields_of_rounds.find(head.op.address);
  return fields == m_fields_of_rounds.end() ? nullptr : &fields->second;
}

BitSet8 FieldHandOver::HandedFields() const
{
  BitSet8 handed;
  for (const HeldFields& fields : m_fields_of_rounds | std::views::values)
    handed |= fields.fields;
  for (const HeldFields& fields : m_fields_taken_at_labels | std::views::values)
    handed |= fields.maybe;
  return handed;
}

// Only a label that no entry shares can count on what its ways in bring, and a kernel that the
// chunk calls there takes all from the state block. Inside a kernel, the label's ways in are the
// kernel's own.
bool FieldHandOver::TakesUnbuilt(const Slot& label) const
{
  return !m_places.IsEntry(label) && !m_places.IsListed(label) &&
         (m_places.is_kernel || !label.in_kernel);
}

const HeldFields* FieldHandOver::AgreedAt(const Slot& label) const
{
  if (!TakesUnbuilt(label))
    return nullptr;
  const auto fields = m_fields_taken_at_labels.find(label.op.address);
  return fields == m_fields_taken_at_labels.end() ? nullptr : &fields->second;
}

// Of the fields that a branch back to a loop head leaves unbuilt, those that somebody may read
// there, or that the round compares again before anything reads them. Of
// those that an indirect branch that lists the place leaves so, those that the code from there
// compares again, or tests in a branch, before anything else reads them: the others are better
// built, since the case is mostly a short way to a jump.
void FieldHandOver::NoteLeftAt(const Slot& head, const HeldFields& unbuilt)
{
  constexpr size_t MOST_JUMPS_FROM_LISTED_PLACE = 2;
  if (!m_places.IsLoopHead(head) && !m_places.IsListed(head))
    return;
  TypesOfFields& left = m_fields_left_at_heads[head.op.address];
  const BitSet8 taken = m_places.IsLoopHead(head)
                            ? head.live_fields | ComparedFirst(head, 0, nullptr)
                            : TakenFirst(head, MOST_JUMPS_FROM_LISTED_PLACE);
  for (const int field : unbuilt.fields& taken)
    ++left[field][unbuilt.types[field]];
}

// A loop inside a kernel's round starts anew, and has its field built on its way in, in each of the
// kernel's rounds, and mostly makes few rounds of its own. Where it holds no loop and the test at
// its head covers its accesses, the copy that has passed the test, which it mostly runs, has no
// slow path: only the first copy's carry the operands. A nest holds too many values through its
// rounds to hold the operands as well.
const LoopWindow* FieldHandOver::CoveringWindowOfInnerLoop(const Slot& head) const
{
  if (!m_places.is_kernel || !m_windows || head.op.address == m_places.scope.start)
    return nullptr;
  const auto window = m_windows->find(head.op.address);
  if (window == m_windows->end())
    return nullptr;
  const std::span<const Slot> round = m_flow.GetSlots({head.Next(), head.loop_end});
  return std::ranges::any_of(round, [](const Slot& slot) { return slot.loop_end != 0; })
             ? nullptr
             : &window->second;
}

void FieldHandOver::NoteBroughtToRounds(const Slot& head, const HeldFields& unbuilt)
{
  if (!m_places.IsLoopHead(head))
    return;
  // Only a round of plain computation: one with an access, a call or a way out of its own would
  // carry the operands to every slow path, at a cost in each round rather than once at the entry.
  const LoopWindow* const window = CoveringWindowOfInnerLoop(head);
  const auto reaches_out = [&](const Slot& slot) {
    const Operation::Kind kind = slot.operation.kind;
    if (window && window->Covers(slot.op.address))
      return false;
    return slot.IsCall() || kind == Operation::Kind::Untranslated ||
           kind == Operation::Kind::MayLeave || slot.op.info->Has(FL_LOAD_STORE) ||
           slot.operation.HasSlowPath();
  };
  const std::span<const Slot> round = m_flow.GetSlots({head.op.address, head.loop_end});
  if (std::ranges::any_of(round, reaches_out))
    return;
  // A round that tests the field itself is better off with it built, as one bit to test.
  BitSet8 touched;
  for (const Slot& slot : round)
  {
    touched |= slot.op.crs_written;
    if (!slot.IsBranch())
      touched |= slot.op.crs_read;
    else if (slot.TestsCondition())
      touched.Set(int(slot.op.inst.BI() / 4));
  }
  TypesOfFields& brought = m_fields_brought_into_rounds[head.op.address];
  for (const int field : unbuilt.fields& head.live_fields & ~touched)
    ++brought[field][unbuilt.types[field]];
}

// A label takes only what somebody may read.
void FieldHandOver::NoteBroughtTo(const Slot& label, const HeldFields& unbuilt)
{
  if (!TakesUnbuilt(label))
    return;
  HeldFields brought;
  for (const int field : unbuilt.fields& label.live_fields)
  {
    brought.fields.Set(field);
    brought.maybe.Set(field, unbuilt.maybe[field]);
    brought.types[field] = unbuilt.types[field];
  }
  m_ways_into_labels[label.op.address].push_back(brought);
}

// The code goes on past a label, where it builds what the label may read, which so counts as read
// there. A chunk's kernel takes them all built.
BitSet8 FieldHandOver::ComparedFirst(const Slot& from) const
{
  return ComparedFirst(from, 0, nullptr);
}

// A branch that tests a field which a place takes unbuilt compares its operands where heldN says
// that they are there, and reads the condition register only where it is not.
BitSet8 FieldHandOver::TakenFirst(const Slot& from, size_t jumps) const
{
  BitSet8 tested;
  return ComparedFirst(from, jumps, &tested) | tested;
}

// The same, along as many jumps as it cannot but take, and what a branch on the way tests before
// anything else reads it.
BitSet8 FieldHandOver::ComparedFirst(const Slot& from, size_t jumps, BitSet8* tested) const
{
  BitSet8 written;
  BitSet8 read;
  bool jumped = false;
  for (const Slot* slot = &from;;)
  {
    if (slot != &from && !m_places.is_kernel && slot->kernel_end != 0)
      break;
    if (slot != &from && m_places.IsLabel(*slot))
    {
      // Past a jump, a loop head that compares the field first itself may take it as well.
      const bool takes = jumped && m_places.IsLoopHead(*slot);
      read |=
          slot->live_fields & ~written & ~(takes ? ComparedFirst(*slot, 0, nullptr) : BitSet8{});
    }
    if (const int field = int(slot->op.inst.BI() / 4);
        tested && slot->IsBranch() && slot->TestsCondition())
      tested->Set(field, !written[field] && !read[field] && slot->op.inst.BI() % 4 != 3);
    // A branch that only counts CTR down reads no field, whatever its BI says.
    if (!slot->IsBranch())
      read |= slot->op.crs_read & ~written;
    else
    {
      if (slot->TestsCondition())
        read.Set(int(slot->op.inst.BI() / 4), !written[int(slot->op.inst.BI() / 4)]);
      const u32 target = slot->op.branch_target;
      // A way out of a round, such as the test of a loop that leaves in its middle, reads what
      // somebody may read where it goes, and the round goes on.
      if (slot->IsConditional() && slot->IsDirectBranch() && !slot->IsCall() &&
          m_places.scope.Contains(target) && m_places.scope.Contains(slot->Next()))
      {
        read |= m_flow.At(target).live_fields & ~written;
        slot = &m_flow.At(slot->Next());
        continue;
      }
      if (slot->IsConditional() || !slot->IsDirectBranch() || slot->IsCall() ||
          !m_places.scope.Contains(target) || jumps == 0)
        break;
      --jumps;
      jumped = true;
      slot = &m_flow.At(target);
      continue;
    }
    written |= slot->op.crs_written & ~read;
    if (!m_places.scope.Contains(slot->Next()) || (written | read).Count() == 8)
      break;
    slot = &m_flow.At(slot->Next());
  }
  return written;
}

// Each head takes a field compared as the type that most of the branches back to it leave, or
// where none leaves it, that most of the ways into its rounds bring.
HeldFieldsAt FieldHandOver::FieldsOfRounds() const
{
  HeldFieldsAt handed;
  const auto take = [&](const std::map<u32, TypesOfFields>& ways) {
    for (const auto& [head, types_of_fields] : ways)
    {
      HeldFields& fields = handed[head];
      for (int field = 0; field < int(types_of_fields.size()); ++field)
      {
        const auto& types = types_of_fields[field];
        if (types.empty() || fields.fields[field])
          continue;
        fields.fields.Set(field);
        fields.types[field] = std::ranges::max_element(types, {}, [](const auto& type) {
                                return type.second;
                              })->first;
      }
    }
  };
  take(m_fields_left_at_heads);
  take(m_fields_brought_into_rounds);
  return handed;
}
}  // namespace ChunkGen
