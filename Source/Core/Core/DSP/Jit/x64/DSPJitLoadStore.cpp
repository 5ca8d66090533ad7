// Immediate loads, register moves, loads and stores by direct, indirect and short address, loads
// from instruction memory, the address-register steps and the status-bit instructions.

#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
// The page of the hardware registers, as CR selects it.
constexpr u16 HARDWARE_PAGE = 0x00FF;

enum Step
{
  STEP_NONE,
  STEP_DECREMENT,
  STEP_INCREMENT,
  STEP_ADD_INDEX,
};
}  // namespace

void DSPEmitter::EmitAddressStep(int n, int step, bool ar_in_rax)
{
  switch (step)
  {
  case STEP_DECREMENT:
    EmitAddrDecrement(n, ar_in_rax);
    break;
  case STEP_INCREMENT:
    EmitAddrIncrement(n, ar_in_rax);
    break;
  case STEP_ADD_INDEX:
    EmitAddrAdd(n, n, ar_in_rax);
    break;
  default:
    break;
  }
}

void DSPEmitter::dar(u16 word)
{
  EmitAddrDecrement(word & 3);
}

void DSPEmitter::iar(u16 word)
{
  EmitAddrIncrement(word & 3);
}

void DSPEmitter::subarn(u16 word)
{
  EmitAddrSub(word & 3);
}

void DSPEmitter::addarn(u16 word)
{
  EmitAddrAdd(word & 3, (word >> 2) & 3);
}

void DSPEmitter::lri(u16 word)
{
  const int r = word & 0x1F;
  const u16 value = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  EmitWriteRegConst(r, value);
  EmitExtendAccumFromMidConst(r, value);
}

void DSPEmitter::lris(u16 word)
{
  const int r = REG_AX0_L + ((word >> 8) & 7);
  const u16 value = u16(s16(s8(word)));
  EmitWriteRegConst(r, value);
  EmitExtendAccumFromMidConst(r, value);
}

void DSPEmitter::mrr(u16 word)
{
  const int d = (word >> 5) & 0x1F;
  EmitReadReg(word & 0x1F, RDX, 2);
  EmitWriteReg(d, RDX);
  EmitExtendAccumFromMid(d);
}

void DSPEmitter::lr(u16 word)
{
  const int r = word & 0x1F;
  EmitDataReadConst(m_state.ReadInstructionMemory(u16(m_compile_address + 1)));
  EmitWriteReg(r, RAX);
  EmitExtendAccumFromMid(r);
}

void DSPEmitter::sr(u16 word)
{
  const u16 address = m_state.ReadInstructionMemory(u16(m_compile_address + 1));
  const X64Register value = m_reg_cache.GetFreeXReg();
  EmitReadReg(word & 0x1F, value, 2);
  EmitDataWriteConst(address, value);
  m_reg_cache.PutXReg(value);
}

void DSPEmitter::si(u16 word)
{
  const u16 address = u16(s16(s8(word)));
  const X64Register value = m_reg_cache.GetFreeXReg();
  MOV(32, value, Imm32(m_state.ReadInstructionMemory(u16(m_compile_address + 1))));
  EmitDataWriteConst(address, value);
  m_reg_cache.PutXReg(value);
}

void DSPEmitter::EmitLoadIndirect(u16 word, int step)
{
  const int r = word & 0x1F;
  const int a = (word >> 5) & 3;
  const X64Register address = m_reg_cache.GetFreeXReg();
  m_reg_cache.ReadReg(REG_AR0 + a, address, ReadExtend::ZeroExtend);
  EmitDataRead(address);
  m_reg_cache.PutXReg(address);
  EmitWriteReg(r, RAX);
  EmitExtendAccumFromMid(r);
  EmitAddressStep(a, step);
}

// A register whose reading is a plain move is stored to DRAM from the host register that the
// cache keeps it in; the stacks pop and the middle words may saturate, so they are read into a
// copy.
void DSPEmitter::EmitStoreIndirect(u16 word, int step)
{
  const int a = (word >> 5) & 3;
  const int r = word & 0x1F;
  if ((r < REG_ST0 || r > REG_ST3) && r != REG_AC0_M && r != REG_AC1_M)
  {
    m_reg_cache.ReadReg(REG_AR0 + a, RAX, ReadExtend::ZeroExtend);
    X64Operand value;
    m_reg_cache.GetReg(r, value);
    m_reg_cache.PutReg(r, false);
    EmitDataWrite(value.GetSimpleReg(), REG_AR0 + a, r);
  }
  else
  {
    const X64Register value = m_reg_cache.GetFreeXReg();
    EmitReadReg(r, value, 2);
    m_reg_cache.ReadReg(REG_AR0 + a, RAX, ReadExtend::ZeroExtend);
    EmitDataWrite(value, REG_AR0 + a);
    m_reg_cache.PutXReg(value);
  }
  EmitAddressStep(a, step, true);
}

void DSPEmitter::lrr(u16 word)
{
  EmitLoadIndirect(word, STEP_NONE);
}

void DSPEmitter::lrrd(u16 word)
{
  EmitLoadIndirect(word, STEP_DECREMENT);
}

void DSPEmitter::lrri(u16 word)
{
  EmitLoadIndirect(word, STEP_INCREMENT);
}

void DSPEmitter::lrrn(u16 word)
{
  EmitLoadIndirect(word, STEP_ADD_INDEX);
}

