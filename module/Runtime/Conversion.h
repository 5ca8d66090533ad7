// Between the doubles of the registers and the singles and scaled integers of memory. The host's
// own conversions would quiet a signalling NaN and round where the processor truncates.

#pragma once

#include "Runtime/Float.h"

#pragma GCC visibility push(hidden)

u64 WidenNaN(u32 single);
u32 NarrowToDenormal(u64 bits);

// `psq_l` and `psq_st`; false after an exception. `w` asks for one value instead of a pair, and `i`
// is the number of the GQR. The indexed forms skip the check of HID2.LSQE.
bool ppc_psq_l(CPUState& s, u32 d, u32 address, bool w, u32 i, bool skip_check, u32 pc);
bool ppc_psq_st(CPUState& s, u32 d, u32 address, bool w, u32 i, bool skip_check, u32 pc);
// The same for GQR0, which games keep for plain singles.
bool ppc_psq_l_gqr0(CPUState& s, u32 d, u32 address, bool w, u32 pc);
bool ppc_psq_st_gqr0(CPUState& s, u32 d, u32 address, bool w, u32 pc);

#pragma GCC visibility pop

// The exponent fields of the doubles that are denormal as singles.
constexpr u32 FIRST_DENORMAL_EXPONENT = 874;
constexpr u32 LAST_DENORMAL_EXPONENT = 896;

INLINE u64 ppc_single_to_double(u32 single)
{
  constexpr u32 INFINITY_WITHOUT_SIGN = 0xFF00'0000;
  if (single << 1 > INFINITY_WITHOUT_SIGN) [[unlikely]]
    return WidenNaN(single);
  return BitsOf(__builtin_bit_cast(float, single));
}

INLINE u32 SelectSingleBits(u64 bits)
{
  return (u32(bits >> 32) & 0xC000'0000) | (u32(bits >> 29) & 0x3FFF'FFFF);
}

INLINE u32 ppc_double_to_single(u64 bits)
{
  const u32 exponent = u32(bits << 1 >> 53);
  if (exponent >= FIRST_DENORMAL_EXPONENT && exponent <= LAST_DENORMAL_EXPONENT) [[unlikely]]
    return NarrowToDenormal(bits);
  return SelectSingleBits(bits);
}

INLINE bool LoadQuantized(CPUState& s, u32 d, u32 address, bool w, u32 i, u32 pc)
{
  return i == 0 ? ppc_psq_l_gqr0(s, d, address, w, pc) : ppc_psq_l(s, d, address, w, i, false, pc);
}

INLINE bool StoreQuantized(CPUState& s, u32 d, u32 address, bool w, u32 i, u32 pc)
{
  return i == 0 ? ppc_psq_st_gqr0(s, d, address, w, pc)
                : ppc_psq_st(s, d, address, w, i, false, pc);
}
