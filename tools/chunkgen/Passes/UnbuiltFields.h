// The condition fields that a path holds unbuilt, their operands in leftN and rightN, and what each
// copy of a function holds so before each of its instructions, in the order in which the writer
// writes them. A comparison leaves its field unbuilt; an instruction that reads fields, or that
// may reach the host, has them built first, and so does a branch for what both its ways need.
// Along the way the walk tells the hand-over of fields what the branches back to each loop head
// leave unbuilt and what the ways into each label bring so, from which it settles what the places
// take.

#pragma once

#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "ChunkFlow.h"
#include "Passes/CopyWalk.h"
#include "Passes/FieldHandOver.h"
#include "Passes/FloatRuns.h"
#include "Passes/Paths.h"
#include "Passes/Places.h"
#include "Passes/Residency.h"

namespace ChunkGen
{
struct UnbuiltFields
{
  bool operator==(const UnbuiltFields&) const = default;

  // What building fields into the condition register leaves, and what an instruction leaves
  // that writes them there itself.
  void Build(Common::BitSet8 built);
  void Overwrite(Common::BitSet8 written);
  void Compare(int field, std::string_view type);
  // What a loop head takes from the way that comes to it, and what it then holds.
  void HandTo(const HeldFields* handed);
  void TakeHanded(const HeldFields* handed);
  // What a label takes from every way in, unbuilt or held maybe.
  void TakeAgreed(const HeldFields* agreed);
  // Whether a branch finds the bit of a condition register as an outcome of the comparison whose
  // operands are in leftN and rightN, which it then need not build. SO is the block's. A field
  // that a place has taken held has the outcome there where heldN is set, and the condition
  // register has the bit where it is not.
  bool HoldsOutcome(u32 bit) const;
  bool HoldsOutcomeWhereHeld(u32 bit) const;
  // What a branch back to a loop head leaves unbuilt, whether a place before has taken it or a
  // comparison has left it; and how a way into a label brings each field: unbuilt, held where
  // heldN says, or built, with no type.
  HeldFields Left() const;
  HeldFields Brought() const;
  // How the path hands each of `fields` to a place that takes it held: unbuilt, with its operands
  // compared as `type`, setting heldN unless the place before found it held maybe, which heldN
  // already says; or built, with heldN cleared.
  struct Handing
  {
    int field = 0;
    bool is_built = false;
    bool sets_held = false;
    std::string_view type;
  };
  std::vector<Handing> HandingOf(Common::BitSet8 fields) const;

  // For a field whose operands are in leftN and rightN, the type that they are compared as.
  std::array<std::string_view, 8> compared_types = {};
  // Those among them that the state block lacks.
  Common::BitSet8 unwritten = {};
  // Fields that a place has taken held, which are in leftN and rightN, compared as their type
  // says, where heldN is true, and otherwise in the condition register.
  Common::BitSet8 found = {};
  std::array<std::string_view, 8> found_types = {};
};

// What an instruction has built before it: the fields that it reads, and all of them before it
// changes SO, which a field takes from XER when it is built.
Common::BitSet8 FieldsBuiltBefore(const Slot& slot);
// What both ways of a conditional branch need, which is built once before it, unless one of them
// is a loop's, which may do without, a label that takes fields unbuilt, or a kernel's way out.
Common::BitSet8 FieldsBuiltForBothWays(const ChunkFlow& flow, const Places& places,
                                       const FieldHandOver& hand_over, const Slot& branch);

class FieldsAlongPaths
{
public:
  // In the copy of a chunk's loop that has passed its window test, or in the first.
  const UnbuiltFields& Before(const Slot& slot, bool in_tested_copy = false) const;

private:
  friend FieldsAlongPaths FindFieldsAlongPaths(const ChunkFlow& flow, const Places& places,
                                               const RegisterResidency& residency,
                                               const Paths& paths, FieldHandOver& hand_over,
                                               const std::map<u32, FloatRun>& float_runs,
                                               const TestedFloatRuns& tested_float_runs);

  std::map<u32, UnbuiltFields> m_before;
  std::map<u32, UnbuiltFields> m_tested_copy;
};

// For the copy whose runs of floating-point arithmetic are `float_runs`, noting in `hand_over` what
// its branches and ways leave and bring.
FieldsAlongPaths FindFieldsAlongPaths(const ChunkFlow& flow, const Places& places,
                                      const RegisterResidency& residency, const Paths& paths,
                                      FieldHandOver& hand_over,
                                      const std::map<u32, FloatRun>& float_runs,
                                      const TestedFloatRuns& tested_float_runs);
}  // namespace ChunkGen
