// Numbers and fixed arrays of numbers in asset metadata, as the typed values of materials and
// shaders take them: integers by their integer part, floats in single precision.

#pragma once

#include <algorithm>
#include <array>
#include <type_traits>

#include <picojson.h>

#include "Common/CommonTypes.h"
#include "Common/Math/MathUtil.h"

namespace VideoCommon
{
enum class ArrayFault
{
  None,
  NotAnArray,
  WrongCount,
  NotAllNumbers,
};

template <typename T>
T FromJsonNumber(double number)
{
  if constexpr (std::is_integral_v<T>)
    return Common::SaturatingCast<T>(number);
  else
    return T(number);
}

// False when the value is not a number.
template <typename T>
bool ReadJsonNumber(const picojson::value& json, T* out)
{
  if (!json.is<double>())
    return false;
  *out = FromJsonNumber<T>(json.get<double>());
  return true;
}

template <typename T, size_t N>
ArrayFault ReadJsonNumbers(const picojson::value& json, std::array<T, N>* out)
{
  if (!json.is<picojson::array>())
    return ArrayFault::NotAnArray;
  const picojson::array& elements = json.get<picojson::array>();
  if (elements.size() != N)
    return ArrayFault::WrongCount;
  if (!std::ranges::all_of(elements, [](const picojson::value& e) { return e.is<double>(); }))
    return ArrayFault::NotAllNumbers;
  for (size_t i = 0; i < N; ++i)
    (*out)[i] = FromJsonNumber<T>(elements[i].get<double>());
  return ArrayFault::None;
}
}  // namespace VideoCommon
