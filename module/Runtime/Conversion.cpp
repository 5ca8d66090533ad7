/*
 * Carries out quantized paired-single loads and stores, and the rarer conversions between singles
 * and doubles. A load or store first checks HID2 unless told to skip that, then takes type and
 * scale from its GQR and handles ps0 and, where wanted, ps1 at the next element's address. The
 * remaining functions write a register held outside the block back into it, or treat NaNs and
 * denormals bit by bit.
 */
#include "Runtime/Conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Common/Math/FloatUtil.h"
#include "Core/PowerPC/StaticRecomp/NativeExceptions.h"
#include "Runtime/Memory.h"
#include "Runtime/SlowPaths.h"

namespace
{
using PowerPC::GQR;
using PowerPC::QuantizeType;

// A double has 52 fraction bits and a single 23.
constexpr int EXTRA_FRACTION_BITS = 29;

// 0 for the types that are not defined.
u32 SizeOf(QuantizeType type)
{
  constexpr u8 SIZES[] = {4, 0, 0, 0, 1, 2, 1, 2};
  return SIZES[u32(type)];
}

// Sign-extends the six-bit scale, giving -32 to 31: 0x3F becomes -1 and 0x20 becomes -32.
int SignedScale(u32 field)
{
  return s32(field << 26) >> 26;
}

// Builds the single from its exponent field alone, so the exponent must lie from -126 to 127; 3
// gives a field of 130, which is 8.0.
float PowerOfTwo(int exponent)
{
  return std::bit_cast<float>(u32(127 + exponent) << 23);
}

template <typename T>
T Saturate(float value)
{
  using Limits = std::numeric_limits<T>;
  // Clamping comes before the cast, since casting a float that is out of range is undefined. The
  // cast then truncates: as u8, 300 gives 255 and 2.9 gives 2.
  return std::isnan(value) ? 0 : T(std::clamp<float>(value, Limits::min(), Limits::max()));
}

bool RequireQuantization(CPUState& s, u32 pc)
{
  if (PowerPC::HID2{s.hid2}.LSQE())
    return true;
  RaiseProgramException(s, PowerPC::ProgramExceptionCause::IllegalInstruction, pc);
  return false;
}

// An integer of 16 bits times a power of two is exact as a single.
u64 ppc_dequantize(CPUState& s, u32 address, QuantizeType type, int scale, u32 pc)
{
  const u8* const ram = s.mem1_base;
  // Loading divides by the power of two that storing multiplies by: with scale 3, a byte of 200
  // loads as 25.0, and 25.0 stores as 200.
  const auto scaled = [scale](int value) { return BitsOf(float(value) * PowerOfTwo(-scale)); };
  switch (type)
  {
  case QuantizeType::Float:
    return ppc_single_to_double(Load<u32>(s, ram, address, pc));
  case QuantizeType::U8:
    return scaled(Load<u8>(s, ram, address, pc));
  case QuantizeType::U16:
    return scaled(Load<u16>(s, ram, address, pc));
  case QuantizeType::S8:
    return scaled(s8(Load<u8>(s, ram, address, pc)));
  case QuantizeType::S16:
    return scaled(s16(Load<u16>(s, ram, address, pc)));
  }
  // An undefined type reads no memory and gives zero.
  return 0;
}

void ppc_quantize_store(CPUState& s, u32 address, QuantizeType type, int scale, u64 bits, u32 pc)
{
  u8* const ram = s.mem1_base;
  const float scaled = float(AsDouble(bits)) * PowerOfTwo(scale);
  switch (type)
  {
  case QuantizeType::Float:
    return Store<u32>(s, ram, address, NarrowFlushing(bits), pc);
  case QuantizeType::U8:
    return Store<u8>(s, ram, address, Saturate<u8>(scaled), pc);
  case QuantizeType::U16:
    return Store<u16>(s, ram, address, Saturate<u16>(scaled), pc);
  case QuantizeType::S8:
    return Store<u8>(s, ram, address, Saturate<s8>(scaled), pc);
  case QuantizeType::S16:
    return Store<u16>(s, ram, address, Saturate<s16>(scaled), pc);
  }
}
}  // namespace

void PutWordOrHalves(CPUState& s, u32 index, bool alone, u32 word, u64 ps0, u64 ps1)
{
  if (alone)
    SetBoth(s, index, ppc_single_to_double(word));
  else
    SetPair(s, index, ps0, ps1);
}

void PutWordOrHalf(CPUState& s, u32 index, bool high, bool alone, u32 word, u64 half)
{
  const u64 value = alone ? ppc_single_to_double(word) : half;
  (high ? s.ps1 : s.ps0)[index] = value;
}

// Moves sign and fraction by hand so that a signalling NaN stays signalling: 0x7F800001 becomes
// 0x7FF0000020000000.
u64 WidenNaN(u32 single)
{
  return u64{single & FLOAT_SIGN} << 32 | DOUBLE_EXPONENT |
         u64{single & FLOAT_FRACTION} << EXTRA_FRACTION_BITS;
}

u32 NarrowToDenormal(u64 bits)
{
  const u64 significand = (bits & DOUBLE_FRACTION) | u64{1} << DOUBLE_FRACTION_BITS;
  // The shift grows as the exponent falls: 896 gives 30, leaving 0x00400000 of a bare leading one,
  // and 874 gives 52, leaving 1. Lower bits are cut off, not rounded.
  const u32 shift = EXTRA_FRACTION_BITS + 1 + LAST_DENORMAL_EXPONENT - u32(bits << 1 >> 53);
  return (u32(bits >> 32) & FLOAT_SIGN) | u32(significand >> shift);
}

bool ppc_psq_l(CPUState& s, u32 d, u32 address, bool w, u32 i, bool skip_check, u32 pc)
{
  TakeSlowPathFields(s);
  if (!skip_check && !RequireQuantization(s, pc))
    return false;

  const GQR gqr{s.gqr[i]};
  const QuantizeType type = gqr.LoadType();
  const int scale = SignedScale(gqr.LoadScale());
  s.ps0[d] = ppc_dequantize(s, address, type, scale, pc);
  // An undefined type has size 0 and leaves zero in ps1 even with `w` set, rather than 1.0.
  s.ps1[d] = w && SizeOf(type) != 0 ? BitsOf(1.0)
                                    : ppc_dequantize(s, address + SizeOf(type), type, scale, pc);
  return true;
}

bool ppc_psq_st(CPUState& s, u32 d, u32 address, bool w, u32 i, bool skip_check, u32 pc)
{
  TakeSlowPathFields(s);
  if (!skip_check && !RequireQuantization(s, pc))
    return false;

  const GQR gqr{s.gqr[i]};
  // Stores use their own type and scale fields of the GQR, apart from those for loads.
  const QuantizeType type = gqr.StoreType();
  const int scale = SignedScale(gqr.StoreScale());
  ppc_quantize_store(s, address, type, scale, s.ps0[d], pc);
  if (!w)
    ppc_quantize_store(s, address + SizeOf(type), type, scale, s.ps1[d], pc);
  return true;
}
