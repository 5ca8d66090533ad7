// The SSE instructions, and those with a VEX prefix: AVX, FMA3, BMI1 and BMI2.

#include <string_view>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/X64/HostCpuInfo.h"
#include "Common/X64/X64Emitter.h"

namespace X64
{
namespace
{
void CheckSupport(bool supported, std::string_view extension)
{
  if (!supported)
    ALERT_WARNING("Trying to use {} on a system that doesn't support it. Bad programmer.",
                  extension);
}

constexpr bool IsYMM(X64Register reg)
{
  return reg >= YMM0;
}
}  // namespace

void X64Emitter::WriteSSEOp(Prefix prefix, u16 opcode, X64Register reg, Operand operand,
                            int extra_bytes)
{
  if (prefix != NONE)
    Write8(prefix);
  operand.WriteREX(*this, 0, 0, reg);
  Write8(ESCAPE);
  if (opcode >> 8 != 0)
    Write8(u8(opcode >> 8));
  Write8(u8(opcode));
  operand.WriteRest(*this, extra_bytes, reg);
}

void X64Emitter::WriteSSEOpImm(Prefix prefix, u16 opcode, X64Register reg, Operand operand,
                               u8 immediate)
{
  WriteSSEOp(prefix, opcode, reg, operand, 1);
  Write8(immediate);
}

void X64Emitter::WriteSSE41Op(Prefix prefix, u16 opcode, X64Register reg, Operand operand,
                              int extra_bytes)
{
  CheckSupport(cpu_info.bSSE4_1, "SSE4.1");
  WriteSSEOp(prefix, opcode, reg, operand, extra_bytes);
}

void X64Emitter::WriteWideMove(u8 opcode, X64Register reg, Operand operand)
{
  Write8(P66);
  operand.WriteREX(*this, 64, 0, reg);
  Write8(ESCAPE);
  Write8(opcode);
  operand.WriteRest(*this, 0, reg);
}

void X64Emitter::MOVQ_xmm(X64Register d, Operand s)
{
  WriteWideMove(0x6E, d, s);
}

void X64Emitter::MOVQ_xmm(Operand d, X64Register s)
{
  if (s >= XMM8 || d.IsSimpleReg())
    WriteWideMove(0x7E, s, d);
  else
    WriteSSEOp(P66, 0xD6, s, d);
}

void X64Emitter::MOVDDUP(X64Register d, Operand s)
{
  if (cpu_info.bSSE3)
  {
    WriteSSEOp(PF2, 0x12, d, s);
    return;
  }
  if (!s.IsSimpleReg())
    MOVSD(d, s);
  else if (!s.IsSimpleReg(d))
    MOVAPS(d, s);
  UNPCKLPD(d, d);
}

void X64Emitter::WriteVectorShift(u8 opcode, int extension, X64Register reg, int count)
{
  WriteSSEOpImm(P66, opcode, X64Register(extension), reg, u8(count));
}

void X64Emitter::PSRAD(X64Register reg, int count)
{
  if (reg > XMM7)
    ALERT_WARNING("The PSRAD-emitter does not support regs above 7");
  WriteVectorShift(0x72, 4, reg, count);
}

void X64Emitter::PSHUFB(X64Register d, Operand s)
{
  CheckSupport(cpu_info.bSSSE3, "SSSE3");
  WriteSSEOp(P66, 0x3800, d, s);
}

void X64Emitter::PINSRD(X64Register d, Operand s, u8 lane)
{
  WriteSSE41Op(P66, 0x3A22, d, s, 1);
  Write8(lane);
}

void X64Emitter::WriteMXCSR(Operand operand, int extension)
{
  if (!operand.IsMemory())
    ASSERT_MSG(JIT, 0, "MXCSR - invalid operand");
  WriteSSEOp(NONE, 0xAE, X64Register(extension), operand);
}

void X64Emitter::WriteVEXOp(Prefix prefix, u16 opcode, X64Register first, X64Register second,
                            Operand operand, int w, int extra_bytes)
{
  const int implied_prefix = prefix == P66 ? 1 : prefix == PF3 ? 2 : prefix == PF2 ? 3 : 0;
  const int map = opcode >> 8 == 0x3A ? 3 : opcode >> 8 == 0x38 ? 2 : 1;
  operand.WriteVEX(*this, first, second, IsYMM(first) || IsYMM(second), implied_prefix, map, w);
  Write8(u8(opcode));
  operand.WriteRest(*this, extra_bytes, first);
}

void X64Emitter::CheckAVXSupport()
{
  CheckSupport(cpu_info.bAVX, "AVX");
}

void X64Emitter::WriteAVXOp(Prefix prefix, u16 opcode, X64Register first, X64Register second,
                            Operand operand, int extra_bytes)
{
  CheckAVXSupport();
  WriteVEXOp(prefix, opcode, first, second, operand, 0, extra_bytes);
}

void X64Emitter::VCMPPD(X64Register d, X64Register a, Operand b, u8 predicate)
{
  WriteAVXOp(P66, 0xC2, d, a, b, 1);
  Write8(predicate);
}

void X64Emitter::VSHUFPD(X64Register d, X64Register a, Operand b, u8 selector)
{
  WriteAVXOp(P66, 0xC6, d, a, b, 1);
  Write8(selector);
}

void X64Emitter::VBLENDVPD(X64Register d, X64Register a, Operand b, X64Register selector)
{
  WriteAVXOp(P66, 0x3A4B, d, a, b, 1);
  Write8(u8(selector << 4));
}

void X64Emitter::VPSLLQ(X64Register d, X64Register s, u8 count)
{
  WriteAVXOp(P66, 0x73, X64Register(6), d, s, 1);
  Write8(count);
}

void X64Emitter::VZEROUPPER()
{
  CheckAVXSupport();
  Write8(0xC5);
  Write8(0xF8);
  Write8(0x77);
}

void X64Emitter::WriteFMA3Op(u8 opcode, X64Register first, X64Register second, Operand operand,
                             int w)
{
  if (!cpu_info.bFMA)
  {
    ALERT_WARNING(
        "Trying to use FMA3 on a system that doesn't support it. Computer is v. f'n madd.");
  }
  WriteVEXOp(P66, 0x3800 | opcode, first, second, operand, w);
}

void X64Emitter::WriteBMIOp(int bits, Prefix prefix, u16 opcode, X64Register first,
                            X64Register second, Operand operand, int extra_bytes)
{
  if (operand.IsImm())
    ALERT_WARNING("BMI1/2 instructions don't support immediate operands.");
  if (bits != 32 && bits != 64)
    ALERT_WARNING("BMI1/2 instructions only support 32-bit and 64-bit modes!");
  WriteVEXOp(prefix, opcode, first, second, operand, bits == 64, extra_bytes);
}

void X64Emitter::WriteBMI1Op(int bits, u16 opcode, X64Register first, X64Register second,
                             Operand operand)
{
  CheckFlags();
  CheckSupport(cpu_info.bBMI1, "BMI1");
  WriteBMIOp(bits, NONE, opcode, first, second, operand);
}

void X64Emitter::WriteBMI2Op(int bits, Prefix prefix, u16 opcode, X64Register first,
                             X64Register second, Operand operand, int extra_bytes)
{
  CheckSupport(cpu_info.bBMI2, "BMI2");
  WriteBMIOp(bits, prefix, opcode, first, second, operand, extra_bytes);
}

void X64Emitter::ANDN(int bits, X64Register dest, X64Register a, Operand b)
{
  WriteBMI1Op(bits, 0x38F2, dest, a, b);
}

void X64Emitter::BEXTR(int bits, X64Register dest, Operand src, X64Register control)
{
  WriteBMI1Op(bits, 0x38F7, dest, control, src);
}

void X64Emitter::PDEP(int bits, X64Register dest, X64Register src, Operand mask)
{
  WriteBMI2Op(bits, PF2, 0x38F5, dest, src, mask);
}

void X64Emitter::PEXT(int bits, X64Register dest, X64Register src, Operand mask)
{
  WriteBMI2Op(bits, PF3, 0x38F5, dest, src, mask);
}

void X64Emitter::SHLX(int bits, X64Register dest, Operand src, X64Register count)
{
  WriteBMI2Op(bits, P66, 0x38F7, dest, count, src);
}

void X64Emitter::SARX(int bits, X64Register dest, Operand src, X64Register count)
{
  WriteBMI2Op(bits, PF3, 0x38F7, dest, count, src);
}

void X64Emitter::SHRX(int bits, X64Register dest, Operand src, X64Register count)
{
  WriteBMI2Op(bits, PF2, 0x38F7, dest, count, src);
}

void X64Emitter::RORX(int bits, X64Register dest, Operand src, u8 count)
{
  WriteBMI2Op(bits, PF2, 0x3AF0, dest, INVALID_REG, src, 1);
  Write8(count);
}
}  // namespace X64