void DSPEmitter::srr(u16 word)
{
  EmitStoreIndirect(word, STEP_NONE);
}

void DSPEmitter::srrd(u16 word)
{
  EmitStoreIndirect(word, STEP_DECREMENT);
}

void DSPEmitter::srri(u16 word)
{
  EmitStoreIndirect(word, STEP_INCREMENT);
}

void DSPEmitter::srrn(u16 word)
{
  EmitStoreIndirect(word, STEP_ADD_INDEX);
}

// The page in CR, the offset in the word's low byte.
void DSPEmitter::EmitShortAddress(X64Register out, u16 word)
{
  m_reg_cache.ReadReg(REG_CR, out, ReadExtend::ZeroExtend);
  SHL(32, out, Imm8(8));
  OR(32, out, Imm32(word & 0xFF));
}

void DSPEmitter::lrs(u16 word)
{
  const int r = REG_AX0_L + ((word >> 8) & 7);
  EmitShortRead(word);
  EmitWriteReg(r, RAX);
  EmitExtendAccumFromMid(r);
}

// RAX = the word at the short address. Programs keep CR on the hardware page, whose registers
// they poll and whose samples they decode with LRS; for that page the address is known now.
void DSPEmitter::EmitShortRead(u16 word)
{
  X64Operand cr;
  m_reg_cache.GetReg(REG_CR, cr);
  CMP(16, cr, Imm16(HARDWARE_PAGE));
  m_reg_cache.PutReg(REG_CR, false);
  // The hardware page comes last, so that its read runs on into what follows.
  DSPJitRegCache snapshot(m_reg_cache);
  const JumpFixup hardware_page = J_CC(CC_E, Jump::Near);
  const X64Register address = m_reg_cache.GetFreeXReg();
  EmitShortAddress(address, word);
  EmitDataRead(address);
  m_reg_cache.PutXReg(address);
  m_reg_cache.FlushRegs(snapshot);
  const JumpFixup done = J(Jump::Near);

  SetJumpTarget(hardware_page);
  DSPJitRegCache page_snapshot(m_reg_cache);
  EmitDataReadConst(u16(HARDWARE_PAGE << 8 | (word & 0xFF)));
  m_reg_cache.FlushRegs(page_snapshot);
  SetJumpTarget(done);
}

void DSPEmitter::srs(u16 word)
{
  const X64Register value = m_reg_cache.GetFreeXReg();
  EmitReadReg(REG_AC0_L + ((word >> 8) & 3), value, 1);
  EmitShortAddress(RAX, word);
  EmitDataWrite(value);
  m_reg_cache.PutXReg(value);
}

void DSPEmitter::srsh(u16 word)
{
  const X64Register value = m_reg_cache.GetFreeXReg();
  EmitReadReg(REG_AC0_H + ((word >> 8) & 1), value, 1);
  EmitShortAddress(RAX, word);
  EmitDataWrite(value);
  m_reg_cache.PutXReg(value);
}

void DSPEmitter::EmitInstructionLoad(u16 word, int step)
{
  const int a = word & 3;
  const int n = (word >> 8) & 1;
  const X64Register address = m_reg_cache.GetFreeXReg();
  m_reg_cache.ReadReg(REG_AR0 + a, address, ReadExtend::ZeroExtend);
  EmitInstructionRead(address);
  m_reg_cache.PutXReg(address);
  EmitStoreAccMid(n, RAX);
  EmitExtendAccumFromMid(REG_AC0_M + n);
  EmitAddressStep(a, step);
}

void DSPEmitter::ilrr(u16 word)
{
  EmitInstructionLoad(word, STEP_NONE);
}

void DSPEmitter::ilrrd(u16 word)
{
  EmitInstructionLoad(word, STEP_DECREMENT);
}

void DSPEmitter::ilrri(u16 word)
{
  EmitInstructionLoad(word, STEP_INCREMENT);
}

void DSPEmitter::ilrrn(u16 word)
{
  EmitInstructionLoad(word, STEP_ADD_INDEX);
}

void DSPEmitter::EmitSetSrBits(u16 mask, bool set)
{
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  if (set)
    OR(16, sr, Imm16(mask));
  else
    AND(16, sr, Imm16(u16(~mask)));
  m_reg_cache.PutReg(REG_SR);
}

// SR bits 6 to 13, as SBCLR and SBSET number them.
void DSPEmitter::sbclr(u16 word)
{
  EmitSetSrBits(u16(1 << ((word & 7) + 6)), false);
}

void DSPEmitter::sbset(u16 word)
{
  EmitSetSrBits(u16(1 << ((word & 7) + 6)), true);
}

// M2, M0, CLR15, SET15, SET16 and SET40.
void DSPEmitter::srbith(u16 word)
{
  switch ((word >> 8) & 0xF)
  {
  case 0xA:
    EmitSetSrBits(SR_BIT_NO_DOUBLE, false);
    break;
  case 0xB:
    EmitSetSrBits(SR_BIT_NO_DOUBLE, true);
    break;
  case 0xC:
    EmitSetSrBits(SR_BIT_UNSIGNED_MUL, false);
    break;
  case 0xD:
    EmitSetSrBits(SR_BIT_UNSIGNED_MUL, true);
    break;
  case 0xE:
    EmitSetSrBits(SR_BIT_40, false);
    break;
  case 0xF:
    EmitSetSrBits(SR_BIT_40, true);
    break;
  default:
    break;
  }
}
}  // namespace DSP::JIT::x64
