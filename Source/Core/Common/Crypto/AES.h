// AES-128, on the processor's AES instructions where it has them. Keys and initialisation vectors
// are one block long, and a null vector stands for zeros.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"

namespace AES
{
constexpr size_t BLOCK_SIZE = 16;

// Cipher block chaining under one key, in one direction. Threads may share a context.
class Context
{
public:
  virtual ~Context() = default;

  // `iv_out`, unless null, receives the vector that continues the stream. Input and output may be
  // the same buffer. Fails, writing nothing, when the length is no multiple of the block size.
  virtual bool Crypt(const u8* iv, u8* iv_out, const u8* input, u8* output,
                     size_t length) const = 0;

  bool Crypt(const u8* iv, const u8* input, u8* output, size_t length) const
  {
    return Crypt(iv, nullptr, input, output, length);
  }
};

std::unique_ptr<Context> CreateEncryptContext(const u8* key);
std::unique_ptr<Context> CreateDecryptContext(const u8* key);

// Output feedback mode, which is its own inverse and takes any length. Returns 0 on success.
int CryptOFB(const u8* key, const u8* iv, u8* iv_out, const u8* input, u8* output, size_t length);
}  // namespace AES
