// Cryptographically strong random bytes, for any thread.

#pragma once

#include <type_traits>

#include "Common/CommonTypes.h"

namespace Random
{
// At most 1024 bytes a call.
void Generate(void* buffer, size_t length);

template <typename T>
requires std::is_integral_v<T> T GenerateValue()
{
  T value;
  Generate(&value, sizeof(value));
  return value;
}
}  // namespace Random
