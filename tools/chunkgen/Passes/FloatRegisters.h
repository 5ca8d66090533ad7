// Floating-point registers in generated code. A function keeps each that it uses in two locals, one
// a half, which the texts of its instructions reach as `fr(n)`. A write goes to the state block as
// well, unless the straight code after it writes the register again before anything may look at
// the block but the slow paths of accesses, which store it themselves: a run of arithmetic among
// loads in the RAM window keeps its intermediate results in host registers alone. A text that hands
// a routine a register's number finds it in the block, and counts as a look.

#pragma once

#include <span>
#include <string>

#include "Slot.h"

namespace ChunkGen
{
using FloatRegisters = Common::BitSet32;

FloatRegisters FloatsReadBy(const Slot& slot);
FloatRegisters FloatsWrittenBy(const Slot& slot);

// Registers by their halves: `ps0` and `ps1`.
struct FloatHalves
{
  FloatHalves& operator|=(const FloatHalves& other);
  FloatHalves operator&(FloatRegisters registers) const;
  FloatHalves operator&(const FloatHalves& other) const;
  FloatHalves Without(const FloatHalves& other) const;
  bool operator==(const FloatHalves&) const = default;
  bool Empty() const { return first.Empty() && second.Empty(); }

  FloatRegisters first;
  FloatRegisters second;
};

// Double-precision results go into `ps0` alone; single ones, and pairs, into both halves.
FloatHalves HalvesWrittenBy(const Slot& slot);
// The halves that hold singles, widened, as far as the code knows, after an instruction that finds
// them as `before` says; `writes_target` where it writes its target in any case, as a run's plain
// way does, with the invalid-operation and zero-divide exceptions disabled.
FloatHalves SinglesAfter(const Slot& slot, FloatHalves before, bool writes_target = false);
// The halves of frC that a single-precision product takes as its multiplier, which it rounds to 25
// bits unless they hold singles; none for any other instruction.
FloatHalves MultiplierHalves(const Slot& slot);
bool MultipliesBySingles(const Slot& slot, FloatHalves singles);

// All that the instructions read or write.
FloatRegisters FloatsOf(std::span<const Slot> slots);

// Whether the instruction reaches its floating-point registers as `fr(n)` alone, where they may be
// in locals, rather than through a routine that finds them in the state block.
bool ReachesFloatsInLocals(const Slot& slot);

// Turns each `fr(n)` of a text whose operands are filled in into the register's name, the
// `multiplier(n)` of a product into the multiplier as it needs rounding or not, and a
// `single(n)` into the register as an operand that holds singles.
std::string NameFloatRegisters(std::string_view text, bool multiplies_by_singles = false);
std::string FloatRegisterName(int index);

// Who may look at the state block at an instruction: nobody, the slow paths of its accesses or the
// test of its run alone, or anybody, the code that comes in or goes out there included.
enum class Look
{
  None,
  SlowPaths,
  StateBlock,
};

// Where the value that an instruction writes into register `index` must go to the block, given
// `after`, the straight code after it, and `look_at`, which says who looks at each instruction:
// nowhere, since the code writes the register again before anything looks; to the slow paths that
// look before then, where the code reads the register after them in any case, so that holding it
// for them costs nothing; or to the block at once.
template <typename LookAt>
Look BlockSeesFloatWrite(std::span<const Slot> after, int index, const LookAt& look_at)
{
  bool is_seen = false;
  bool awaits_read = false;
  for (const Slot& next : after)
  {
    const bool reads = FloatsReadBy(next)[index];
    awaits_read &= !reads;
    const bool has_routine = next.op.info->Has(FL_USES_FPU) && !ReachesFloatsInLocals(next);
    const Look look = has_routine ? Look::StateBlock : look_at(next);
    if (look == Look::StateBlock)
      return Look::StateBlock;
    if (look == Look::SlowPaths)
    {
      is_seen = true;
      awaits_read = !reads;
    }
    if (FloatsWrittenBy(next)[index])
      return !is_seen ? Look::None : awaits_read ? Look::StateBlock : Look::SlowPaths;
  }
  return Look::StateBlock;
}
}  // namespace ChunkGen
