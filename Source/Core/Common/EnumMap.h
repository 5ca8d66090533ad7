// A fixed array indexed by an enumeration whose values run from 0 to LAST_KEY:
//
//   constexpr Common::EnumMap<int, Size::Large> WIDTHS = {8, 16, 32};

#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

namespace Common
{
template <typename Value, auto LAST_KEY>
requires std::is_enum_v<decltype(LAST_KEY)>
struct EnumMap
{
  using Key = decltype(LAST_KEY);

  static constexpr std::size_t size() { return std::size_t(LAST_KEY) + 1; }

  // For keys that come from the guest or from a file.
  static constexpr bool InBounds(Key key) { return std::size_t(key) < size(); }

  constexpr Value& operator[](Key key) { return values[std::size_t(key)]; }
  constexpr const Value& operator[](Key key) const { return values[std::size_t(key)]; }

  constexpr Value* data() { return values.data(); }
  constexpr const Value* data() const { return values.data(); }
  constexpr Value* begin() { return data(); }
  constexpr const Value* begin() const { return data(); }
  constexpr Value* end() { return data() + size(); }
  constexpr const Value* end() const { return data() + size(); }

  constexpr void fill(const Value& value) { values.fill(value); }
  constexpr bool operator==(const EnumMap& other) const { return values == other.values; }

  std::array<Value, size()> values;
};
}  // namespace Common
