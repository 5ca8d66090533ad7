// A set of small numbers, such as registers, held in one integer. Iterating it gives its members in
// ascending order.

#pragma once

#include <bit>
#include <concepts>
#include <initializer_list>
#include <limits>

#include "Common/CommonTypes.h"

namespace Common
{
// Bit n of the mask stands for member n, so {1, 4} is held as 18. Members must lie from 0 to one
// less than the width of T. An iterator works on its own copy of the mask, so changing the set
// inside a loop does not affect which members the loop visits.
template <std::unsigned_integral T>
class BitSet
{
public:
  class Iterator
  {
  public:
    using value_type = int;
    using difference_type = int;

    constexpr Iterator() = default;
    constexpr explicit Iterator(T remaining) : m_remaining(remaining) {}

    // The lowest bit left is the current member. The end iterator has none, and must not be
    // dereferenced.
    constexpr int operator*() const { return std::countr_zero(m_remaining); }
    constexpr Iterator& operator++()
    {
      // Subtracting one clears the lowest set bit and sets the zeros below it, so the AND removes
      // just that bit: 10100 & 10011 is 10000 in binary.
      m_remaining &= T(m_remaining - 1);
      return *this;
    }
    constexpr Iterator operator++(int)
    {
      const Iterator before = *this;
      ++*this;
      return before;
    }
    constexpr bool operator==(const Iterator&) const = default;

  private:
    T m_remaining = 0;
  };

  constexpr BitSet() = default;
  constexpr BitSet(std::initializer_list<int> members)
  {
    for (const int member : members)
      Set(member);
  }

  static constexpr BitSet FromMask(T mask)
  {
    BitSet set;
    set.m_mask = mask;
    return set;
  }

  // The numbers from 0 to count - 1.
  static constexpr BitSet FirstN(int count)
  {
    // FirstN(3) is 8 - 1, or 7, and FirstN(0) is empty. The full width is handled apart, because
    // shifting a 32-bit or 64-bit value by its own width is undefined.
    return count >= std::numeric_limits<T>::digits ? ~BitSet() : FromMask(T(MaskOf(count) - 1));
  }

  constexpr T Mask() const { return m_mask; }
  constexpr int Count() const { return std::popcount(m_mask); }
  constexpr bool Empty() const { return m_mask == 0; }
  constexpr bool operator[](int member) const { return (m_mask & MaskOf(member)) != 0; }

  constexpr void Set(int member, bool present = true)
  {
    m_mask = T(present ? m_mask | MaskOf(member) : m_mask & ~MaskOf(member));
  }
  constexpr void Clear(int member) { Set(member, false); }

  // For u8 and u16 the complement is computed as an int, and the cast cuts off the extra high
  // bits: ~0x0F becomes 0xF0.
  constexpr BitSet operator~() const { return FromMask(T(~m_mask)); }
  constexpr BitSet operator|(BitSet other) const { return FromMask(m_mask | other.m_mask); }
  constexpr BitSet operator&(BitSet other) const { return FromMask(m_mask & other.m_mask); }
  constexpr BitSet operator^(BitSet other) const { return FromMask(m_mask ^ other.m_mask); }
  constexpr BitSet& operator|=(BitSet other) { return *this = *this | other; }
  constexpr BitSet& operator&=(BitSet other) { return *this = *this & other; }
  constexpr BitSet& operator^=(BitSet other) { return *this = *this ^ other; }
  constexpr bool operator==(const BitSet&) const = default;

  constexpr Iterator begin() const { return Iterator(m_mask); }
  constexpr Iterator end() const { return Iterator(); }

private:
  // The one is of type T, since a plain int could not reach members above 31 in a 64-bit set.
  static constexpr T MaskOf(int member) { return T(T(1) << member); }

  T m_mask = 0;
};

using BitSet8 = BitSet<u8>;
using BitSet16 = BitSet<u16>;
using BitSet32 = BitSet<u32>;
using BitSet64 = BitSet<u64>;
}  // namespace Common
