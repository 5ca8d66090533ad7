// The parallel instructions in the low byte of the arithmetic words. Both parts see the registers
// as they were before the word: stores and address steps take effect at once, since no main part
// reads the address registers, while loaded values wait in RBX until the main part is done.

#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
enum Step
{
  STEP_INCREMENT,
  STEP_ADD_INDEX,
};

// Two loads in one 1024-word page read the same word.
constexpr u32 PAGE_BITS = 0xFC00;
// The 40-bit mode bit as it appears in RBX, where EmitLoadExt puts a copy of SR above the loaded
// word.
constexpr u32 SR_40_IN_HIGH_HALF = u32(SR_BIT_40) << 16;

bool IsAccMid(int reg)
{
  return reg == REG_AC0_M || reg == REG_AC1_M;
}
}  // namespace

// An index step uses the index register with the same number as the address register.
void DSPEmitter::EmitExtStep(int n, int step)
{
  if (step == STEP_INCREMENT)
    EmitAddrIncrement(n);
  else
    EmitAddrAdd(n, n);
}

void DSPEmitter::EmitDeferredLoad(int destination, int address_register)
{
  const X64Register address = m_reg_cache.GetFreeXReg();
  m_reg_cache.ReadReg(REG_AR0 + address_register, address, ReadExtend::ZeroExtend);
  EmitDataRead(address);
  m_reg_cache.PutXReg(address);
  // Zero extension clears the upper half of RBX, into which a second word or a copy of SR may be
  // ORed later.
  MOVZX(32, 16, RBX, RAX);
  m_ext_pending_reg1 = destination;
}

// Must follow EmitDeferredLoad, which sets RBX anew; here the second word joins it in the upper
// half.
void DSPEmitter::EmitDeferredLoadSecond(int destination, int address_register)
{
  const X64Register address = m_reg_cache.GetFreeXReg();
  m_reg_cache.ReadReg(REG_AR0 + address_register, address, ReadExtend::ZeroExtend);
  EmitDataRead(address);
  m_reg_cache.PutXReg(address);
  SHL(32, RAX, Imm8(16));
  OR(32, RBX, RAX);
  m_ext_pending_reg2 = destination;
}

// The pending register numbers are compile-time state, with -1 for none. Both are reset here so
// that a later instruction does not write these values again.
void DSPEmitter::EmitDeferredWriteBack()
{
  if (m_ext_pending_reg1 != -1)
  {
    const int reg = m_ext_pending_reg1;
    EmitWriteReg(reg, RBX);
    // Only without a second load does the upper half of RBX hold SR rather than a data word.
    if (IsAccMid(reg) && m_ext_pending_reg2 == -1)
    {
      // A load into a middle word in 40-bit mode, as SR was when the load ran.
      const int n = reg - REG_AC0_M;
      DSPJitRegCache snapshot(m_reg_cache);
      TEST(32, RBX, Imm32(SR_40_IN_HIGH_HALF));
      const JumpFixup plain_mode = J_CC(CC_Z, Jump::Near);
      // The upper half of the sign extension becomes the high part: 0x8000 gives 0xFFFF and 0x1234
      // gives 0. The low part is cleared.
      MOVSX(32, 16, RAX, RBX);
      SHR(32, RAX, Imm8(16));
      m_reg_cache.WriteReg(REG_AC0_H + n, RAX);
      m_reg_cache.WriteReg(REG_AC0_L + n, Imm16(0));
      m_reg_cache.FlushRegs(snapshot);
      SetJumpTarget(plain_mode);
    }
  }
  m_ext_pending_reg1 = -1;
  if (m_ext_pending_reg2 != -1)
  {
    // The shift discards the first word, so it has to come after that word has been written.
    SHR(32, RBX, Imm8(16));
    EmitWriteReg(m_ext_pending_reg2, RBX);
  }
  m_ext_pending_reg2 = -1;
}

void DSPEmitter::dr(u16 word)
{
  EmitAddrDecrement(word & 3);
}

void DSPEmitter::ir(u16 word)
{
  EmitAddrIncrement(word & 3);
}

void DSPEmitter::nr(u16 word)
{
  EmitAddrAdd(word & 3, word & 3);
}

