// Moves to and from the MSR, the special registers and the FPSCR. Registers whose access has an
// effect beyond the value are left to the interpreter.

#include "Common/Host/Mxcsr.h"
#include "Core/CoreTiming.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/Jit64/Jit.h"
#include "Core/System.h"

using namespace X64;

namespace
{
constexpr u32 FPSCR_SUMMARIES = FPSCR_FEX | FPSCR_VX;
// These are the lowest three bits of the FPSCR, so their value serves directly as a table index
// from 0 to 7.
constexpr u32 FPSCR_HOST_MODE = FPSCR_NI | FPSCR_RN;

// The host's rounding control and flush to zero by the FPSCR's NI and RN.
constexpr auto FPSCRRoundingMXCSRTable = [] {
  std::array<u32, FPSCR_HOST_MODE + 1> table;
  // Mode 5, for example, is NI together with RN = 1: the entry takes the host bits for rounding
  // mode 1 and adds flush to zero.
  for (u32 mode = 0; mode < table.size(); ++mode)
    table[mode] =
        MXCSR_FOR_ROUNDING_MODE[mode & FPSCR_RN] | (mode & FPSCR_NI ? MXCSR_FLUSH_TO_ZERO : 0);
  return table;
}();

// clang-format off
constexpr bool IsComputedWhenRead(u32 spr)
{
  // For these the guest state's copy is not relied on, so MoveFromSPR hands the read to the
  // interpreter. XER and the time base are computed too, but have code of their own there.
  switch (spr)
  {
  case SPR_DEC: case SPR_WPAR: case SPR_IABR:
  case SPR_PMC1: case SPR_PMC2: case SPR_PMC3: case SPR_PMC4:
  case SPR_UPMC1: case SPR_UPMC2: case SPR_UPMC3: case SPR_UPMC4:
    return true;
  default:
    return false;
  }
}
// clang-format on

constexpr bool IsPlainWhenWritten(u32 spr)
{
  // Only registers for which storing the value is the whole effect belong here, since mtspr emits
  // a bare store for them. Whatever is neither listed nor handled by its own branch goes to the
  // interpreter.
  return spr == SPR_LR || spr == SPR_CTR || spr == SPR_SRR0 || spr == SPR_SRR1 || spr == SPR_DMAU ||
         (spr >= SPR_SPRG0 && spr <= SPR_SPRG3) || (spr >= SPR_GQR0 && spr <= SPR_GQR7);
}

constexpr bool IsTimeBase(u32 spr)
{
  return spr == SPR_TL || spr == SPR_TU;
}

constexpr u32 FieldShift(u32 field)
{
  // Fields count from the most significant nibble: field 0 gives 28 and field 7 gives 0. The field
  // must not exceed 7, or the unsigned subtraction wraps.
  return 28 - 4 * field;
}

void ResetInstructionCacheThunk(PowerPC::PowerPCState& state, JitInterface& jit_interface)
{
  state.iCache.Reset(jit_interface);
}
}  // namespace

void Jit64::mfmsr(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off))
    return;
  const auto [Rd] = Realized(gpr.BindHost(inst.RD(), Write));
  MOV(32, Rd, Guest::MSR);
}

