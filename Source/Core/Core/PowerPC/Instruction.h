// A PowerPC instruction word. The fields bear the names that the instruction formats give them.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/Register.h"

namespace PowerPC
{
// The BO field of a conditional branch.
enum BranchOption : u32
{
  BO_BRANCH_IF_CTR_ZERO = 0x02,
  BO_DONT_DECREMENT = 0x04,
  BO_BRANCH_IF_TRUE = 0x08,
  BO_DONT_TEST_CONDITION = 0x10,
  BO_ALWAYS = BO_DONT_DECREMENT | BO_DONT_TEST_CONDITION,
};

// The TO field of a trap.
enum TrapCondition : u32
{
  TO_GREATER_UNSIGNED = 0x01,
  TO_LESS_UNSIGNED = 0x02,
  TO_EQUAL = 0x04,
  TO_GREATER = 0x08,
  TO_LESS = 0x10,
};

// Bits `begin` to `end`, counted from the most significant; the mask wraps when begin > end.
constexpr u32 MakeRotationMask(u32 begin, u32 end)
{
  const u32 mask = (0xFFFF'FFFF >> begin) ^ (0x7FFF'FFFF >> end);
  return begin > end ? ~mask : mask;
}

// Widens a mask with one bit a field (CRM, FM) to four bits a field.
constexpr u32 ExpandFieldMask(u32 fields)
{
  u32 mask = 0;
  for (u32 i = 0; i < 8; ++i)
    mask |= (fields >> i & 1) * (0xFu << (4 * i));
  return mask;
}

struct Instruction : Register32
{
  constexpr Instruction() = default;
  constexpr Instruction(u32 word) : Register32{word} {}

  constexpr u32 Opcode() const { return Bits<26, 6>(); }
  constexpr u32 ExtendedOpcode() const { return Bits<1, 10>(); }
  constexpr u32 ExtendedOpcode5() const { return Bits<1, 5>(); }
  constexpr bool Rc() const { return Bit<0>(); }
  constexpr bool OE() const { return Bit<10>(); }

  constexpr u32 RD() const { return Bits<21, 5>(); }
  constexpr u32 RS() const { return Bits<21, 5>(); }
  constexpr u32 RA() const { return Bits<16, 5>(); }
  constexpr u32 RB() const { return Bits<11, 5>(); }

  constexpr u32 FD() const { return Bits<21, 5>(); }
  constexpr u32 FS() const { return Bits<21, 5>(); }
  constexpr u32 FA() const { return Bits<16, 5>(); }
  constexpr u32 FB() const { return Bits<11, 5>(); }
  constexpr u32 FC() const { return Bits<6, 5>(); }

  constexpr s32 SIMM() const { return s16(hex); }
  constexpr u32 UIMM() const { return u16(hex); }

  constexpr u32 SH() const { return Bits<11, 5>(); }
  constexpr u32 MB() const { return Bits<6, 5>(); }
  constexpr u32 ME() const { return Bits<1, 5>(); }
  constexpr u32 RotationMask() const { return MakeRotationMask(MB(), ME()); }

  constexpr u32 CRFD() const { return Bits<23, 3>(); }
  constexpr u32 CRFS() const { return Bits<18, 3>(); }
  constexpr u32 CRBD() const { return Bits<21, 5>(); }
  constexpr u32 CRBA() const { return Bits<16, 5>(); }
  constexpr u32 CRBB() const { return Bits<11, 5>(); }
  constexpr u32 CRM() const { return Bits<12, 8>(); }

  constexpr u32 FM() const { return Bits<17, 8>(); }
  constexpr u32 IMM() const { return Bits<12, 4>(); }
  constexpr u32 TO() const { return Bits<21, 5>(); }
  constexpr u32 NB() const { return Bits<11, 5>(); }
  constexpr u32 StringBytes() const { return NB() == 0 ? 32 : NB(); }
  constexpr u32 SR() const { return Bits<16, 4>(); }

  // The two halves of the number are stored in swapped order.
  constexpr u32 SPR() const { return Bits<11, 5>() << 5 | Bits<16, 5>(); }

  constexpr bool LK() const { return Bit<0>(); }
  constexpr bool AA() const { return Bit<1>(); }
  constexpr u32 BO() const { return Bits<21, 5>(); }
  constexpr u32 BI() const { return Bits<16, 5>(); }
  constexpr bool DecrementsCTR() const { return (BO() & BO_DONT_DECREMENT) == 0; }
  constexpr bool BranchesIfCTRZero() const { return (BO() & BO_BRANCH_IF_CTR_ZERO) != 0; }
  constexpr bool TestsCondition() const { return (BO() & BO_DONT_TEST_CONDITION) == 0; }
  constexpr bool BranchesIfTrue() const { return (BO() & BO_BRANCH_IF_TRUE) != 0; }
  constexpr bool AlwaysBranches() const { return (BO() & BO_ALWAYS) == BO_ALWAYS; }

  // Displacements in bytes, and the targets of `b` and `bc` at the given address.
  constexpr s32 LI() const { return SignedBits<2, 24>() * 4; }
  constexpr s32 BD() const { return SignedBits<2, 14>() * 4; }
  constexpr u32 BranchTarget(u32 address) const { return (AA() ? 0 : address) + LI(); }
  constexpr u32 ConditionalTarget(u32 address) const { return (AA() ? 0 : address) + BD(); }

  // Quantised loads and stores: W asks for one value instead of a pair, and I selects the GQR.
  // The indexed forms keep both elsewhere in the word.
  constexpr s32 SIMM12() const { return SignedBits<0, 12>(); }
  constexpr bool W() const { return Bit<15>(); }
  constexpr u32 I() const { return Bits<12, 3>(); }
  constexpr bool WIndexed() const { return Bit<10>(); }
  constexpr u32 IIndexed() const { return Bits<7, 3>(); }
};
static_assert(sizeof(Instruction) == 4);
}  // namespace PowerPC
