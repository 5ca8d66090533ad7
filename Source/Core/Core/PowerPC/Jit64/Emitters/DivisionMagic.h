// Turns a division by a constant into a multiplication and a shift. The divisor's magnitude must
// be neither 0 nor a power of two.

#pragma once

#include <bit>

#include "Common/CommonTypes.h"

// The floor of the base-2 logarithm, and -1 for 0: k for a power of two 2^k.
constexpr int FloorLog2(u64 value)
{
  return std::bit_width(value) - 1;
}

struct SignedDivisionMagic
{
  s32 multiplier;
  u8 shift;
};

// The quotient is (dividend * multiplier) >> (32 + shift), with 1 added to the dividend unless
// fast.
struct UnsignedDivisionMagic
{
  u32 multiplier;
  u8 shift;
  bool fast;
};

SignedDivisionMagic ComputeSignedDivisionMagic(s32 divisor);
UnsignedDivisionMagic ComputeUnsignedDivisionMagic(u32 divisor);
