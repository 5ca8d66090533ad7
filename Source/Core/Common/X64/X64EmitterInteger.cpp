// The general-purpose instructions.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/X64/HostCpuInfo.h"
#include "Common/X64/X64Emitter.h"

namespace X64
{
namespace
{
constexpr u8 REX_B = 0x41;

// Most 8-bit operations have the opcode just below that of their wider form.
constexpr u8 ForWidth(int bits, u8 wide_opcode)
{
  return bits == 8 ? wide_opcode - 1 : wide_opcode;
}
}  // namespace

void X64Emitter::WritePrefixes(int bits, Operand operand, X64Register reg)
{
  if (bits == 16)
    Write8(P66);
  operand.WriteREX(*this, bits, bits, reg);
}

void X64Emitter::WriteFlagOp(u8 opcode)
{
  CheckFlags();
  Write8(opcode);
}

void X64Emitter::CWD(int bits)
{
  WritePrefixes(bits, RAX, RAX);
  Write8(0x99);
}

void X64Emitter::WriteRegisterInOpcode(u8 opcode, X64Register reg)
{
  if (reg >= R8)
    Write8(REX_B);
  Write8(u8(opcode + (reg & 7)));
}

void X64Emitter::PUSH(X64Register reg)
{
  WriteRegisterInOpcode(0x50, reg);
}

void X64Emitter::POP(X64Register reg)
{
  WriteRegisterInOpcode(0x58, reg);
}

void X64Emitter::PUSH(int bits, Operand src)
{
  switch (src.scale)
  {
  case KIND_REGISTER:
    PUSH(src.base_reg);
    break;
  case KIND_IMM8:
    Write8(0x6A);
    Write8(u8(src.ImmValue()));
    break;
  case KIND_IMM16:
    Write8(P66);
    Write8(0x68);
    Write16(u16(src.ImmValue()));
    break;
  case KIND_IMM32:
    Write8(0x68);
    Write32(u32(src.ImmValue()));
    break;
  case KIND_IMM64:
    ASSERT_MSG(JIT, 0, "PUSH - Bad imm bits");
    break;
  default:
    WritePrefixes(bits, src, RAX);
    Write8(0xFF);
    src.WriteRest(*this, 0, X64Register(6));
  }
}

void X64Emitter::POP(int, Operand dest)
{
  if (dest.IsSimpleReg())
    POP(dest.base_reg);
  else
    ASSERT_MSG(JIT, 0, "POP - Unsupported encoding");
}

void X64Emitter::WriteNormalOp(int bits, NormalOp op, Operand a1, Operand a2)
{
  if (a1.IsImm())
  {
    ASSERT_MSG(JIT, 0, "WriteNormalOp - a1 cannot be imm");
  }
  else if (a1.IsSimpleReg() && !a2.IsImm())
  {
    a2.WriteNormalOp(*this, false, op, a1, bits);
  }
  else
  {
    ASSERT_MSG(JIT, a2.IsSimpleReg() || a2.IsImm(),
               "WriteNormalOp - a1 and a2 cannot both be memory");
    a1.WriteNormalOp(*this, true, op, a2, bits);
  }
}

void X64Emitter::WriteArithmetic(int bits, NormalOp op, Operand a, Operand b)
{
  CheckFlags();
  WriteNormalOp(bits, op, a, b);
}

void X64Emitter::CMPOrTestZero(int bits, Operand a, Operand b)
{
  if (a.IsSimpleReg() && b.IsZero())
    TEST(bits, a, a);
  else
    CMP(bits, a, b);
}

void X64Emitter::MOV(int bits, Operand dest, Operand src)
{
  // A 32-bit move clears the upper half, and is shorter.
  if (bits == 64 && dest.IsSimpleReg() && src.GetImmBits() >= 32 &&
      std::in_range<u32>(src.SignedImmValue()))
  {
    WriteNormalOp(32, NormalOp::MOV, dest, Imm32(u32(src.ImmValue())));
    return;
  }
  if (dest.IsSimpleReg() && dest == src)
    LOG_ERROR(JIT, "Redundant MOV @ {} - bug in JIT?", fmt::ptr(m_code_ptr));
  WriteNormalOp(bits, NormalOp::MOV, dest, src);
}

void X64Emitter::MOVZX(int dest_bits, int src_bits, X64Register dest, Operand src)
{
  ASSERT_MSG(JIT, !src.IsImm(), "MOVZX - Imm argument");
  if (dest_bits == src_bits)
  {
    MOV(dest_bits, dest, src);
    return;
  }

  if (dest_bits == 16)
    Write8(P66);
  src.WriteREX(*this, dest_bits == 64 ? 32 : dest_bits, src_bits, dest);
  if (src_bits == 8 || src_bits == 16)
  {
    Write8(ESCAPE);
    Write8(ForWidth(src_bits, 0xB7));
  }
  else if (src_bits == 32 && dest_bits == 64)
  {
    Write8(0x8B);
  }
  else
  {
    ASSERT_MSG(JIT, 0, "MOVZX - Invalid size");
  }
  src.WriteRest(*this, 0, dest);
}

void X64Emitter::MOVSX(int dest_bits, int src_bits, X64Register dest, Operand src)
{
  ASSERT_MSG(JIT, !src.IsImm(), "MOVSX - Imm argument");
  if (dest_bits == src_bits)
  {
    MOV(dest_bits, dest, src);
    return;
  }

  if (dest_bits == 16)
    Write8(P66);
  src.WriteREX(*this, dest_bits, src_bits, dest);
  if (src_bits == 32)
  {
    Write8(0x63);
  }
  else
  {
    Write8(ESCAPE);
    Write8(ForWidth(src_bits, 0xBF));
  }
  src.WriteRest(*this, 0, dest);
}

void X64Emitter::LEA(int bits, X64Register dest, Operand src)
{
  ASSERT_MSG(JIT, !src.IsImm(), "LEA - Imm argument");
  WritePrefixes(bits, src, dest);
  Write8(0x8D);
  src.WriteRest(*this, 0, dest, bits == 64);
}

void X64Emitter::CMOVcc(int bits, X64Register dest, Operand src, X64Condition condition)
{
  ASSERT_MSG(JIT, !src.IsImm(), "CMOVcc - Imm argument");
  ASSERT_MSG(JIT, bits != 8, "CMOVcc - 8 bits unsupported");
  WritePrefixes(bits, src, dest);
  Write8(ESCAPE);
  Write8(0x40 + condition);
  src.WriteRest(*this, 0, dest);
}

void X64Emitter::SETcc(X64Condition condition, Operand dest)
{
  ASSERT_MSG(JIT, !dest.IsImm(), "SETcc - Imm argument");
  dest.WriteREX(*this, 0, 8);
  Write8(ESCAPE);
  Write8(0x90 + condition);
  dest.WriteRest(*this);
}

void X64Emitter::MOVSum(int bits, X64Register dest, Operand a, Operand b)
{
  CheckFlags();
  if (a.IsZero() || b.IsZero())
  {
    const X64Operand& other = a.IsZero() ? b : a;
    if (!other.IsSimpleReg(dest))
      MOV(bits, dest, other);
  }
  else if (a.IsSimpleReg(dest) || b.IsSimpleReg(dest))
  {
    ADD(bits, dest, a.IsSimpleReg(dest) ? b : a);
  }
  else if (bits != 32 || a.IsMemory() || b.IsMemory())
  {
    MOV(bits, dest, a);
    ADD(bits, dest, b);
  }
  else if (a.IsImm() && b.IsImm())
  {
    MOV(32, dest, Imm32(u32(a.SignedImmValue() + b.SignedImmValue())));
  }
  else if (a.IsImm() || b.IsImm())
  {
    LEA(32, dest, Mem((a.IsImm() ? b : a).base_reg, s32((a.IsImm() ? a : b).SignedImmValue())));
  }
  else
  {
    LEA(32, dest, MemIndexed(a.base_reg, b.base_reg));
  }
}

void X64Emitter::MoveTwoRegisters(int bits, X64Register dest1, X64Register src1, s32 offset,
                                  X64Register dest2, X64Register src2)
{
  const auto move = [this, bits](X64Register dest, X64Register src, s32 addend) {
    if (dest != src && addend != 0)
      LEA(bits, dest, Mem(src, addend));
    else if (dest != src)
      MOV(bits, dest, src);
    else if (addend != 0)
      ADD(bits, dest, Imm32(u32(addend)));
  };

  if (src2 == dest1 && src1 == dest2)
  {
    XCHG(bits, src1, src2);
    move(dest1, dest1, offset);
  }
  else if (src2 == dest1)
  {
    move(dest2, src2, 0);
    move(dest1, src1, offset);
  }
  else
  {
    move(dest1, src1, offset);
    move(dest2, src2, 0);
  }
}

void X64Emitter::BSWAP(int bits, X64Register reg)
{
  if (bits == 16)
  {
    ROL(16, reg, Imm8(8));
  }
  else if (bits == 32 || bits == 64)
  {
    WritePrefixes(bits, reg, RAX);
    Write8(ESCAPE);
    Write8(u8(0xC8 + (reg & 7)));
  }
  else if (bits != 8)
  {
    ASSERT_MSG(JIT, 0, "BSWAP - Wrong number of bits");
  }
}

void X64Emitter::WriteMOVBE(int bits, u8 opcode, X64Register reg, Operand arg)
{
  ASSERT_MSG(JIT, cpu_info.bMOVBE, "Generating MOVBE on a system that does not support it.");
  if (bits == 8)
  {
    MOV(8, opcode == MOVBE_LOAD ? reg : arg, opcode == MOVBE_LOAD ? arg : reg);
    return;
  }
  ASSERT_MSG(JIT, !arg.IsSimpleReg() && !arg.IsImm(), "MOVBE: need r<-m or m<-r!");
  WritePrefixes(bits, arg, reg);
  Write8(ESCAPE);
  Write8(0x38);
  Write8(opcode);
  arg.WriteRest(*this, 0, reg);
}

void X64Emitter::LoadByteSwapped(int bits, X64Register dest, Operand src, bool sign_extend,
                                 SwapMoveInfo* info)
{
  if (info)
    *info = {.address = m_code_ptr};

  if (bits == 8 && sign_extend)
  {
    MOVSX(32, 8, dest, src);
  }
  else if (bits == 16 && sign_extend)
  {
    MOVZX(32, 16, dest, src);
    BSWAP(32, dest);
    SAR(32, dest, Imm8(16));
  }
  else if (bits == 8 || bits == 16)
  {
    MOVZX(32, bits, dest, src);
    BSWAP(bits, dest);
  }
  else if (cpu_info.bMOVBE)
  {
    MOVBE(bits, dest, src);
  }
  else
  {
    MOV(bits, dest, src);
    BSWAP(bits, dest);
  }
}

void X64Emitter::StoreByteSwapped(int bits, Operand dest, X64Register src, SwapMoveInfo* info)
{
  if (cpu_info.bMOVBE)
  {
    if (info)
      *info = {.address = m_code_ptr};
    MOVBE(bits, dest, src);
    return;
  }
  BSWAP(bits, src);
  if (info)
    *info = {.address = m_code_ptr, .source_swapped = true, .swapped_reg = src};
  MOV(bits, dest, src);
}

void X64Emitter::WriteShift(int bits, Operand dest, Operand count, int extension)
{
  CheckFlags();
  if (dest.IsImm())
    ASSERT_MSG(JIT, 0, "WriteShift - can't shift imms");
  if (count.GetImmBits() != 8 && !count.IsSimpleReg(RCX))
    ASSERT_MSG(JIT, 0, "WriteShift - illegal argument");

  const bool has_count_byte = count.IsImm() && count.ImmValue() != 1;
  WritePrefixes(bits, dest, RAX);
  Write8(ForWidth(bits, has_count_byte ? 0xC1 : count.IsImm() ? 0xD1 : 0xD3));
  dest.WriteRest(*this, has_count_byte, X64Register(extension));
  if (has_count_byte)
    Write8(u8(count.ImmValue()));
}

void X64Emitter::WriteMulDivType(int bits, Operand src, int extension)
{
  ASSERT_MSG(JIT, !src.IsImm(), "WriteMulDivType - Imm argument");
  CheckFlags();
  WritePrefixes(bits, src, RAX);
  Write8(ForWidth(bits, 0xF7));
  src.WriteRest(*this, 0, X64Register(extension));
}

void X64Emitter::IMUL(int bits, X64Register dest, Operand src)
{
  if (src.IsImm())
  {
    IMUL(bits, dest, dest, src);
    return;
  }
  CheckFlags();
  if (bits == 8)
  {
    ASSERT_MSG(JIT, 0, "IMUL - illegal bit size!");
    return;
  }
  WritePrefixes(bits, src, dest);
  Write8(ESCAPE);
  Write8(0xAF);
  src.WriteRest(*this, 0, dest);
}

void X64Emitter::IMUL(int bits, X64Register dest, Operand src, Operand factor)
{
  CheckFlags();
  const int factor_bits = factor.GetImmBits();
  const auto write = [&](u8 opcode, int factor_bytes) {
    WritePrefixes(bits, src, dest);
    Write8(opcode);
    src.WriteRest(*this, factor_bytes, dest);
    for (int i = 0; i < factor_bytes; ++i)
      Write8(u8(factor.ImmValue() >> 8 * i));
  };

  if (bits == 8)
    ASSERT_MSG(JIT, 0, "IMUL - illegal bit size!");
  else if (src.IsImm())
    ASSERT_MSG(JIT, 0, "IMUL - second arg cannot be imm!");
  else if (!factor.IsImm())
    ASSERT_MSG(JIT, 0, "IMUL - third arg must be imm!");
  else if (factor_bits != 64 && std::in_range<s8>(factor.SignedImmValue()))
    write(0x6B, 1);
  else if (factor_bits == std::min(bits, 32))
    write(0x69, factor_bits / 8);
  else
    ASSERT_MSG(JIT, 0, "IMUL - unhandled case!");
}

void X64Emitter::WriteBitTest(int bits, Operand dest, Operand index, int extension)
{
  CheckFlags();
  if (dest.IsImm())
    ASSERT_MSG(JIT, 0, "WriteBitTest - can't test imms");
  if (index.GetImmBits() > 8)
    ASSERT_MSG(JIT, 0, "WriteBitTest - illegal argument");

  const X64Register reg = index.IsImm() ? X64Register(extension) : index.base_reg;
  WritePrefixes(bits, dest, reg);
  Write8(ESCAPE);
  Write8(index.IsImm() ? 0xBA : u8(0x83 + 8 * extension));
  dest.WriteRest(*this, index.IsImm(), reg);
  if (index.IsImm())
    Write8(u8(index.ImmValue()));
}

void X64Emitter::WriteBitSearchType(int bits, X64Register dest, Operand src, u8 opcode, bool repeat)
{
  ASSERT_MSG(JIT, !src.IsImm(), "WriteBitSearchType - Imm argument");
  CheckFlags();
  if (bits == 16)
    Write8(P66);
  if (repeat)
    Write8(PF3);
  src.WriteREX(*this, bits, bits, dest);
  Write8(ESCAPE);
  Write8(opcode);
  src.WriteRest(*this, 0, dest);
}

void X64Emitter::LZCNT(int bits, X64Register dest, Operand src)
{
  if (!cpu_info.bLZCNT)
    ALERT_WARNING("Trying to use LZCNT on a system that doesn't support it. Bad programmer.");
  WriteBitSearchType(bits, dest, src, 0xBD, true);
}
}  // namespace X64
