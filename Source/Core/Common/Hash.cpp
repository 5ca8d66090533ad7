#include "Common/Hash.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include <nmmintrin.h>
#include <zlib.h>

#include "Common/X64/HostCpuInfo.h"

namespace
{
constexpr std::size_t WORD_SIZE = sizeof(u64);

u64 WordAt(const u8* data, std::size_t index)
{
  u64 word;
  std::memcpy(&word, data + index * WORD_SIZE, WORD_SIZE);
  return word;
}

std::size_t SamplingStep(u32 length, u32 samples)
{
  return samples == 0 ? 1 : std::max<std::size_t>(length / WORD_SIZE / samples, 1);
}

// A relative of MurmurHash3 whose multipliers change after every block.
class MurmurState
{
public:
  void Mix(u64 k1, u64 k2)
  {
    m_h1 = (m_h1 ^ std::rotl(k1 * m_c1, 23) * m_c2) + m_h2;
    m_h2 = (std::rotl(m_h2, 41) ^ std::rotl(k2 * m_c2, 23) * m_c1) + m_h1;
    m_h1 = m_h1 * 3 + 0x52DCE729;
    m_h2 = m_h2 * 3 + 0x38495AB5;
    m_c1 = m_c1 * 5 + 0x7B7D159C;
    m_c2 = m_c2 * 5 + 0x6BCE6396;
  }

  u64 Finish(u32 length)
  {
    m_h2 ^= length;
    m_h1 += m_h2;
    m_h2 += m_h1;
    return Avalanche(m_h1) + Avalanche(m_h2);
  }

private:
  static u64 Avalanche(u64 k)
  {
    k = (k ^ k >> 33) * 0xFF51AFD7ED558CCD;
    k = (k ^ k >> 33) * 0xC4CEB9FE1A85EC53;
    return k ^ k >> 33;
  }

  u64 m_h1 = 0x9368E53C2F6AF274;
  u64 m_h2 = 0x586DCD208F7CD3FD;
  u64 m_c1 = 0x87C37B91114253D5;
  u64 m_c2 = 0x4CF5AD432745937F;
};

u64 GetHash64Dispatch(const u8* data, u32 length, u32 samples);
constinit std::atomic s_hash64 = &GetHash64Dispatch;

u64 GetHash64Dispatch(const u8* data, u32 length, u32 samples)
{
  s_hash64 = cpu_info.bCRC32 ? GetCRC32Hash64 : GetMurmurHash3x64;
  return GetHash64(data, length, samples);
}
}  // namespace

u64 GetHash64(const u8* data, u32 length, u32 samples)
{
  return s_hash64.load(std::memory_order_relaxed)(data, length, samples);
}

// Four independent sums hide the instruction's latency.
[[gnu::target("sse4.2")]] u64 GetCRC32Hash64(const u8* data, u32 length, u32 samples)
{
  const std::size_t words = length / WORD_SIZE;
  const std::size_t step = SamplingStep(length, samples);
  u64 a0 = length, a1 = 0, a2 = 0, a3 = 0;

  std::size_t i = 0;
  for (; i + 3 * step < words; i += 4 * step)
  {
    a0 = _mm_crc32_u64(a0, WordAt(data, i));
    a1 = _mm_crc32_u64(a1, WordAt(data, i + step));
    a2 = _mm_crc32_u64(a2, WordAt(data, i + 2 * step));
    a3 = _mm_crc32_u64(a3, WordAt(data, i + 3 * step));
  }
  if (i < words)
    a0 = _mm_crc32_u64(a0, WordAt(data, i));
  if (i + step < words)
    a1 = _mm_crc32_u64(a1, WordAt(data, i + step));
  if (i + 2 * step < words)
    a2 = _mm_crc32_u64(a2, WordAt(data, i + 2 * step));

  if (length % WORD_SIZE != 0)
  {
    u64 tail = 0;
    std::memcpy(&tail, data + words * WORD_SIZE, length % WORD_SIZE);
    a0 = _mm_crc32_u64(a0, tail);
  }
  return (a3 << 32) + (a2 << 21) + (a1 << 10) + a0;
}

// The step is counted in words but taken in blocks, so n samples mix about n / 2 blocks.
u64 GetMurmurHash3x64(const u8* data, u32 length, u32 samples)
{
  constexpr std::size_t BLOCK_SIZE = 2 * WORD_SIZE;
  const std::size_t blocks = length / BLOCK_SIZE;
  const std::size_t step = SamplingStep(length, samples);

  MurmurState state;
  for (std::size_t i = 0; i < blocks; i += step)
    state.Mix(WordAt(data, 2 * i), WordAt(data, 2 * i + 1));

  if (length % BLOCK_SIZE != 0)
  {
    std::array<u64, 2> tail{};
    std::memcpy(tail.data(), data + blocks * BLOCK_SIZE, length % BLOCK_SIZE);
    state.Mix(tail[0], tail[1]);
  }
  return state.Finish(length);
}

// zlib takes a null pointer, which an empty span may hold, as a request for the initial value.
u32 UpdateCRC32(u32 crc, std::span<const u8> bytes)
{
  return bytes.empty() ? crc : u32(crc32_z(crc, bytes.data(), bytes.size()));
}

u32 ComputeCRC32(std::span<const u8> bytes)
{
  return UpdateCRC32(CRC32Initial(), bytes);
}

u32 ComputeAdler32(std::span<const u8> bytes)
{
  return u32(adler32_z(1, bytes.data(), bytes.size()));
}

u32 HashRotatingXor(std::span<const u8> bytes)
{
  u32 hash = 0;
  for (const u8 byte : bytes)
    hash = std::rotl(hash ^ byte, 3);
  return hash;
}
