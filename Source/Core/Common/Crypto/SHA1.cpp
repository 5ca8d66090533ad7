#include "Common/Crypto/SHA1.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <immintrin.h>
#include <mbedtls/md.h>
#include <mbedtls/sha1.h>

#include "Common/Assert.h"
#include "Common/Swap.h"
#include "Common/X64/HostCpuInfo.h"

#define SHA_EXTENSIONS gnu::target("sha,ssse3")

namespace SHA1
{
namespace
{
class ContextMbed final : public Context
{
public:
  ContextMbed()
  {
    mbedtls_sha1_init(&m_context);
    ASSERT(!mbedtls_sha1_starts_ret(&m_context));
  }
  ~ContextMbed() override { mbedtls_sha1_free(&m_context); }

  void Update(const u8* data, size_t length) override
  {
    ASSERT(!mbedtls_sha1_update_ret(&m_context, data, length));
  }

  Hash Finish() override
  {
    Hash digest{};
    ASSERT(!mbedtls_sha1_finish_ret(&m_context, digest.data()));
    return digest;
  }

  bool HwAccelerated() const override { return false; }

private:
  mbedtls_sha1_context m_context;
};

constexpr size_t BLOCK_SIZE = 64;

// The extensions keep the first of four words in the highest lane.
struct State
{
  __m128i abcd = _mm_set_epi32(0x67452301, s32(0xEFCDAB89), s32(0x98BADCFE), 0x10325476);
  __m128i e = _mm_set_epi32(s32(0xC3D2E1F0), 0, 0, 0);
};

[[SHA_EXTENSIONS]] inline __m128i ReverseBytes(__m128i value)
{
  return _mm_shuffle_epi8(value,
                          _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Four of the eighty rounds. `schedule` holds the latest sixteen message words. From the second
// step on, `state.e` holds the A to D of the step before, from which the hardware derives E.
template <int step>
[[SHA_EXTENSIONS, gnu::always_inline]] inline void FourRounds(State& state, __m128i (&schedule)[4],
                                                              const u8* block)
{
  __m128i& words = schedule[step % 4];
  if constexpr (step < 4)
  {
    words = ReverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + step));
  }
  else
  {
    words = _mm_xor_si128(_mm_sha1msg1_epu32(words, schedule[(step + 1) % 4]),
                          schedule[(step + 2) % 4]);
    words = _mm_sha1msg2_epu32(words, schedule[(step + 3) % 4]);
  }

  const __m128i input =
      step == 0 ? _mm_add_epi32(state.e, words) : _mm_sha1nexte_epu32(state.e, words);
  state.e = state.abcd;
  state.abcd = _mm_sha1rnds4_epu32(state.abcd, input, step / 5);
}

template <int... steps>
[[SHA_EXTENSIONS]] State Compress(State state, const u8* blocks, size_t count,
                                  std::integer_sequence<int, steps...>)
{
  for (; count != 0; --count, blocks += BLOCK_SIZE)
  {
    State next = state;
    __m128i schedule[4];
    (FourRounds<steps>(next, schedule, blocks), ...);
    state.abcd = _mm_add_epi32(next.abcd, state.abcd);
    state.e = _mm_sha1nexte_epu32(next.e, state.e);
  }
  return state;
}

class ContextShaNI final : public Context
{
public:
  void Update(const u8* data, size_t length) override
  {
    if (const size_t buffered = m_total % BLOCK_SIZE; buffered != 0)
    {
      const size_t taken = std::min(length, BLOCK_SIZE - buffered);
      std::copy_n(data, taken, m_buffer.data() + buffered);
      m_total += taken;
      if (buffered + taken < BLOCK_SIZE)
        return;
      ProcessBlocks(m_buffer.data(), 1);
      data += taken;
      length -= taken;
    }

    const size_t rest = length % BLOCK_SIZE;
    ProcessBlocks(data, length / BLOCK_SIZE);
    std::copy_n(data + length - rest, rest, m_buffer.data());
    m_total += length;
  }

  // The message is padded with a one bit and zeros, so that its length in bits ends a block.
  Hash Finish() override
  {
    static constexpr std::array<u8, BLOCK_SIZE> PADDING{0x80};
    std::array<u8, sizeof(u64)> bit_count;
    Common::WriteBigEndian<u64>(bit_count.data(), m_total * 8);
    Update(PADDING.data(), BLOCK_SIZE - (m_total + bit_count.size()) % BLOCK_SIZE);
    Update(bit_count.data(), bit_count.size());
    return GetDigest();
  }

  bool HwAccelerated() const override { return true; }

private:
  void ProcessBlocks(const u8* blocks, size_t count)
  {
    m_state = Compress(m_state, blocks, count, std::make_integer_sequence<int, 20>());
  }

  [[SHA_EXTENSIONS]] Hash GetDigest() const
  {
    const __m128i words[] = {ReverseBytes(m_state.abcd), ReverseBytes(m_state.e)};
    Hash digest;
    std::memcpy(digest.data(), words, digest.size());
    return digest;
  }

  std::array<u8, BLOCK_SIZE> m_buffer;
  State m_state;
  u64 m_total = 0;
};

bool HasExtensions()
{
  return cpu_info.bSHA1 && cpu_info.bSSSE3;
}

template <typename ContextType>
Hash DigestWith(const void* data, size_t length)
{
  ContextType context;
  context.Update(static_cast<const u8*>(data), length);
  return context.Finish();
}
}  // namespace

std::unique_ptr<Context> CreateContext()
{
  if (HasExtensions())
    return std::make_unique<ContextShaNI>();
  return std::make_unique<ContextMbed>();
}

Hash Digest(const void* data, size_t length)
{
  return HasExtensions() ? DigestWith<ContextShaNI>(data, length)
                         : DigestWith<ContextMbed>(data, length);
}

std::string DigestToString(const Hash& digest)
{
  return fmt::format("{:02X}", fmt::join(digest, ""));
}
}  // namespace SHA1

bool HMACSHA1(std::span<const u8> key, std::span<const u8> message, SHA1::Hash* output)
{
  return mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), key.data(), key.size(),
                         message.data(), message.size(), output->data()) == 0;
}
