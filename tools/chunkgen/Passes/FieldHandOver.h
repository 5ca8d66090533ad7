// Which condition fields a function hands from one place to the next unbuilt, their operands in
// leftN and rightN, rather than build them into the condition register on the way.
//
// The branches back to a loop head leave unbuilt the fields that the next round compares again
// before anything reads them, and the head takes each as the type that most of them leave it; a
// way in that brings it otherwise builds it, and heldN says which. A place on the target list of
// an indirect branch takes fields from the branches that list it in the same way. A label that is
// no entry takes unbuilt a field that every way into it brings unbuilt, compared as the same type,
// and its ways in need not build it. What the ways bring is known only once the function's paths
// have been walked, so they are walked again until what they bring agrees with what the places
// take.

#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ChunkFlow.h"
#include "Passes/Places.h"

namespace ChunkGen
{
// Fields that comparisons have left unbuilt, each with the type that its operands are compared as.
struct HeldFields
{
  bool operator==(const HeldFields&) const = default;
  // Those of both, compared as the same type in both.
  HeldFields CommonTo(const HeldFields& other) const;
  bool Contains(const HeldFields& other) const { return CommonTo(other) == other; }

  std::array<std::string_view, 8> types = {};
  Common::BitSet8 fields = {};
};
using HeldFieldsAt = std::map<u32, HeldFields>;

class FieldHandOver
{
public:
  // It keeps both.
  FieldHandOver(const ChunkFlow& flow, const Places& places);
  FieldHandOver(const ChunkFlow& flow, Places&& places) = delete;

  // Walks the function's paths with `walk` as often as it takes. Each walk notes what its ways
  // leave and bring, and reads what the walks before have settled; the last one has read what the
  // places take in the end.
  void Settle(const std::function<void()>& walk);

  // What the branches back to a loop head hand to it, if they hand anything.
  const HeldFields* HandedTo(const Slot& head) const;
  // All the fields that any loop head takes.
  Common::BitSet8 HandedFields() const;
  // Whether the ways into a label can hand it fields, and what they agree on so far.
  bool TakesUnbuilt(const Slot& label) const;
  const HeldFields* AgreedAt(const Slot& label) const;

  // What a branch back to `head` leaves unbuilt, and what a way into `label` brings so.
  void NoteLeftAt(const Slot& head, const HeldFields& unbuilt);
  void NoteBroughtTo(const Slot& label, const HeldFields& unbuilt);

  // The fields that the straight code from a place, and the jumps that it must take, write before
  // anything reads them.
  Common::BitSet8 ComparedFirst(const Slot& from) const;

private:
  Common::BitSet8 ComparedFirst(const Slot& from, size_t jumps) const;
  HeldFieldsAt FieldsOfRounds() const;
  // Whether the heads take fields that they did not before.
  bool TakeMoreFieldsOfRounds();
  static bool AgreesWith(const HeldFieldsAt& agreed, const HeldFieldsAt& brought);

  const ChunkFlow& m_flow;
  const Places& m_places;
  HeldFieldsAt m_fields_of_rounds;
  // For each loop head and field, how many branches back leave it unbuilt as each type.
  using TypesOfFields = std::array<std::map<std::string_view, size_t>, 8>;
  std::map<u32, TypesOfFields> m_fields_left_at_heads;
  // The fields that labels take, and what the ways into them bring in the writing at hand.
  HeldFieldsAt m_fields_agreed_at_labels;
  HeldFieldsAt m_fields_brought_to_labels;
};
}  // namespace ChunkGen
