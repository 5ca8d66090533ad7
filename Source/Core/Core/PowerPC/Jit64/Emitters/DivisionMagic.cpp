#include "Core/PowerPC/Jit64/Emitters/DivisionMagic.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

// Finds the smallest power of two whose rounded-up quotient errs too little to change the result
// for the hardest dividend: the largest one that leaves the largest remainder.
SignedDivisionMagic ComputeSignedDivisionMagic(s32 divisor)
{
  const u64 magnitude = u64(std::abs(divisor));
  const u64 limit = (u64{1} << 31) + (divisor < 0);
  const u64 hardest_dividend = limit - 1 - limit % magnitude;

  u8 shift = 0;
  u64 power = u64{1} << 32;
  for (; power <= hardest_dividend * (magnitude - power % magnitude); power *= 2)
    ++shift;

  const u32 multiplier = u32(power / magnitude + 1);
  return {s32(divisor < 0 ? -multiplier : multiplier), shift};
}

UnsignedDivisionMagic ComputeUnsignedDivisionMagic(u32 divisor)
{
  const int shift = FloorLog2(divisor);
  const u32 rounded_down = u32((u64{1} << (32 + shift)) / divisor);
  const u32 rounded_up = rounded_down + 1;

  const u32 largest_quotient = rounded_down >> shift;
  const u32 hardest_dividend = divisor * largest_quotient - 1;
  if (u64{hardest_dividend} * rounded_up >> (32 + shift) != largest_quotient - 1)
    return {rounded_down, u8(shift), false};

  const int spare_zeros = std::min(std::countr_zero(rounded_up), shift);
  return {rounded_up >> spare_zeros, u8(shift - spare_zeros), true};
}
