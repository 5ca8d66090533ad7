// The 40-bit arithmetic on the accumulators, the comparisons and tests, the logic on their middle
// words, and the shifts. Results are formed from 64-bit extensions and cut to 40 bits on storing;
// flags describe the stored value unless an instruction says otherwise.

#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
// Bit 8 names the destination accumulator in most of these emitters, and the source is then often
// the other one, 1 - D8(word). tstaxh is different: there the bit picks the AX register.
constexpr int D8(u16 word)
{
  return (word >> 8) & 1;
}

// clr, abs, tst, cmpaxh and asr16 take their accumulator from bit 11 instead, so the two helpers
// cannot be swapped.
constexpr int D11(u16 word)
{
  return (word >> 11) & 1;
}

// Passed as the plain int `kind` of EmitLogicOnMid, whose default case is the NOT.
enum LogicKind
{
  LOGIC_AND,
  LOGIC_OR,
  LOGIC_XOR,
  LOGIC_NOT,
};
}  // namespace

// RAX = old ACCd, RDX = the addend; the sum is stored and its flags set from the stored value.
void DSPEmitter::EmitAddTo(int d, X64Register addend)
{
  EmitLoadAcc40(d, RAX);
  // LEA adds without touching either input, as the flag update below still needs the old value and
  // the addend. The addend must therefore not be in RAX or RCX; the callers use RDX.
  LEA(64, RCX, MemIndexed(RAX, addend, 1));
  EmitStoreAcc40(d, RCX);
  // The 64-bit sum can pass the 40-bit range: 0x7F'FFFF'FFFF + 1 is positive here but reads back
  // from the accumulator as negative. Reloading gives the flags the wrapped value.
  EmitLoadAcc40(d, RCX);
  // RAX, RCX and RDX are all taken at this point, so the scratch register comes from the cache and
  // has to be given back.
  const X64Register scratch = m_reg_cache.GetFreeXReg();
  EmitStatusUpdate40Carry(RAX, addend, RCX, scratch, false);
  m_reg_cache.PutXReg(scratch);
}

// The counterpart of EmitAddTo, with the same rule that the subtrahend stays out of RAX and RCX.
// SUB overwrites its target, so the old value is copied first and kept in RAX for the flags.
void DSPEmitter::EmitSubFrom(int d, X64Register subtrahend)
{
  EmitLoadAcc40(d, RAX);
  MOV(64, RCX, RAX);
  SUB(64, RCX, subtrahend);
  EmitStoreAcc40(d, RCX);
  EmitLoadAcc40(d, RCX);
  const X64Register scratch = m_reg_cache.GetFreeXReg();
  EmitStatusUpdate40Carry(RAX, subtrahend, RCX, scratch, true);
  m_reg_cache.PutXReg(scratch);
}

void DSPEmitter::EmitAddConst(int d, s64 addend)
{
  // A 64-bit MOV sign-extends its 32-bit immediate, so -0x10000 arrives as a full 64-bit negative
  // number. The constant must fit in a signed 32-bit value; the lowest that addi can pass,
  // -0x8000'0000, just does.
  MOV(64, RDX, Imm32(u32(s32(addend))));
  EmitAddTo(d, RDX);
}

void DSPEmitter::EmitSubConst(int d, s64 subtrahend)
{
  MOV(64, RDX, Imm32(u32(s32(subtrahend))));
  EmitSubFrom(d, RDX);
}

// RAX minus the subtrahend, cut to 40 bits, sets the flags; nothing is stored.
void DSPEmitter::EmitCompare(X64Register subtrahend)
{
  MOV(64, RCX, RAX);
  SUB(64, RCX, subtrahend);
  // The difference of two 40-bit values may need 41 bits. Cutting it here gives the flags the same
  // result that a stored subtraction would have: -0x80'0000'0000 minus 1 becomes 0x7F'FFFF'FFFF.
  EmitSignExtend40(RCX);
  const X64Register scratch = m_reg_cache.GetFreeXReg();
  EmitStatusUpdate40Carry(RAX, subtrahend, RCX, scratch, true);
  m_reg_cache.PutXReg(scratch);
}