void Jit64::mtmsr(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off, FLOAT_EXCEPTIONS))
    return;
  // A register operand would not outlive the scope below, so MSRUpdated reads the new value back
  // from the guest state. A known immediate stays valid, and replaces it.
  X64Operand value = Guest::MSR;
  {
    const auto [Rs] = Realized(gpr.UseRegisterOrImmediate(inst.RS(), Read));
    MOV(32, Guest::MSR, Rs);
    if (Rs.IsImm())
      value = Rs;
  }
  MSRUpdated(value, RSCRATCH2);
  // All the exits below leave the block and expect flushed caches, so one flush ahead of the first
  // conditional jump serves every path.
  FlushCaches();

  // An interrupt that waited for EE is taken at once, except while the command processor has one
  // pending: that one comes at the end of the slice.
  const u32 next = js.compilerPC + Guest::INSTRUCTION_SIZE;
  TEST(32, Guest::MSR, Imm32(MSR_EE));
  const JumpFixup disabled = J_CC(CC_Z, Jump::Near);
  TEST(32, Guest::EXCEPTIONS,
       Imm32(EXCEPTION_EXTERNAL_INT | EXCEPTION_PERFORMANCE_MONITOR | EXCEPTION_DECREMENTER));
  const JumpFixup none_pending = J_CC(CC_Z, Jump::Near);
  MOV(64, RSCRATCH, ImmPtr(&m_system.GetProcessorInterface().GetCause()));
  TEST(32, Mem(RSCRATCH), Imm32(ProcessorInterface::INT_CAUSE_CP));
  const JumpFixup put_off = J_CC(CC_NZ, Jump::Near);
  // The guest must resume behind this instruction once the interrupt has been handled, so PC is
  // stored before the exit.
  MOV(32, Guest::PC, Imm32(next));
  WriteExternalExceptionExit();

  // The feature flags may have changed, so this exit cannot be linked.
  for (const JumpFixup& jump : {disabled, none_pending, put_off})
    SetJumpTarget(jump);
  MOV(32, RSCRATCH, Imm32(next));
  WriteExitDestInRSCRATCH();
}

// Computes the time base as (global_timer + slice_length - scaled downcount -
// time_base_origin_ticks) / 12 + time_base_origin_value. The result goes to the guest state first,
// and from there to the register that the instruction names.
void Jit64::ReadTimeBase(Instruction inst)
{
  using CoreTiming::Globals;
  // 2^67 / 12, rounded up: the time base ticks once in twelve cycles.
  constexpr u64 TWELFTH = 0xAAAA'AAAA'AAAA'AAAB;
  constexpr u8 TWELFTH_SHIFT = 3;

  const RCHostReg globals = gpr.TakeScratch();
  MOV(64, globals, ImmPtr(&m_system.GetCoreTiming().GetGlobals()));
  // CVTSI2SS keeps the upper bits of its destination. Clearing the register first avoids waiting
  // for whatever wrote it last.
  XORPS(XMM0, XMM0);
  CVTSI2SS(XMM0, Guest::DOWNCOUNT);
  MULSS(XMM0, Mem(globals, offsetof(Globals, last_overclock_inverse)));
  CVTSS2SI(RDX, XMM0);
  MOV(32, RAX, Mem(globals, offsetof(Globals, slice_length)));
  SUB(32, RAX, RDX);
  // The difference is a signed 32-bit number, so it is widened with its sign before it meets the
  // 64-bit timer.
  MOVSX(64, 32, RAX, RAX);
  ADD(64, RAX, Mem(globals, offsetof(Globals, global_timer)));
  SUB(64, RAX, Mem(globals, offsetof(Globals, time_base_origin_ticks)));
  MOV(64, RDX, Imm64(TWELFTH));
  // The product's upper 64 bits land in RDX, which is a shift by 64, and the next line shifts by
  // the other 3. For 24 ticks this gives 2, and for 23 it gives 1.
  MUL(64, RDX);
  SHR(64, RDX, Imm8(TWELFTH_SHIFT));
  ADD(64, RDX, Mem(globals, offsetof(Globals, time_base_origin_value)));
  // One 64-bit store fills both halves: SPR_TU directly follows SPR_TL, and the host is
  // little-endian. A time base of 0x1'0000'0005 leaves 5 in TL and 1 in TU.
  MOV(64, Guest::SPR(SPR_TL), RDX);

  const auto deliver = [this](Instruction read) {
    const auto [Rd] = Realized(gpr.BindHost(read.RD(), Write));
    MOV(32, Rd, Guest::SPR(read.SPR()));
  };
  deliver(inst);

  // The two halves are usually read one after the other.
  const AnalyzedOp* const next = MergeCandidate();
  if (next && next->Id() == OpId::mftb && IsTimeBase(next->inst.SPR()) &&
      next->inst.RD() != inst.RD())
  {
    // The second read is served from the value just stored, so both halves belong to the same
    // moment and the computation is not repeated.
    ConsumeNextInstruction();
    deliver(next->inst);
  }
}

