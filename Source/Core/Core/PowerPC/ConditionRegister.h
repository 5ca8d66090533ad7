// The condition register, held as one 64-bit word a field so that an integer result becomes a
// field by sign extension alone. Generated code shares this form.

#pragma once

#include <array>

#include "Common/CommonTypes.h"

namespace PowerPC
{
// The bits of a field's architectural 4-bit value.
enum CRBits : u32
{
  CR_SO = 1,
  CR_EQ = 2,
  CR_GT = 4,
  CR_LT = 8,
};

// In a field word, EQ holds when the low 32 bits are zero and GT when the word is above zero.
constexpr u32 CR_WORD_SO_BIT = 59;
constexpr u32 CR_WORD_LT_BIT = 62;
constexpr u32 CR_WORD_NOT_GT_BIT = 63;

// The word of each 4-bit value. Bit 32 keeps the word above zero when GT and EQ are both set.
inline constexpr std::array<u64, 16> ConditionRegisterNibbleTable = [] {
  std::array<u64, 16> words{};
  for (u32 value = 0; value < words.size(); ++value)
  {
    words[value] = u64{1} << 32 | u64{(value & CR_SO) != 0} << CR_WORD_SO_BIT |
                   u64{(value & CR_EQ) == 0} | u64{(value & CR_GT) == 0} << CR_WORD_NOT_GT_BIT |
                   u64{(value & CR_LT) != 0} << CR_WORD_LT_BIT;
  }
  return words;
}();

struct ConditionRegister
{
  static constexpr u32 FIELD_COUNT = 8;

  static constexpr u32 ToNibble(u64 word)
  {
    return u32(word >> CR_WORD_SO_BIT & 1) * CR_SO | (u32(word) == 0) * CR_EQ |
           (s64(word) > 0) * CR_GT | u32(word >> CR_WORD_LT_BIT & 1) * CR_LT;
  }

  // The word that compares a result with zero.
  static constexpr u64 FromResult(u32 result, bool summary_overflow)
  {
    const u64 word = u64(s64(s32(result))) | u64{result == 0} << CR_WORD_NOT_GT_BIT;
    return (word & ~(u64{1} << CR_WORD_SO_BIT)) | u64{summary_overflow} << CR_WORD_SO_BIT;
  }

  constexpr u32 GetField(u32 field) const { return ToNibble(fields[field]); }
  constexpr void SetField(u32 field, u32 value)
  {
    fields[field] = ConditionRegisterNibbleTable[value];
  }

  // Bits are numbered as instructions number them: 0 is LT of field 0.
  constexpr bool GetBit(u32 bit) const { return GetField(bit / 4) & (CR_LT >> bit % 4); }
  constexpr void SetBit(u32 bit, bool value)
  {
    const u32 mask = CR_LT >> bit % 4;
    SetField(bit / 4, (GetField(bit / 4) & ~mask) | (value ? mask : 0));
  }

  constexpr u32 Get() const
  {
    u32 packed = 0;
    for (const u64 word : fields)
      packed = packed << 4 | ToNibble(word);
    return packed;
  }

  constexpr void Set(u32 packed)
  {
    for (u32 field = 0; field < FIELD_COUNT; ++field)
      SetField(field, packed >> (28 - 4 * field) & 0xF);
  }

  std::array<u64, FIELD_COUNT> fields{};
};
}  // namespace PowerPC