// Stores RAX into ACCd; the flags describe RAX as it was, before the cut to 40 bits.
void DSPEmitter::EmitMove40(int d)
{
  EmitStoreAcc40(d, RAX);
  EmitStatusUpdate40(RAX, RDX);
}

// Stores RAX into ACCd; the flags describe the stored accumulator.
void DSPEmitter::EmitStoreShifted(int d)
{
  EmitStoreAcc40(d, RAX);
  EmitLoadAcc40(d, RAX);
  EmitStatusUpdate40(RAX, RDX);
}

void DSPEmitter::addr(u16 word)
{
  // Bits 9 and 10 choose among four consecutive registers starting at REG_AX0_L. The shift by 16
  // lines the word up with the accumulator's middle word.
  EmitReadReg(REG_AX0_L + ((word >> 9) & 3), RDX, 0);
  SHL(64, RDX, Imm8(16));
  EmitAddTo(D8(word), RDX);
}

void DSPEmitter::addax(u16 word)
{
  EmitLoadAx32((word >> 9) & 1, RDX);
  EmitAddTo(D8(word), RDX);
}

void DSPEmitter::add(u16 word)
{
  EmitLoadAcc40(1 - D8(word), RDX);
  EmitAddTo(D8(word), RDX);
}

void DSPEmitter::addp(u16 word)
{
  EmitLoadProduct(RDX);
  EmitAddTo(D8(word), RDX);
}

void DSPEmitter::addaxl(u16 word)
{
  // The low word counts as unsigned: 0xFFFF adds 65535, not -1.
  m_reg_cache.ReadReg(REG_AX0_L + ((word >> 9) & 1), RDX, ReadExtend::ZeroExtend);
  EmitAddTo(D8(word), RDX);
}

void DSPEmitter::addi(u16 word)
{
  // The immediate is the word after the opcode, read while compiling and built into the code as a
  // constant. The cast wraps the address from 0xFFFF to 0.
  const u16 immediate = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  EmitAddConst(D8(word), s64(s16(immediate)) << 16);
}

void DSPEmitter::addis(u16 word)
{
  // The low byte of the opcode is a signed count of middle-word units: 0xFF adds -0x10000.
  EmitAddConst(D8(word), s64(s8(word)) << 16);
}

void DSPEmitter::inc(u16 word)
{
  EmitAddConst(D8(word), 1);
}

void DSPEmitter::incm(u16 word)
{
  EmitAddConst(D8(word), 0x10000);
}

void DSPEmitter::subr(u16 word)
{
  EmitReadReg(REG_AX0_L + ((word >> 9) & 3), RDX, 0);
  SHL(64, RDX, Imm8(16));
  EmitSubFrom(D8(word), RDX);
}

void DSPEmitter::subax(u16 word)
{
  EmitLoadAx32((word >> 9) & 1, RDX);
  EmitSubFrom(D8(word), RDX);
}

void DSPEmitter::sub(u16 word)
{
  EmitLoadAcc40(1 - D8(word), RDX);
  EmitSubFrom(D8(word), RDX);
}

void DSPEmitter::subp(u16 word)
{
  EmitLoadProduct(RDX);
  EmitSubFrom(D8(word), RDX);
}

void DSPEmitter::dec(u16 word)
{
  EmitSubConst(D8(word), 1);
}

void DSPEmitter::decm(u16 word)
{
  EmitSubConst(D8(word), 0x10000);
}

void DSPEmitter::neg(u16 word)
{
  const int d = D8(word);
  EmitLoadAcc40(d, RDX);
  // Negation is treated as 0 minus the accumulator, so RAX holds zero as the old value and RDX the
  // subtrahend for the carry and overflow rules. The lowest value, -0x80'0000'0000, wraps back to
  // itself when stored.
  XOR(32, RAX, RAX);
  MOV(64, RCX, RDX);
  NEG(64, RCX);
  EmitStoreAcc40(d, RCX);
  EmitLoadAcc40(d, RCX);
  const X64Register scratch = m_reg_cache.GetFreeXReg();
  EmitStatusUpdate40Carry(RAX, RDX, RCX, scratch, true);
  m_reg_cache.PutXReg(scratch);
}