void Jit64::mfspr(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::system_registers_off))
    MoveFromSPR(inst);
}

void Jit64::mftb(Instruction inst)
{
  if (!FallsBack(inst, &JitSettings::system_registers_off))
    MoveFromSPR(inst);
}

void Jit64::MoveFromSPR(Instruction inst)
{
  const u32 spr = inst.SPR();
  if (IsComputedWhenRead(spr))
  {
    FallBackToInterpreter(inst);
    return;
  }
  if (IsTimeBase(spr))
  {
    ReadTimeBase(inst);
    return;
  }

  const auto [Rd] = Realized(gpr.BindHost(inst.RD(), Write));
  if (spr != SPR_XER)
  {
    // Within a counted loop CTR may live in a host register while the guest state's copy is stale,
    // so it has to be read through Counter().
    MOV(32, Rd, spr == SPR_CTR ? Counter() : Guest::SPR(spr));
    return;
  }
  // XER is kept in three pieces, which are put together here. With a byte count of 4, the carry
  // set and SO_OV = 2 (SO without OV), the result is 0xA0000004.
  MOVZX(32, 16, Rd, Guest::XER_BYTE_COUNT);
  for (const auto& [part, shift] :
       {std::pair{Guest::XER_CARRY, XER_CA_SHIFT}, {Guest::XER_SO_OV, XER_OV_SHIFT}})
  {
    MOVZX(32, 8, RSCRATCH, part);
    SHL(32, RSCRATCH, Imm8(shift));
    OR(32, Rd, RSCRATCH);
  }
}

// The bit that empties the instruction cache is a command, and never stored. The rest of this block
// is then as stale as all other code.
void Jit64::WriteHID0(Instruction inst)
{
  {
    const auto [Rs] = Realized(gpr.UseAnywhere(inst.RS(), Read));
    MOV(32, RSCRATCH, Rs);
  }
  // BTR copies the old bit to the carry flag before clearing it. The MOV that follows leaves the
  // flags alone, so the jump still tests whether the guest asked for the invalidation. No
  // instruction that changes flags may come in between.
  BTR(32, RSCRATCH, Imm8(std::countr_zero(PowerPC::HID0::ICFI_MASK)));
  MOV(32, Guest::SPR(SPR_HID0), RSCRATCH);
  const JumpFixup invalidate = J_CC(CC_C, Jump::Near);

  EnterFarCode();
  SetJumpTarget(invalidate);
  // The flush below belongs to the far path alone. The fork puts the compile-time state of the
  // caches back afterwards, because the near path goes on with its registers still bound.
  const Fork fork = ForkCaches();
  FlushCaches();
  EmitCall(Thunk<&ResetInstructionCacheThunk>(),
           {ImmPtr(&m_ppc_state), ImmPtr(&m_system.GetJitInterface())});
  // Loaded only after the call, which may overwrite RSCRATCH.
  MOV(32, RSCRATCH, Imm32(js.compilerPC + Guest::INSTRUCTION_SIZE));
  WriteExitDestInRSCRATCH();
  LeaveFarCode();
}

void Jit64::mtspr(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off))
    return;
  const u32 spr = inst.SPR();
  // The loop that follows takes its count from the host register.
  if (spr == SPR_CTR && gpr.IsCounterReserved())
  {
    const auto [Rs] = Realized(gpr.UseRegisterOrImmediate(inst.RS(), Read));
    MOV(32, RCOUNTER, Rs);
    // From here on the guest state's CTR is stale, and readers must go through Counter() until it
    // is written back.
    m_ctr_in_host = true;
  }
  else if (IsPlainWhenWritten(spr))
  {
    const auto [Rs] = Realized(gpr.UseRegisterOrImmediate(inst.RS(), Read));
    MOV(32, Guest::SPR(spr), Rs);
  }
  else if (spr == SPR_XER)
  {
    const auto [Rs] = Realized(gpr.BindHost(inst.RS(), Read));
    MOV(32, RSCRATCH, Rs);
    AND(32, RSCRATCH, Imm32(XER_STRING_CONTROL_MASK));
    MOV(16, Guest::XER_BYTE_COUNT, RSCRATCH);
    MOV(32, RSCRATCH, Rs);
    // The last bit shifted out is the carry, which lies just below OV, so it ends up in the host's
    // carry flag while SO and OV stay as the low two bits. From 0xA0000000 this leaves 2 with the
    // flag set. SETcc has to come before anything that changes the flags.
    SHR(32, RSCRATCH, Imm8(XER_OV_SHIFT));
    SETcc(CC_C, Guest::XER_CARRY);
    MOV(8, Guest::XER_SO_OV, RSCRATCH);
  }
  else if (spr == SPR_HID0)
  {
    WriteHID0(inst);
  }
  else
  {
    FallBackToInterpreter(inst);
  }
}

