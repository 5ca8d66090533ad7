// Register, stack and memory access for the emitters, and the address registers' modulo steps.

#include "Common/Logging/Log.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
// Every address that is neither DRAM nor the coefficients goes through the core's own map, so
// that unmapped addresses read 0 and keep what is written to them.
u32 ReadDataThunk(DSPCoreState* state, u32 address)
{
  return state->ReadDataMemory(u16(address));
}

// The accelerator's sample the whole way, logged. Compiled code comes here only for what its own
// quick read does not cover, or when accesses are captured.
u32 ReadAcceleratorSampleThunk(DSPCoreState* state, u32 /*address*/)
{
  return state->ReadAcceleratorSample();
}

void WriteDataThunk(DSPCoreState* state, u32 address, u32 value)
{
  state->WriteDataMemory(u16(address), u16(value));
}

u32 ReadInstructionThunk(DSPCoreState* state, u32 address)
{
  return state->ReadInstructionMemory(u16(address));
}

bool IsStackRegister(int reg)
{
  return reg >= REG_ST0 && reg <= REG_ST3;
}

bool IsAccMid(int reg)
{
  return reg == REG_AC0_M || reg == REG_AC1_M;
}

ReadExtend ExtendOf(int extend)
{
  return extend == 0 ? ReadExtend::SignExtend
                     : (extend == 1 ? ReadExtend::ZeroExtend : ReadExtend::NoExtend);
}
}  // namespace

