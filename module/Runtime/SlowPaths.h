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
