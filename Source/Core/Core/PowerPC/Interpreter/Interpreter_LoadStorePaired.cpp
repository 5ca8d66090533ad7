// The quantised loads and stores, which convert between a pair of singles and the memory format
// that a GQR names.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "Common/Assert.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/Interpreter/RoutineHelpers.h"
#include "Core/PowerPC/Interpreter/SingleConversion.h"
#include "Core/PowerPC/MMU.h"

using namespace PowerPC;

namespace
{
// What ps1 receives when a load reads one value, as the bits of a double like the rest of the
// pair.
constexpr u64 ONE = std::bit_cast<u64>(1.0);

// Both elements of a pair travel in one access.
template <typename T>
using PairOf = std::conditional_t<sizeof(T) == 1, u16, u32>;

// The scale is a six-bit two's complement number, from -32 to 31: 0x3F means -1.
constexpr int SignedScale(u32 scale)
{
  return Register32{scale}.SignedBits<0, 6>();
}

// Builds the float from its exponent field, with a zero fraction. -8 gives 119 << 23 = 0x3B800000,
// which is 1/256. This holds for exponents from -126 to 127, and the scales stay well within that.
constexpr float PowerOfTwo(int exponent)
{
  return std::bit_cast<float>(u32(127 + exponent) << SINGLE_FRACTION_BITS);
}

PairedSingle LoadFloats(MMU& mmu, u32 address, bool one_value)
{
  if (one_value)
    return {LoadSingleAsDouble(mmu.ReadU32(address)), ONE};

  const u64 pair = mmu.ReadU64(address);
  // Guest memory is big-endian, so the element at the lower address is the high half and goes to
  // ps0.
  return {LoadSingleAsDouble(u32(pair >> 32)), LoadSingleAsDouble(u32(pair))};
}

template <typename T>
PairedSingle LoadIntegers(MMU& mmu, u32 address, u32 scale, bool one_value)
{
  // Loading divides by two to the power of the scale, hence the minus sign; `Quantize` multiplies.
  const float factor = PowerOfTwo(-SignedScale(scale));
  const auto dequantize = [factor](u32 element) {
    // T(element) drops the bits above the element, so the caller can pass the whole pair to get
    // its second half. With u8 and a scale of 4, the pair 0x2840 gives 0x28 / 16 = 2.5 and 0x40 /
    // 16 = 4.0.
    return std::bit_cast<u64>(double{float(T(element)) * factor});
  };
  if (one_value)
    return {dequantize(ReadGuest<T>(mmu, address)), ONE};

  const u32 pair = ReadGuest<PairOf<T>>(mmu, address);
  return {dequantize(pair >> (8 * sizeof(T))), dequantize(pair)};
}

PairedSingle Helper_Dequantize(MMU& mmu, u32 address, GQR gqr, bool one_value)
{
  // A GQR has separate types and scales for loads and for stores; this side uses the load fields.
  // Floats ignore the scale.
  switch (gqr.LoadType())
  {
  case QuantizeType::Float:
    return LoadFloats(mmu, address, one_value);
  case QuantizeType::U8:
    return LoadIntegers<u8>(mmu, address, gqr.LoadScale(), one_value);
  case QuantizeType::U16:
    return LoadIntegers<u16>(mmu, address, gqr.LoadScale(), one_value);
  case QuantizeType::S8:
    return LoadIntegers<s8>(mmu, address, gqr.LoadScale(), one_value);
  case QuantizeType::S16:
    return LoadIntegers<s16>(mmu, address, gqr.LoadScale(), one_value);
  }
  // Reached when the type field holds none of the five values above.
  ASSERT_MSG(PowerPC, 0, "PS dequantize - unknown type to read");
  return {};
}

void StoreFloats(MMU& mmu, u32 address, PairedSingle value, bool one_value)
{
  const u32 first = StoreDoubleAsSingleFlushed(value.ps0);
  if (one_value)
    mmu.WriteU32(first, address);
  else
    mmu.WriteU64(u64{first} << 32 | StoreDoubleAsSingleFlushed(value.ps1), address);
}

// Scales, limits to the range of T and drops the fraction. The result is zero-extended even for a
// signed T, because `StoreIntegers` ORs two of them together and sign bits would spill into the
// first element.
template <typename T>
u32 Quantize(double value, u32 scale)
{
  constexpr float LOWEST = std::numeric_limits<T>::min();
  constexpr float HIGHEST = std::numeric_limits<T>::max();
  const float scaled = float(value) * PowerOfTwo(SignedScale(scale));
  // Has to come before the clamp, which would let a NaN through to an integer conversion that is
  // undefined.
  if (std::isnan(scaled))
    return 0;
  // Out-of-range values saturate: 300 becomes 255 for u8. A scaled -1.5 for s8 becomes -1 and is
  // returned as 0xFF.
  return std::make_unsigned_t<T>(T(std::clamp(scaled, LOWEST, HIGHEST)));
}

template <typename T>
void StoreIntegers(MMU& mmu, u32 address, PairedSingle value, u32 scale, bool one_value)
{
  // The first element takes the upper half: -1 and 2 as s8 at a scale of 0 are written as 0xFF02.
  const u32 first = Quantize<T>(value.PS0(), scale);
  if (one_value)
    WriteGuest<T>(mmu, first, address);
  else
    WriteGuest<PairOf<T>>(mmu, first << (8 * sizeof(T)) | Quantize<T>(value.PS1(), scale), address);
}

void Helper_Quantize(MMU& mmu, u32 address, GQR gqr, PairedSingle value, bool one_value)
{
  switch (gqr.StoreType())
  {
  case QuantizeType::Float:
    return StoreFloats(mmu, address, value, one_value);
  case QuantizeType::U8:
    return StoreIntegers<u8>(mmu, address, value, gqr.StoreScale(), one_value);
  case QuantizeType::U16:
    return StoreIntegers<u16>(mmu, address, value, gqr.StoreScale(), one_value);
  case QuantizeType::S8:
    return StoreIntegers<s8>(mmu, address, value, gqr.StoreScale(), one_value);
  case QuantizeType::S16:
    return StoreIntegers<s16>(mmu, address, value, gqr.StoreScale(), one_value);
  }
  ASSERT_MSG(PowerPC, 0, "PS dequantize - unknown type to read");
}

enum class Direction
{
  Load,
  Store,
};

// One body for all the quantised transfers. It picks the GQR and the address, leaves the
// conversion to the helpers, and commits registers only if no data fault is pending.
template <Direction direction, Addressing addressing>
void TransferQuantized(Interpreter& interpreter, Instruction inst)
{
  PowerPCState& state = interpreter.GetState();
  constexpr bool indexed = IsIndexed(addressing);
  // The displacement forms are illegal unless HID2 enables them; the indexed forms skip this test.
  // It comes before any access to memory.
  if (!indexed && !state.GetHID2().LSQE())
  {
    state.RaiseProgramException(ProgramExceptionCause::IllegalInstruction);
    return;
  }

  const u32 address = EffectiveAddress(state, inst, addressing, inst.SIMM12());
  // The indexed encoding keeps the GQR number and the W bit in other places, so each form needs
  // its own accessors.
  const GQR gqr = state.GetGQR(indexed ? inst.IIndexed() : inst.I());
  const bool one_value = indexed ? inst.WIndexed() : inst.W();
  if constexpr (direction == Direction::Store)
  {
    Helper_Quantize(interpreter.GetMMU(), address, gqr, state.ps[inst.FS()], one_value);
  }
  else
  {
    // Held in a local until the fault check, so that a failed load leaves both halves of the
    // target as they were.
    const PairedSingle value = Helper_Dequantize(interpreter.GetMMU(), address, gqr, one_value);
    if (!HasDataFault(state))
      state.ps[inst.FD()] = value;
  }

  // Checked again for both directions, since a store reports its fault after the helper has run.
  if (UpdatesBase(addressing) && !HasDataFault(state))
    state.gpr[inst.RA()] = address;
}
}  // namespace

ADDRESSING_FORMS(psq_l, TransferQuantized, Direction::Load)
ADDRESSING_FORMS(psq_st, TransferQuantized, Direction::Store)