// RAX = the accelerator's next sample. Decoding reads one for every sample, so the common case,
// nibbles of ADPCM in the block viewed last, is decoded here just as Accelerator::ReadSample does,
// the next frame's header included; everything else, and every read of a capture, calls out.
void DSPEmitter::EmitAcceleratorSampleRead()
{
  if (m_core.CapturesAccesses())
  {
    EmitAcceleratorSampleCall();
    return;
  }
  Accelerator& accelerator = *m_state.accelerator;
  const Accelerator::QuickReadFields fields = accelerator.GetQuickReadFields();
  const auto field = [&](const void* where) { return Mem(RDX, PtrOffset(where, &accelerator)); };
  const s32 coefficients = PtrOffset(m_state.AdpcmCoefficients().data(), &m_state);
  constexpr u32 ADDRESS_MASK = Accelerator::ADDRESS_BITS | Accelerator::WRITABLE;
  // The callers may be inside one arm of a branch: what the registers below spill comes back.
  DSPJitRegCache snapshot(m_reg_cache);
  const X64Register nibble = m_reg_cache.GetFreeXReg();
  const X64Register weighted_yn2 = m_reg_cache.GetFreeXReg();
  const X64Register header = m_reg_cache.GetFreeXReg();
  JumpFixups slow;

  MOV(64, RDX, ImmPtr(&accelerator));
  MOV(32, RAX, field(fields.current_address));
  MOV(32, nibble, RAX);
  SUB(32, nibble, field(fields.quick_first));
  CMP(32, nibble, field(fields.quick_count));
  slow.push_back(J_CC(CC_AE, Jump::Near));
  MOV(64, RCX, field(fields.view_bytes));

  // A byte holds two nibbles, the first one in its upper half.
  SHR(32, nibble, Imm8(1));
  MOVZX(32, 8, nibble, MemIndexed(RCX, nibble));
  TEST(8, RAX, Imm8(1));
  const JumpFixup second_nibble = J_CC(CC_NZ);
  SHR(32, nibble, Imm8(4));
  SetJumpTarget(second_nibble);
  SHL(32, nibble, Imm8(Accelerator::NIBBLE_TOP_SHIFT));

  // With the old predictor and scale; RAX = the sample. One arithmetic shift brings the nibble
  // down from the top bits and scales it.
  const auto decode = [&] {
    MOV(32, RCX, field(fields.nibble_shift));
    SAR(32, nibble, RCX);
    MOV(32, RCX, field(fields.pair));
    MOVSX(32, 16, weighted_yn2, MemIndexed(R15, RCX, 4, coefficients + 2));
    MOVSX(32, 16, RCX, MemIndexed(R15, RCX, 4, coefficients));
    MOVSX(32, 16, RAX, field(fields.yn2));
    IMUL(32, weighted_yn2, RAX);
    MOVSX(32, 16, RAX, field(fields.yn1));
    IMUL(32, RCX, RAX);
    MOV(16, field(fields.yn2), RAX);
    // The sum wraps at 32 bits before the shift, as the decoder's does.
    LEA(32, RAX, MemIndexed(RCX, weighted_yn2, 1, 1 << (Accelerator::COEFFICIENT_SHIFT - 1)));
    SAR(32, RAX, Imm8(Accelerator::COEFFICIENT_SHIFT));
    ADD(32, RAX, nibble);
    // Most samples lie inside the limits, which one unsigned comparison tells.
    LEA(32, RCX, Mem(RAX, Accelerator::ADPCM_LIMIT));
    CMP(32, RCX, Imm32(u32(2 * Accelerator::ADPCM_LIMIT)));
    const JumpFixup inside_limits = J_CC(CC_BE);
    MOV(32, RCX, Imm32(u32(Accelerator::ADPCM_LIMIT)));
    CMP(32, RAX, RCX);
    CMOVcc(32, RAX, RCX, CC_G);
    MOV(32, RCX, Imm32(u32(-Accelerator::ADPCM_LIMIT)));
    CMP(32, RAX, RCX);
    CMOVcc(32, RAX, RCX, CC_L);
    SetJumpTarget(inside_limits);
    MOV(16, field(fields.yn1), RAX);
    MOVZX(32, 16, RAX, RAX);
  };

  LEA(32, RCX, Mem(RAX, 1));
  TEST(8, RCX, Imm8(Accelerator::FRAME_NIBBLES - 1));
  // The nibbles inside a frame come last, so that they run on into what follows.
  const JumpFixup inside_frame = J_CC(CC_NZ, Jump::Near);

  // The last nibble of a frame: the next frame's header comes with it, where it lies in the same
  // block and the sample's end is not just there.
  CMP(32, RCX, field(fields.end_address));
  slow.push_back(J_CC(CC_E, Jump::Near));
  ADD(32, RCX, Imm8(1));
  CMP(32, RCX, field(fields.end_address));
  slow.push_back(J_CC(CC_E, Jump::Near));
  MOV(32, RCX, RAX);
  SHR(32, RCX, Imm8(1));
  AND(32, RCX, Imm32(Accelerator::VIEW_BYTES - 1));
  CMP(32, RCX, Imm32(Accelerator::VIEW_BYTES - 1));
  slow.push_back(J_CC(CC_E, Jump::Near));
  MOV(64, header, field(fields.view_bytes));
  MOVZX(32, 8, header, MemIndexed(header, RCX, 1, 1));
  ADD(32, RAX, Imm8(1 + Accelerator::HEADER_NIBBLES));
  AND(32, RAX, Imm32(ADDRESS_MASK));
  MOV(32, field(fields.current_address), RAX);
  decode();
  MOV(16, field(fields.pred_scale), header);
  MOV(32, RCX, header);
  AND(32, RCX, Imm32(0xF));
  NEG(32, RCX);
  ADD(32, RCX, Imm8(Accelerator::NIBBLE_TOP_SHIFT));
  MOV(32, field(fields.nibble_shift), RCX);
  SHR(32, header, Imm8(4));
  AND(32, header, Imm32(7));
  MOV(32, field(fields.pair), header);
  const JumpFixup header_done = J(Jump::Near);

  for (const JumpFixup& fixup : slow)
    SetJumpTarget(fixup);
  EmitAcceleratorSampleCall();
  const JumpFixup called = J(Jump::Near);

  SetJumpTarget(inside_frame);
  AND(32, RCX, Imm32(ADDRESS_MASK));
  MOV(32, field(fields.current_address), RCX);
  decode();
  SetJumpTarget(header_done);
  SetJumpTarget(called);
  m_reg_cache.PutXReg(header);
  m_reg_cache.PutXReg(weighted_yn2);
  m_reg_cache.PutXReg(nibble);
  m_reg_cache.FlushRegs(snapshot);
}

