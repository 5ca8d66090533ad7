// The accesses of a chunk's loops that lie off a register plus a multiple of an index that the
// branches of the code have bounded below another register, as where a heap's sift compares its
// child with the heap's size before it reads the child: with neither register written in the loop,
// all of them lie between the base and the base plus the multiple of the bound, which one test at
// each way into the loop keeps in the window for every round. An index that a mask bounds, as a
// hash table's slot, needs the base alone to stay, and its test runs once, before the outermost
// loop around the access.
//
// The pass follows, at each instruction, what the code knows of each register: a constant, the
// registers that it lies below (unsigned), or a sum of a register, a constant and a multiple of
// an index below some registers, built by shifts, products with constants, additions of a register
// and additions of constants; and what each condition field says of the registers or the register
// and the constant that it compared, for as long as neither is written. A mask bounds what it
// leaves by the mask, wherever its operand comes from. An unsigned comparison
// tells, on the side of each branch that tests it, which register lies below which, or that a
// register lies above a constant, which puts every constant up to that one below it. An addition
// of one puts the register below the sum, where a sum of zero counts as 2^32, as the test counts
// it; a subtraction from a register above what it takes, a shift right and a mask of the low bits
// leave what lay below a register below it. What every
// way into a place brings is what the place knows: a way that the jump table takes brings nothing
// of its own, and so the way in tests at run time what the ways from inside the function bring,
// stepping where anything fails. A call, an instruction that goes to the interpreter or may leave,
// and a load or store that is a routine forget everything; a write forgets what it writes and all
// that was known against it.

#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ChunkFlow.h"

namespace ChunkGen
{
// The accesses off `base` plus `scale` times an index below `bound` and their displacements, the
// lowest and the highest: they all lie in [base + lowest, base + highest + scale * bound). Where a
// mask bounds the index rather than a register, as a hash table's slot, `bound` is NO_BOUND and
// the index lies below `count`.
struct BoundedSpan
{
  bool operator==(const BoundedSpan&) const = default;

  static constexpr int NO_BOUND = -1;

  bool IsBoundByCount() const { return bound == NO_BOUND; }

  int base;
  int bound;
  u32 scale;
  s32 lowest;
  s32 highest;
  bool stores;
  u32 count = 0;
};

// What a comparison has left in a field: the two registers, or the register and the constant.
struct ComparedInField
{
  bool operator==(const ComparedInField&) const = default;

  static constexpr int CONSTANT = -1;

  bool is_signed;
  int left;
  int right;
  u32 constant;
};

// What the jump table's way into a place tests in the state block before it takes the place's
// facts as the ways from inside the function bring them.
struct FactsAtWayIn
{
  // A register below another.
  struct Below
  {
    int index;
    int bound;
  };
  // A register above a constant.
  struct Above
  {
    int index;
    u32 constant;
  };
  // A register at `base` plus `displacement` plus `scale` times an index below `bound`.
  struct Scaled
  {
    int index;
    int base;
    s32 displacement;
    u32 scale;
    int bound;
  };
  struct Field
  {
    int field;
    ComparedInField compared;
  };

  bool Empty() const
  {
    return below.empty() && above.empty() && scaled.empty() && fields.empty() && spans.empty();
  }

  std::vector<Below> below;
  std::vector<Above> above;
  std::vector<Scaled> scaled;
  std::vector<Field> fields;
  // The spans, by their place in BoundedIndexes::spans, that lie in the window.
  std::vector<size_t> spans;
};

struct BoundedIndexes
{
  // Nothing where the access has a test of its own.
  const BoundedSpan* SpanOf(u32 address) const
  {
    const auto access = accesses.find(address);
    return access == accesses.end() ? nullptr : &spans[access->second];
  }

  std::vector<BoundedSpan> spans;
  // Each access that a span's test covers, by address, with its span.
  std::map<u32, size_t> accesses;
  // The spans that are tested before the instruction at each address, on a way into their loops.
  std::map<u32, std::vector<size_t>> tests;
  // The jump table's ways into places of the function that take facts.
  std::map<u32, FactsAtWayIn> ways_in;
};

// The function's accesses that the test of a span covers, in loops that hold no instruction of
// `left_out` and into which no way from inside the function comes from such an instruction.
BoundedIndexes FindBoundedIndexes(const ChunkFlow& flow, StaticRecompRange scope,
                                  const std::set<u32>& left_out);
}  // namespace ChunkGen
