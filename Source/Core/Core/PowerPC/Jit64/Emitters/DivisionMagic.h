// Turns a division by a constant into a multiplication and a shift. The divisor's magnitude must
// be neither 0 nor a power of two.

#pragma once

#include "Common/CommonTypes.h"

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