void DSPEmitter::EmitAcceleratorSampleCall()
{
  DSPJitRegCache snapshot(m_reg_cache);
  m_reg_cache.PushRegs();
  CallWithArguments(Thunk<&ReadAcceleratorSampleThunk>(),
                    {ImmPtr(&m_state), Imm32(ACDSAMP_ADDRESS)});
  m_reg_cache.PopPushedRegs();
  m_reg_cache.FlushRegs(snapshot);
}

void DSPEmitter::EmitStackPush(int n)
{
  ++m_stack_accesses;
  const s32 entries = PtrOffset(m_state.stacks[size_t(n)].data(), &m_state);
  MOV(8, RAX, StackPtrOperand(n));
  ADD(8, RAX, Imm8(1));
  AND(8, RAX, Imm8(STACK_DEPTH - 1));
  MOV(8, StackPtrOperand(n), RAX);
  MOVZX(32, 8, RAX, RAX);
  MOV(16, RCX, StackRegOperand(n));
  MOV(16, MemIndexed(R15, RAX, 2, entries), RCX);
}

void DSPEmitter::EmitStackPop(int n)
{
  ++m_stack_accesses;
  const s32 entries = PtrOffset(m_state.stacks[size_t(n)].data(), &m_state);
  MOVZX(32, 8, RAX, StackPtrOperand(n));
  MOV(16, RCX, MemIndexed(R15, RAX, 2, entries));
  MOV(16, StackRegOperand(n), RCX);
  SUB(8, RAX, Imm8(1));
  AND(8, RAX, Imm8(STACK_DEPTH - 1));
  MOV(8, StackPtrOperand(n), RAX);
}

void DSPEmitter::EmitLoadStack(int n, X64Register host)
{
  MOVZX(32, 16, RDX, StackRegOperand(n));
  EmitStackPop(n);
  if (host != RDX)
    MOV(32, host, RDX);
}

void DSPEmitter::EmitStoreStack(int n, X64Register host)
{
  if (host != RDX)
    MOV(32, RDX, host);
  EmitStackPush(n);
  MOV(16, StackRegOperand(n), RDX);
}

void DSPEmitter::EmitReadReg(int reg, X64Register host, int extend)
{
  if (IsStackRegister(reg))
  {
    EmitLoadStack(reg - REG_ST0, host);
    if (extend == 0)
      MOVSX(64, 16, host, host);
    else if (extend == 1)
      MOVZX(64, 16, host, host);
    return;
  }
  if (!IsAccMid(reg))
  {
    m_reg_cache.ReadReg(reg, host, ExtendOf(extend));
    return;
  }

  // In 40-bit mode a middle word whose accumulator does not fit in 32 bits reads saturated.
  const int n = reg - REG_AC0_M;
  X64Operand acc;
  X64Operand sr;
  m_reg_cache.GetReg(DSP_REG_ACC0_FULL + n, acc);
  m_reg_cache.GetReg(REG_SR, sr);
  DSPJitRegCache snapshot(m_reg_cache);
  TEST(16, sr, Imm16(SR_BIT_40));
  const JumpFixup plain_mode = J_CC(CC_Z, Jump::Near);
  MOVSX(64, 32, host, acc);
  CMP(64, host, acc);
  const JumpFixup fits = J_CC(CC_E, Jump::Near);
  TEST(64, acc, acc);
  const JumpFixup negative = J_CC(CC_S);
  MOV(32, host, Imm32(0x7FFF));
  const JumpFixup saturated_high = J(Jump::Near);
  SetJumpTarget(negative);
  MOV(32, host, Imm32(0x8000));
  const JumpFixup saturated_low = J(Jump::Near);
  SetJumpTarget(plain_mode);
  SetJumpTarget(fits);
  MOV(64, host, acc);
  SHR(64, host, Imm8(16));
  SetJumpTarget(saturated_high);
  SetJumpTarget(saturated_low);
  if (extend == 0)
    MOVSX(64, 16, host, host);
  else if (extend == 1)
    MOVZX(64, 16, host, host);
  m_reg_cache.FlushRegs(snapshot);
  m_reg_cache.PutReg(DSP_REG_ACC0_FULL + n, false);
  m_reg_cache.PutReg(REG_SR, false);
}

