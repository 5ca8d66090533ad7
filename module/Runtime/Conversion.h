// Between the doubles of the registers and the singles and scaled integers of memory. The host's
// own conversions would quiet a signalling NaN and round where the processor truncates.

#pragma once

#include <type_traits>

#include "Common/Math/FloatUtil.h"
#include "Runtime/Float.h"
#include "Runtime/Memory.h"

#pragma GCC visibility push(hidden)

u64 WidenNaN(u32 single);
// A register that a kernel may hold as its word alone, where `alone` says so, or one half of it,
// into the block: the slow paths call these, which keeps their code short.
void PutWordOrHalves(CPUState& s, u32 index, bool alone, u32 word, u64 ps0, u64 ps1);
void PutWordOrHalf(CPUState& s, u32 index, bool high, bool alone, u32 word, u64 half);
u32 NarrowToDenormal(u64 bits);

// `psq_l` and `psq_st`; false after an exception. `w` asks for one value instead of a pair, and `i`
// is the number of the GQR. The indexed forms skip the check of HID2.LSQE.
bool ppc_psq_l(CPUState& s, u32 d, u32 address, bool w, u32 i, bool skip_check, u32 pc);
bool ppc_psq_st(CPUState& s, u32 d, u32 address, bool w, u32 i, bool skip_check, u32 pc);

#pragma GCC visibility pop

// The exponent fields of the doubles that are denormal as singles.
constexpr u32 FIRST_DENORMAL_EXPONENT = 874;
constexpr u32 LAST_DENORMAL_EXPONENT = 896;

// The host compares the single with itself where it widens it, which finds a NaN in one
// instruction; nothing reads the flag that a signalling one raises there.
INLINE u64 ppc_single_to_double(u32 single)
{
  const float value = __builtin_bit_cast(float, single);
  if (value != value) [[unlikely]]
    return WidenNaN(single);
  return BitsOf(value);
}

INLINE bool IsNaNSingle(u32 single)
{
  const float value = __builtin_bit_cast(float, single);
  return value != value;
}

// A kernel's word beside a register, which its single arithmetic takes and makes: held as a float,
// so that the compiler keeps it in a vector register between those operations, and read or written
// as the word wherever code takes it as one. Moves keep a NaN's bits as they are.
struct SingleWord
{
  float value = 0;
  [[gnu::always_inline]] operator u32() const { return __builtin_bit_cast(u32, value); }
  [[gnu::always_inline]] SingleWord& operator=(u32 word)
  {
    value = __builtin_bit_cast(float, word);
    return *this;
  }
};

// `lfs`, which keeps the word that it loads beside the register, for the single operations of a
// run after it.
INLINE void LoadSingle(FloatRegister d, u32& word, u32 loaded)
{
  word = loaded;
  SetBoth(d, ppc_single_to_double(loaded));
}

// A kernel may hold a single as the word that it was loaded or computed as, with its halves in
// locals stale, where a bit of its own says so. This widens the word where the bit is set.
INLINE void WidenIfAlone(FloatRegister d, u32 word, bool alone)
{
  if (alone)
    SetBoth(d, ppc_single_to_double(word));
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

// What `stfs` stores of a register that holds a single: the single's own bits, which the host's
// narrowing gives exactly, and which a register narrowed from a double would give as well; a NaN
// keeps its bits as `ppc_double_to_single` keeps them.
INLINE u32 SingleBitsOf(u64 bits)
{
  const float single = float(AsDouble(bits));
  if (single != single) [[unlikely]]
    return SelectSingleBits(bits);
  return __builtin_bit_cast(u32, single);
}

// Unlike `stfs`, `psq_st` stores no denormals.
INLINE u32 NarrowFlushing(u64 bits)
{
  const bool flushed = bits << 1 >> 53 <= LAST_DENORMAL_EXPONENT;
  return flushed ? u32(bits >> 32) & FLOAT_SIGN : SelectSingleBits(bits);
}

// The second word of a pair lies four bytes past the first: in a run of accesses, its own place
// there, and otherwise the same way out of the window.
template <typename WriteBack>
INLINE WriteBack SecondWord(WriteBack write_back)
{
  return write_back;
}

INLINE PlaceInRun SecondWord(PlaceInRun place)
{
  return {place.run_address, place.position + u32(sizeof(u32))};
}

INLINE PlaceInTable SecondWord(PlaceInTable place)
{
  return {place.entries, place.index + u32(sizeof(u32))};
}

// A quantization other than plain singles takes the routine, which finds the block as a slow path
// leaves it. Inside a run of accesses, which its test has found in the window, the routine reaches
// no register but its own, and nothing beyond the window.
template <typename WriteBack>
INLINE void CompleteBlock(CPUState& s, FloatRegister r, WriteBack write_back)
{
  if constexpr (!InWindow<WriteBack>)
    write_back();
  PutInBlock(s, r);
}

// `psq_l` and its forms, whose GQR loads plain singles in the commonest case: the words as `lfs`
// loads them, the second 1.0 where `w` asks for one value. Only the forms that are not indexed
// check HID2.LSQE, and are false after the exception.
template <typename WriteBack>
INLINE bool LoadQuantized(CPUState& s, const u8* ram, u32 ea, FloatRegister d, bool w, u32 i,
                          bool checks, u32 pc, WriteBack write_back)
{
  const bool plain = PowerPC::GQR{s.gqr[i]}.LoadType() == PowerPC::QuantizeType::Float &&
                     (!checks || PowerPC::HID2{s.hid2}.LSQE());
  if (!plain) [[unlikely]]
  {
    CompleteBlock(s, d, write_back);
    if (!ppc_psq_l(s, d.number, ea, w, i, !checks, pc))
      return false;
    TakeFromBlock(s, d);
    return true;
  }
  const u64 first = ppc_single_to_double(Load<u32>(s, ram, ea, pc, write_back));
  const u64 second =
      w ? BitsOf(1.0)
        : ppc_single_to_double(Load<u32>(s, ram, ea + sizeof(u32), pc, SecondWord(write_back)));
  SetPair(d, first, second);
  return true;
}

template <typename WriteBack>
INLINE bool StoreQuantized(CPUState& s, u8* ram, u32 ea, FloatRegister d, bool w, u32 i,
                           bool checks, u32 pc, WriteBack write_back)
{
  const bool plain = PowerPC::GQR{s.gqr[i]}.StoreType() == PowerPC::QuantizeType::Float &&
                     (!checks || PowerPC::HID2{s.hid2}.LSQE());
  if (!plain) [[unlikely]]
  {
    CompleteBlock(s, d, write_back);
    return ppc_psq_st(s, d.number, ea, w, i, !checks, pc);
  }
  Store<u32>(s, ram, ea, NarrowFlushing(d.ps0), pc, write_back);
  if (!w)
    Store<u32>(s, ram, ea + sizeof(u32), NarrowFlushing(d.ps1), pc, SecondWord(write_back));
  return true;
}