// Touches no memory, but the source is read now and written later, so the move carries the
// accumulator's value from before the main part.
void DSPEmitter::mv(u16 word)
{
  EmitReadReg(REG_AC0_L + (word & 3), RBX, 1);
  m_ext_pending_reg1 = REG_AX0_L + ((word >> 2) & 3);
}

void DSPEmitter::EmitStoreExt(u16 word, int step)
{
  const int n = word & 3;
  const X64Register value = m_reg_cache.GetFreeXReg();
  // The value gets a register of its own because RAX carries the address into EmitDataWrite.
  EmitReadReg(REG_AC0_L + ((word >> 3) & 3), value, 1);
  m_reg_cache.ReadReg(REG_AR0 + n, RAX, ReadExtend::ZeroExtend);
  EmitDataWrite(value);
  m_reg_cache.PutXReg(value);
  EmitExtStep(n, step);
}

void DSPEmitter::EmitLoadExt(u16 word, int step)
{
  const int n = word & 3;
  const int destination = REG_AX0_L + ((word >> 3) & 7);
  EmitDeferredLoad(destination, n);
  if (IsAccMid(destination))
  {
    // SR is captured now because the main part may change it before the write-back tests the mode.
    m_reg_cache.ReadReg(REG_SR, RAX, ReadExtend::ZeroExtend);
    SHL(32, RAX, Imm8(16));
    OR(32, RBX, RAX);
  }
  EmitExtStep(n, step);
}

// LS stores through AR3 and loads through AR0; SL the other way round.
void DSPEmitter::EmitLoadStoreExt(u16 word, int store_ar, int load_ar, int first_step, int ar3_step)
{
  // The store comes before the load, so if AR0 and AR3 point at the same word of DRAM, the load
  // returns the value just stored. Both registers step only after both accesses, and first_step
  // belongs to AR0 whichever way round they are used.
  const X64Register value = m_reg_cache.GetFreeXReg();
  EmitReadReg(REG_AC0_M + (word & 1), value, 1);
  m_reg_cache.ReadReg(REG_AR0 + store_ar, RAX, ReadExtend::ZeroExtend);
  EmitDataWrite(value);
  m_reg_cache.PutXReg(value);
  EmitDeferredLoad(REG_AX0_L + ((word >> 4) & 3), load_ar);
  EmitExtStep(3, ar3_step);
  EmitExtStep(0, first_step);
}

void DSPEmitter::EmitDualLoadExt(int first, int second, int first_ar, int first_step, int ar3_step)
{
  EmitDeferredLoad(first, first_ar);
  const X64Register ar3 = m_reg_cache.GetFreeXReg();
  m_reg_cache.ReadReg(REG_AR0 + 3, ar3, ReadExtend::ZeroExtend);
  m_reg_cache.ReadReg(REG_AR0 + first_ar, RCX, ReadExtend::ZeroExtend);
  // The xor leaves the bits in which the addresses differ, so a zero in the page bits means one
  // page. 0x0412 and 0x07F0 give 0x03E2, the same page; 0x0412 and 0x0812 give 0x0C00, different
  // pages.
  XOR(32, RCX, ar3);
  m_reg_cache.PutXReg(ar3);

  DSPJitRegCache snapshot(m_reg_cache);
  TEST(32, RCX, Imm32(PAGE_BITS));
  const JumpFixup other_page = J_CC(CC_NZ, Jump::Near);
  // In one page the second register also loads through the first address, and AR3 is not used for
  // reading. It still steps below.
  EmitDeferredLoadSecond(second, first_ar);
  m_reg_cache.FlushRegs(snapshot);
  const JumpFixup loaded = J(Jump::Near);
  SetJumpTarget(other_page);
  // The addresses are known only at run time, so both variants are emitted. Each returns the cache
  // to the state before it, and both record the same pending register, so the code after them
  // suits either.
  DSPJitRegCache second_snapshot(m_reg_cache);
  EmitDeferredLoadSecond(second, 3);
  m_reg_cache.FlushRegs(second_snapshot);
  SetJumpTarget(loaded);

  // The first register is never AR3: those words are LDAX's.
  EmitExtStep(first_ar, first_step);
  EmitExtStep(3, ar3_step);
}