void DSPEmitter::EmitWriteReg(int reg, X64Register host)
{
  if (IsStackRegister(reg))
  {
    EmitStoreStack(reg - REG_ST0, host);
    return;
  }
  m_reg_cache.WriteReg(reg, host);
}

void DSPEmitter::EmitWriteRegConst(int reg, u16 value)
{
  if (IsStackRegister(reg))
  {
    MOV(32, RDX, Imm32(value));
    EmitStoreStack(reg - REG_ST0, RDX);
    return;
  }
  m_reg_cache.WriteReg(reg, Imm16(value));
}

void DSPEmitter::EmitExtendAccumFromMid(int reg)
{
  if (!IsAccMid(reg))
    return;
  const int n = reg - REG_AC0_M;
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  DSPJitRegCache snapshot(m_reg_cache);
  TEST(16, sr, Imm16(SR_BIT_40));
  const JumpFixup plain_mode = J_CC(CC_Z, Jump::Near);
  m_reg_cache.ReadReg(reg, RAX, ReadExtend::SignExtend);
  SHR(32, RAX, Imm8(16));
  m_reg_cache.WriteReg(REG_AC0_H + n, RAX);
  m_reg_cache.WriteReg(REG_AC0_L + n, Imm16(0));
  m_reg_cache.FlushRegs(snapshot);
  SetJumpTarget(plain_mode);
  m_reg_cache.PutReg(REG_SR, false);
}

void DSPEmitter::EmitExtendAccumFromMidConst(int reg, u16 value)
{
  if (!IsAccMid(reg))
    return;
  const int n = reg - REG_AC0_M;
  X64Operand sr;
  m_reg_cache.GetReg(REG_SR, sr);
  DSPJitRegCache snapshot(m_reg_cache);
  TEST(16, sr, Imm16(SR_BIT_40));
  const JumpFixup plain_mode = J_CC(CC_Z, Jump::Near);
  m_reg_cache.WriteReg(REG_AC0_H + n, Imm16((value & 0x8000) ? 0xFFFF : 0));
  m_reg_cache.WriteReg(REG_AC0_L + n, Imm16(0));
  m_reg_cache.FlushRegs(snapshot);
  SetJumpTarget(plain_mode);
  m_reg_cache.PutReg(REG_SR, false);
}

// AX = the word of `base` that the address, cut to the memory's size, selects.
void DSPEmitter::EmitIndexedLoad(X64Register address, u32 mask, const u16* base)
{
  AND(32, address, Imm32(mask));
  MOV(64, RCX, ImmPtr(base));
  MOVZX(32, 16, RAX, MemIndexed(RCX, address, 2));
}

// A read through the core's own map, outside generated code; the cached registers are saved
// around the call and come back where they were.
void DSPEmitter::EmitHostRead(HostFunction thunk, X64Register address)
{
  DSPJitRegCache snapshot(m_reg_cache);
  m_reg_cache.PushRegs();
  CallWithArguments(thunk, {ImmPtr(&m_state), address});
  m_reg_cache.PopPushedRegs();
  m_reg_cache.FlushRegs(snapshot);
}

