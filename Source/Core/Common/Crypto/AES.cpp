#include "Common/Crypto/AES.h"

#include <algorithm>
#include <array>
#include <utility>

#include <immintrin.h>
#include <mbedtls/aes.h>

#include "Common/Assert.h"
#include "Common/X64/HostCpuInfo.h"

#define AES_INSTRUCTIONS gnu::target("aes")

namespace AES
{
namespace
{
constexpr unsigned KEY_BITS = 128;
constexpr size_t ROUNDS = 10;

using Block = std::array<u8, BLOCK_SIZE>;

Block CopyIV(const u8* iv)
{
  Block block{};
  if (iv)
    std::copy_n(iv, block.size(), block.data());
  return block;
}

void ReturnIV(const Block& block, u8* iv_out)
{
  if (iv_out)
    std::ranges::copy(block, iv_out);
}

class MbedKey
{
public:
  MbedKey(const u8* key, int direction)
  {
    mbedtls_aes_init(&m_context);
    if (direction == MBEDTLS_AES_ENCRYPT)
      ASSERT(!mbedtls_aes_setkey_enc(&m_context, key, KEY_BITS));
    else
      ASSERT(!mbedtls_aes_setkey_dec(&m_context, key, KEY_BITS));
  }
  ~MbedKey() { mbedtls_aes_free(&m_context); }
  MbedKey(const MbedKey&) = delete;
  MbedKey& operator=(const MbedKey&) = delete;

  // The library only reads a prepared key, but does not say so in its types.
  mbedtls_aes_context* Get() const { return &m_context; }

private:
  mutable mbedtls_aes_context m_context;
};

class ChainedContext : public Context
{
public:
  bool Crypt(const u8* iv, u8* iv_out, const u8* input, u8* output, size_t length) const final
  {
    Block chain = CopyIV(iv);
    if (length % BLOCK_SIZE != 0 || !CryptBlocks(chain, input, output, length / BLOCK_SIZE))
      return false;
    ReturnIV(chain, iv_out);
    return true;
  }

private:
  virtual bool CryptBlocks(Block& chain, const u8* input, u8* output, size_t count) const = 0;
};

class ContextGeneric final : public ChainedContext
{
public:
  ContextGeneric(const u8* key, int direction) : m_key(key, direction), m_direction(direction) {}

private:
  bool CryptBlocks(Block& chain, const u8* input, u8* output, size_t count) const override
  {
    return count == 0 || mbedtls_aes_crypt_cbc(m_key.Get(), m_direction, count * BLOCK_SIZE,
                                               chain.data(), input, output) == 0;
  }

  MbedKey m_key;
  int m_direction;
};

__m128i LoadBlock(const u8* blocks, size_t index = 0)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks) + index);
}

void StoreBlock(__m128i block, u8* blocks, size_t index = 0)
{
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks) + index, block);
}

struct RoundKeys
{
  __m128i keys[ROUNDS + 1];
};

template <u8 round_constant>
[[AES_INSTRUCTIONS]] __m128i NextRoundKey(__m128i key)
{
  const __m128i assist = _mm_aeskeygenassist_si128(key, round_constant);
  // Each word takes in all the words before it.
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 8));
  return _mm_xor_si128(key, _mm_shuffle_epi32(assist, _MM_SHUFFLE(3, 3, 3, 3)));
}

template <u8... round_constants>
RoundKeys ExpandKey(__m128i key)
{
  return {{key, (key = NextRoundKey<round_constants>(key))...}};
}

RoundKeys EncryptionKeys(const u8* key)
{
  return ExpandKey<0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36>(LoadBlock(key));
}

// The schedule of the equivalent inverse cipher.
[[AES_INSTRUCTIONS]] RoundKeys DecryptionKeys(const u8* key)
{
  const RoundKeys forward = EncryptionKeys(key);
  RoundKeys inverse;
  for (size_t round = 0; round <= ROUNDS; ++round)
  {
    const __m128i mirrored = forward.keys[ROUNDS - round];
    inverse.keys[round] = round == 0 || round == ROUNDS ? mirrored : _mm_aesimc_si128(mirrored);
  }
  return inverse;
}

