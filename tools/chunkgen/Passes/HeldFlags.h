// Where the host can take heldN as always true. A place that takes a field held keeps heldN in a
// local, which each way into it sets, clears, or leaves as the place where its path began has it.
// Only where no way clears it, and every one that leaves it comes from a place where it is always
// true too, can the host drop the test of the condition register; the jump table's way into such
// a place then pays to take the field from the register as operands, and anywhere else it need
// only clear heldN, which costs the rest of the function nothing.

#pragma once

#include <array>
#include <map>
#include <set>

#include "Common/BitSet.h"
#include "Common/CommonTypes.h"

namespace ChunkGen
{
class HeldFlags
{
public:
  // The fields that `place` takes held, which a way that has compared them itself sets.
  void NoteTaking(u32 place, Common::BitSet8 fields);
  // A way into `place` that clears heldN, as one that brings the field built does.
  void NoteCleared(u32 place, int field);
  // A way into `place` that leaves heldN as the place `from`, where its path began, has it.
  void NotePassed(u32 place, int field, u32 from);

  // Once every way is noted: where heldN may be clear. A way that comes from a place that does not
  // take the field may bring anything.
  void Settle();
  // The fields among `fields` that every way into `place` leaves held, given that the jump table's
  // ways in set heldN at the places where it stays always true.
  Common::BitSet8 AlwaysHeld(u32 place, Common::BitSet8 fields) const;

private:
  struct Ways
  {
    Common::BitSet8 taken;
    Common::BitSet8 cleared;
    std::array<std::set<u32>, 8> passed_from;
  };
  std::map<u32, Ways> m_ways;
  std::map<u32, Common::BitSet8> m_maybe_clear;
};
}  // namespace ChunkGen