void DSPEmitter::EmitDataRead(X64Register address)
{
  CMP(16, address, Imm16(DRAM_WORDS - 1));
  const JumpFixup not_dram = J_CC(CC_A);
  EmitIndexedLoad(address, DRAM_WORDS - 1, m_state.dram);
  const JumpFixup dram_done = J(Jump::Near);

  SetJumpTarget(not_dram);
  CMP(16, address, Imm16(COEF_BASE + 0x0FFF));
  const JumpFixup not_coef = J_CC(CC_A);
  EmitIndexedLoad(address, COEF_WORDS - 1, m_state.coef);
  const JumpFixup coef_done = J(Jump::Near);

  SetJumpTarget(not_coef);
  CMP(16, address, Imm16(ACDSAMP_ADDRESS));
  const JumpFixup not_sample = J_CC(CC_NE, Jump::Near);
  EmitAcceleratorSampleRead();
  const JumpFixup sample_done = J(Jump::Near);

  SetJumpTarget(not_sample);
  EmitHostRead(Thunk<&ReadDataThunk>(), address);
  SetJumpTarget(dram_done);
  SetJumpTarget(coef_done);
  SetJumpTarget(sample_done);
}

void DSPEmitter::EmitDataReadConst(u16 address)
{
  if (address < DRAM_WORDS)
  {
    MOV(64, RDX, ImmPtr(&m_state.dram[address]));
    MOVZX(32, 16, RAX, Mem(RDX));
  }
  else if (address < COEF_BASE + 0x1000)
  {
    MOV(64, RDX, ImmPtr(&m_state.coef[address & (COEF_WORDS - 1)]));
    MOVZX(32, 16, RAX, Mem(RDX));
  }
  else if (address == ACDSAMP_ADDRESS)
  {
    EmitAcceleratorSampleRead();
  }
  else if (address >= 0xF000)
  {
    m_reg_cache.PushRegs();
    CallWithArguments(Thunk<&ReadDataThunk>(), {ImmPtr(&m_state), Imm32(address)});
    m_reg_cache.PopPushedRegs();
  }
  else
  {
    LOG_ERROR(DSPLLE, "{:04x} DSP ERROR: Read from UNKNOWN ({:04x}) memory", m_compile_address,
              address);
    XOR(32, RAX, RAX);
  }
}

void DSPEmitter::EmitDataWrite(X64Register value, int address_reg, int value_reg)
{
  // All 32 bits are compared, so that a DRAM address needs no mask; an address with bits above
  // the low 16 takes the call, which cuts it and the value to 16 bits. The call comes first, so
  // that the store to DRAM runs on into what follows.
  CMP(32, RAX, Imm32(DRAM_WORDS - 1));
  const JumpFixup dram = J_CC(CC_BE, Jump::Near);
  DSPJitRegCache snapshot(m_reg_cache);
  ++m_hardware_writes;
  // The cache may move a register that it keeps, so the call takes a copy of its own.
  const X64Register argument = value_reg >= 0 ? m_reg_cache.GetFreeXReg() : value;
  if (value_reg >= 0)
    m_reg_cache.ReadReg(value_reg, argument, ReadExtend::ZeroExtend);
  m_reg_cache.PushRegs();
  CallWithArguments(Thunk<&WriteDataThunk>(), {ImmPtr(&m_state), RAX, argument});
  m_reg_cache.PopPushedRegs();
  if (value_reg >= 0)
    m_reg_cache.PutXReg(argument);
  if (address_reg >= 0)
    m_reg_cache.ReadReg(address_reg, RAX, ReadExtend::ZeroExtend);
  m_reg_cache.FlushRegs(snapshot);
  const JumpFixup done = J(Jump::Near);

  SetJumpTarget(dram);
  MOV(64, RCX, ImmPtr(m_state.dram));
  MOV(16, MemIndexed(RCX, RAX, 2), value);
  SetJumpTarget(done);
}

