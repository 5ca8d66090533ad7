// The status flags of arithmetic results, and the moves of the wide values: the 40-bit
// accumulators, the AX pairs and the product with its rounding.

#include "Common/Assert.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
// Keeps the SR bits outside the flag group, such as the mode bits, when the flags are cleared.
constexpr u16 FLAGS_CLEARED = u16(~SR_FLAG_GROUP);
constexpr u32 TOP_TWO_BITS = 0xC000'0000;
}  // namespace

// ORs zero, sign, "above 32 bits" and "top two bits equal" of a 64-bit value into SR.
void DSPEmitter::Update_SR_Register(X64Register value, X64Register scratch)
{
  ASSERT_MSG(DSPLLE, value != scratch, "val != scratch");
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  TEST(64, value, value);
  const JumpFixup non_zero = J_CC(CC_NZ);
  OR(16, sr, Imm16(SR_BIT_ZERO | SR_BIT_TOP2));
  const JumpFixup zero_done = J(Jump::Near);

  SetJumpTarget(non_zero);
  // Still tests the flags of the TEST above, since a jump does not change them.
  const JumpFixup positive = J_CC(CC_NS);
  OR(16, sr, Imm16(SR_BIT_SIGN));
  SetJumpTarget(positive);
  // The value fits in 32 signed bits if extending its low half gives it back. 0x8000'0000 as a
  // positive number extends to a negative one, so it counts as above.
  MOVSX(64, 32, scratch, value);
  CMP(64, scratch, value);
  const JumpFixup fits = J_CC(CC_E);
  OR(16, sr, Imm16(SR_BIT_ABOVE_S32));
  SetJumpTarget(fits);
  MOV(32, scratch, Imm32(TOP_TWO_BITS));
  // Leaves bits 31 and 30. They are equal if the result is zero or the whole mask; 0x4000'0000
  // gives neither, so the flag stays clear.
  AND(32, value, scratch);
  const JumpFixup both_clear = J_CC(CC_Z);
  CMP(32, value, scratch);
  const JumpFixup differ = J_CC(CC_NE);
  SetJumpTarget(both_clear);
  OR(16, sr, Imm16(SR_BIT_TOP2));
  SetJumpTarget(differ);
  SetJumpTarget(zero_done);
  m_reg_cache.PutReg(REG_SR);
}

void DSPEmitter::EmitStatusUpdate40(X64Register value, X64Register scratch)
{
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  AND(16, sr, Imm16(FLAGS_CLEARED));
  m_reg_cache.PutReg(REG_SR);
  Update_SR_Register(value, scratch);
}

void DSPEmitter::EmitStatusUpdate40Carry(X64Register old_value, X64Register addend,
                                         X64Register new_value, X64Register scratch,
                                         bool subtraction)
{
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  AND(16, sr, Imm16(FLAGS_CLEARED));
  // The values are 40-bit numbers extended to 64 bits, so these are 40-bit carry and overflow.
  CMP(64, old_value, new_value);
  // An addition carries when the unsigned result is below the old value: -1 + 1 gives 0. A
  // subtraction sets carry when there is no borrow, equality included: 5 - 3 sets it, 3 - 5 does
  // not.
  const JumpFixup no_carry = J_CC(subtraction ? CC_B : CC_BE);
  OR(16, sr, Imm16(SR_BIT_CARRY));
  SetJumpTarget(no_carry);

  // Overflow means that the result's sign differs from that of both operands, so the sign bit of
  // (old ^ new) & (new ^ addend) decides. For a subtraction the addend is negated first, which
  // turns it into an addition.
  MOV(64, scratch, old_value);
  XOR(64, scratch, new_value);
  if (subtraction)
    NEG(64, addend);
  XOR(64, new_value, addend);
  TEST(64, scratch, new_value);
  const JumpFixup no_overflow = J_CC(CC_NS);
  OR(16, sr, Imm16(SR_BIT_OVERFLOW | SR_BIT_OVERFLOW_STICKY));
  SetJumpTarget(no_overflow);
  // Undoes the xor, as the remaining flags need the true result, and the negation below likewise
  // gives the addend back.
  XOR(64, new_value, addend);
  if (subtraction)
    NEG(64, addend);
  m_reg_cache.PutReg(REG_SR);
  Update_SR_Register(new_value, scratch);
}

void DSPEmitter::EmitStatusUpdate16(X64Register value)
{
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  AND(16, sr, Imm16(FLAGS_CLEARED));
  TEST(16, value, value);
  const JumpFixup non_zero = J_CC(CC_NZ);
  OR(16, sr, Imm16(SR_BIT_ZERO | SR_BIT_TOP2));
  const JumpFixup zero_done = J(Jump::Near);

  SetJumpTarget(non_zero);
  const JumpFixup positive = J_CC(CC_NS);
  OR(16, sr, Imm16(SR_BIT_SIGN));
  SetJumpTarget(positive);
  // Leaves the top two bits as a number from 0 to 3, where 0 and 3 mean equal: 0xC000 gives 3,
  // 0x8000 gives 2. This destroys the caller's value.
  SHR(16, value, Imm8(14));
  const JumpFixup both_clear = J_CC(CC_Z);
  CMP(16, value, Imm16(3));
  const JumpFixup differ = J_CC(CC_NE);
  SetJumpTarget(both_clear);
  OR(16, sr, Imm16(SR_BIT_TOP2));
  SetJumpTarget(differ);
  SetJumpTarget(zero_done);
  m_reg_cache.PutReg(REG_SR);
}

