// What the slow path of a load or store leaves to the routine that it reaches: the condition fields
// that the code holds unbuilt, as the operands of the comparisons that give them. Built in each
// slow path, a field is code of its own at every access that the compiler works through; left so,
// it is a few stores, and the routine builds it into the block before anything may look at it.

#pragma once

#include <cstring>
#include <type_traits>

#include "Runtime/Integer.h"

struct SlowPathFields
{
  // How a field's operands compare; none where the block has the field.
  enum Kind : u8
  {
    NONE,
    SIGNED,
    UNSIGNED,
  };

  u32 left[8];
  u32 right[8];
  Kind kinds[8];
};
// The routines find whether anything is left in one comparison.
static_assert(sizeof(SlowPathFields::kinds) == sizeof(u64));

#pragma GCC visibility push(hidden)

extern SlowPathFields slow_path_fields;
void BuildSlowPathFields(CPUState& s);

#pragma GCC visibility pop

// `held` says whether the operands have the field at all, where the code found it held on some ways
// and built on others.
template <typename T>
INLINE void LeaveFieldUnbuilt(u32 field, u32 left, u32 right, bool held = true)
{
  constexpr SlowPathFields::Kind KIND =
      std::is_signed_v<T> ? SlowPathFields::SIGNED : SlowPathFields::UNSIGNED;
  slow_path_fields.left[field] = left;
  slow_path_fields.right[field] = right;
  slow_path_fields.kinds[field] = held ? KIND : SlowPathFields::NONE;
}

// Each routine that a slow path may reach calls this first, whichever way it goes on.
INLINE void TakeSlowPathFields(CPUState& s)
{
  u64 kinds;
  std::memcpy(&kinds, slow_path_fields.kinds, sizeof(kinds));
  if (kinds != 0) [[unlikely]]
    BuildSlowPathFields(s);
}

// The slow path of a load or store is a body after the end of the function's text, which stores in
// a row whose slow paths would store the same share. An access that leaves the window goes there
// with its pc, the cycles that the path has not taken from the budget and its number among those
// that share the body; the body stores what the block lacks, takes the access's routine and comes
// back through a switch on the number. `ea` is the address; the place in MEM1 is `slow_offset`.
#define SHARED_SLOW_PATH(window, pc, cycles, body, number)                                         \
  slow_offset = OffsetInMEM1(ea);                                                                  \
  if (__builtin_expect_with_probability(slow_offset >= ram_window.window.limit, true, 0.0001))     \
  {                                                                                                \
    slow_pc = pc;                                                                                  \
    slow_cycles = cycles;                                                                          \
    slow_at = number;                                                                              \
    goto slow_path_##body;                                                                         \
    past_slow_path_##body##_##number:;                                                             \
  }                                                                                                \
  else

// Hidden, the number keeps the compiler from copying the shared body back into each access.
INLINE u32 HiddenAccessNumber(u32 number)
{
  asm("" : "+r"(number));
  return number;
}