void DSPEmitter::EmitDataWriteConst(u16 address, X64Register value)
{
  if (address < DRAM_WORDS)
  {
    MOV(64, RDX, ImmPtr(&m_state.dram[address]));
    MOV(16, Mem(RDX), value);
  }
  else if (address >= 0xF000)
  {
    MOVZX(32, 16, value, value);
    ++m_hardware_writes;
    m_reg_cache.PushRegs();
    CallWithArguments(Thunk<&WriteDataThunk>(), {ImmPtr(&m_state), Imm32(address), value});
    m_reg_cache.PopPushedRegs();
  }
  else
  {
    LOG_ERROR(DSPLLE, "{:04x} DSP ERROR: Write to UNKNOWN ({:04x}) memory", m_compile_address,
              address);
  }
}

void DSPEmitter::EmitInstructionRead(X64Register address)
{
  CMP(16, address, Imm16(IRAM_WORDS - 1));
  const JumpFixup not_iram = J_CC(CC_A);
  EmitIndexedLoad(address, IRAM_WORDS - 1, m_state.iram);
  const JumpFixup iram_done = J(Jump::Near);

  SetJumpTarget(not_iram);
  MOV(32, RAX, address);
  AND(32, RAX, Imm32(0xF000));
  CMP(32, RAX, Imm32(IROM_BASE));
  const JumpFixup not_irom = J_CC(CC_NE);
  EmitIndexedLoad(address, IROM_WORDS - 1, m_state.irom);
  const JumpFixup irom_done = J(Jump::Near);

  SetJumpTarget(not_irom);
  EmitHostRead(Thunk<&ReadInstructionThunk>(), address);
  SetJumpTarget(iram_done);
  SetJumpTarget(irom_done);
}

// The steps keep ARn inside the buffer of WRn + 1 words that it points into. RAX, RCX and RDX
// are clobbered; the new value is built in RCX.
void DSPEmitter::EmitAddrIncrement(int n, bool ar_in_rax)
{
  if (!ar_in_rax)
    m_reg_cache.ReadReg(REG_AR0 + n, RAX, ReadExtend::ZeroExtend);
  m_reg_cache.ReadReg(REG_WR0 + n, RDX, ReadExtend::ZeroExtend);
  const X64Register mask = m_reg_cache.GetFreeXReg();
  LEA(32, RCX, Mem(RAX, 1));
  // With WR = 0xFFFF the buffer is all of memory, and the step only counts on.
  CMP(32, RDX, Imm32(0xFFFF));
  const JumpFixup whole_memory = J_CC(CC_E);
  LEA(32, mask, MemIndexed(RDX, RDX, 1));
  OR(32, mask, Imm8(2));
  XOR(32, RAX, RCX);
  CMP(32, RAX, mask);
  const JumpFixup inside = J_CC(CC_BE);
  SUB(16, RCX, RDX);
  SUB(16, RCX, Imm8(1));
  SetJumpTarget(inside);
  SetJumpTarget(whole_memory);
  m_reg_cache.PutXReg(mask);
  m_reg_cache.WriteReg(REG_AR0 + n, RCX);
}

void DSPEmitter::EmitAddrDecrement(int n, bool ar_in_rax)
{
  if (!ar_in_rax)
    m_reg_cache.ReadReg(REG_AR0 + n, RAX, ReadExtend::ZeroExtend);
  m_reg_cache.ReadReg(REG_WR0 + n, RDX, ReadExtend::ZeroExtend);
  const X64Register mask = m_reg_cache.GetFreeXReg();
  LEA(32, mask, MemIndexed(RDX, RDX, 1));
  OR(32, mask, Imm8(2));
  LEA(32, RCX, MemIndexed(RAX, RDX, 1));
  XOR(32, RAX, RCX);
  AND(32, RAX, mask);
  CMP(32, RAX, RDX);
  const JumpFixup inside = J_CC(CC_BE);
  SUB(16, RCX, RDX);
  SUB(16, RCX, Imm8(1));
  SetJumpTarget(inside);
  m_reg_cache.PutXReg(mask);
  m_reg_cache.WriteReg(REG_AR0 + n, RCX);
}

