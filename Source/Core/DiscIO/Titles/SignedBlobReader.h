// The base of the Wii's signed records. A field that lies beyond the bytes reads as zero.

#pragma once

#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Swap.h"

namespace IOS::HLE
{
class SignedBlobReader
{
public:
  SignedBlobReader() = default;
  explicit SignedBlobReader(std::vector<u8> bytes) : m_bytes(std::move(bytes)) {}

  const std::vector<u8>& GetBytes() const { return m_bytes; }

  // Empty when the kind of signature is unknown or the record ends inside it.
  std::span<const u8> GetSignatureData() const;

protected:
  template <typename T>
  T Field(size_t offset) const
  {
    return offset + sizeof(T) <= m_bytes.size() ? Common::ReadBigEndian<T>(&m_bytes[offset]) : T{};
  }

  std::vector<u8> m_bytes;
};
}  // namespace IOS::HLE
