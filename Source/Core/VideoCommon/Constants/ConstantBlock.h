// The host's copy of a uniform block. A back end uploads it when it is dirty, and clears the flag.

#pragma once

#include <type_traits>

template <typename Constants>
struct ConstantBlock
{
  // Spares the upload if the member has that value already.
  template <typename T>
  void Update(T& member, const std::type_identity_t<T>& value)
  {
    if (member == value)
      return;
    member = value;
    dirty = true;
  }

  Constants constants{};
  bool dirty = false;
};
