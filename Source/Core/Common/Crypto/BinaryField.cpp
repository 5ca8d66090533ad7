#include "Common/Crypto/BinaryField.h"

#include <bit>

namespace
{
constexpr u32 DEGREE = 233;
constexpr u32 MIDDLE_TERM = 74;
constexpr u32 WORD_BITS = 64;

// An unreduced product.
using Polynomial = std::array<u64, 8>;

// Adds the word's coefficients times x^position.
void AddShifted(Polynomial& sum, u64 word, u32 position)
{
  const u32 index = position / WORD_BITS;
  const u32 shift = position % WORD_BITS;
  sum[index] ^= word << shift;
  if (shift != 0)
    sum[index + 1] ^= word >> (WORD_BITS - shift);
}

// From the top down, every x^233 is replaced by x^74 + 1.
FieldElement Reduce(Polynomial value)
{
  constexpr u32 TOP_WORD = DEGREE / WORD_BITS;
  constexpr u32 TOP_WORD_BITS = DEGREE % WORD_BITS;
  const auto fold = [&](u64 word, u32 position) {
    AddShifted(value, word, position - DEGREE);
    AddShifted(value, word, position - DEGREE + MIDDLE_TERM);
  };

  for (u32 i = u32(value.size()) - 1; i > TOP_WORD; --i)
    fold(value[i], i * WORD_BITS);
  fold(value[TOP_WORD] >> TOP_WORD_BITS, DEGREE);
  return {{value[0], value[1], value[2], value[TOP_WORD] & ((u64{1} << TOP_WORD_BITS) - 1)}};
}

// Puts a zero between every two bits.
u64 SpreadBits(u32 half)
{
  u64 bits = half;
  bits = (bits | bits << 16) & 0x0000'FFFF'0000'FFFF;
  bits = (bits | bits << 8) & 0x00FF'00FF'00FF'00FF;
  bits = (bits | bits << 4) & 0x0F0F'0F0F'0F0F'0F0F;
  bits = (bits | bits << 2) & 0x3333'3333'3333'3333;
  return (bits | bits << 1) & 0x5555'5555'5555'5555;
}

FieldElement SquareRepeatedly(FieldElement a, u32 times)
{
  for (; times != 0; --times)
    a = FieldSquare(a);
  return a;
}
}  // namespace

FieldElement FieldElement::FromBytes(const BigNumber& bytes)
{
  Polynomial value{};
  for (u32 i = 0; i < bytes.size(); ++i)
    AddShifted(value, bytes[bytes.size() - 1 - i], i * 8);
  return Reduce(value);
}

BigNumber FieldElement::ToBytes() const
{
  BigNumber bytes;
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[bytes.size() - 1 - i] = u8(words[i / sizeof(u64)] >> (i % sizeof(u64) * 8));
  return bytes;
}

FieldElement operator+(FieldElement a, const FieldElement& b)
{
  for (size_t i = 0; i < a.words.size(); ++i)
    a.words[i] ^= b.words[i];
  return a;
}

FieldElement FieldMultiply(const FieldElement& a, const FieldElement& b)
{
  Polynomial product{};
  for (u32 bit = 0; bit < DEGREE; ++bit)
  {
    if ((a.words[bit / WORD_BITS] >> (bit % WORD_BITS) & 1) == 0)
      continue;
    for (u32 i = 0; i < b.words.size(); ++i)
      AddShifted(product, b.words[i], bit + i * WORD_BITS);
  }
  return Reduce(product);
}

// The mixed terms of a square cancel, which leaves each coefficient at twice its position.
FieldElement FieldSquare(const FieldElement& a)
{
  Polynomial square;
  for (size_t i = 0; i < a.words.size(); ++i)
  {
    square[2 * i] = SpreadBits(u32(a.words[i]));
    square[2 * i + 1] = SpreadBits(u32(a.words[i] >> 32));
  }
  return Reduce(square);
}

// The inverse is the square of a^(2^232 - 1). The Itoh-Tsujii chain keeps `power` at
// a^(2^ones - 1), and doubles or increments `ones` along the binary digits of 232.
FieldElement FieldInverse(const FieldElement& a)
{
  constexpr u32 TARGET = DEGREE - 1;
  FieldElement power = a;
  u32 ones = 1;
  for (int digit = int(std::bit_width(TARGET)) - 2; digit >= 0; --digit)
  {
    power = FieldMultiply(SquareRepeatedly(power, ones), power);
    ones *= 2;
    if ((TARGET >> digit & 1) != 0)
    {
      power = FieldMultiply(FieldSquare(power), a);
      ++ones;
    }
  }
  return FieldSquare(power);
}

FieldElement FieldDivide(const FieldElement& a, const FieldElement& b)
{
  return FieldMultiply(a, FieldInverse(b));
}
