#include "Passes/FieldHandOver.h"

#include <algorithm>
#include <ranges>
#include <utility>

namespace ChunkGen
{
using Common::BitSet8;

HeldFields HeldFields::CommonTo(const HeldFields& other) const
{
  HeldFields common;
  for (const int field : fields& other.fields)
  {
    if (types[field] != other.types[field])
      continue;
    common.fields.Set(field);
    common.types[field] = types[field];
  }
  return common;
}

FieldHandOver::FieldHandOver(const ChunkFlow& flow, const Places& places)
    : m_flow(flow), m_places(places)
{
}

// A first walk finds which fields the branches back to each loop head leave unbuilt, and a
// second hands them on; a place that then takes a field may leave it unbuilt on its way to a head,
// which a further walk or two finds. The fields that labels take unbuilt may grow for a few
// walks, as more ways in bring more; after that they only shrink, until every way in brings what
// its label takes.
void FieldHandOver::Settle(const std::function<void()>& walk)
{
  constexpr size_t GROWING_WALKS = 3;
  const auto walk_anew = [&] {
    m_fields_left_at_heads.clear();
    m_fields_brought_to_labels.clear();
    walk();
  };
  walk_anew();
  m_fields_of_rounds = FieldsOfRounds();
  constexpr size_t MORE_HANDING_WALKS = 2;
  for (size_t walks = 0; walks < MORE_HANDING_WALKS && !m_fields_of_rounds.empty(); ++walks)
  {
    walk_anew();
    if (!TakeMoreFieldsOfRounds())
      break;
  }
  bool hands_fields = !m_fields_of_rounds.empty();
  for (size_t walks = 0;; ++walks)
  {
    const bool is_growing = walks < GROWING_WALKS;
    const bool is_settled = is_growing
                                ? m_fields_brought_to_labels == m_fields_agreed_at_labels
                                : AgreesWith(m_fields_agreed_at_labels, m_fields_brought_to_labels);
    // A branch back that a label's way in reaches leaves a field unbuilt only once the label
    // takes it so, which the heads take from the walk after.
    if (TakeMoreFieldsOfRounds())
    {
      hands_fields = true;
      if (is_settled)
      {
        walk_anew();
        continue;
      }
    }
    if (is_settled && !std::exchange(hands_fields, false))
      return;
    if (!is_settled && is_growing)
    {
      m_fields_agreed_at_labels = m_fields_brought_to_labels;
    }
    else if (!is_settled)
    {
      for (auto& [address, fields] : m_fields_agreed_at_labels)
        fields = fields.CommonTo(m_fields_brought_to_labels[address]);
    }
    walk_anew();
  }
}

// The heads only take more, so that the walks come to an end.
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

bool FieldHandOver::AgreesWith(const HeldFieldsAt& agreed, const HeldFieldsAt& brought)
{
  return std::ranges::all_of(agreed, [&](const auto& label) {
    const auto found = brought.find(label.first);
    return label.second.fields.Empty() ||
           (found != brought.end() && found->second.Contains(label.second));
  });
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
  const auto fields = m_fields_agreed_at_labels.find(label.op.address);
  return fields == m_fields_agreed_at_labels.end() ? nullptr : &fields->second;
}

// Of the fields that a branch back, or an indirect branch that lists the place, leaves unbuilt,
// those that the code from there compares again before it reads them: a field that the place
// reads first is better built.
void FieldHandOver::NoteLeftAt(const Slot& head, const HeldFields& unbuilt)
{
  // A place that a computed jump or a return reaches is mostly a short way to a jump.
  constexpr size_t MOST_JUMPS_FROM_LISTED_PLACE = 2;
  if (!m_places.IsLoopHead(head) && !m_places.IsListed(head))
    return;
  const size_t jumps = m_places.IsLoopHead(head) ? 0 : MOST_JUMPS_FROM_LISTED_PLACE;
  TypesOfFields& left = m_fields_left_at_heads[head.op.address];
  for (const int field : unbuilt.fields& ComparedFirst(head, jumps))
    ++left[field][unbuilt.types[field]];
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
    brought.types[field] = unbuilt.types[field];
  }
  const auto [known, is_first] = m_fields_brought_to_labels.try_emplace(label.op.address, brought);
  if (!is_first)
    known->second = known->second.CommonTo(brought);
}

// The code goes on past a label, where it builds what the label may read, which so counts as read
// there. A chunk's kernel takes them all built.
BitSet8 FieldHandOver::ComparedFirst(const Slot& from) const
{
  return ComparedFirst(from, 0);
}

// The same, along as many jumps as it cannot but take.
BitSet8 FieldHandOver::ComparedFirst(const Slot& from, size_t jumps) const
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
      read |= slot->live_fields & ~written & ~(takes ? ComparedFirst(*slot, 0) : BitSet8{});
    }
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

// Each head takes a field compared as the type that most of the branches back to it leave.
HeldFieldsAt FieldHandOver::FieldsOfRounds() const
{
  HeldFieldsAt handed;
  for (const auto& [head, types_of_fields] : m_fields_left_at_heads)
  {
    HeldFields& fields = handed[head];
    for (int field = 0; field < int(types_of_fields.size()); ++field)
    {
      const auto& types = types_of_fields[field];
      if (types.empty())
        continue;
      fields.fields.Set(field);
      fields.types[field] =
          std::ranges::max_element(types, {}, [](const auto& type) { return type.second; })->first;
    }
  }
  return handed;
}
}  // namespace ChunkGen