// VX is set when any invalid-operation bit is, and FEX when any exception bit is set together with
// its enable.
void Jit64::RecomputeFPSCRSummaries(X64Register fpscr, X64Register scratch)
{
  const auto summarize = [&](u32 summary) {
    // LEA adds without touching the flags of the TEST before it. Adding equals setting the bit,
    // because both summaries were cleared at the start.
    LEA(32, scratch, Mem(fpscr, s32(summary)));
    CMOVcc(32, fpscr, scratch, CC_NZ);
  };
  AND(32, fpscr, Imm32(~FPSCR_SUMMARIES));
  TEST(32, fpscr, Imm32(FPSCR_ANY_INVALID));
  summarize(FPSCR_VX);
  // The shift brings each exception bit onto its enable, so the AND leaves the enabled ones. VX is
  // itself one of these exceptions, which is why it is summarized before FEX. The final mask drops
  // unrelated bits that happened to meet.
  MOV(32, scratch, fpscr);
  SHR(32, scratch, Imm8(FPSCR_ENABLE_SHIFT));
  AND(32, scratch, fpscr);
  TEST(32, scratch, Imm32(FPSCR_ANY_ENABLE));
  summarize(FPSCR_FEX);
}

// The FPSCR is in RSCRATCH. Overwrites it and RSCRATCH2.
void Jit64::LoadMXCSRFromFPSCR()
{
  AND(32, RSCRATCH, Imm8(FPSCR_HOST_MODE));
  LEA(64, RSCRATCH2, Constant(FPSCRRoundingMXCSRTable));
  LDMXCSR(MemIndexed(RSCRATCH2, RSCRATCH, sizeof(u32)));
}

// Stores the new FPSCR from RSCRATCH, and updates whatever depends on the bits that were written.
void Jit64::StoreFPSCR(u32 changed_bits)
{
  // changed_bits is known when compiling, so each step is emitted only if the write can affect it.
  // Callers must name every bit whose dependents need updating.
  if (changed_bits & FPSCR_RESERVED)
    AND(32, RSCRATCH, Imm32(~FPSCR_RESERVED));
  if (changed_bits & (FPSCR_SUMMARIES | FPSCR_ANY_EXCEPTION | FPSCR_ANY_ENABLE))
    RecomputeFPSCRSummaries(RSCRATCH, RSCRATCH2);
  MOV(32, Guest::FPSCR, RSCRATCH);
  // Comes after the store, because loading the MXCSR destroys the FPSCR in RSCRATCH.
  if (changed_bits & FPSCR_HOST_MODE)
    LoadMXCSRFromFPSCR();
}

void Jit64::mcrfs(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off))
    return;
  const u32 shift = FieldShift(inst.CRFS());
  // A left rotation by 32 - shift brings the field down to the low nibble: field 0 has shift 28
  // and rotates by 4. The remainder turns the 32 of field 7 into 0.
  EmitRotateLeft(RSCRATCH, Guest::FPSCR, (32 - shift) % 32);
  AND(32, RSCRATCH, Imm8(0xF));
  LEA(64, RSCRATCH2, Constant(PowerPC::ConditionRegisterNibbleTable));
  MOV(64, RSCRATCH, MemIndexed(RSCRATCH2, RSCRATCH, sizeof(u64)));
  MOV(64, Guest::CR(inst.CRFD()), RSCRATCH);

  // Reading an exception bit clears it.
  if (const u32 cleared = 0xFu << shift & (FPSCR_FX | FPSCR_ANY_EXCEPTION))
  {
    MOV(32, RSCRATCH, Guest::FPSCR);
    AND(32, RSCRATCH, Imm32(~cleared));
    StoreFPSCR(cleared);
  }
}

