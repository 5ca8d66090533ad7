// Just enough of an assembler for the JIT's tests.

#pragma once

#include <vector>

#include "Core/PowerPC/Tables/PPCTables.h"

namespace Asm
{
using Code = std::vector<u32>;
using enum OpId;

// The three register fields from the top, whatever the instruction calls them.
inline u32 X(OpId id, u32 d = 0, u32 a = 0, u32 b = 0)
{
  return PPCTables::GetOpcodePattern(id).bits | d << 21 | a << 16 | b << 11;
}

inline u32 D(OpId id, u32 d, u32 a, s32 immediate)
{
  return X(id, d, a) | u16(immediate);
}

inline u32 Li(u32 d, s32 value)
{
  return D(addi, d, 0, value);
}

inline u32 MoveSPR(OpId id, u32 gpr, u32 spr)
{
  return X(id, gpr, spr % 32, spr / 32);
}

constexpr u32 RECORD = 1;
constexpr u32 LINK = 1;

constexpr u32 Branch(s32 instructions)
{
  return 0x4800'0000 | (u32(instructions) * 4 & 0x03FF'FFFC);
}

constexpr u32 HALT = Branch(0);
constexpr u32 BLR = 0x4E80'0020;
constexpr u32 BCTR = 0x4E80'0420;

inline u32 BranchIf(bool set, u32 bit, s32 instructions)
{
  return D(bcx, PowerPC::BO_DONT_DECREMENT | (set ? u32{PowerPC::BO_BRANCH_IF_TRUE} : 0), bit,
           instructions * 4);
}

inline u32 Bdnz(s32 instructions)
{
  return D(bcx, PowerPC::BO_DONT_TEST_CONDITION, 0, instructions * 4);
}
}  // namespace Asm