class EncryptContextAesNI final : public ChainedContext
{
public:
  explicit EncryptContextAesNI(const u8* key) : m_schedule(EncryptionKeys(key)) {}

private:
  [[AES_INSTRUCTIONS]] bool CryptBlocks(Block& chain, const u8* input, u8* output,
                                        size_t count) const override
  {
    const auto [keys] = m_schedule;
    __m128i block = LoadBlock(chain.data());
    for (size_t i = 0; i < count; ++i)
    {
      block = _mm_xor_si128(block, _mm_xor_si128(LoadBlock(input, i), keys[0]));
#pragma GCC unroll 16
      for (size_t round = 1; round < ROUNDS; ++round)
        block = _mm_aesenc_si128(block, keys[round]);
      block = _mm_aesenclast_si128(block, keys[ROUNDS]);
      StoreBlock(block, output, i);
    }
    StoreBlock(block, chain.data());
    return true;
  }

  const RoundKeys m_schedule;
};

class DecryptContextAesNI final : public ChainedContext
{
public:
  explicit DecryptContextAesNI(const u8* key) : m_schedule(DecryptionKeys(key)) {}

private:
  // Unlike encryption, no block waits for another, so a batch keeps the pipeline full.
  static constexpr size_t BATCH = 10;

  [[AES_INSTRUCTIONS]] bool CryptBlocks(Block& chain, const u8* input, u8* output,
                                        size_t count) const override
  {
    __m128i previous = LoadBlock(chain.data());
    size_t done = 0;
    for (; count - done >= BATCH; done += BATCH)
      previous = Decrypt<BATCH>(previous, input + done * BLOCK_SIZE, output + done * BLOCK_SIZE);
    for (; done < count; ++done)
      previous = Decrypt<1>(previous, input + done * BLOCK_SIZE, output + done * BLOCK_SIZE);
    StoreBlock(previous, chain.data());
    return true;
  }

  // Returns the last ciphertext block.
  template <size_t count>
  [[AES_INSTRUCTIONS, gnu::always_inline]] __m128i Decrypt(__m128i previous, const u8* input,
                                                           u8* output) const
  {
    const auto& keys = m_schedule.keys;
    __m128i blocks[count];
#pragma GCC unroll 16
    for (size_t i = 0; i < count; ++i)
      blocks[i] = _mm_xor_si128(LoadBlock(input, i), keys[0]);

#pragma GCC unroll 16
    for (size_t round = 1; round < ROUNDS; ++round)
    {
#pragma GCC unroll 16
      for (__m128i& block : blocks)
        block = _mm_aesdec_si128(block, keys[round]);
    }

#pragma GCC unroll 16
    for (size_t i = 0; i < count; ++i)
    {
      // The ciphertext is fetched before the plaintext may overwrite it.
      const __m128i mask = std::exchange(previous, LoadBlock(input, i));
      StoreBlock(_mm_xor_si128(_mm_aesdeclast_si128(blocks[i], keys[ROUNDS]), mask), output, i);
    }
    return previous;
  }

  const RoundKeys m_schedule;
};
}  // namespace

std::unique_ptr<Context> CreateEncryptContext(const u8* key)
{
  if (cpu_info.bAES)
    return std::make_unique<EncryptContextAesNI>(key);
  return std::make_unique<ContextGeneric>(key, MBEDTLS_AES_ENCRYPT);
}

std::unique_ptr<Context> CreateDecryptContext(const u8* key)
{
  if (cpu_info.bAES)
    return std::make_unique<DecryptContextAesNI>(key);
  return std::make_unique<ContextGeneric>(key, MBEDTLS_AES_DECRYPT);
}

int CryptOFB(const u8* key, const u8* iv, u8* iv_out, const u8* input, u8* output, size_t length)
{
  const MbedKey prepared(key, MBEDTLS_AES_ENCRYPT);
  Block feedback = CopyIV(iv);
  size_t offset = 0;
  const int result =
      mbedtls_aes_crypt_ofb(prepared.Get(), length, &offset, feedback.data(), input, output);
  ReturnIV(feedback, iv_out);
  return result;
}
}  // namespace AES
