// What the floating-point emitters read from an instruction's opcodes.

#pragma once

#include "Common/CommonTypes.h"
#include "Core/PowerPC/Instruction.h"
#include "Core/PowerPC/Jit64/RegCache/CachedReg.h"

// The extended opcodes, which the double, single and paired forms have in common.
enum class ArithmeticOperation : u32
{
  MultiplyAddByPS0 = 14,
  MultiplyAddByPS1 = 15,
  Divide = 18,
  Subtract = 20,
  Add = 21,
  Multiply = 25,
  MultiplySubtract = 28,
  MultiplyAdd = 29,
  NegativeMultiplySubtract = 30,
  NegativeMultiplyAdd = 31,
};

constexpr bool IsPaired(PowerPC::Instruction inst)
{
  return inst.Opcode() == 4;
}

constexpr bool IsDouble(PowerPC::Instruction inst)
{
  return inst.Opcode() == 63;
}

constexpr RCPart Halves(bool both)
{
  return both ? RCPart::Whole : RCPart::Low;
}
