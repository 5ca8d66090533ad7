// Modular arithmetic on the 30-byte big-endian numbers of the console's keys and signatures.
// Operands are below the modulus unless a function says otherwise.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

// Comparing two of these compares their values.
using BigNumber = std::array<u8, 30>;

// Wraps around, and takes any operands.
BigNumber BigSubtract(const BigNumber& a, const BigNumber& b);
// Takes any number, but is quick only for small multiples of the modulus.
BigNumber BigReduce(BigNumber a, const BigNumber& modulus);

BigNumber BigAdd(const BigNumber& a, const BigNumber& b, const BigNumber& modulus);
BigNumber BigMultiply(const BigNumber& a, const BigNumber& b, const BigNumber& modulus);
// The modulus must be prime. The inverse of 0 is 0.
BigNumber BigInverse(const BigNumber& a, const BigNumber& modulus);

// Calls `visit` with every bit, the most significant first.
void ForEachBit(const BigNumber& number, auto visit)
{
  for (const u8 byte : number)
  {
    for (int bit = 7; bit >= 0; --bit)
      visit((byte >> bit & 1) != 0);
  }
}
