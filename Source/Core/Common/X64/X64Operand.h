// One operand of an x86-64 instruction: a register, a place in memory or an immediate.

#pragma once

#include "Common/CommonTypes.h"
#include "Common/X64/X64Register.h"

namespace X64
{
class X64Emitter;

enum class NormalOp : u8
{
  ADD,
  ADC,
  SUB,
  SBB,
  AND,
  OR,
  XOR,
  MOV,
  TEST,
  CMP,
  XCHG,
};

// The values 1, 2, 4 and 8 are also kinds: base + index * that value + displacement.
enum OperandKind : u8
{
  KIND_REGISTER = 0,
  KIND_BASE = 0x10,
  // Plus 2, 4 or 8: index * that value + displacement.
  KIND_NO_BASE = 0x20,
  KIND_IMM8 = 0xF0,
  KIND_IMM16 = 0xF1,
  KIND_IMM32 = 0xF2,
  KIND_IMM64 = 0xF3,
  KIND_RIP = 0xFF,
};

struct X64Operand
{
  constexpr X64Operand() = default;
  constexpr X64Operand(X64Register reg) : base_reg(reg) {}
  constexpr X64Operand(u8 kind, u64 value, X64Register base = RAX, X64Register index = RAX)
      : offset(value), base_reg(base), index_reg(index), scale(kind)
  {
  }

  constexpr bool operator==(const X64Operand&) const = default;

  constexpr bool IsImm() const { return scale >= KIND_IMM8 && scale <= KIND_IMM64; }
  constexpr bool IsZero() const { return IsImm() && offset == 0; }
  constexpr bool IsSimpleReg() const { return scale == KIND_REGISTER; }
  constexpr bool IsSimpleReg(X64Register reg) const { return IsSimpleReg() && base_reg == reg; }
  constexpr bool IsMemory() const { return !IsImm() && !IsSimpleReg(); }
  constexpr X64Register GetSimpleReg() const { return IsSimpleReg() ? base_reg : INVALID_REG; }
  constexpr int GetImmBits() const { return IsImm() ? 8 << (scale - KIND_IMM8) : -1; }

  // The value of an immediate, extended from its own width.
  constexpr u64 ImmValue() const { return offset; }
  constexpr s64 SignedImmValue() const
  {
    const int unused_bits = 64 - GetImmBits();
    return s64(offset << unused_bits) >> unused_bits;
  }

  // The same memory operand, some bytes further on.
  constexpr X64Operand Displaced(s32 bytes) const
  {
    X64Operand result = *this;
    result.offset += u64(s64{bytes});
    return result;
  }

  // The same memory operand, its displacement written wider than it needs to be: by at least
  // `bytes`, or as a full 32-bit displacement where that is less. Room in the instruction itself
  // for what may later overwrite it.
  constexpr X64Operand Widened(int bytes) const
  {
    X64Operand result = *this;
    result.extra_displacement_bytes = u8(bytes);
    return result;
  }

  // In these, `reg` is the ModRM reg field; INVALID_REG stands for `operand_reg`.
  void WriteREX(X64Emitter& emitter, int operation_bits, int operand_bits,
                X64Register reg = INVALID_REG) const;
  void WriteVEX(X64Emitter& emitter, X64Register first, X64Register second, int length, int prefix,
                int map, int w) const;
  void WriteRest(X64Emitter& emitter, int extra_bytes = 0, X64Register reg = INVALID_REG,
                 bool warn_64bit_offset = true) const;
  void WriteNormalOp(X64Emitter& emitter, bool to_rm, NormalOp op, const X64Operand& other,
                     int bits) const;

  u64 offset = 0;
  X64Register base_reg = RAX;
  X64Register index_reg = RAX;
  X64Register operand_reg = RAX;
  u8 scale = KIND_REGISTER;
  u8 extra_displacement_bytes = 0;
};
static_assert(sizeof(X64Operand) == 16);

// A register converts to an operand by itself; this picks between a load and a store form.
constexpr X64Operand Reg(X64Register reg)
{
  return reg;
}

// [base + displacement]
constexpr X64Operand Mem(X64Register base, s32 displacement = 0)
{
  return {KIND_BASE, u64(s64{displacement}), base};
}

// [base + index * scale + displacement]
constexpr X64Operand MemIndexed(X64Register base, X64Register index, int scale = 1,
                                s32 displacement = 0)
{
  return {u8(scale), u64(s64{displacement}), base, index};
}

// [index * scale + displacement]
constexpr X64Operand MemScaled(X64Register index, int scale, s32 displacement = 0)
{
  if (scale == 1)
    return Mem(index, displacement);
  return {u8(KIND_NO_BASE | scale), u64(s64{displacement}), RAX, index};
}

// An address within 2 GiB of the code. The program's own data usually is not.
inline X64Operand MemRip(const void* address)
{
  return {KIND_RIP, reinterpret_cast<u64>(address)};
}

constexpr X64Operand Imm8(u8 value)
{
  return {KIND_IMM8, value};
}

constexpr X64Operand Imm16(u16 value)
{
  return {KIND_IMM16, value};
}

constexpr X64Operand Imm32(u32 value)
{
  return {KIND_IMM32, value};
}

constexpr X64Operand Imm64(u64 value)
{
  return {KIND_IMM64, value};
}

inline X64Operand ImmPtr(const void* pointer)
{
  return Imm64(reinterpret_cast<u64>(pointer));
}

// The displacement that leads from `base` to `pointer`.
s32 PtrOffset(const void* pointer, const void* base);
}  // namespace X64
