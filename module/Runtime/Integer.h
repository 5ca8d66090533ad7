// The parts of integer instructions that reach XER or the condition register, or that C++ has no
// operator for.

#pragma once

#include "Core/PowerPC/Registers.h"
#include "Core/PowerPC/StaticRecomp/ModuleABI.h"

#define INLINE [[gnu::always_inline]] inline

constexpr u32 XER_CA = 1u << XER_CA_SHIFT;
constexpr u32 XER_OV = 1u << XER_OV_SHIFT;
constexpr u32 XER_SO = 1u << XER_SO_SHIFT;

// The bits of a condition field.
enum : u32
{
  FIELD_SO = 1,
  FIELD_EQ = 2,
  FIELD_GT = 4,
  FIELD_LT = 8,
};

INLINE u32 GetField(u32 word, u32 field)
{
  return word >> (28 - 4 * field) & 0xF;
}

// `cr` is the condition register, in the state block or in a kernel's local.
INLINE void SetCRField(u32& cr, u32 field, u32 value)
{
  const u32 shift = 28 - 4 * field;
  cr = (cr & ~(0xFu << shift)) | value << shift;
}

INLINE void SetCRField(CPUState& s, u32 field, u32 value)
{
  SetCRField(s.cr, field, value);
}

// Bit 0 is LT of field 0.
INLINE bool GetCRBit(u32 cr, u32 bit)
{
  return cr & 0x8000'0000 >> bit;
}

INLINE bool GetCRBit(const CPUState& s, u32 bit)
{
  return GetCRBit(s.cr, bit);
}