// RAX holds ar, RDX the addend, `wr` and `mask` WRn and its mask; the sum goes to RCX.
void DSPEmitter::EmitWrappedSum(X64Register wr, X64Register mask, bool negative_rule_by_sign)
{
  LEA(32, RCX, MemIndexed(RAX, RDX, 1, negative_rule_by_sign ? 0 : 1));
  XOR(32, RAX, RDX);
  XOR(32, RAX, RCX);
  AND(32, RAX, mask);
  JumpFixup negative;
  if (negative_rule_by_sign)
  {
    TEST(32, RDX, RDX);
    negative = J_CC(CC_S, Jump::Near);
  }
  else
  {
    // The complement of the index: below 0x7FFF, the index was negative and not -32768.
    CMP(32, RDX, Imm32(0x7FFF));
    negative = J_CC(CC_AE, Jump::Near);
  }
  CMP(32, RAX, wr);
  const JumpFixup inside = J_CC(CC_BE, Jump::Near);
  SUB(16, RCX, wr);
  SUB(16, RCX, Imm8(1));
  const JumpFixup positive_done = J(Jump::Near);

  SetJumpTarget(negative);
  LEA(32, RDX, MemIndexed(RCX, wr, 1, 1));
  XOR(32, RDX, RCX);
  AND(32, RDX, RAX);
  CMP(32, RDX, wr);
  const JumpFixup outside = J_CC(CC_A, Jump::Near);
  ADD(16, RCX, wr);
  ADD(16, RCX, Imm8(1));
  SetJumpTarget(inside);
  SetJumpTarget(positive_done);
  SetJumpTarget(outside);
}

void DSPEmitter::EmitAddrAdd(int n, int m, bool ar_in_rax)
{
  if (!ar_in_rax)
    m_reg_cache.ReadReg(REG_AR0 + n, RAX, ReadExtend::ZeroExtend);
  m_reg_cache.ReadReg(REG_IX0 + m, RDX, ReadExtend::SignExtend);
  const X64Register wr = m_reg_cache.GetFreeXReg();
  const X64Register mask = m_reg_cache.GetFreeXReg();
  m_reg_cache.ReadReg(REG_WR0 + n, wr, ReadExtend::ZeroExtend);
  LEA(32, mask, MemIndexed(wr, wr, 1));
  OR(32, mask, Imm8(2));
  EmitWrappedSum(wr, mask, true);
  m_reg_cache.PutXReg(mask);
  m_reg_cache.PutXReg(wr);
  m_reg_cache.WriteReg(REG_AR0 + n, RCX);
}

void DSPEmitter::EmitAddrSub(int n)
{
  m_reg_cache.ReadReg(REG_AR0 + n, RAX, ReadExtend::ZeroExtend);
  m_reg_cache.ReadReg(REG_IX0 + n, RDX, ReadExtend::SignExtend);
  NOT(32, RDX);
  const X64Register wr = m_reg_cache.GetFreeXReg();
  const X64Register mask = m_reg_cache.GetFreeXReg();
  m_reg_cache.ReadReg(REG_WR0 + n, wr, ReadExtend::ZeroExtend);
  LEA(32, mask, MemIndexed(wr, wr, 1));
  OR(32, mask, Imm8(2));
  EmitWrappedSum(wr, mask, false);
  m_reg_cache.PutXReg(mask);
  m_reg_cache.PutXReg(wr);
  m_reg_cache.WriteReg(REG_AR0 + n, RCX);
}
}  // namespace DSP::JIT::x64
