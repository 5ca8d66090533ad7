// The base of every hardware word with named fields. Fields are explicit masks, counted from the
// least significant bit, so a register is the same bytes under every compiler.

#pragma once

#include <type_traits>

#include "Common/CommonTypes.h"

template <typename Word>
struct Register
{
  static constexpr unsigned WIDTH = sizeof(Word) * 8;

  template <unsigned First, unsigned Count>
  static constexpr Word Mask()
  {
    static_assert(Count > 0 && First + Count <= WIDTH);
    return Word((~u64{0} >> (64 - Count)) << First);
  }

  template <unsigned Index>
  constexpr bool Bit() const
  {
    return (hex & Mask<Index, 1>()) != 0;
  }

  template <unsigned First, unsigned Count>
  constexpr Word Bits() const
  {
    return Word((hex & Mask<First, Count>()) >> First);
  }

  template <unsigned First, unsigned Count>
  constexpr std::make_signed_t<Word> SignedBits() const
  {
    const s64 at_top = s64(u64{Bits<First, Count>()} << (64 - Count));
    return std::make_signed_t<Word>(at_top >> (64 - Count));
  }

  template <unsigned Index>
  constexpr void SetBit(bool value)
  {
    SetBits<Index, 1>(value);
  }

  // Takes an integer or an enumerator; bits that do not fit the field are dropped.
  template <unsigned First, unsigned Count, typename Value>
  constexpr void SetBits(Value value)
  {
    constexpr Word mask = Mask<First, Count>();
    hex = Word((hex & ~mask) | ((static_cast<Word>(value) << First) & mask));
  }

  // For registers that repeat one field for several units, where the position is a variable.
  constexpr Word BitsAt(unsigned first, unsigned count) const
  {
    return Word((u64{hex} >> first) & (~u64{0} >> (64 - count)));
  }

  template <typename Value>
  constexpr void SetBitsAt(unsigned first, unsigned count, Value value)
  {
    const u64 mask = (~u64{0} >> (64 - count)) << first;
    hex = Word((hex & ~mask) | ((static_cast<u64>(value) << first) & mask));
  }

  constexpr bool operator==(const Register&) const = default;

  Word hex = 0;
};

using Register8 = Register<u8>;
using Register16 = Register<u16>;
using Register32 = Register<u32>;
using Register64 = Register<u64>;
