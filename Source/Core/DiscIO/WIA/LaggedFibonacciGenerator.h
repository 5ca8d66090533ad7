// The generator of the junk that fills the unused parts of pressed discs.

#pragma once

#include <array>
#include <span>

#include "Common/CommonTypes.h"

namespace DiscIO
{
class LaggedFibonacciGenerator
{
public:
  static constexpr size_t SEED_WORDS = 17;
  static constexpr size_t SEED_SIZE = SEED_WORDS * sizeof(u32);

  void SetSeed(std::span<const u8, SEED_SIZE> seed);
  void Forward(size_t byte_count);
  void GetBytes(std::span<u8> out);

private:
  static constexpr size_t LONG_LAG = 521;
  static constexpr size_t SHORT_LAG = 32;

  void Step();

  // Stored big-endian, so that their bytes are the output. A step only XORs, which is the same in
  // either order.
  std::array<u32, LONG_LAG> m_words{};
  size_t m_position = 0;
};
}  // namespace DiscIO
