#include "DiscIO/WIA/LaggedFibonacciGenerator.h"

#include <algorithm>

#include "Common/Swap.h"

namespace DiscIO
{
void LaggedFibonacciGenerator::SetSeed(std::span<const u8, SEED_SIZE> seed)
{
  for (size_t i = 0; i < SEED_WORDS; ++i)
    m_words[i] = Common::ReadBigEndian<u32>(&seed[i * sizeof(u32)]);
  for (size_t i = SEED_WORDS; i < LONG_LAG; ++i)
    m_words[i] = (m_words[i - 17] << 23) ^ (m_words[i - 16] >> 9) ^ m_words[i - 1];

  // The mastering tool takes each word's second byte from bits 18 to 25 instead of 16 to 23.
  constexpr u32 SECOND_BYTE = 0x00FF'0000;
  for (u32& word : m_words)
    word = Common::ByteSwap((word & ~SECOND_BYTE) | ((word >> 2) & SECOND_BYTE));

  for (int i = 0; i < 4; ++i)
    Step();
  m_position = 0;
}

void LaggedFibonacciGenerator::Step()
{
  // Words within one run of the short lag do not depend on each other, so each run is vectorised.
  const auto mix = [this](size_t target, size_t source, size_t count) {
    for (size_t i = 0; i < count; ++i)
      m_words[target + i] ^= m_words[source + i];
  };
  constexpr size_t TAIL = LONG_LAG % SHORT_LAG;

  mix(0, LONG_LAG - SHORT_LAG, SHORT_LAG);
  for (size_t run = SHORT_LAG; run < LONG_LAG - TAIL; run += SHORT_LAG)
    mix(run, run - SHORT_LAG, SHORT_LAG);
  mix(LONG_LAG - TAIL, LONG_LAG - TAIL - SHORT_LAG, TAIL);
}

void LaggedFibonacciGenerator::Forward(size_t byte_count)
{
  for (m_position += byte_count; m_position >= sizeof(m_words); m_position -= sizeof(m_words))
    Step();
}

void LaggedFibonacciGenerator::GetBytes(std::span<u8> out)
{
  while (!out.empty())
  {
    const size_t count = std::min(out.size(), sizeof(m_words) - m_position);
    std::copy_n(reinterpret_cast<const u8*>(m_words.data()) + m_position, count, out.begin());
    out = out.subspan(count);
    Forward(count);
  }
}
}  // namespace DiscIO