void DSPEmitter::s(u16 word)
{
  EmitStoreExt(word, STEP_INCREMENT);
}

void DSPEmitter::sn(u16 word)
{
  EmitStoreExt(word, STEP_ADD_INDEX);
}

void DSPEmitter::l(u16 word)
{
  EmitLoadExt(word, STEP_INCREMENT);
}

void DSPEmitter::ln(u16 word)
{
  EmitLoadExt(word, STEP_ADD_INDEX);
}

void DSPEmitter::ls(u16 word)
{
  EmitLoadStoreExt(word, 3, 0, STEP_INCREMENT, STEP_INCREMENT);
}

// The N form steps AR0 by its index register and the M form does so for AR3; NM does both.
void DSPEmitter::lsn(u16 word)
{
  EmitLoadStoreExt(word, 3, 0, STEP_ADD_INDEX, STEP_INCREMENT);
}

void DSPEmitter::lsm(u16 word)
{
  EmitLoadStoreExt(word, 3, 0, STEP_INCREMENT, STEP_ADD_INDEX);
}

void DSPEmitter::lsnm(u16 word)
{
  EmitLoadStoreExt(word, 3, 0, STEP_ADD_INDEX, STEP_ADD_INDEX);
}

void DSPEmitter::sl(u16 word)
{
  EmitLoadStoreExt(word, 0, 3, STEP_INCREMENT, STEP_INCREMENT);
}

void DSPEmitter::sln(u16 word)
{
  EmitLoadStoreExt(word, 0, 3, STEP_ADD_INDEX, STEP_INCREMENT);
}

void DSPEmitter::slm(u16 word)
{
  EmitLoadStoreExt(word, 0, 3, STEP_INCREMENT, STEP_ADD_INDEX);
}

void DSPEmitter::slnm(u16 word)
{
  EmitLoadStoreExt(word, 0, 3, STEP_ADD_INDEX, STEP_ADD_INDEX);
}

// Bits 5 and 4 choose the high or low half for AX0 and AX1 separately, so one word always fills
// one half of each.
void DSPEmitter::EmitLdExt(u16 word, int first_step, int ar3_step)
{
  const int first = (word & 0x20) ? REG_AX0_H : REG_AX0_L;
  const int second = (word & 0x10) ? REG_AX1_H : REG_AX1_L;
  EmitDualLoadExt(first, second, word & 3, first_step, ar3_step);
}

// Fills both halves of a single AX register: bit 4 picks the register and bit 5 picks AR0 or AR1
// for the high half. For low bits 0x30, AX1.H loads through AR1, and AX1.L through AR3 unless the
// two share a page.
void DSPEmitter::EmitLdaxExt(u16 word, int first_step, int ar3_step)
{
  const int r = (word >> 4) & 1;
  EmitDualLoadExt(REG_AX0_H + r, REG_AX0_L + r, (word >> 5) & 1, first_step, ar3_step);
}

void DSPEmitter::ld(u16 word)
{
  EmitLdExt(word, STEP_INCREMENT, STEP_INCREMENT);
}

void DSPEmitter::ldn(u16 word)
{
  EmitLdExt(word, STEP_ADD_INDEX, STEP_INCREMENT);
}

void DSPEmitter::ldm(u16 word)
{
  EmitLdExt(word, STEP_INCREMENT, STEP_ADD_INDEX);
}

void DSPEmitter::ldnm(u16 word)
{
  EmitLdExt(word, STEP_ADD_INDEX, STEP_ADD_INDEX);
}

void DSPEmitter::ldax(u16 word)
{
  EmitLdaxExt(word, STEP_INCREMENT, STEP_INCREMENT);
}

void DSPEmitter::ldaxn(u16 word)
{
  EmitLdaxExt(word, STEP_ADD_INDEX, STEP_INCREMENT);
}

void DSPEmitter::ldaxm(u16 word)
{
  EmitLdaxExt(word, STEP_INCREMENT, STEP_ADD_INDEX);
}

void DSPEmitter::ldaxnm(u16 word)
{
  EmitLdaxExt(word, STEP_ADD_INDEX, STEP_ADD_INDEX);
}
}  // namespace DSP::JIT::x64
