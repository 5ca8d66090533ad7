// SHA-1, on the processor's SHA extensions where it has them.

#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace SHA1
{
constexpr size_t DIGEST_SIZE = 20;
using Hash = std::array<u8, DIGEST_SIZE>;

class Context
{
public:
  virtual ~Context() = default;

  virtual void Update(const u8* data, size_t length) = 0;
  // Ends the context's useful life.
  virtual Hash Finish() = 0;
  virtual bool HwAccelerated() const = 0;

  void Update(std::span<const u8> data) { Update(data.data(), data.size()); }
  void Update(std::string_view text)
  {
    Update(reinterpret_cast<const u8*>(text.data()), text.size());
  }
};

std::unique_ptr<Context> CreateContext();

Hash Digest(const void* data, size_t length);

inline Hash Digest(std::span<const u8> data)
{
  return Digest(data.data(), data.size());
}

// Forty upper-case hexadecimal digits.
std::string DigestToString(const Hash& digest);
}  // namespace SHA1

bool HMACSHA1(std::span<const u8> key, std::span<const u8> message, SHA1::Hash* output);
