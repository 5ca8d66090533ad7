/*
 * Checks which exceptions the processor takes, when it takes them, and what they leave in pc,
 * SRR0, SRR1 and the MSR. Pending exceptions are bits in state.Exceptions; taking one clears its
 * bit, saves where to return and the old MSR bits, and moves pc to the vector. The tests set this
 * state by hand, run one instruction, a slice or a compiled block, and compare. Performance
 * counters and words that are no instructions are covered as well.
 */
#include "Core/PowerPC/StaticRecomp/StaticRecompQueries.h"
#include "Processor.h"
#include "Support/AlertCapture.h"

namespace
{
using namespace Support;
using Exceptions = ProcessorTest;

constexpr u32 ILLEGAL = 0x8'0000;
constexpr u32 PRIVILEGED = 0x4'0000;

TEST_F(Exceptions, AreTakenOneAtATimeInOrderOfUrgency)
{
  // Rows run from most to least urgent. srr0 is CODE where pc is saved and CODE + 4 where npc is.
  const struct
  {
    u32 exception, vector, srr0, reason;
  } order[] = {
      {EXCEPTION_ISI, 0x400, CODE + 4, 0x4000'0000},
      {EXCEPTION_PROGRAM, 0x700, CODE, ILLEGAL},
      {EXCEPTION_SYSCALL, 0xC00, CODE + 4, 0},
      {EXCEPTION_FPU_UNAVAILABLE, 0x800, CODE, 0},
      {EXCEPTION_DSI, 0x300, CODE, 0},
      {EXCEPTION_ALIGNMENT, 0x600, CODE, 0},
      {EXCEPTION_EXTERNAL_INT, 0x500, CODE + 4, 0},
      {EXCEPTION_PERFORMANCE_MONITOR, 0xF00, CODE + 4, 0},
      {EXCEPTION_DECREMENTER, 0x900, CODE + 4, 0},
  };
  // Nine bits, one for each row. Each pass must take the most urgent one left and clear no other.
  state.Exceptions = 0x1FF;
  for (const auto& [exception, vector, srr0, reason] : order)
  {
    // Set again for each pass, because taking an exception clears EE, without which the interrupts
    // would wait.
    SetMSR(0x0001'A072);
    state.pc = CODE;
    state.npc = CODE + 4;
    // A program exception finds its reason already in SRR1 when it is taken. For the others this
    // leftover must be wiped.
    state.SRR1() = ILLEGAL;
    const u32 others = state.Exceptions & ~exception;
    power_pc.CheckExceptions();

    EXPECT_EQ(std::pair(state.pc, state.npc), std::pair(vector, vector));
    EXPECT_EQ(std::pair(state.SRR0(), state.SRR1()), std::pair(srr0, reason | 0xA072)) << vector;
    // ILE, 0x1'0000, is kept and copied into LE, 0x1. Of the other bits set above only 0x40 stays.
    EXPECT_EQ(state.msr.hex, 0x0001'0041u);
    EXPECT_EQ(state.feature_flags, 0u);
    EXPECT_EQ(state.Exceptions, others);
  }
}

TEST_F(Exceptions, FollowTheInstructionThatRaisedThemAtOnce)
{
  constexpr u32 ALL_PAIRED = 0xA000'0000;
  constexpr u32 NO_QUANTIZED = 0x2000'0000;
  const u32 normal = boot_msr;
  const u32 user = boot_msr | MSR_PR;
  // A vector of 0 means that no exception is expected: pc moves on to CODE + 4 and SRR0 and SRR1
  // stay 0.
  const struct
  {
    u32 word, msr, hid2, vector, reason;
  } cases[] = {
      {OpImmediate(OpId::lfsu, 0, 1, 2), normal, 0, 0x600, 0},
      {OpImmediate(OpId::lmw, 28, 1, 0), normal | MSR_LE, 0, 0x600, 0},
      {Op(OpId::eciwx, 3, 0, 1), normal, 0, 0x300, 0},
      {Op(OpId::tw, 4, 1, 1), normal, 0, 0x700, 0x2'0000},
      {Op(OpId::rfi), user, 0, 0x700, PRIVILEGED},
      {Op(OpId::mtmsr), user, 0, 0x700, PRIVILEGED},
      {Op(OpId::mfsr, 1), user, 0, 0x700, PRIVILEGED},
      {Op(OpId::dcbi, 0, 0, 1), user, 0, 0x700, PRIVILEGED},
      {OpSPR(OpId::mtspr, 1, SPR_TL_W), user, 0, 0x700, PRIVILEGED},
      {OpSPR(OpId::mftb, 3, SPR_TL), user, 0, 0, 0},
      {Op(OpId::faddx), normal & ~MSR_FP, 0, 0x800, 0},
      {Op(OpId::fdivx, 0, 9, 9), normal | MSR_FE0, 0, 0x700, 0x10'0000},
      {Op(OpId::mtfsfix, 1 << 2, 0, 1 << 1), normal | MSR_FE1, 0, 0x700, 0x10'0000},
      {Op(OpId::ps_mr), normal, 0, 0x700, ILLEGAL},
      {Op(OpId::psq_l, 0, 1), normal, NO_QUANTIZED, 0x700, ILLEGAL},
      {Op(OpId::psq_lx, 0, 0, 1), normal, NO_QUANTIZED, 0, 0},
      {Op(OpId::dcbz_l, 0, 0, 1), normal, ALL_PAIRED, 0x700, ILLEGAL},
  };
  for (const auto& [word, msr, hid2, vector, reason] : cases)
  {
    SCOPED_TRACE(PPCTables::GetOpInfo(word).opname);
    SetMSR(msr);
    state.gpr[1] = DATA;
    state.fpscr.hex = FPSCR_VE;
    state.spr[SPR_HID2] = hid2;
    state.SRR0() = state.SRR1() = 0;
    Execute(word);

    EXPECT_EQ(state.pc, vector ? vector : CODE + 4);
    EXPECT_EQ(state.SRR0(), vector ? CODE : 0);
    EXPECT_EQ(state.SRR1(), vector ? reason | msr : 0);
    // The misaligned lfsu must be abandoned before it updates its base register.
    EXPECT_EQ(state.gpr[1], DATA);
  }
}

TEST_F(Exceptions, AnInterruptWaitsForEEAndIsThenTakenBeforeTheNextInstruction)
{
  state.Exceptions = EXCEPTION_DECREMENTER;
  state.gpr = {boot_msr, boot_msr | MSR_EE};
  Execute(Op(OpId::mtmsr, 0));
  EXPECT_EQ(state.pc, CODE + 4);
  Execute(Op(OpId::mtmsr, 1));
  EXPECT_EQ(state.pc, 0x900u);
  EXPECT_EQ(state.SRR0(), CODE + 4);
}

TEST_F(Exceptions, PerformanceCountersInterruptOnlyWhenEnabled)
{
  // PMC1 counts cycles without its interrupt; PMC2 counts loads and stores with its.
  state.gpr = {0x404B, DATA};
  Execute(OpSPR(OpId::mtspr, 0, SPR_MMCR0));
  // One short of the sign bit, which triggers the interrupt. mulli adds 3 cycles to PMC1, giving
  // 0x8000'0002, but that counter's interrupt is off. The load then adds 1 to PMC2, whose
  // interrupt is on.
  state.spr[SPR_PMC1] = state.spr[SPR_PMC2] = 0x7FFF'FFFF;
  Execute(Op(OpId::mulli));
  EXPECT_EQ(state.spr[SPR_PMC1], 0x8000'0002u);
  EXPECT_EQ(state.Exceptions, 0u);
  Execute(Op(OpId::lwz, 0, 1));
  EXPECT_EQ(state.Exceptions, EXCEPTION_PERFORMANCE_MONITOR);
}

// A long run of words that are no instructions still ends its slice on time, so that the core
// sees a stop request.
TEST(Slices, EndOnTimeInARunOfWordsThatAreNoInstructions)
{
  for (const char* core : {"interpreter", "cached"})
  {
    const AlertCapture alerts;
    Processor cpu(core);
    for (const u32 word : {0u, 0x0400'0001u})
    {
      cpu.machine.LoadCode(CODE, std::vector<u32>(0x1000, word));
      cpu.machine.RunTicks(1000);
      // Each word takes one tick, so 1000 ticks cover 4000 bytes, with 16 instructions of leeway.
      EXPECT_NEAR(cpu.state.pc, CODE + 4000, 64) << core << " " << word;
    }
  }
}

TEST_F(Exceptions, WordsThatAreNoInstructionsTakeTimeAndAreSkipped)
{
  struct : StaticRecompQueries
  {
    bool HasModule() const override { return true; }
    bool ClaimsAddress(u32) override { return false; }
    bool IsModPatchedAddress(u32) const override { return false; }
    void OnBlockCompiled(u32) override {}
  } static_core;
  const AlertCapture alerts;
  // The pointer is global and must be cleared again before static_core goes out of scope.
  g_static_recomp_core = &static_core;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Execute(0x0400'0001), 1);
  const std::string report = testing::internal::GetCapturedStderr();
  g_static_recomp_core = nullptr;

  EXPECT_EQ(state.pc, CODE + 4);
  EXPECT_TRUE(alerts.Contains("Unknown instruction 04000001 at PC = 80004000"));
  for (const char* line : {"unknown guest instruction pc=0x80004000 opcode=0x04000001",
                           "code  0x80003ff0", "code* 0x80004000: 0x04000001", "code  0x80004020"})
  {
    EXPECT_NE(report.find(std::string("[staticrecomp] ") + line), report.npos) << report;
  }
}

TEST(CompiledBlocks, LeaveAtTheInstructionThatRaisedAnException)
{
  // The word sits at CODE + 4. sc returns past itself, to CODE + 8, and the failed fetch after
  // bcctr reports its target; the others return to the word itself.
  const struct
  {
    u32 word, vector, srr0;
  } cases[] = {
      {Op(OpId::faddx), 0x800, CODE + 4},
      {Op(OpId::lwz, 0, 1), 0x300, CODE + 4},
      {OpImmediate(OpId::lmw, 28, 2, 1), 0x600, CODE + 4},
      {Op(OpId::sc), 0xC00, CODE + 8},
      {Op(OpId::bcctrx, PowerPC::BO_ALWAYS), 0x400, UNMAPPED},
  };
  Processor cpu("cached", {"Main.Core.MMU=True"});
  for (const auto& [word, vector, srr0] : cases)
  {
    cpu.SetMSR(cpu.boot_msr & ~MSR_FP);
    // The handler branches to itself, so pc stays at the vector for the remaining ticks.
    cpu.Write(0x8000'0000 + vector, Branch(0));
    cpu.machine.LoadCode(CODE, {AddImmediate(3, 1), word, AddImmediate(3, 1), Branch(0)});
    cpu.state.gpr = {0, UNMAPPED, DATA};
    cpu.state.CTR() = UNMAPPED;
    cpu.machine.RunTicks(100);

    EXPECT_EQ(cpu.state.pc, vector);
    EXPECT_EQ(cpu.state.SRR0(), srr0) << vector;
    // A count of 1 means that the addition before the word ran and the one after it did not.
    EXPECT_EQ(cpu.state.gpr[3], 1u) << vector;
  }
}
}  // namespace