INLINE void SetCRBit(CPUState& s, u32 bit, bool value)
{
  s.cr = (s.cr & ~(0x8000'0000 >> bit)) | u32{value} << (31 - bit);
}

// The bit of a field that a comparison sets: LT, GT or EQ. T is s32 or u32.
template <typename T>
INLINE u32 OrderOf(T a, T b)
{
  return a < b ? FIELD_LT : a > b ? FIELD_GT : FIELD_EQ;
}

// The field that a comparison gives, with SO from XER.
template <typename T>
INLINE u32 FieldOf(T a, T b, u32 xer)
{
  return OrderOf<T>(a, b) + (xer >> XER_SO_SHIFT);
}

template <typename T>
INLINE void Compare(u32& cr, u32 xer, u32 field, T a, T b)
{
  SetCRField(cr, field, FieldOf<T>(a, b, xer));
}

// Several fields at once: `orders` holds the bit of each in its place, and `mask` has all their
// bits. Each takes SO from XER, which is read once for all.
INLINE void SetCRFields(u32& cr, u32 mask, u32 orders, u32 xer)
{
  constexpr u32 SO_OF_EACH_FIELD = 0x1111'1111;
  cr = (cr & ~mask) | orders | (-(xer >> XER_SO_SHIFT) & mask & SO_OF_EACH_FIELD);
}

// Makes `left` and `right` operands of a comparison that gives the field as the condition register
// has it, as the same type or the other, where one does: one of LT, GT and EQ set, and SO as XER
// has it, which building the field takes.
INLINE bool TakeField(u32 cr, u32 xer, u32 field, u32& left, u32& right)
{
  const u32 value = GetField(cr, field);
  const u32 order = value & ~FIELD_SO;
  if ((value & FIELD_SO) != xer >> XER_SO_SHIFT ||
      (order != FIELD_LT && order != FIELD_GT && order != FIELD_EQ))
  {
    return false;
  }
  left = order == FIELD_LT ? 0 : order == FIELD_GT ? 2 : 1;
  right = 1;
  return true;
}

// Makes `right` an operand that `left`, a register that the code goes on comparing, orders as the
// field in the condition register says, where a comparison gives the field and such an operand
// exists: none is less than the type's least value or greater than its greatest.
template <typename T>
INLINE bool TakeFieldAgainst(u32 cr, u32 xer, u32 field, T left, u32& right)
{
  u32 order_left = 0;
  u32 order_right = 0;
  if (!TakeField(cr, xer, field, order_left, order_right))
    return false;
  const T moved = T(left + order_right - order_left);
  right = u32(moved);
  return (moved < left) == (order_left > order_right) &&
         (moved > left) == (order_left < order_right);
}

// Whether the condition register has the field that a comparison of `a` with `b` gives, so that
// the code after may compare them again for it.
template <typename T>
INLINE bool HasFieldOf(u32 cr, u32 xer, u32 field, T a, T b)
{
  return GetField(cr, field) == FieldOf<T>(a, b, xer);
}

template <typename T>
INLINE void Compare(CPUState& s, u32 field, T a, T b)
{
  Compare<T>(s.cr, s.xer, field, a, b);
}

// The record form of a floating-point instruction.
INLINE void RecordFloatStatus(CPUState& s)
{
  SetCRField(s, 1, GetField(s.fpscr, 0));
}

// XER.CA in a local of the generated code: 0 or 1, in a byte, which the host's set-on-carry
// writes as it is.
using CarryFlag = u8;

// `ca` stands in for the carry bit of XER.
INLINE void MoveXERToField(CPUState& s, CarryFlag& ca, u32 field)
{
  SetCRField(s, field, (GetField(s.xer, 0) & ~FIELD_EQ) | ca * FIELD_EQ);
  s.xer &= XER_STRING_CONTROL_MASK;
  ca = 0;
}

INLINE u32 Carry(const CPUState& s)
{
  return s.xer >> XER_CA_SHIFT & 1;
}

INLINE void SetCarry(CPUState& s, u32 carry)
{
  s.xer = (s.xer & ~XER_CA) | carry << XER_CA_SHIFT;
}

INLINE u32 WithOverflow(CPUState& s, u32 result, bool overflow)
{
  s.xer = overflow ? s.xer | XER_SO | XER_OV : s.xer & ~XER_OV;
  return result;
}

// The host's own add with carry, so that a chain of them keeps the carry in its flag. A carry of 1
// that the code states, as for a subtraction, is one: x + y + 1 is y - ~x, which borrows where
// the sum does not carry.
INLINE u32 AddCarrying(CarryFlag& ca, u32 x, u32 y, u32 carry)
{
  u32 sum;
  if (__builtin_constant_p(carry) && carry == 1)
    ca = !__builtin_sub_overflow(y, ~x, &sum);
  else
    ca = __builtin_ia32_addcarryx_u32(u8(carry), x, y, &sum);
  return sum;
}

INLINE u32 AddOverflowing(CPUState& s, u32 x, u32 y, u32 carry)
{
  const s64 sum = s64{s32(x)} + s32(y) + carry;
  return WithOverflow(s, u32(sum), sum != s32(sum));
}

INLINE u32 AddCarryingOverflowing(CPUState& s, CarryFlag& ca, u32 x, u32 y, u32 carry)
{
  AddCarrying(ca, x, y, carry);
  return AddOverflowing(s, x, y, carry);
}

INLINE s64 SignedProduct(u32 a, u32 b)
{
  return s64{s32(a)} * s32(b);
}

INLINE bool HasNoSignedQuotient(u32 a, u32 b)
{
  return b == 0 || (a == 0x8000'0000 && b == 0xFFFF'FFFF);
}

INLINE u32 DivideSigned(u32 a, u32 b)
{
  return HasNoSignedQuotient(a, b) ? s32(a) >> 31 : s32(a) / s32(b);
}

INLINE u32 DivideUnsigned(u32 a, u32 b)
{
  return b == 0 ? 0 : a / b;
}

INLINE u32 RotateLeft(u32 value, u32 amount)
{
  return value << (amount & 31) | value >> (-amount & 31);
}

// Most of these are plain shifts, which the compiler does not see by itself.
INLINE u32 RotateLeftAndMask(u32 value, u32 amount, u32 mask)
{
  const u32 shifted_bits = 0xFFFF'FFFF << amount;
  if ((mask & ~shifted_bits) == 0)
    return value << amount & mask;
  if ((mask & shifted_bits) == 0)
    return value >> (-amount & 31) & mask;
  return RotateLeft(value, amount) & mask;
}

INLINE u32 CountLeadingZeros(u32 value)
{
  return __builtin_clzll(u64{value} << 32 | 0x8000'0000);
}

// CA tells that a negative value has lost a one.
INLINE u32 ShiftRightAlgebraic(CarryFlag& ca, u32 value, u32 amount)
{
  const s64 wide = s32(value);
  ca = (wide < 0) & ((wide & ((u64{1} << amount) - 1)) != 0);
  return u32(wide >> amount);
}
