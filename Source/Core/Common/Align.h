// Rounding to multiples. The unit need not be a power of two.

#pragma once

#include <concepts>
#include <type_traits>

namespace Common
{
template <std::unsigned_integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> unit)
{
  return T(value - value % unit);
}

template <std::unsigned_integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> unit)
{
  return AlignDown(T(value + (unit - 1)), unit);
}

template <std::unsigned_integral T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> unit)
{
  return T(value / unit + (value % unit != 0));
}
}  // namespace Common
