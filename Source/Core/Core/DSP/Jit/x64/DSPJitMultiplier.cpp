// The multiplier: products of two 16-bit operands under SR's modes, the forms that first move or
// add the old product into an accumulator, and the moves, tests and clearing of the product.

#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
enum Then
{
  THEN_ACCUMULATE,
  THEN_MOVE,
  THEN_MOVE_ROUNDED,
};

// Where the two operands of the combined forms come from.
enum Operands
{
  OPERANDS_AX,
  OPERANDS_MIXED,
  OPERANDS_ACC_MID,
};

// The product register's parts after CLRP: they read as 0.
constexpr u64 CLEARED_PRODUCT = 0x0010'00FF'FFF0'0000;
}  // namespace

// RAX = RAX * RCX, doubled unless SR says not.
void DSPEmitter::EmitDoubling()
{
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  TEST(16, sr, Imm16(SR_BIT_NO_DOUBLE));
  const JumpFixup single = J_CC(CC_NZ);
  ADD(64, RAX, RAX);
  SetJumpTarget(single);
  m_reg_cache.PutReg(REG_SR, false);
}

void DSPEmitter::EmitMultiply()
{
  IMUL(64, RAX, RCX);
  EmitDoubling();
}

void DSPEmitter::EmitMultiplyAdd()
{
  EmitMultiply();
  MOV(64, RDX, RAX);
  EmitLoadProduct(RAX);
  ADD(64, RAX, RDX);
}

void DSPEmitter::EmitMultiplySub()
{
  EmitMultiply();
  MOV(64, RDX, RAX);
  EmitLoadProduct(RAX);
  SUB(64, RAX, RDX);
}

// RCX holds an AX0 half and RAX an AX1 half, both sign-extended. With SR bit 15 set, a low half
// counts as unsigned.
void DSPEmitter::EmitMultiplyMixed(bool first_high, bool second_high)
{
  if (!first_high || !second_high)
  {
    X64Operand sr;
    m_reg_cache.GetReg(REG_SR, sr);
    TEST(16, sr, Imm16(SR_BIT_UNSIGNED_MUL));
    const JumpFixup is_signed = J_CC(CC_Z);
    if (!first_high)
      MOVZX(64, 16, RCX, RCX);
    if (!second_high)
      MOVZX(64, 16, RAX, RAX);
    SetJumpTarget(is_signed);
    m_reg_cache.PutReg(REG_SR, false);
  }
  IMUL(64, RAX, RCX);
  EmitDoubling();
}

void DSPEmitter::EmitMultiplyOperands(u16 word, int operands)
{
  switch (operands)
  {
  case OPERANDS_AX:
  {
    const int s = (word >> 11) & 1;
    EmitLoadAxLow(s, RCX);
    EmitLoadAxHigh(s, RAX);
    EmitMultiply();
    break;
  }
  case OPERANDS_MIXED:
  {
    const bool first_high = (word >> 12) & 1;
    const bool second_high = (word >> 11) & 1;
    if (first_high)
      EmitLoadAxHigh(0, RCX);
    else
      EmitLoadAxLow(0, RCX);
    if (second_high)
      EmitLoadAxHigh(1, RAX);
    else
      EmitLoadAxLow(1, RAX);
    EmitMultiplyMixed(first_high, second_high);
    break;
  }
  default:
    EmitLoadAccMid((word >> 12) & 1, RCX, true);
    EmitLoadAxHigh((word >> 11) & 1, RAX);
    EmitMultiply();
    break;
  }
}

// ACCd receives a value of the old product; the new product is formed from the registers as
// they were, and the flags describe the stored accumulator.
void DSPEmitter::EmitMultiplyThen(u16 word, int then, int operands)
{
  const int d = (word >> 8) & 1;
  const X64Register value = m_reg_cache.GetFreeXReg();
  if (then == THEN_MOVE_ROUNDED)
    EmitLoadProductRounded(value);
  else
    EmitLoadProduct(value);
  if (then == THEN_ACCUMULATE)
  {
    EmitLoadAcc40(d, RAX);
    ADD(64, value, RAX);
  }

  EmitMultiplyOperands(word, operands);
  EmitStoreProduct();
  EmitStoreAcc40(d, value);
  m_reg_cache.PutXReg(value);
  EmitLoadAcc40(d, RAX);
  EmitStatusUpdate40(RAX, RDX);
}

void DSPEmitter::mul(u16 word)
{
  EmitMultiplyOperands(word, OPERANDS_AX);
  EmitStoreProduct();
}

void DSPEmitter::mulaxh(u16)
{
  EmitLoadAxHigh(0, RCX);
  MOV(64, RAX, RCX);
  EmitMultiply();
  EmitStoreProduct();
}

void DSPEmitter::mulx(u16 word)
{
  EmitMultiplyOperands(word, OPERANDS_MIXED);
  EmitStoreProduct();
}

void DSPEmitter::mulc(u16 word)
{
  EmitMultiplyOperands(word, OPERANDS_ACC_MID);
  EmitStoreProduct();
}

