// The registers and condition codes of x86-64, numbered as the hardware encodes them.

#pragma once

#include <initializer_list>

#include "Common/CommonTypes.h"

namespace X64
{
// A number names a register at every width: in an 8-bit operation RSI means SIL.
enum X64Register : s16
{
  INVALID_REG = -1,
  // clang-format off
  RAX = 0, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15,
  AH = 0x104, CH, DH, BH,
  XMM0 = 0, XMM1, XMM2, XMM3, XMM4, XMM5, XMM6, XMM7,
  XMM8, XMM9, XMM10, XMM11, XMM12, XMM13, XMM14, XMM15,
  YMM0 = 0x100, YMM1, YMM2, YMM3, YMM4, YMM5, YMM6, YMM7,
  YMM8, YMM9, YMM10, YMM11, YMM12, YMM13, YMM14, YMM15,
  // clang-format on
};

enum X64Condition : u8
{
  // clang-format off
  CC_O, CC_NO, CC_B, CC_AE, CC_E, CC_NE, CC_BE, CC_A,
  CC_S, CC_NS, CC_P, CC_NP, CC_L, CC_GE, CC_LE, CC_G,
  CC_C = CC_B, CC_NC = CC_AE, CC_Z = CC_E, CC_NZ = CC_NE,
  // clang-format on
};

constexpr X64Condition Inverse(X64Condition condition)
{
  return X64Condition(condition ^ 1);
}

// Bits 0 to 15 are the general registers, bits 16 to 31 the XMM registers.
using RegisterMask = u32;

constexpr RegisterMask GeneralMask(std::initializer_list<X64Register> registers)
{
  RegisterMask mask = 0;
  for (const X64Register reg : registers)
    mask |= 1u << reg;
  return mask;
}

constexpr RegisterMask VectorMask(std::initializer_list<X64Register> registers)
{
  return GeneralMask(registers) << 16;
}
}  // namespace X64