void DSPEmitter::cmp(u16)
{
  EmitLoadAcc40(0, RAX);
  EmitLoadAcc40(1, RDX);
  EmitCompare(RDX);
}

void DSPEmitter::cmpi(u16 word)
{
  const u16 immediate = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  EmitLoadAcc40(D8(word), RAX);
  MOV(64, RDX, Imm32(u32(s32(s16(immediate)) << 16)));
  EmitCompare(RDX);
}

void DSPEmitter::cmpis(u16 word)
{
  EmitLoadAcc40(D8(word), RAX);
  MOV(64, RDX, Imm32(u32(s32(s8(word)) << 16)));
  EmitCompare(RDX);
}

void DSPEmitter::cmpaxh(u16 word)
{
  EmitLoadAcc40(D11(word), RAX);
  EmitLoadAxHigh((word >> 12) & 1, RDX);
  SHL(64, RDX, Imm8(16));
  EmitCompare(RDX);
}

void DSPEmitter::mov(u16 word)
{
  EmitLoadAcc40(1 - D8(word), RAX);
  EmitMove40(D8(word));
}

void DSPEmitter::movax(u16 word)
{
  EmitLoadAx32((word >> 9) & 1, RAX);
  EmitMove40(D8(word));
}

void DSPEmitter::movr(u16 word)
{
  EmitReadReg(REG_AX0_L + ((word >> 9) & 3), RAX, 0);
  SHL(64, RAX, Imm8(16));
  EmitMove40(D8(word));
}

void DSPEmitter::clr(u16 word)
{
  XOR(32, RAX, RAX);
  EmitMove40(D11(word));
}

void DSPEmitter::clrl(u16 word)
{
  const int d = D8(word);
  EmitLoadAcc40(d, RAX);
  EmitRoundAcc(RAX);
  EmitMove40(d);
}

void DSPEmitter::abs(u16 word)
{
  const int d = D11(word);
  EmitLoadAcc40(d, RAX);
  MOV(64, RCX, RAX);
  NEG(64, RCX);
  // NEG has changed the host flags, so the sign of the original value is tested anew before the
  // conditional move. The lowest 40-bit value has no positive counterpart and still reads back
  // negative, which EmitStoreShifted's reload lets the flags show.
  TEST(64, RAX, RAX);
  CMOVcc(64, RAX, RCX, CC_S);
  EmitStoreShifted(d);
}

void DSPEmitter::tst(u16 word)
{
  EmitLoadAcc40(D11(word), RAX);
  EmitStatusUpdate40(RAX, RDX);
}

void DSPEmitter::tstaxh(u16 word)
{
  EmitLoadAxHigh(D8(word), RAX);
  EmitStatusUpdate16(RAX);
}

void DSPEmitter::lsl(u16 word)
{
  const int d = D8(word);
  EmitLoadAcc40(d, RAX);
  SHL(64, RAX, Imm8(u8(word & 0x3F)));
  EmitStoreShifted(d);
}

void DSPEmitter::lsr(u16 word)
{
  const int d = D8(word);
  // The field holds the right shift as a negative six-bit number: 0x3D is -3, and 64 - 61 gives 3.
  // The outer mask turns the 64 that comes from a zero field into 0, for no shift.
  const u8 count = u8((64 - (word & 0x3F)) & 0x3F);
  EmitLoadAcc40(d, RAX);
  // Clears the 24 sign-extension bits above the accumulator, so that zeros and not copies of the
  // sign move down into it.
  SHL(64, RAX, Imm8(24));
  SHR(64, RAX, Imm8(24));
  if (count != 0)
    SHR(64, RAX, Imm8(count));
  EmitStoreShifted(d);
}

void DSPEmitter::asr(u16 word)
{
  const int d = D8(word);
  const u8 count = u8((64 - (word & 0x3F)) & 0x3F);
  EmitLoadAcc40(d, RAX);
  // No clearing here, unlike lsr: the sign extension supplies the bits shifted in.
  if (count != 0)
    SAR(64, RAX, Imm8(count));
  EmitStoreShifted(d);
}