// Zero, sign and top bits come from the 16-bit value, but "above 32 bits" from the whole
// accumulator. The two need separate registers, since the first step shifts the value.
void DSPEmitter::EmitStatusUpdate16Wide(X64Register value, X64Register accumulator,
                                        X64Register scratch)
{
  EmitStatusUpdate16(value);
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  MOVSX(64, 32, scratch, accumulator);
  CMP(64, scratch, accumulator);
  const JumpFixup fits = J_CC(CC_E);
  OR(16, sr, Imm16(SR_BIT_ABOVE_S32));
  SetJumpTarget(fits);
  m_reg_cache.PutReg(REG_SR);
}

void DSPEmitter::EmitLoadAcc40(int n, X64Register host)
{
  m_reg_cache.ReadReg(DSP_REG_ACC0_FULL + n, host, ReadExtend::NoExtend);
}

void DSPEmitter::EmitStoreAcc40(int n, X64Register host)
{
  m_reg_cache.WriteReg(DSP_REG_ACC0_FULL + n, host);
}

void DSPEmitter::EmitLoadAx32(int n, X64Register host)
{
  m_reg_cache.ReadReg(DSP_REG_AX0_PAIR + n, host, ReadExtend::SignExtend);
}

void DSPEmitter::EmitLoadAccMid(int n, X64Register host, bool sign)
{
  m_reg_cache.ReadReg(REG_AC0_M + n, host, sign ? ReadExtend::SignExtend : ReadExtend::ZeroExtend);
}

void DSPEmitter::EmitLoadAxHigh(int n, X64Register host)
{
  m_reg_cache.ReadReg(REG_AX0_H + n, host, ReadExtend::SignExtend);
}

void DSPEmitter::EmitLoadAxLow(int n, X64Register host)
{
  m_reg_cache.ReadReg(REG_AX0_L + n, host, ReadExtend::SignExtend);
}

void DSPEmitter::EmitStoreAccHigh(int n, X64Operand value)
{
  m_reg_cache.WriteReg(REG_AC0_H + n, value);
}

void DSPEmitter::EmitStoreAccLow(int n, X64Operand value)
{
  m_reg_cache.WriteReg(REG_AC0_L + n, value);
}

void DSPEmitter::EmitStoreAccMid(int n, X64Operand value)
{
  m_reg_cache.WriteReg(REG_AC0_M + n, value);
}

// The parts read as the sign extension of their low 40 bits plus PROD.M2 << 16.
void DSPEmitter::EmitLoadProduct(X64Register host)
{
  m_reg_cache.ReadReg(DSP_REG_PROD_FULL, host, ReadExtend::NoExtend);
  const X64Register high = m_reg_cache.GetFreeXReg();
  // The copy must be taken before the sign extension, which overwrites the top 16 bits where
  // PROD.M2 lies. With M1 = 1, M2 = 2 and the rest zero, the sum is 0x30000. It is not cut back to
  // 40 bits.
  MOV(64, high, host);
  EmitSignExtend40(host);
  SHR(64, high, Imm8(48));
  SHL(64, high, Imm8(16));
  ADD(64, host, high);
  m_reg_cache.PutXReg(high);
}

void DSPEmitter::EmitLoadProductRounded(X64Register host)
{
  EmitLoadProduct(host);
  EmitRoundAcc(host);
}

// To a multiple of 0x10000, halfway cases to the even multiple.
void DSPEmitter::EmitRoundAcc(X64Register host)
{
  // Bit 16 goes into the carry, so ADC adds 0x7FFF for an even multiple and 0x8000 for an odd one:
  // 0x18000 and 0x28000 both become 0x20000. Nothing that changes the carry may come between the
  // two.
  BT(32, host, Imm8(16));
  ADC(64, host, Imm32(0x7FFF));
  // A 16-bit operation, so it clears the low word and leaves the upper 48 bits as they are.
  XOR(16, host, host);
}

// Stores RAX: its low 40 bits become PROD.L, PROD.M1 and PROD.H; PROD.M2 becomes 0.
void DSPEmitter::EmitStoreProduct()
{
  const X64Register mask = m_reg_cache.GetFreeXReg();
  // AND takes no 64-bit immediate, so the mask needs a register. RAX itself is changed.
  MOV(64, mask, Imm64(0xFF'FFFF'FFFF));
  AND(64, RAX, mask);
  m_reg_cache.PutXReg(mask);
  m_reg_cache.WriteReg(DSP_REG_PROD_FULL, RAX);
}

void DSPEmitter::EmitSignExtend40(X64Register host)
{
  // Moves bit 39 to bit 63 and back with its sign, so whatever stood above bit 39 is lost.
  SHL(64, host, Imm8(24));
  SAR(64, host, Imm8(24));
}
}  // namespace DSP::JIT::x64
