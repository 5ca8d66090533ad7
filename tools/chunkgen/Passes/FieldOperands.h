// Where a condition field still says how two registers compare: what a comparison of registers, or
// of a register and a constant, left in the field, on every way there, with neither register
// written since. A branch on such a field may compare the registers themselves, so that the
// operands need no copies of their own; the jump table's way into a place finds the field in the
// condition register and tests that it is still what the registers give.

#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "ChunkFlow.h"
#include "Passes/Places.h"

namespace ChunkGen
{
// A comparison of rLeft with rRight, or with the constant where there is no right register. Where
// the ways bring comparisons of rLeft with different operands, the right one is rightN's.
struct ComparedRegisters
{
  static constexpr int HELD_RIGHT = -2;

  bool operator==(const ComparedRegisters&) const = default;
  bool IsKnown() const { return left >= 0; }
  bool HoldsRight() const { return right == HELD_RIGHT; }

  int left = -1;
  int right = -1;
  u32 constant = 0;
  bool is_signed = false;
};
using FieldComparisons = std::array<ComparedRegisters, 8>;

class FieldOperands
{
public:
  // Before and after the instruction at `address`, on every way from inside the function.
  const FieldComparisons& Before(u32 address) const;
  FieldComparisons After(const Slot& slot) const;

private:
  friend FieldOperands FindFieldOperands(const ChunkFlow& flow, const Places& places);

  StaticRecompRange m_scope;
  std::vector<FieldComparisons> m_before;
};

// What the comparison that `slot` makes leaves in a field, if it compares registers.
std::optional<std::pair<int, ComparedRegisters>> ComparisonOf(const Slot& slot);

// Where the code may come in from outside the function with anything in the fields, nothing is
// known: a chunk's start, the places on target lists, the places after calls and kernels, and a
// kernel's entries where the chunk does not only resume its rounds. The chunk's jump table and its
// ways into a kernel where it resumes them are the exception: each tests what it takes.
FieldOperands FindFieldOperands(const ChunkFlow& flow, const Places& places);
}  // namespace ChunkGen