void DSPEmitter::lsl16(u16 word)
{
  const int d = D8(word);
  EmitLoadAcc40(d, RAX);
  SHL(64, RAX, Imm8(16));
  EmitStoreShifted(d);
}

void DSPEmitter::lsr16(u16 word)
{
  const int d = D8(word);
  EmitLoadAcc40(d, RAX);
  SHR(64, RAX, Imm8(16));
  // Sign copies from above bit 39 have moved down to bit 24 and up. Keeping 40 - 16 = 24 bits
  // makes the shift logical: 0xFF'8000'0000 gives 0xFF'8000.
  AND(32, RAX, Imm32(0xFF'FFFF));
  EmitStoreShifted(d);
}

void DSPEmitter::asr16(u16 word)
{
  const int d = D11(word);
  EmitLoadAcc40(d, RAX);
  SAR(64, RAX, Imm8(16));
  EmitStoreShifted(d);
}

// The amount is the low seven bits of a register, signed; a positive amount shifts in the
// "positive" direction, a negative one the other way, and an amount of 0 or -64 not at all.
void DSPEmitter::EmitShiftByRegister(int d, int amount_reg, bool positive_left, bool logical)
{
  // x86 takes a variable shift count only in CL, so the amount has to be in RCX.
  m_reg_cache.ReadReg(amount_reg, RCX, ReadExtend::SignExtend);
  EmitLoadAcc40(d, RAX);
  if (logical)
  {
    SHL(64, RAX, Imm8(24));
    SHR(64, RAX, Imm8(24));
  }
  // Emits a single host instruction and never calls the register cache, so the cache is in the
  // same state on every path that meets at the end.
  const auto shift = [&](bool left) {
    if (left)
      SHL(64, RAX, RCX);
    else if (logical)
      SHR(64, RAX, RCX);
    else
      SAR(64, RAX, RCX);
  };

  AND(32, RCX, Imm32(0x7F));
  // Both 0 and 0x40, which is -64, have their low six bits clear and skip the shift.
  TEST(32, RCX, Imm32(0x3F));
  const JumpFixup no_shift = J_CC(CC_Z, Jump::Near);
  TEST(32, RCX, Imm32(0x40));
  const JumpFixup negative = J_CC(CC_NZ, Jump::Near);
  shift(positive_left);
  const JumpFixup done = J(Jump::Near);
  SetJumpTarget(negative);
  // Turns the negative amount into its size: 0x7D is -3, its low six bits are 61, and 64 - 61 = 3.
  // The result lies between 1 and 63, within the range of a 64-bit shift.
  AND(32, RCX, Imm32(0x3F));
  NEG(32, RCX);
  ADD(32, RCX, Imm32(64));
  shift(!positive_left);
  SetJumpTarget(no_shift);
  SetJumpTarget(done);
  EmitStoreShifted(d);
}

void DSPEmitter::lsrn(u16)
{
  EmitShiftByRegister(0, REG_AC1_M, false, true);
}

void DSPEmitter::asrn(u16)
{
  EmitShiftByRegister(0, REG_AC1_M, false, false);
}

void DSPEmitter::lsrnr(u16 word)
{
  // The amount comes from the middle word of the other accumulator: REG_AC0_M + 1 for d = 0,
  // REG_AC0_M for d = 1.
  EmitShiftByRegister(D8(word), REG_AC0_M + 1 - D8(word), true, true);
}

void DSPEmitter::asrnr(u16 word)
{
  EmitShiftByRegister(D8(word), REG_AC0_M + 1 - D8(word), true, false);
}

void DSPEmitter::lsrnrx(u16 word)
{
  EmitShiftByRegister(D8(word), REG_AX0_H + ((word >> 9) & 1), true, true);
}

void DSPEmitter::asrnrx(u16 word)
{
  EmitShiftByRegister(D8(word), REG_AX0_H + ((word >> 9) & 1), true, false);
}

// Only ACd.M changes; the flags are those of the 16-bit result, with bit 4 from the whole ACCd.
void DSPEmitter::EmitLogicOnMid(u16 word, int kind, X64Operand operand)
{
  const int d = D8(word);
  EmitLoadAccMid(d, RAX, true);
  switch (kind)
  {
  case LOGIC_AND:
    AND(16, RAX, operand);
    break;
  case LOGIC_OR:
    OR(16, RAX, operand);
    break;
  case LOGIC_XOR:
    XOR(16, RAX, operand);
    break;
  default:
    NOT(16, RAX);
    break;
  }
  EmitStoreAccMid(d, RAX);
  // Loaded after the store, so that it is the new accumulator that is tested. An operand passed in
  // RDX is used up by now, which frees RDX as the scratch register.
  EmitLoadAcc40(d, RCX);
  EmitStatusUpdate16Wide(RAX, RCX, RDX);
}

void DSPEmitter::andr(u16 word)
{
  EmitLoadAxHigh((word >> 9) & 1, RDX);
  EmitLogicOnMid(word, LOGIC_AND, RDX);
}

void DSPEmitter::orr(u16 word)
{
  EmitLoadAxHigh((word >> 9) & 1, RDX);
  EmitLogicOnMid(word, LOGIC_OR, RDX);
}

void DSPEmitter::xorr(u16 word)
{
  EmitLoadAxHigh((word >> 9) & 1, RDX);
  EmitLogicOnMid(word, LOGIC_XOR, RDX);
}

void DSPEmitter::andc(u16 word)
{
  EmitLoadAccMid(1 - D8(word), RDX, true);
  EmitLogicOnMid(word, LOGIC_AND, RDX);
}

void DSPEmitter::orc(u16 word)
{
  EmitLoadAccMid(1 - D8(word), RDX, true);
  EmitLogicOnMid(word, LOGIC_OR, RDX);
}

void DSPEmitter::xorc(u16 word)
{
  EmitLoadAccMid(1 - D8(word), RDX, true);
  EmitLogicOnMid(word, LOGIC_XOR, RDX);
}

void DSPEmitter::andi(u16 word)
{
  EmitLogicOnMid(word, LOGIC_AND, Imm16(m_state.ReadInstructionMemory(u16(m_compile_address + 1))));
}

void DSPEmitter::ori(u16 word)
{
  EmitLogicOnMid(word, LOGIC_OR, Imm16(m_state.ReadInstructionMemory(u16(m_compile_address + 1))));
}

void DSPEmitter::xori(u16 word)
{
  EmitLogicOnMid(word, LOGIC_XOR, Imm16(m_state.ReadInstructionMemory(u16(m_compile_address + 1))));
}

void DSPEmitter::notc(u16 word)
{
  // The operand is ignored for NOT; RAX only fills the parameter.
  EmitLogicOnMid(word, LOGIC_NOT, RAX);
}

// Only the logic-zero bit changes.
void DSPEmitter::EmitLogicTest(u16 word, bool all_bits)
{
  const u16 mask = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  EmitLoadAccMid(D8(word), RAX, true);
  X64Operand sr;
  // SR is fetched before the AND, so no code from the cache can come between the instruction that
  // sets the host flags and the jump that reads them.
  m_reg_cache.GetReg(REG_SR, sr);
  AND(16, RAX, Imm16(mask));
  // With mask 0x0003, andf sets the bit when both bits are clear, going by the AND's own zero
  // flag, and andcf when both are set, going by this comparison. A mask of 0 sets it in either
  // case.
  if (all_bits)
    CMP(16, RAX, Imm16(mask));
  const JumpFixup clear = J_CC(CC_NZ);
  OR(16, sr, Imm16(SR_BIT_LOGIC_ZERO));
  const JumpFixup done = J();
  SetJumpTarget(clear);
  AND(16, sr, Imm16(u16(~SR_BIT_LOGIC_ZERO)));
  SetJumpTarget(done);
  m_reg_cache.PutReg(REG_SR);
}

void DSPEmitter::andf(u16 word)
{
  EmitLogicTest(word, false);
}

void DSPEmitter::andcf(u16 word)
{
  EmitLogicTest(word, true);
}
}  // namespace DSP::JIT::x64
