// Which condition fields a function hands from one place to the next unbuilt, their operands in
// leftN and rightN, rather than build them into the condition register on the way.
//
// The branches back to a loop head leave unbuilt the fields that somebody may read there, and the
// head takes each as the type that most of them leave it; a way in that brings it built, such as
// the jump table's, says so in heldN. A loop of plain computation, with no access, call, slow path
// or way out of its own in its round, takes too a field that no round reads or writes as the way
// from before it brings it unbuilt, and so does a loop inside a kernel's round whose only accesses
// are those that the test at its head covers. A place on the target list of an indirect branch
// takes in the same way the fields that it compares again, or tests in a branch, before anything
// reads them. A label that is no entry takes unbuilt a field that every way into it brings unbuilt,
// and its ways in need not build it; one that some ways bring unbuilt, or held where heldN says,
// and the others built, it takes as held, each way setting heldN. A way whose comparison was of the
// other signedness turns its operands into the label's. What the ways bring is known only once the
// function's paths have been walked, so they are walked again until what they bring agrees with
// what the places take.

#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ChunkFlow.h"
#include "Passes/LoopWindow.h"
#include "Passes/Places.h"

namespace ChunkGen
{
// Fields that comparisons have left unbuilt, each with the type that its operands are compared as.
struct HeldFields
{
  bool operator==(const HeldFields&) const = default;
  // Those of both, compared as the same type in both, and held maybe in both or in neither.
  HeldFields CommonTo(const HeldFields& other) const;
  // What a label that takes these may take where its ways bring `brought`.
  HeldFields WeakenedBy(const HeldFields& brought) const;
  bool Contains(const HeldFields& other) const { return CommonTo(other) == other; }
  // What a label takes of what its ways agree on: not the fields that they all bring built.
  HeldFields Taken() const;

  std::array<std::string_view, 8> types = {};
  Common::BitSet8 fields = {};
  // Those of the fields that leftN and rightN hold only where heldN is set. One with no type is
  // built.
  Common::BitSet8 maybe = {};
};
using HeldFieldsAt = std::map<u32, HeldFields>;

class FieldHandOver
{
public:
  // It keeps all three: the windows are those whose tests at the heads of a kernel's loops cover
  // accesses for all their rounds.
  FieldHandOver(const ChunkFlow& flow, const Places& places,
                const std::map<u32, LoopWindow>* windows = nullptr);
  FieldHandOver(const ChunkFlow& flow, Places&& places,
                const std::map<u32, LoopWindow>* windows = nullptr) = delete;

  // Walks the function's paths with `walk` as often as it takes. Each walk notes what its ways
  // leave and bring, and reads what the walks before have settled; the last one has read what the
  // places take in the end.
  void Settle(const std::function<void()>& walk);

  // What the branches back to a loop head hand to it, if they hand anything.
  const HeldFields* HandedTo(const Slot& head) const;
  // All the fields that any loop head takes, or any label takes as held maybe: those of heldN.
  Common::BitSet8 HandedFields() const;
  // Whether the ways into a label can hand it fields, and what they agree on so far.
  bool TakesUnbuilt(const Slot& label) const;
  const HeldFields* AgreedAt(const Slot& label) const;
  // The fields that a jump forward to a place builds on its way: those that somebody may read there
  // and that the place takes neither handed, as a loop head, nor agreed.
  Common::BitSet8 BuiltOnWayTo(const Slot& target) const;

  // What a branch back to `head` leaves unbuilt, and what a way into `label` brings so.
  void NoteLeftAt(const Slot& head, const HeldFields& unbuilt);
  void NoteBroughtTo(const Slot& label, const HeldFields& unbuilt);
  // What the way from before a loop head brings it unbuilt of the fields that somebody may read
  // there and that no round reads or writes, where the rounds are plain computation, or, in a loop
  // inside a kernel's round, have no access but those that the test at the head covers: the
  // branches back bring those as the head takes them, so the head may take them from the way in
  // rather than have it build them at every entry.
  void NoteBroughtToRounds(const Slot& head, const HeldFields& unbuilt);

  // The fields that the straight code from a place, and the jumps that it must take, write before
  // anything reads them.
  Common::BitSet8 ComparedFirst(const Slot& from) const;

  // Those, and the fields that a branch on the way tests before anything else reads them.
  Common::BitSet8 TakenFirst(const Slot& from, size_t jumps) const;

private:
  Common::BitSet8 ComparedFirst(const Slot& from, size_t jumps, Common::BitSet8* tested) const;
  const LoopWindow* CoveringWindowOfInnerLoop(const Slot& head) const;
  HeldFieldsAt FieldsOfRounds() const;
  // Whether the heads take fields that they did not before.
  bool TakeMoreFieldsOfRounds();
  static bool AgreesWith(const HeldFieldsAt& agreed, const HeldFieldsAt& brought);
  HeldFieldsAt BroughtToLabels() const;

  const ChunkFlow& m_flow;
  const Places& m_places;
  const std::map<u32, LoopWindow>* m_windows;
  HeldFieldsAt m_fields_of_rounds;
  // For each loop head and field, how many branches back leave it unbuilt as each type.
  using TypesOfFields = std::array<std::map<std::string_view, size_t>, 8>;
  std::map<u32, TypesOfFields> m_fields_left_at_heads;
  // The same for the ways into rounds that leave the fields alone.
  std::map<u32, TypesOfFields> m_fields_brought_into_rounds;
  // The fields that labels take, and what the ways into them bring in the walk at hand.
  HeldFieldsAt m_fields_agreed_at_labels;
  HeldFieldsAt m_fields_taken_at_labels;
  std::map<u32, std::vector<HeldFields>> m_ways_into_labels;
};
}  // namespace ChunkGen
