// Byte order. The console and its file formats are big-endian; both hosts are little-endian.

#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "Common/CommonTypes.h"

namespace Common
{
static_assert(std::endian::native == std::endian::little);

// Reverses the bytes of an integer, an enumerator or a floating-point number.
template <typename T>
constexpr T ByteSwap(T value)
{
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
  if constexpr (sizeof(T) == 1)
    return value;
  else if constexpr (sizeof(T) == 2)
    return std::bit_cast<T>(std::byteswap(std::bit_cast<u16>(value)));
  else if constexpr (sizeof(T) == 4)
    return std::bit_cast<T>(std::byteswap(std::bit_cast<u32>(value)));
  else
    return std::bit_cast<T>(std::byteswap(std::bit_cast<u64>(value)));
}

template <typename T>
T ReadBigEndian(const void* source)
{
  T value;
  std::memcpy(&value, source, sizeof(T));
  return ByteSwap(value);
}

template <typename T>
void WriteBigEndian(void* destination, std::type_identity_t<T> value)
{
  value = ByteSwap(value);
  std::memcpy(destination, &value, sizeof(T));
}

// A big-endian field of an on-disk or guest record. It has alignment 1, so records made of these
// need no packing.
template <typename T>
class BigEndian
{
public:
  constexpr BigEndian() = default;
  constexpr BigEndian(T value) : m_bytes(std::bit_cast<Bytes>(ByteSwap(value))) {}

  constexpr T Get() const { return ByteSwap(std::bit_cast<T>(m_bytes)); }
  constexpr operator T() const { return Get(); }

private:
  using Bytes = std::array<u8, sizeof(T)>;
  Bytes m_bytes{};
};
}  // namespace Common