void DSPEmitter::mulac(u16 word)
{
  EmitMultiplyThen(word, THEN_ACCUMULATE, OPERANDS_AX);
}

void DSPEmitter::mulmv(u16 word)
{
  EmitMultiplyThen(word, THEN_MOVE, OPERANDS_AX);
}

void DSPEmitter::mulmvz(u16 word)
{
  EmitMultiplyThen(word, THEN_MOVE_ROUNDED, OPERANDS_AX);
}

void DSPEmitter::mulxac(u16 word)
{
  EmitMultiplyThen(word, THEN_ACCUMULATE, OPERANDS_MIXED);
}

void DSPEmitter::mulxmv(u16 word)
{
  EmitMultiplyThen(word, THEN_MOVE, OPERANDS_MIXED);
}

void DSPEmitter::mulxmvz(u16 word)
{
  EmitMultiplyThen(word, THEN_MOVE_ROUNDED, OPERANDS_MIXED);
}

void DSPEmitter::mulcac(u16 word)
{
  EmitMultiplyThen(word, THEN_ACCUMULATE, OPERANDS_ACC_MID);
}

void DSPEmitter::mulcmv(u16 word)
{
  EmitMultiplyThen(word, THEN_MOVE, OPERANDS_ACC_MID);
}

void DSPEmitter::mulcmvz(u16 word)
{
  EmitMultiplyThen(word, THEN_MOVE_ROUNDED, OPERANDS_ACC_MID);
}

void DSPEmitter::madd(u16 word)
{
  const int s = (word >> 8) & 1;
  EmitLoadAxLow(s, RCX);
  EmitLoadAxHigh(s, RAX);
  EmitMultiplyAdd();
  EmitStoreProduct();
}

void DSPEmitter::msub(u16 word)
{
  const int s = (word >> 8) & 1;
  EmitLoadAxLow(s, RCX);
  EmitLoadAxHigh(s, RAX);
  EmitMultiplySub();
  EmitStoreProduct();
}

void DSPEmitter::EmitMixedHalves(u16 word)
{
  if ((word >> 9) & 1)
    EmitLoadAxHigh(0, RCX);
  else
    EmitLoadAxLow(0, RCX);
  if ((word >> 8) & 1)
    EmitLoadAxHigh(1, RAX);
  else
    EmitLoadAxLow(1, RAX);
}

void DSPEmitter::maddx(u16 word)
{
  EmitMixedHalves(word);
  EmitMultiplyAdd();
  EmitStoreProduct();
}

void DSPEmitter::msubx(u16 word)
{
  EmitMixedHalves(word);
  EmitMultiplySub();
  EmitStoreProduct();
}

void DSPEmitter::maddc(u16 word)
{
  EmitLoadAccMid((word >> 9) & 1, RCX, true);
  EmitLoadAxHigh((word >> 8) & 1, RAX);
  EmitMultiplyAdd();
  EmitStoreProduct();
}

void DSPEmitter::msubc(u16 word)
{
  EmitLoadAccMid((word >> 9) & 1, RCX, true);
  EmitLoadAxHigh((word >> 8) & 1, RAX);
  EmitMultiplySub();
  EmitStoreProduct();
}

void DSPEmitter::movp(u16 word)
{
  EmitLoadProduct(RAX);
  EmitMove40((word >> 8) & 1);
}

void DSPEmitter::movnp(u16 word)
{
  EmitLoadProduct(RAX);
  NEG(64, RAX);
  EmitMove40((word >> 8) & 1);
}

void DSPEmitter::movpz(u16 word)
{
  EmitLoadProductRounded(RAX);
  EmitMove40((word >> 8) & 1);
}

// The carry says that the stored sum is below the unrounded product, as unsigned numbers.
void DSPEmitter::addpaxz(u16 word)
{
  const int d = (word >> 8) & 1;
  EmitLoadProductRounded(RAX);
  EmitLoadAx32((word >> 9) & 1, RDX);
  AND(64, RDX, Imm32(0xFFFF'0000));
  ADD(64, RAX, RDX);
  EmitStoreAcc40(d, RAX);
  EmitLoadAcc40(d, RAX);
  EmitLoadProduct(RCX);

  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  AND(16, sr, Imm16(u16(~SR_FLAG_GROUP)));
  CMP(64, RCX, RAX);
  const JumpFixup no_carry = J_CC(CC_BE);
  OR(16, sr, Imm16(SR_BIT_CARRY));
  SetJumpTarget(no_carry);
  m_reg_cache.PutReg(REG_SR);
  Update_SR_Register(RAX, RDX);
}

void DSPEmitter::tstprod(u16)
{
  EmitLoadProduct(RAX);
  EmitStatusUpdate40(RAX, RDX);
}

void DSPEmitter::clrp(u16)
{
  m_reg_cache.WriteReg(DSP_REG_PROD_FULL, Imm64(CLEARED_PRODUCT));
}
}  // namespace DSP::JIT::x64