void Jit64::mffsx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off, RECORD_FORM))
    return;
  constexpr u64 UPPER_WORD = 0xFFF8'0000'0000'0000;
  const auto [Rd] = Realized(fpr.BindHost(inst.FD(), Write, Low));
  // The 32-bit move clears the upper half of RSCRATCH, so the OR sets exactly the constant there.
  // The constant passes through a register because OR takes no 64-bit immediate.
  MOV(32, RSCRATCH, Guest::FPSCR);
  MOV(64, RSCRATCH2, Imm64(UPPER_WORD));
  OR(64, RSCRATCH, RSCRATCH2);
  MOVQ_xmm(Rd, Reg(RSCRATCH));
}

void Jit64::mtfsb0x(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off, RECORD_FORM))
    return;
  // Bits count from the most significant, where FX is bit 0; CRBD 29 gives 4, which is NI. The
  // summaries follow from other bits and cannot be written, so for them no code is emitted.
  const u32 bit = FPSCR_FX >> inst.CRBD();
  if (bit & FPSCR_SUMMARIES)
    return;
  MOV(32, RSCRATCH, Guest::FPSCR);
  AND(32, RSCRATCH, Imm32(~bit));
  StoreFPSCR(bit);
}

void Jit64::mtfsb1x(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off, ARITHMETIC))
    return;
  const u32 bit = FPSCR_FX >> inst.CRBD();
  if (bit & FPSCR_SUMMARIES)
    return;

  MOV(32, RSCRATCH, Guest::FPSCR);
  TEST(32, RSCRATCH, Imm32(bit));
  // FX records an exception bit going from 0 to 1. If the bit was set before, the OR is skipped
  // and FX stays as it was; both paths then meet at the store.
  const JumpFixup already_set = J_CC(CC_NZ);
  OR(32, RSCRATCH, Imm32(bit & FPSCR_ANY_EXCEPTION ? bit | FPSCR_FX : bit));
  SetJumpTarget(already_set);
  StoreFPSCR(bit);
}

void Jit64::mtfsfix(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off, ARITHMETIC))
    return;
  const u32 shift = FieldShift(inst.CRFD());
  MOV(32, RSCRATCH, Guest::FPSCR);
  AND(32, RSCRATCH, Imm32(~(0xFu << shift)));
  // In field 0 the middle two bits of the immediate fall on FEX and VX. They do not last, as
  // StoreFPSCR recomputes both.
  OR(32, RSCRATCH, Imm32(inst.IMM() << shift));
  StoreFPSCR(0xFu << shift);
}

void Jit64::mtfsfx(Instruction inst)
{
  if (FallsBack(inst, &JitSettings::system_registers_off, ARITHMETIC))
    return;
  const u32 mask = PowerPC::ExpandFieldMask(inst.FM());
  const auto [Rb] = Realized(fpr.UseAnywhere(inst.FB(), Read, Low));
  Rb.IsSimpleReg() ? MOVD_xmm(Reg(RSCRATCH), Rb.GetSimpleReg()) : MOV(32, RSCRATCH, Rb);
  if (mask != ~0u)
  {
    // Takes the masked bits from frB and the rest from the old FPSCR without another register.
    // With old 0x12, new 0x34 and mask 0x0F, the steps give 0x26, 0x06 and 0x14. A full mask needs
    // no merging.
    XOR(32, RSCRATCH, Guest::FPSCR);
    AND(32, RSCRATCH, Imm32(mask));
    XOR(32, RSCRATCH, Guest::FPSCR);
  }
  StoreFPSCR(mask);
}
