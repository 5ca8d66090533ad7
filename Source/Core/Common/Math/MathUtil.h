// Small arithmetic helpers that the standard library lacks.

#pragma once

#include <bit>
#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

namespace Common
{
// The nearest value that the target type can hold. NaN becomes 0.
template <std::integral Target, typename Source>
constexpr Target SaturatingCast(Source value)
{
  constexpr Target LOWEST = std::numeric_limits<Target>::min();
  constexpr Target HIGHEST = std::numeric_limits<Target>::max();
  if constexpr (std::is_floating_point_v<Source>)
  {
    if (value != value)
      return 0;
    return value <= Source(LOWEST) ? LOWEST : value >= Source(HIGHEST) ? HIGHEST : Target(value);
  }
  else
  {
    if (std::cmp_less(value, LOWEST))
      return LOWEST;
    return std::cmp_greater(value, HIGHEST) ? HIGHEST : Target(value);
  }
}

// Reads the low BITS bits as a two's-complement number.
template <int BITS, std::integral T>
constexpr std::make_signed_t<T> SignExtend(T value)
{
  constexpr int UNUSED_BITS = int(sizeof(T)) * 8 - BITS;
  static_assert(BITS > 0 && UNUSED_BITS >= 0);
  using Signed = std::make_signed_t<T>;
  return Signed(Signed(value << UNUSED_BITS) >> UNUSED_BITS);
}

// Rounded down; -1 for 0.
template <std::unsigned_integral T>
constexpr int IntLog2(T value)
{
  return int(std::bit_width(value)) - 1;
}
}  // namespace Common
