// How blocks are entered, left, thrown away and compiled again.

#include <algorithm>
#include <bit>
#include <random>
#include <sstream>

#include "Common/Config/Config.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/CoreTiming.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SystemTimers.h"
#include "Core/PowerPC/Debug/BranchWatch.h"
#include "JitFixture.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"

using namespace Asm;
using JitControl = JitFixture;

TEST_F(JitControl, ExceptionsReportWhereTheyHappened)
{
  const struct
  {
    const char* name;
    Code code;
    u32 vector;
    u32 resume_address;
  } cases[] = {
      {"system call", {X(sc) | 2}, 0xC00, CODE + 8},
      {"trap", {D(twi, PowerPC::TO_EQUAL, 3, 6)}, 0x700, CODE + 4},
      {"no FPU", {Li(4, MSR_IR), X(mtmsr, 4), X(fmrx, 1, 0, 2)}, 0x800, CODE + 12},
      {"no code",
       {D(addis, 4, 0, UNMAPPED >> 16), MoveSPR(mtspr, 4, SPR_LR), BLR},
       0x400,
       UNMAPPED},
      {"interpreted instruction", {X(lwarx, 4, 0, 3), Li(3, 0)}, 0x600, CODE + 4},
      {"waiting interrupt",
       {Li(4, -1), MoveSPR(mtspr, 3, SPR_DEC), MoveSPR(mtspr, 4, SPR_DEC), X(mfmsr, 4),
        D(ori, 4, 4, MSR_EE), X(mtmsr, 4), Li(3, 0)},
       0x900,
       CODE + 28},
  };
  Boot();
  for (const auto& [name, code, vector, resume_address] : cases)
  {
    Code whole = {D(addi, 3, 3, 1)};
    whole.insert(whole.end(), code.begin(), code.end());
    state.gpr[3] = 5;
    Run(whole);
    EXPECT_EQ(state.pc, vector) << name;
    EXPECT_EQ(state.SRR0(), resume_address) << name;
    EXPECT_EQ(state.gpr[3], 6u) << name;
  }
}

// The command processor's interrupt is taken when the slice ends, and so are all others with it.
TEST_F(JitControl, EnabledInterruptsWaitWhileTheCommandProcessorHasOnePending)
{
  using ProcessorInterface::INT_CAUSE_CP;
  constexpr u32 EXTERNAL_VECTOR = 0x500;
  constexpr u32 INTERRUPT_MASK = Memory::MMIO_BASE + 0x3004;
  Boot();
  for (const u32 cause : {u32{ProcessorInterface::INT_CAUSE_PI_ERROR}, INT_CAUSE_CP | 1})
  {
    SCOPED_TRACE(cause);
    machine->WriteRegister<u32>(INTERRUPT_MASK, cause);
    system.GetProcessorInterface().SetInterrupt(cause);
    state.gpr[3] = 0;
    Run({X(mfmsr, 4), D(ori, 4, 4, MSR_EE), X(mtmsr, 4), Li(3, 7)});

    const bool put_off = cause & INT_CAUSE_CP;
    EXPECT_EQ(state.pc, EXTERNAL_VECTOR);
    EXPECT_EQ(state.SRR0(), put_off ? end : CODE + 12);
    EXPECT_EQ(state.gpr[3], put_off ? 7u : 0u);
    system.GetProcessorInterface().SetInterrupt(cause, false);
  }
}

TEST_F(JitControl, AFusedBranchTakesSummaryOverflowForClear)
{
  constexpr u32 SO_BIT = 3;
  Boot();
  for (const u32 first : {Li(3, -1), D(addi, 3, 3, 0)})
  {
    for (const bool if_set : {false, true})
    {
      Run({first, Li(4, 0), D(cmpi, 0, 3, 0), BranchIf(if_set, SO_BIT, 2), Li(4, 1)});
      EXPECT_EQ(state.gpr[4], u32{if_set});
    }
  }
}

// The negation of the most negative number overflows, and so its host flags do not tell its sign.
TEST_F(JitControl, AFusedBranchAfterANegationTestsTheResult)
{
  constexpr u32 LT_BIT = 0, GT_BIT = 1, EQ_BIT = 2;
  Boot();
  for (const u32 value : {0x8000'0000u, 5u, 0u, u32(-5)})
  {
    const s32 result = s32(0u - value);
    for (const auto& [bit, holds] :
         {std::pair{LT_BIT, result < 0}, {GT_BIT, result > 0}, {EQ_BIT, result == 0}})
    {
      state.gpr[4] = value;
      state.gpr[5] = 0;
      Run({X(negx, 3, 4) | RECORD, BranchIf(true, bit, 2), Li(5, 1)});
      EXPECT_EQ(state.gpr[5], holds ? 0u : 1u) << std::hex << value << " bit " << bit;
    }
  }
}

// A branch some way after its compare may compare again, but only what nothing has changed since,
// and only where no other path joins. The stores keep the compares where they are.
TEST_F(JitControl, ABranchOnAnOlderCompareSeesTheFieldAsItWasLeft)
{
  constexpr u32 CR7 = 7 << 2;
  constexpr u32 CR7_LT = 28;
  const u32 compare = X(cmp, CR7, 3, 4);
  const u32 store = D(stw, 5, 8, 0);
  const u32 if_less = BranchIf(true, CR7_LT, 2);
  const struct
  {
    const char* name;
    Code code;
    bool taken;
  } cases[] = {
      {"nothing between", {compare, store, if_less}, true},
      {"operands in memory", {X(cmp, CR7, 9, 4), store, if_less}, true},
      {"operand changed", {compare, D(addi, 3, 3, 5), store, if_less}, true},
      {"field changed", {compare, X(crxor, CR7_LT, CR7_LT, CR7_LT), if_less}, false},
      {"joined from a path that left the older field",
       {compare, D(cmpi, 0, 3, 1), BranchIf(true, 2, 3), X(cmp, CR7, 4, 3), store, if_less},
       true},
  };
  Boot();
  for (const auto& [name, code, taken] : cases)
  {
    state.gpr = {};
    state.gpr[8] = DATA;
    Code whole = {D(addi, 3, 3, 1), D(addi, 4, 4, 2)};
    whole.insert(whole.end(), code.begin(), code.end());
    whole.insert(whole.end(), {Li(6, 1), Li(7, 1)});
    Run(whole);
    EXPECT_EQ(state.gpr[6], taken ? 0u : 1u) << name;
    EXPECT_EQ(state.gpr[7], 1u) << name;
  }
}

// A branch on CR0 some way after a record form tests again what the field was taken from, even once
// the result has been overwritten, but not a source that has changed since.
TEST_F(JitControl, ABranchOnAnOlderRecordFormSeesTheFieldAsItWasLeft)
{
  constexpr u32 LT = 0, GT = 1, EQ = 2;
  const u32 store = D(stw, 9, 8, 0);
  const struct
  {
    const char* name;
    Code code;
    u32 source;
    u32 bit;
    bool taken;
  } cases[] = {
      {"masked to zero", {D(andi_rc, 3, 5, 0x10), Li(5, 7), store}, 0x0F, EQ, true},
      {"masked to a positive value", {D(andi_rc, 3, 5, 0x10), Li(5, 0), store}, 0x30, GT, true},
      {"positive is not less", {D(andi_rc, 3, 5, 0x10), Li(5, -1), store}, 0x30, LT, false},
      {"masked to a negative value",
       {D(andis_rc, 3, 5, 0x8000), Li(5, 0), store},
       0x8000'0000,
       LT,
       true},
      {"negative is not greater",
       {D(andis_rc, 3, 5, 0x8000), Li(5, 1), store},
       0x8000'0000,
       GT,
       false},
      {"source changed", {D(andi_rc, 3, 5, 1), D(addi, 3, 3, 1), store}, 1, EQ, false},
      {"source is the result", {D(andi_rc, 3, 3, 1), store}, 3, GT, true},
      {"and of two registers", {X(andx, 3, 5, 4) | RECORD, Li(5, 0), store}, 0x8000'0001, LT, true},
      {"result still there", {D(addic_rc, 5, 3, -1), store}, 1, EQ, true},
  };
  Boot();
  for (const auto& [name, code, source, bit, taken] : cases)
  {
    state.gpr = {};
    state.gpr[8] = DATA;
    state.gpr[3] = source;
    state.gpr[4] = ~0u;
    Code whole = {D(addi, 3, 3, 0), D(addi, 4, 4, 0)};
    whole.insert(whole.end(), code.begin(), code.end());
    whole.insert(whole.end(), {BranchIf(true, bit, 2), Li(6, 1), Li(7, 1)});
    Run(whole);
    EXPECT_EQ(state.gpr[6], taken ? 0u : 1u) << name;
    EXPECT_EQ(state.gpr[7], 1u) << name;
  }
}

// A branch right after an AND with an immediate takes the flags that the AND left, where it set
// any, whether or not the field is also stored. Before the AND, a sum leaves flags that say the
// opposite of a zero.
TEST_F(JitControl, ABranchRightAfterAnANDTakesTheFlagsOfItsResult)
{
  constexpr u32 LT = 0, GT = 1, EQ = 2;
  const struct
  {
    const char* name;
    u32 and_op;
    u32 source;
    u32 bit;
    bool taken;
  } cases[] = {
      {"masked to zero", D(andi_rc, 5, 3, 3), 4, EQ, true},
      {"masked to a positive value", D(andi_rc, 5, 3, 3), 6, GT, true},
      {"positive is not zero", D(andi_rc, 5, 3, 3), 6, EQ, false},
      {"masked to a negative value", D(andis_rc, 5, 3, 0x8000), 0x8000'0001, LT, true},
      {"negative is not greater", D(andis_rc, 5, 3, 0x8000), 0x8000'0001, GT, false},
      {"masked by nothing", D(andi_rc, 5, 3, 0), ~0u, EQ, true},
      {"masked to a zero byte", D(andi_rc, 5, 3, 0xFF), 0x100, EQ, true},
      {"masked to a zero halfword", D(andi_rc, 5, 3, 0xFFFF), 0x1'0000, EQ, true},
      {"masked to a zero upper halfword", D(andis_rc, 5, 3, 0xFFFF), 0xFFFF, EQ, true},
  };
  constexpr u32 FLAGS[] = {PowerPC::CR_LT, PowerPC::CR_GT, PowerPC::CR_EQ};
  Boot();
  for (const auto& [name, and_op, source, bit, taken] : cases)
  {
    for (const bool overwritten : {false, true})
    {
      state.gpr = {};
      state.gpr[5] = source;
      state.gpr[10] = 0x4000'0000;
      state.gpr[11] = 0x4000'0000;
      Code code = {X(addx, 10, 10, 11), and_op, BranchIf(true, bit, 2), Li(6, 1), Li(7, 1)};
      if (overwritten)
        code.push_back(D(cmpi, 0, 10, 0));
      Run(code);
      EXPECT_EQ(state.gpr[6], taken ? 0u : 1u) << name << overwritten;
      EXPECT_EQ(state.gpr[7], 1u) << name;
      if (!overwritten)
      {
        const bool set = (state.cr.GetField(0) & FLAGS[bit]) != 0;
        EXPECT_EQ(set, taken) << name;
      }
    }
  }
}

// The field of an unsigned compare with an immediate is the 64-bit difference, whose sign holds the
// borrow: below is negative however large the register, and above is positive even from the top
// half. It is stored where nothing reads it, and by the branch that leaves with it.
TEST_F(JitControl, AStoredUnsignedCompareKeepsTheBorrowOfItsDifference)
{
  constexpr u32 CR1 = 1 << 2;
  constexpr u32 LT = 0, GT = 1, EQ = 2;
  constexpr u32 FLAGS[] = {PowerPC::CR_LT, PowerPC::CR_GT, PowerPC::CR_EQ};
  const struct
  {
    const char* name;
    u32 value;
    u16 immediate;
    u32 bit;
  } cases[] = {
      {"below", 5, 7, LT},
      {"below from zero", 0, 0xFFFF, LT},
      {"equal", 0xFFFF, 0xFFFF, EQ},
      {"above from the top half", 0x8000'0005, 7, GT},
      {"above from the top", ~0u, 0xFFFF, GT},
      {"below an immediate with its top bit", 0x7FFF, 0x8000, LT},
      {"above from the top half's bottom", 0x8000'0000, 0x8000, GT},
      {"equal to zero", 0, 0, EQ},
  };
  Boot();
  for (const auto& [name, value, immediate, bit] : cases)
  {
    for (const u32 branch_bit : {LT, GT, EQ})
    {
      for (const bool branches : {false, true})
      {
        state.gpr = {};
        state.gpr[3] = value;
        Code code = {D(addi, 3, 3, 0), D(cmpli, CR1, 3, immediate)};
        if (branches)
          code.insert(code.end(), {BranchIf(true, 4 + branch_bit, 2), Li(6, 1), Li(7, 1)});
        Run(code);
        EXPECT_EQ(state.cr.GetField(1) & ~1u, FLAGS[bit]) << name << branches;
        if (branches)
        {
          EXPECT_EQ(state.gpr[6], branch_bit == bit ? 0u : 1u) << name << branch_bit;
          EXPECT_EQ(state.gpr[7], 1u) << name;
        }
      }
    }
  }
}

// Values that zero-extending loads left are below 2^31, where a signed compare orders them as an
// unsigned one does and its stored field needs no sign extensions. A sign-extending load, any other
// writer, a way in that passes the load and a negative immediate keep them.
TEST_F(JitControl, AStoredSignedCompareOfLoadedValuesOrdersThemWhole)
{
  constexpr u32 CR1 = 1 << 2;
  constexpr u32 LT = 0, GT = 1, EQ = 2;
  constexpr u32 FLAGS[] = {PowerPC::CR_LT, PowerPC::CR_GT, PowerPC::CR_EQ};
  // Bytes FF 01 80 00, then 7F FF FF FF.
  const struct
  {
    const char* name;
    Code code;
    u32 bit;
  } cases[] = {
      {"bytes", {D(lbz, 3, 9, 0), D(lbz, 4, 9, 1), X(cmp, CR1, 3, 4)}, GT},
      {"bytes the other way", {D(lbz, 3, 9, 1), D(lbz, 4, 9, 0), X(cmp, CR1, 3, 4)}, LT},
      {"equal bytes", {D(lbz, 3, 9, 5), D(lbz, 4, 9, 6), X(cmp, CR1, 3, 4)}, EQ},
      {"halfwords", {D(lhz, 3, 9, 0), X(lhzx, 4, 9, 10), X(cmp, CR1, 3, 4)}, GT},
      {"a byte and an immediate", {D(lbz, 3, 9, 2), D(cmpi, CR1, 3, 0x7F)}, GT},
      {"a byte and a negative immediate", {D(lbz, 3, 9, 3), D(cmpi, CR1, 3, -1)}, GT},
      {"a signed halfword", {D(lha, 3, 9, 0), D(lbz, 4, 9, 1), X(cmp, CR1, 3, 4)}, LT},
      {"a word", {D(lwz, 3, 9, 0), D(lbz, 4, 9, 1), X(cmp, CR1, 3, 4)}, LT},
      {"a byte and a negative register", {D(lbz, 3, 9, 0), Li(4, -1), X(cmp, CR1, 3, 4)}, GT},
      {"a byte written again",
       {D(lbz, 3, 9, 0), D(lbz, 4, 9, 1), D(addis, 3, 3, -1), X(cmp, CR1, 3, 4)},
       LT},
      {"a byte and zero", {D(lbz, 3, 9, 0), D(cmpi, CR1, 3, 0)}, GT},
      // The two are loaded as one signed byte.
      {"a byte extended as a sign",
       {D(lbz, 3, 9, 0), X(extsbx, 3, 3), D(lbz, 4, 9, 1), X(cmp, CR1, 3, 4)},
       LT},
      // The branch is taken past the load, and the compare reads what was there before.
      {"a load that a branch goes past",
       {D(lbz, 4, 9, 1), Li(3, -1), D(cmpi, 0, 9, 0), BranchIf(true, 0, 2), D(lbz, 3, 9, 0),
        X(cmp, CR1, 3, 4)},
       LT},
      // The second round compares what the first left after its load.
      {"a loop's head after the load",
       {Li(5, 2), MoveSPR(mtspr, 5, SPR_CTR), D(lbz, 4, 9, 1), D(lbz, 3, 9, 0), X(cmp, CR1, 3, 4),
        Li(3, -1), Bdnz(-2)},
       LT},
  };
  Boot();
  for (const auto& [name, code, bit] : cases)
  {
    for (const bool branches : {false, true})
    {
      memory.WriteU32(0xFF01'8000, DATA);
      memory.WriteU32(0x7FFF'FFFF, DATA + 4);
      memory.WriteU32(0x0001'0000, DATA + 8);
      state.gpr = {};
      state.gpr[4] = 0x8000'0000;
      state.gpr[9] = DATA;
      state.gpr[10] = 8;
      Code run = code;
      // Taken, the branch stores the field on its way.
      if (branches)
        run.insert(run.end(), {BranchIf(true, 4 + bit, 2), Li(6, 1), Li(7, 1)});
      Run(run);
      EXPECT_EQ(state.cr.GetField(1) & ~1u, FLAGS[bit]) << name << branches;
      if (branches)
      {
        EXPECT_EQ(state.gpr[6], 0u) << name;
        EXPECT_EQ(state.gpr[7], 1u) << name;
      }
    }
  }
}

// A record form whose CR0 only a branch forward reads, and which the way on overwrites, is left to
// that branch: the taken side stores the field, from the result or from the AND's source where the
// result is overwritten on the way.
TEST_F(JitControl, ARecordFormLeftToABranchForwardIsStoredWhereTheBranchIsTaken)
{
  constexpr u32 LT = 0, GT = 1, EQ = 2;
  constexpr u32 FLAGS[] = {PowerPC::CR_LT, PowerPC::CR_GT, PowerPC::CR_EQ};
  const u32 step = D(addi, 9, 9, 1);
  const struct
  {
    const char* name;
    Code record;
    u32 source;
    u32 bit;
  } cases[] = {
      {"a negative sum", {X(addx, 5, 3, 4) | RECORD, step}, 0x8000'0000, LT},
      {"a zero sum", {X(addx, 5, 3, 4) | RECORD, step}, 0, EQ},
      {"a positive sum", {X(addx, 5, 3, 4) | RECORD, step}, 7, GT},
      {"an overwritten AND", {D(andi_rc, 3, 5, 0x10), Li(5, 9), step}, 0x30, GT},
      {"an overwritten AND of zero", {D(andi_rc, 3, 5, 0x10), Li(5, 9), step}, 0x0F, EQ},
      {"an overwritten negative AND", {D(andis_rc, 3, 5, 0x8000), Li(5, 9), step}, ~0u, LT},
      {"an AND whose source changes", {D(andi_rc, 3, 5, 0x10), X(norx, 3, 3, 3), step}, 0x30, GT},
  };
  Boot();
  for (const auto& [name, record, source, bit] : cases)
  {
    for (const u32 branch_bit : {LT, GT, EQ})
    {
      state.gpr = {};
      state.gpr[3] = source;
      Code code = {X(addx, 10, 10, 11)};
      code.insert(code.end(), record.begin(), record.end());
      code.insert(code.end(),
                  {BranchIf(true, branch_bit, 3), D(cmpi, 0, 9, 0), Li(7, 1), Li(8, 1)});
      Run(code);
      const bool taken = branch_bit == bit;
      EXPECT_EQ(state.gpr[7], taken ? 0u : 1u) << name << branch_bit;
      EXPECT_EQ(state.gpr[8], 1u) << name;
      EXPECT_EQ(state.cr.GetField(0) & ~1u, taken ? FLAGS[bit] : u32{PowerPC::CR_GT})
          << name << branch_bit;
    }
  }
}

// A branch forward over code that changes registers, where the code before the target can move what
// it holds to where the branch has it: the code there takes the branch's registers, and the branch
// jumps straight to it rather than through a side path. What the code over which it jumps wrote and
// dropped as dead at the target, as r10, the branch drops too. An earlier branch to the same place
// still joins it. A constant that the branch knows and the target does not, as r8, is kept.
TEST_F(JitControl, ABranchForwardOverMovableCodeJumpsStraightToItsTarget)
{
  constexpr u32 EQ = 2;
  constexpr u32 CR1 = 1 << 2;
  const Code tail = {D(andi_rc, 6, 0, 7), BranchIf(false, EQ, 4), X(orx, 3, 26, 3),
                     X(addx, 10, 10, 3),  D(addi, 3, 3, 1),       D(addi, 10, 9, 18),
                     X(addx, 4, 3, 10),   X(addx, 5, 26, 0),      X(addx, 11, 8, 3)};
  const struct
  {
    const char* name;
    Code head;
    bool straight;
  } cases[] = {
      {"one branch", {}, true},
      {"an earlier branch", {D(cmpi, CR1, 7, 0), BranchIf(true, CR1 + EQ, 6)}, true},
      {"a constant before the branch", {Li(8, 5)}, false},
  };
  Boot();
  for (const auto& [name, head, straight] : cases)
  {
    Code code = {D(addi, 10, 9, 2)};
    code.insert(code.end(), head.begin(), head.end());
    code.insert(code.end(), tail.begin(), tail.end());
    const bool earlier_branch = head.size() == 2;
    for (const u32 r6 : {8u, 9u, 16u, 0x8000'0003u})
    {
      for (const u32 r7 : {0u, 1u})
      {
        state.gpr = {};
        state.gpr[0] = 0x55;
        state.gpr[3] = 0x100;
        state.gpr[6] = r6;
        state.gpr[7] = r7;
        state.gpr[8] = 0x2000;
        state.gpr[9] = 0x40;
        state.gpr[26] = 0x7000;
        Run(code);
        SCOPED_TRACE(testing::Message() << name << " r6 " << r6 << " r7 " << r7);
        const bool first_taken = earlier_branch && r7 == 0;
        const u32 r0 = first_taken ? 0x55 : r6 & 7;
        const bool over = first_taken || r0 != 0;
        const u32 r3 = over ? 0x100 : 0x101;
        const u32 r8 = head.size() == 1 ? 5 : 0x2000;
        const u32 r26 = over ? 0x7000 : 0x100;
        EXPECT_EQ(state.pc, end);
        EXPECT_EQ(state.gpr[0], r0);
        EXPECT_EQ(state.gpr[3], r3);
        EXPECT_EQ(state.gpr[26], r26);
        EXPECT_EQ(state.gpr[10], 0x40u + 18);
        EXPECT_EQ(state.gpr[4], r3 + 0x40 + 18);
        EXPECT_EQ(state.gpr[5], r26 + r0);
        EXPECT_EQ(state.gpr[11], r8 + r3);
      }
    }
    if (!straight)
      continue;

    // The branch after the AND lands in the block's own code, not in its far code.
    const JitBlock& block = *FindBlock(CODE);
    std::ostringstream listing;
    GetJit().DisassembleNearCode(block, listing);
    const std::string text = listing.str();
    const size_t jump = text.find("\tjnz 0x");
    ASSERT_NE(jump, std::string::npos) << name << text;
    const auto target =
        reinterpret_cast<const u8*>(std::stoull(text.substr(jump + 5, 18), nullptr, 16));
    EXPECT_TRUE(target > block.near_begin && target < block.near_end) << name << text;
  }
}

// The same branch in a loop, taken seven rounds in eight: where the code before the target takes
// the branch's registers, it charges the cycles that the branch gave back for what it skipped. The
// time that the loop takes is that of the instructions that ran, as without a register cache.
TEST_F(JitControl, ABranchForwardWhoseRegistersTheTargetTakesChargesWhatRuns)
{
  constexpr u32 ROUNDS = 96'000;
  constexpr u32 EQ = 2;
  const Code loop = {D(andi_rc, 6, 0, 7),
                     BranchIf(false, EQ, 4),
                     X(orx, 3, 26, 3),
                     X(addx, 10, 10, 3),
                     D(addi, 3, 3, 1),
                     D(addi, 10, 9, 18),
                     X(addx, 4, 3, 10),
                     X(addx, 5, 26, 0),
                     X(addx, 11, 8, 3),
                     D(addi, 6, 6, 1),
                     Bdnz(-10),
                     MoveSPR(mftb, 12, SPR_TU),
                     MoveSPR(mftb, 13, SPR_TL)};
  std::vector<u64> times;
  for (const char* cache :
       {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
  {
    Boot({cache});
    state.gpr = {};
    state.gpr[3] = 0x100;
    state.gpr[8] = 0x2000;
    state.gpr[9] = 0x40;
    state.gpr[26] = 0x7000;
    state.CTR() = ROUNDS;
    const u64 before = system.GetSystemTimers().GetTimeBase();
    Run(loop, 2'000'000);
    ASSERT_EQ(state.pc, end) << cache;
    EXPECT_EQ(state.gpr[6], ROUNDS) << cache;
    EXPECT_EQ(state.gpr[10], 0x40u + 18) << cache;
    EXPECT_EQ(state.gpr[4], state.gpr[3] + 0x40 + 18) << cache;
    EXPECT_EQ(state.gpr[11], 0x2000 + state.gpr[3]) << cache;
    times.push_back((u64{state.gpr[12]} << 32 | state.gpr[13]) - before);
  }
  EXPECT_NEAR(double(times[0]), double(times[1]), 2);
}

// Two branches forward to one target over an interpreted instruction, which leaves every register
// in memory: the earlier holds the whole of f1 in the host, the later only its low half. The
// code before the target could take the later branch's registers only at the cost of the earlier
// branch's join, so it takes neither, and both join it.
TEST_F(JitControl, ABranchForwardKeepsItsJoinWhereAnotherBranchHoldsOtherHalves)
{
  constexpr u32 EQ = 2;
  constexpr u32 CR1 = 1 << 2;
  constexpr u32 TARGET = 7;
  const Code code = {X(ps_add, 1, 4, 5), D(cmpi, CR1, 7, 0),  BranchIf(true, CR1 + EQ, 5),
                     X(faddx, 1, 2, 3),  D(andi_rc, 6, 0, 7), BranchIf(false, EQ, 2),
                     X(lwarx, 8, 0, 9),  X(ps_add, 6, 1, 1)};
  Boot();
  for (const u32 r7 : {0u, 1u})
  {
    for (const u32 r6 : {8u, 9u})
    {
      state.gpr = {};
      state.gpr[6] = r6;
      state.gpr[7] = r7;
      state.gpr[9] = DATA;
      state.ps[2].Fill(1);
      state.ps[3].Fill(2);
      state.ps[4].SetBoth(4, 5);
      state.ps[5].SetBoth(6, 7);
      Run(code);
      SCOPED_TRACE(testing::Message() << "r6 " << r6 << " r7 " << r7);
      EXPECT_EQ(state.pc, end);
      // 4 + 6 and 5 + 7, or 1 + 2 with the high half as the pair left it, doubled.
      EXPECT_EQ(state.ps[6].PS0(), r7 == 0 ? 20.0 : 6.0);
      EXPECT_EQ(state.ps[6].PS1(), 24.0);
    }
  }
  const JitBlock& block = *FindBlock(CODE);
  EXPECT_TRUE(std::ranges::none_of(block.exits, [](const JitBlock::Exit& exit) {
    return exit.target_address == CODE + TARGET * 4;
  }));
}

// Between a record form and the branch forward that reads its CR0, a load, a multiple load or an
// update form may overwrite the register that the field is kept as: the field is then stored.
TEST_F(JitControl, ARecordFormIsStoredWhereAnAccessOverwritesWhatItsFieldIsKeptAs)
{
  constexpr u32 LT = 0, GT = 1, EQ = 2;
  constexpr u32 FLAGS[] = {PowerPC::CR_LT, PowerPC::CR_GT, PowerPC::CR_EQ};
  const u32 zero_sum = X(addx, 30, 3, 4) | RECORD;
  const struct
  {
    const char* name;
    Code between;
    u32 bit;
  } cases[] = {
      {"a load into the result", {zero_sum, D(lwz, 30, 7, 0)}, EQ},
      {"a multiple load over the result", {zero_sum, D(lmw, 30, 7, 0)}, EQ},
      {"an update form of the AND's source",
       {D(andi_rc, 8, 6, 0x8000), D(lwzu, 9, 8, -0x8000)},
       GT},
  };
  Boot();
  for (const auto& [name, between, bit] : cases)
  {
    for (const u32 branch_bit : {LT, GT, EQ})
    {
      state.gpr = {};
      state.gpr[7] = DATA;
      state.gpr[8] = DATA + 0x8000;
      memory.WriteU32(0x1234, DATA);
      memory.WriteU32(0x8765'4321, DATA + 4);
      Code code = {X(addx, 10, 10, 11)};
      code.insert(code.end(), between.begin(), between.end());
      code.insert(code.end(),
                  {BranchIf(true, branch_bit, 3), D(cmpi, 0, 22, -1), Li(20, 1), Li(21, 1)});
      Run(code);
      const bool taken = branch_bit == bit;
      EXPECT_EQ(state.gpr[20], taken ? 0u : 1u) << name << branch_bit;
      EXPECT_EQ(state.gpr[21], 1u) << name;
      EXPECT_EQ(state.cr.GetField(0) & ~1u, taken ? FLAGS[bit] : u32{PowerPC::CR_GT})
          << name << branch_bit;
    }
  }
}

// A conditional return that reads a record form's CR0 with an instruction between them stores the
// field where it returns, and the way on overwrites it.
TEST_F(JitControl, ARecordFormLeftToAConditionalReturnIsStoredWhereItReturns)
{
  constexpr u32 EQ = 2;
  Boot();
  for (const u32 sum : {0u, 5u})
  {
    state.gpr = {};
    state.gpr[3] = sum;
    state.gpr[9] = CODE + 7 * 4;
    Run({MoveSPR(mtspr, 9, SPR_LR), X(addx, 5, 3, 4) | RECORD, X(addx, 7, 7, 5),
         X(bclrx, PowerPC::BO_DONT_DECREMENT | PowerPC::BO_BRANCH_IF_TRUE, EQ), D(cmpi, 0, 22, -1),
         Li(20, 1), HALT, Li(21, 1)});
    const bool returned = sum == 0;
    EXPECT_EQ(state.gpr[7], sum);
    EXPECT_EQ(state.gpr[20], returned ? 0u : 1u) << sum;
    EXPECT_EQ(state.gpr[21], returned ? 1u : 0u) << sum;
    EXPECT_EQ(state.cr.GetField(0) & ~1u, returned ? u32{PowerPC::CR_EQ} : u32{PowerPC::CR_GT})
        << sum;
  }
}

// A record form left to the branch back, where the loop's head reads CR0 before it writes it
// again: going round stores the field for the head. The doubled sum is positive, then negative,
// then zero, so that a field left from the round before differs.
TEST_F(JitControl, ARecordFormLeftToTheBranchBackIsStoredForAHeadThatReadsIt)
{
  constexpr u32 LT = 0, EQ = 2;
  Boot();
  for (const s16 first : {-1, 1})
  {
    state.gpr = {};
    state.gpr[5] = 0x2000'0000;
    state.gpr[8] = u32(s32(first));
    Run({D(cmpi, 0, 8, 0), BranchIf(true, LT, 2), D(addi, 6, 6, 1), X(addx, 5, 5, 5) | RECORD,
         X(addx, 7, 7, 5), BranchIf(false, EQ, -4), D(cmpi, 0, 22, -1), Li(20, 1)});
    EXPECT_EQ(state.gpr[5], 0u) << first;
    EXPECT_EQ(state.gpr[6], first < 0 ? 1u : 2u) << first;
    EXPECT_EQ(state.gpr[7], 0xC000'0000u) << first;
    EXPECT_EQ(state.gpr[20], 1u) << first;
    EXPECT_EQ(state.cr.GetField(0) & ~1u, u32{PowerPC::CR_GT}) << first;
  }
}

// The branch back joins the store, from where the next branch compares again only if both paths
// into the store compared the same registers.
TEST_F(JitControl, ABranchBackBringsItsOwnCompareToTheBranchesAfterItsTarget)
{
  constexpr u32 CR7 = 7 << 2;
  constexpr u32 CR7_LT = 28;
  const struct
  {
    const char* name;
    u32 first, again;
    bool if_less;
  } cases[] = {
      {"the same compare", X(cmp, CR7, 3, 4), X(cmp, CR7, 3, 4), false},
      {"another compare", X(cmp, CR7, 4, 3), X(cmp, CR7, 7, 4), true},
  };
  Boot();
  for (const auto& [name, first, again, if_less] : cases)
  {
    state.gpr = {};
    state.gpr[3] = 1;
    state.gpr[4] = 2;
    state.gpr[8] = DATA;
    state.CTR() = 100;
    Run({first, D(stw, 5, 8, 0), BranchIf(if_less, CR7_LT, 5), D(addi, 7, 7, 1), D(addi, 3, 3, 1),
         again, Bdnz(-5), Li(6, 1)});
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ(state.gpr[6], 1u) << name;
    EXPECT_EQ(state.gpr[7], 1u) << name;
  }
}

TEST_F(JitControl, AnUnalignedReturnFromInterruptRunsTheInstructionItPointsInto)
{
  for (const char* map :
       {"Main.Core.LargeEntryPointsMap=True", "Main.Core.LargeEntryPointsMap=False"})
  {
    Boot({map});
    Load({X(rfi), D(addi, 3, 3, 1)});
    state.gpr[3] = 0;
    for (u32 misalignment : {2, 0, 1, 3})
    {
      state.SRR0() = CODE + 4 + misalignment;
      state.SRR1() = NORMAL_MSR;
      RunFrom(CODE);
    }
    EXPECT_EQ(state.gpr[3], 4u);
  }
}

TEST_F(JitControl, BlocksThatShareAnEntryOfTheSmallTableAreToldApart)
{
  // The table without the entry-point map has an entry for every 64 Ki instructions.
  constexpr u32 OTHER = CODE + 0x4'0000;
  constexpr u32 EQ_BIT = 2;
  const u32 jump = X(bcctrx, PowerPC::BO_ALWAYS);
  Boot({"Main.Core.LargeEntryPointsMap=False"});
  machine->LoadCode(OTHER, {D(addi, 4, 4, 1), MoveSPR(mtspr, 5, SPR_CTR), jump});
  Load({D(addi, 3, 3, 1), D(cmpi, 0, 3, 5), BranchIf(true, EQ_BIT, 3), MoveSPR(mtspr, 6, SPR_CTR),
        jump});
  state.gpr[3] = state.gpr[4] = 0;
  state.gpr[5] = CODE;
  state.gpr[6] = OTHER;
  RunFrom(CODE);
  EXPECT_EQ(state.pc, end);
  EXPECT_EQ(state.gpr[3], 5u);
  EXPECT_EQ(state.gpr[4], 4u);
}

TEST_F(JitControl, TheTimeBaseFollowsTheClock)
{
  Boot();
  const u64 before = system.GetSystemTimers().GetTimeBase();
  state.CTR() = 120'000;
  Run({Bdnz(0), MoveSPR(mftb, 3, SPR_TU), MoveSPR(mftb, 4, SPR_TL)}, 200'000);
  EXPECT_EQ(u64{state.gpr[3]} << 32 | state.gpr[4], state.GetTimeBase());
  EXPECT_NEAR(double(state.GetTimeBase() - before), 10'000, 2);
}

// The loop starts inside its block, and every other round branches over one instruction of it. The
// time that it takes is that of the instructions that ran, as without a register cache, where every
// branch leaves the block.
TEST_F(JitControl, BranchesWithinABlockChargeWhatRuns)
{
  constexpr u32 ROUNDS = 120'001;
  constexpr u32 EQUAL = 2;
  const Asm::Code loop = {Li(3, 0),
                          Li(4, 0),
                          Li(5, 0),
                          D(addi, 3, 3, 1),
                          D(andi_rc, 3, 6, 1),
                          BranchIf(true, EQUAL, 2),
                          D(addi, 4, 4, 1),
                          D(addi, 5, 5, 1),
                          Bdnz(-5),
                          MoveSPR(mftb, 7, SPR_TU),
                          MoveSPR(mftb, 8, SPR_TL)};
  std::vector<u64> times;
  for (const char* cache :
       {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
  {
    Boot({cache});
    const u64 before = system.GetSystemTimers().GetTimeBase();
    state.CTR() = ROUNDS;
    Run(loop, 1'000'000);
    EXPECT_EQ(state.pc, end) << cache;
    EXPECT_EQ(state.gpr[3], ROUNDS) << cache;
    EXPECT_EQ(state.gpr[4], ROUNDS / 2 + 1) << cache;
    EXPECT_EQ(state.gpr[5], ROUNDS) << cache;
    times.push_back((u64{state.gpr[7]} << 32 | state.gpr[8]) - before);
  }
  EXPECT_NEAR(double(times[0]), double(times[1]), 2);
}

// Odd rounds branch forward past an unconditional branch, into code that nothing runs on into; even
// rounds take that branch over it. The code stays in the loop's block, starts out as the branch
// left things, and charges only what runs, as without a register cache, where every branch leaves
// the block.
TEST_F(JitControl, CodeReachedOnlyByABranchStaysInTheBlockAndChargesWhatRuns)
{
  constexpr u32 ROUNDS = 120'001;
  constexpr u32 EQUAL = 2;
  const Asm::Code loop = {Li(3, 0),
                          Li(4, 0),
                          Li(5, 0),
                          D(addi, 3, 3, 1),
                          D(andi_rc, 3, 6, 1),
                          BranchIf(false, EQUAL, 4),
                          D(addi, 4, 4, 1),
                          D(addi, 5, 5, 7),
                          Branch(3),
                          D(addi, 5, 5, 1),
                          D(addi, 4, 4, 2),
                          Bdnz(-8),
                          MoveSPR(mftb, 7, SPR_TU),
                          MoveSPR(mftb, 8, SPR_TL)};
  constexpr u32 ONLY_BRANCHED_TO = 9 * 4;
  std::vector<u64> times;
  for (const bool cache_off : {false, true})
  {
    Boot({cache_off ? "Main.Debug.JitRegisterCacheOff=True"
                    : "Main.Debug.JitRegisterCacheOff=False"});
    const u64 before = system.GetSystemTimers().GetTimeBase();
    state.CTR() = ROUNDS;
    Run(loop, 1'000'000);
    EXPECT_EQ(state.pc, end) << cache_off;
    EXPECT_EQ(state.gpr[3], ROUNDS) << cache_off;
    EXPECT_EQ(state.gpr[4], 2 * (ROUNDS / 2 + 1) + ROUNDS / 2) << cache_off;
    EXPECT_EQ(state.gpr[5], ROUNDS / 2 + 1 + 7 * (ROUNDS / 2)) << cache_off;
    EXPECT_EQ(FindBlock(CODE + ONLY_BRANCHED_TO) == nullptr, !cache_off);
    times.push_back((u64{state.gpr[7]} << 32 | state.gpr[8]) - before);
  }
  EXPECT_NEAR(double(times[0]), double(times[1]), 2);
}

// Code that only a branch reaches begins as though no instruction of the block had yet looked at
// MSR.FP: its first floating-point instruction may take the exception, with what the code before
// it wrote in the guest state, even where one on the way past it came first in the block.
TEST_F(JitControl, CodeReachedOnlyByABranchTakesTheFPUExceptionWithItsRegistersStored)
{
  constexpr u32 GREATER = 1;
  const Code code = {Li(4, MSR_IR),    X(mtmsr, 4), D(cmpi, 0, 3, 0), BranchIf(true, GREATER, 3),
                     X(fmrx, 1, 0, 0), Branch(4),   D(addi, 6, 6, 5), X(fmrx, 2, 0, 0),
                     Li(6, 7)};
  constexpr u32 NO_FPU = 0x800;
  for (const char* cache :
       {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
  {
    Boot({cache});
    state.gpr[3] = 1;
    state.gpr[6] = 0;
    Run(code);
    EXPECT_EQ(state.pc, NO_FPU) << cache;
    EXPECT_EQ(state.SRR0(), CODE + 7 * 4) << cache;
    EXPECT_EQ(state.gpr[6], 5u) << cache;
  }
}

// Where no branch can join the code that only branches reach, that code is left out, and so is
// what follows it: what the analyser knows there holds only for the way through it. Here a branch
// past it to the store would otherwise find f2 taken for rounded, as the skipped `frsp` leaves it,
// and store it as such. The call that the block follows between stands in the first branch's way.
TEST_F(JitControl, CodeAfterCodeThatNoBranchJoinsIsLeftOut)
{
  constexpr u32 GREATER = 1;
  // Between two singles, nearer the lower one.
  const double value = std::bit_cast<double>(u64{0x3FF0'0000'1800'0000});
  const Code code = {D(cmpi, 0, 3, 0),  BranchIf(true, GREATER, 3), Branch(5) | LINK, Branch(2),
                     X(frspx, 2, 0, 2), D(stfs, 2, 5, 0),           Branch(2),        BLR};
  for (const u32 taken : {0u, 1u})
  {
    std::vector<u32> stored;
    for (const char* cache :
         {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
    {
      Boot({cache});
      state.gpr[3] = taken;
      state.gpr[5] = DATA;
      state.ps[2].SetBoth(value, value);
      memory.WriteU32(0, DATA);
      Run(code);
      EXPECT_EQ(state.pc, end) << cache << " " << taken;
      stored.push_back(memory.ReadU32(DATA));
    }
    EXPECT_EQ(stored[0], stored[1]) << taken;
  }
}

// Odd rounds go back from the middle, even ones from the end, and the loop leaves from its middle.
// What each round writes before it reads, r6 and r7, must still be right on the way out.
TEST_F(JitControl, ALoopThatGoesRoundFromTwoPlacesLeavesItsRegistersRight)
{
  constexpr u32 CR7 = 7 << 2;
  constexpr u32 CR7_LT = 28;
  constexpr u32 EQ_BIT = 2;
  const Asm::Code loop = {
      D(addi, 3, 3, 1),          D(addi, 6, 3, 100),    D(cmpi, 0, 3, 50),
      BranchIf(true, EQ_BIT, 6), D(andi_rc, 3, 7, 1),   BranchIf(false, EQ_BIT, -5),
      D(addi, 4, 4, 1),          D(cmpi, CR7, 4, 1000), BranchIf(true, CR7_LT, -8)};
  for (const char* cache :
       {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
  {
    Boot({cache});
    state.gpr[3] = state.gpr[4] = state.gpr[6] = state.gpr[7] = 0;
    Run(loop);
    EXPECT_EQ(state.pc, end) << cache;
    EXPECT_EQ(state.gpr[3], 50u) << cache;
    EXPECT_EQ(state.gpr[4], 24u) << cache;
    EXPECT_EQ(state.gpr[6], 150u) << cache;
    EXPECT_EQ(state.gpr[7], 1u) << cache;
    EXPECT_EQ(state.cr.GetField(0) & ~PowerPC::CR_SO, PowerPC::CR_EQ) << cache;
    EXPECT_EQ(state.cr.GetField(7) & ~PowerPC::CR_SO, PowerPC::CR_LT) << cache;
  }
}

// The block starts inside the loop, whose branch back leads to before it: the block goes on with
// the loop's head where the branch is taken, and leaves where it is not, also where the interpreter
// runs the branch.
// A constant set before a loop's head inside the block goes round in a host register, and still
// reaches the guest's register wherever the loop is left.
TEST_F(JitControl, ConstantsThatALoopUsesLeaveItWithTheirValues)
{
  const struct
  {
    const char* name;
    Asm::Code round;
    u32 r5;
    u32 r6;
  } cases[] = {
      {"written by the rounds", {D(addi, 6, 6, 1), X(addx, 5, 5, 6)}, 3 + 4 + 5 + 6 + 7 + 8, 8},
      {"only read by the rounds", {X(addx, 5, 5, 6)}, 6 * 2, 2},
  };
  Boot();
  for (const auto& [name, round, r5, r6] : cases)
  {
    Asm::Code code = {Li(6, 3), D(addi, 6, 6, -1)};
    code.insert(code.end(), round.begin(), round.end());
    code.push_back(Bdnz(-s32(round.size())));
    state.CTR() = 6;
    state.gpr[5] = 0;
    state.gpr[6] = 100;
    Run(code);
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ(state.gpr[5], r5) << name;
    EXPECT_EQ(state.gpr[6], r6) << name;
  }
}

TEST_F(JitControl, ABlockThatBranchesBackToBeforeItselfGoesOnOrLeaves)
{
  constexpr u32 LT_BIT = 0;
  const Asm::Code loop = {D(addi, 3, 3, 1), D(addi, 4, 4, 2), D(cmpi, 0, 3, 100),
                          BranchIf(true, LT_BIT, -3)};
  const struct
  {
    u32 first_r3;
    u32 r4;
    u32 field;
  } cases[] = {
      {0, 202, PowerPC::CR_EQ},
      {99, 4, PowerPC::CR_EQ},
      {100, 2, PowerPC::CR_EQ},
      {200, 2, PowerPC::CR_GT},
  };
  for (const char* follow : {"Main.Core.JITFollowBranch=True", "Main.Core.JITFollowBranch=False",
                             "Main.Debug.JitBranchOff=True"})
  {
    Boot({follow});
    for (const auto& [first_r3, r4, field] : cases)
    {
      state.gpr[3] = first_r3;
      state.gpr[4] = 0;
      Load(loop);
      RunFrom(CODE + 4);
      EXPECT_EQ(state.pc, end) << follow << " " << first_r3;
      EXPECT_EQ(state.gpr[3], std::max(first_r3, 100u)) << follow << " " << first_r3;
      EXPECT_EQ(state.gpr[4], r4) << follow << " " << first_r3;
      EXPECT_EQ(state.cr.GetField(0) & ~PowerPC::CR_SO, field) << follow << " " << first_r3;
    }
  }
}

// Two blocks that go round through each other's linked exits, each handing over in host registers
// what the other loads on entry: in other host registers, and with r4, which the second block does
// not hold, taken from the guest state. Once the second block is rewritten, the first one's exit
// leaves through the dispatcher again, and links to the new code.
TEST_F(JitControl, LinkedExitsHandOverTheRegistersThatTheirTargetsLoad)
{
  constexpr u32 LT_BIT = 0;
  constexpr u32 ROUNDS = 1000;
  const Asm::Code loop = {X(cmp, 0, 3, 4),   BranchIf(false, LT_BIT, 9), D(addi, 7, 7, 3),
                          X(addx, 6, 6, 7),  X(xorx, 6, 5, 5),           Branch(1),
                          X(subfx, 5, 7, 5), X(addx, 6, 6, 5),           D(addi, 3, 3, 1),
                          Branch(-9)};
  u32 r5 = 1, r6 = 2, r7 = 3;
  for (u32 round = 0; round < ROUNDS; ++round)
  {
    r7 += 3, r6 += r7, r5 ^= r6;
    r5 -= r7, r6 += r5;
  }

  Boot({"Main.Core.JITFollowBranch=False"});
  Load(loop);
  for (const u32 step : {1, 2})
  {
    if (step == 2)
    {
      memory.WriteU32(D(addi, 3, 3, 2), CODE + 32);
      state.iCache.Invalidate(system.GetJitInterface(), CODE + 32);
    }
    state.gpr[3] = 0, state.gpr[4] = ROUNDS * step;
    state.gpr[5] = 1, state.gpr[6] = 2, state.gpr[7] = 3;
    RunFrom(CODE, 1'000'000);
    EXPECT_EQ(state.pc, end) << step;
    EXPECT_EQ(state.gpr[3], ROUNDS * step) << step;
    EXPECT_EQ(state.gpr[4], ROUNDS * step) << step;
    EXPECT_EQ(state.gpr[5], r5) << step;
    EXPECT_EQ(state.gpr[6], r6) << step;
    EXPECT_EQ(state.gpr[7], r7) << step;
  }

  for (const u32 from : {CODE, CODE + 24})
  {
    const JitBlock* const block = FindBlock(from);
    ASSERT_NE(block, nullptr) << from;
    const u32 to = from == CODE ? CODE + 24 : CODE;
    const auto exit = std::ranges::find(block->exits, to, &JitBlock::Exit::target_address);
    ASSERT_NE(exit, block->exits.end()) << from;
    EXPECT_TRUE(exit->linked && exit->HoldsRegisters()) << from;
    EXPECT_NE(FindBlock(to)->loaded_entry, nullptr) << from;
  }
}

// A linked exit from a loop that holds the downcount in a host register charges it there before it
// stores it, and the block that it leads to goes back into the loop from what it stored: the loop
// takes as long as where no register is held and every exit charges the guest state.
TEST_F(JitControl, ExitsFromALoopChargeTheDowncountThatTheyHold)
{
  constexpr u32 EQUAL = 2;
  constexpr u32 ROUNDS = 40'000;
  const Asm::Code code = {Li(3, 0),
                          D(addi, 3, 3, 1),
                          D(andi_rc, 3, 5, 1),
                          BranchIf(true, EQUAL, 3),
                          Bdnz(-3),
                          Branch(3),
                          D(addi, 4, 4, 1),
                          Branch(-6),
                          MoveSPR(mftb, 7, SPR_TU),
                          MoveSPR(mftb, 8, SPR_TL)};
  std::vector<u64> times;
  for (const char* cache :
       {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
  {
    Boot({cache, "Main.Core.JITFollowBranch=False"});
    const u64 before = system.GetSystemTimers().GetTimeBase();
    state.CTR() = ROUNDS;
    state.gpr[4] = 0;
    Run(code, 2'000'000);
    EXPECT_EQ(state.pc, end) << cache;
    EXPECT_EQ(state.gpr[4], ROUNDS - 1) << cache;
    times.push_back((u64{state.gpr[7]} << 32 | state.gpr[8]) - before);
  }
  EXPECT_NEAR(double(times[0]), double(times[1]), 2);
}

// An addis and an addi of one register add up to one immediate, but an addi of r0 adds to zero and
// a branch may land between the two.
TEST_F(JitControl, AddsOfImmediatesToOneRegisterAddUp)
{
  const struct
  {
    const char* name;
    Asm::Code code;
    u32 reg;
    u32 result;
  } cases[] = {
      {"addis then addi",
       {D(addis, 3, 3, 0x1234), D(addi, 3, 3, -0x10)},
       3,
       0x1234'0000 - 0x10 + 7},
      {"addi then addis", {D(addi, 3, 3, 0x7FFF), D(addis, 3, 3, -1)}, 3, 0x7FFFu - 0x1'0000 + 7},
      {"of r0", {D(addis, 0, 3, 0x1234), D(addi, 0, 0, 0x10)}, 0, 0x10},
      {"into another register", {D(addis, 4, 3, 1), D(addi, 3, 4, 2)}, 3, 0x1'0000 + 2 + 7},
      {"branched over",
       {D(cmpi, 0, 3, 7), BranchIf(true, 2, 2), D(addis, 3, 3, 1), D(addi, 3, 3, 2)},
       3,
       7 + 2},
  };
  Boot();
  for (const auto& [name, code, reg, result] : cases)
  {
    state.gpr[0] = state.gpr[3] = 7;
    Run(code);
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ(state.gpr[reg], result) << name;
  }
}

// The immediate goes to the minuend first, whichever register the difference shares, and only
// where nothing branches to the addition.
TEST_F(JitControl, AnImmediateAddedToADifferenceAddsUp)
{
  const struct
  {
    const char* name;
    Asm::Code code;
    u32 result;
    bool carries = false;
  } cases[] = {
      {"of two others", {X(subfx, 3, 4, 5), D(addi, 3, 3, -1)}, 100 - 30 - 1},
      {"into the subtrahend", {X(subfx, 4, 4, 5), D(addi, 4, 4, 0x7FFF)}, 100 - 30 + 0x7FFF},
      {"into the minuend", {X(subfx, 5, 4, 5), D(addi, 5, 5, -0x8000)}, u32(100 - 30 - 0x8000)},
      {"of a known subtrahend", {Li(4, 40), X(subfx, 3, 4, 5), D(addi, 3, 3, 2)}, 100 - 40 + 2},
      {"from a known minuend", {Li(5, 50), X(subfx, 3, 4, 5), D(addi, 3, 3, 2)}, 50 - 30 + 2},
      {"with an addis", {X(subfx, 3, 4, 5), D(addis, 3, 3, 1)}, 100 - 30 + 0x1'0000},
      {"branched to",
       {D(cmpi, 0, 4, 30), BranchIf(true, 2, 2), X(subfx, 3, 4, 5), D(addi, 3, 3, 5)},
       7 + 5},
      // The carry of the subtraction alone, which borrows nothing.
      {"setting the carry", {X(subfcx, 3, 4, 5), D(addi, 3, 3, -1)}, 100 - 30 - 1, true},
      {"setting the carry, with an addis",
       {X(subfcx, 3, 4, 5), D(addis, 3, 3, 1)},
       100 - 30 + 0x1'0000,
       true},
  };
  Boot();
  for (const auto& [name, code, result, carries] : cases)
  {
    state.gpr[3] = 7;
    state.gpr[4] = 30;
    state.gpr[5] = 100;
    state.xer_carry = 0;
    Run(code);
    EXPECT_EQ(state.pc, end) << name;
    // The sum is in whichever register the difference went to.
    EXPECT_EQ(state.gpr[(code.back() >> 21) & 31], result) << name;
    EXPECT_EQ(state.xer_carry, carries) << name;
  }
}

// A product by 2^n - 1 or 2^n + 1 is a shift and a subtraction or an addition, also where it goes
// into its own factor, whose copy must then stay whole until the end.
TEST_F(JitControl, AProductByAFactorNextToAPowerOfTwoIsWhole)
{
  constexpr u32 FACTOR = 0x9E37'79B1;
  const struct
  {
    const char* name;
    Asm::Code code;
    u32 d;
    u32 product;
  } cases[] = {
      {"into its own factor", {D(mulli, 3, 3, 31)}, 3, FACTOR * 31},
      {"into its own factor, by 2^n + 1", {D(mulli, 3, 3, 33)}, 3, FACTOR * 33},
      {"into another register", {D(mulli, 4, 3, 31)}, 4, FACTOR * 31},
      {"by the widest", {D(mulli, 3, 3, 0x7FFF)}, 3, FACTOR * 0x7FFF},
      {"by a known factor", {Li(5, 17), X(mullwx, 3, 3, 5)}, 3, FACTOR * 17},
      {"by a known factor on the left", {Li(5, 63), X(mullwx, 3, 5, 3)}, 3, FACTOR * 63},
  };
  Boot();
  for (const auto& [name, code, d, product] : cases)
  {
    state.gpr[3] = FACTOR;
    state.gpr[4] = 4;
    Run(code);
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ(state.gpr[d], product) << name;
    if (d != 3)
    {
      EXPECT_EQ(state.gpr[3], FACTOR) << name;
    }
  }
}

// A product by 2^n - 1 or 2^n + 1 that a later addition adds to another register may be summed at
// once, but only where nothing on the way reads or writes that register or the product, or leaves
// or branches into the way.
TEST_F(JitControl, AProductAddedToAnotherRegisterAddsUp)
{
  constexpr u32 EQ = 2;
  const struct
  {
    const char* name;
    Asm::Code code;
    std::array<u32, 4> gprs;
  } cases[] = {
      {"at once", {D(mulli, 4, 3, 31), X(addx, 5, 5, 4)}, {3, 93, 100 + 93, 6}},
      {"into its own factor", {D(mulli, 3, 3, 31), X(addx, 5, 3, 5)}, {93, 4, 100 + 93, 6}},
      {"by 2^n + 1", {D(mulli, 4, 3, 33), X(addx, 5, 4, 5)}, {3, 99, 100 + 99, 6}},
      {"past a load", {D(mulli, 4, 3, 7), D(lwz, 6, 9, 0), X(addx, 5, 5, 4)}, {3, 21, 121, 0x55}},
      {"read on the way",
       {D(mulli, 4, 3, 31), D(addi, 6, 5, 1), X(addx, 5, 5, 4)},
       {3, 93, 193, 101}},
      {"written on the way",
       {D(mulli, 4, 3, 31), D(addi, 5, 5, 1), X(addx, 5, 5, 4)},
       {3, 93, 194, 6}},
      {"product overwritten", {D(mulli, 4, 3, 31), Li(4, 2), X(addx, 5, 5, 4)}, {3, 2, 102, 6}},
      {"into a third register", {D(mulli, 4, 3, 31), X(addx, 6, 5, 4)}, {3, 93, 100, 193}},
      {"of the factor", {D(mulli, 4, 3, 31), X(addx, 3, 3, 4)}, {96, 93, 100, 6}},
      {"branched to",
       {D(cmpi, 0, 3, 3), BranchIf(true, EQ, 2), D(mulli, 4, 3, 31), X(addx, 5, 5, 4)},
       {3, 4, 104, 6}},
      {"branched past",
       {D(mulli, 4, 3, 31), D(cmpi, 0, 3, 3), BranchIf(true, EQ, 2), X(addx, 5, 5, 4), Li(6, 1)},
       {3, 93, 100, 1}},
      {"looped over",
       {Li(6, 3), MoveSPR(mtspr, 6, SPR_CTR), D(mulli, 4, 3, 31), Bdnz(-1), X(addx, 5, 5, 4)},
       {3, 93, 193, 3}},
      {"recorded", {D(mulli, 4, 3, 31), X(addx, 5, 5, 4) | 1}, {3, 93, 193, 6}},
      {"with another on the way",
       {D(mulli, 4, 3, 31), D(mulli, 6, 7, 7), X(addx, 3, 3, 6), X(addx, 5, 5, 4)},
       {52, 93, 193, 49}},
  };
  Boot();
  for (const auto& [name, code, gprs] : cases)
  {
    state.gpr[3] = 3;
    state.gpr[4] = 4;
    state.gpr[5] = 100;
    state.gpr[6] = 6;
    state.gpr[7] = 7;
    state.gpr[9] = DATA;
    memory.WriteU32(0x55, DATA);
    Run(code);
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ((std::array{state.gpr[3], state.gpr[4], state.gpr[5], state.gpr[6]}), gprs) << name;
    if (code.back() == (X(addx, 5, 5, 4) | 1))
    {
      EXPECT_EQ(state.cr.GetField(0) & ~1u, 4u) << name;
    }
  }
}

// The compare before the branch back is stored only on the way out of the loop and where the time
// slice ends, since the next round writes the field again first.
TEST_F(JitControl, ALoopsLastCompareIsStoredWhereverTheLoopStops)
{
  constexpr u32 LT_BIT = 0;
  Boot();
  for (const s32 limit : {100, 0x7FFF})
  {
    state.gpr[3] = 0;
    state.cr.SetField(0, PowerPC::CR_GT);
    Run({D(addi, 3, 3, 1), D(cmpi, 0, 3, limit), BranchIf(true, LT_BIT, -2)}, 10'000);
    const bool finished = limit == 100;
    EXPECT_EQ(state.pc, finished ? end : CODE) << limit;
    EXPECT_EQ(state.gpr[3] == u32(limit), finished) << limit;
    EXPECT_EQ(state.cr.GetField(0) & ~PowerPC::CR_SO, finished ? PowerPC::CR_EQ : PowerPC::CR_LT)
        << limit;
  }
}

// A record form whose CR0 only the branch back reads, past plain loads and stores, leaves the field
// to that branch in the same way, even where what it ANDed is overwritten before the branch. After
// the loop the field is written again.
TEST_F(JitControl, ALoopsLastRecordFormIsStoredWhereverTheLoopStops)
{
  constexpr u32 EQ_BIT = 2;
  const struct
  {
    const char* name;
    Code loop;
  } cases[] = {
      {"result kept",
       {D(cmpi, 0, 3, 0), D(addi, 3, 3, -1), X(orx, 3, 4, 3) | RECORD, D(stw, 4, 9, 0),
        BranchIf(false, EQ_BIT, -4), D(cmpi, 0, 3, 0)}},
      {"AND overwritten",
       {D(cmpi, 0, 3, 0), D(addi, 3, 3, -1), D(andi_rc, 3, 4, 0xFFFF), D(lwz, 4, 9, 0),
        D(stw, 3, 9, 4), BranchIf(false, EQ_BIT, -5), D(cmpi, 0, 3, 0)}},
  };
  Boot();
  for (const auto& [name, loop] : cases)
  {
    for (const u32 rounds : {100u, 0x7FFFu})
    {
      state.gpr[3] = rounds;
      state.gpr[9] = DATA;
      state.cr.SetField(0, PowerPC::CR_LT);
      Run(loop, 10'000);
      const bool finished = rounds == 100;
      EXPECT_EQ(state.pc, finished ? end : CODE) << name << " " << rounds;
      EXPECT_EQ(state.gpr[3] == 0, finished) << name << " " << rounds;
      EXPECT_EQ(state.cr.GetField(0) & ~PowerPC::CR_SO, finished ? PowerPC::CR_EQ : PowerPC::CR_GT)
          << name << " " << rounds;
    }
  }
}

// Only the branch back can end the time slice.
TEST_F(JitControl, ALoopInsideItsBlockEndsItsTimeSlices)
{
  Boot();
  Run({Li(3, 0), Li(4, 0), D(addi, 3, 3, 1), X(addx, 4, 4, 3), Branch(-2)}, 10'000);
  EXPECT_GT(state.gpr[3], 1'000u);
  EXPECT_EQ(state.gpr[4], u32(u64{state.gpr[3]} * (state.gpr[3] + 1) / 2));
}

// The compare leaves its field to the branch, which compares again and stores the field only on
// the side that leaves, since the other overwrites it.
TEST_F(JitControl, ACompareLeftToALaterBranchReachesTheFieldWhereTheBranchLeaves)
{
  constexpr u32 CR7 = 7 << 2;
  constexpr u32 CR7_LT = 28;
  for (const u32 first : {1u, 3u})
  {
    SCOPED_TRACE(first);
    Boot();
    state.gpr[3] = first;
    state.gpr[4] = 2;
    state.gpr[6] = 0;
    state.gpr[8] = DATA;
    state.cr.SetField(7, PowerPC::CR_EQ);
    Run({X(cmp, CR7, 3, 4), D(addi, 5, 5, 1), D(lwz, 9, 8, 0), BranchIf(true, CR7_LT, 3),
         D(cmpi, CR7, 3, 0), Li(6, 1)});
    const bool less = first < 2;
    EXPECT_EQ(state.pc, end);
    EXPECT_EQ(state.gpr[6], less ? 0u : 1u);
    EXPECT_EQ(state.cr.GetField(7) & ~PowerPC::CR_SO, less ? PowerPC::CR_LT : PowerPC::CR_GT);
  }
}

// The branch back leaves its compare's field unstored, since the head of the loop overwrites it
// first; a slice that ends there must still find the field that the guest wrote last.
TEST_F(JitControl, ALoopEndedByItsTimeSliceLeavesItsLastCompareInTheField)
{
  constexpr u32 EQUAL = 2;
  const u32 load = D(lwz, 5, 8, 0);
  const struct
  {
    const char* name;
    Code before;
    Code between;
  } cases[] = {
      {"from the start of its block", {}, {}},
      {"from inside its block", {Li(3, 0)}, {}},
      {"past a load", {}, {load}},
      {"past a load, from inside its block", {Li(3, 0)}, {load}},
  };
  Boot();
  for (const auto& [name, before, between] : cases)
  {
    Code code = before;
    code.insert(code.end(), {D(cmpi, 0, 3, -1), D(addi, 3, 3, 1), X(cmp, 0, 3, 4)});
    code.insert(code.end(), between.begin(), between.end());
    code.insert(code.end(), {BranchIf(false, EQUAL, -3 - s32(between.size())), D(cmpi, 0, 3, 0)});
    state.gpr[8] = DATA;
    state.gpr[3] = 0;
    state.gpr[4] = 1'000'000;
    state.cr.SetField(0, PowerPC::CR_EQ);
    Run(code, 10'000);
    EXPECT_EQ(state.pc, CODE + u32(before.size()) * 4) << name;
    EXPECT_GT(state.gpr[3], 100u) << name;
    EXPECT_EQ(state.cr.GetField(0) & ~PowerPC::CR_SO, PowerPC::CR_LT) << name;
  }
}

// A compare whose branch leaves the loop lives on unstored past the branch back, since the head of
// the loop overwrites its field first. Where the loop does not go round, because an interrupt is
// taken where the time slice ends or the count runs out, the field is the one that the guest wrote
// last.
TEST_F(JitControl, AFieldCarriedByTheBranchBackIsStoredWhereTheLoopDoesNotGoRound)
{
  constexpr u32 EQUAL = 2;
  constexpr u32 CR1 = 1 << 2;
  constexpr u32 CR1_GREATER = 5;
  constexpr u32 DECREMENTER_VECTOR = 0x900;
  // The last loop's round makes a double of a register that its head takes to be a single, so that
  // the branch back cannot join the head and leaves the block instead.
  const struct
  {
    const char* name;
    Code before;
    Code round;
    Code closing;
    bool counted;
  } loops[] = {
      {"counted down", {}, {}, {}, true},
      {"on a counter", {}, {}, {D(addi, 6, 6, -1), D(cmpi, CR1, 6, 0)}, false},
      {"past a carry", {}, {}, {D(addic, 7, 7, 1)}, true},
      {"leaving the block", {X(frspx, 1, 0, 1)}, {X(faddx, 1, 1, 1)}, {}, true},
  };
  const struct
  {
    const char* name;
    u32 rounds;
    u32 limit;
    bool finishes;
    u32 field;
  } cases[] = {
      {"interrupted where it first checks the time", 1'000'000, 2'000'000, false, PowerPC::CR_LT},
      {"run out", 50, 2'000'000, true, PowerPC::CR_LT},
      {"left by the compare", 50, 20, true, PowerPC::CR_EQ},
  };
  Boot();
  for (const auto& [loop_name, before, round, closing, counted] : loops)
  {
    Code code = {X(mfmsr, 8), D(ori, 8, 8, MSR_EE), X(mtmsr, 8), MoveSPR(mtspr, 9, SPR_DEC),
                 Li(3, 0)};
    code.insert(code.end(), before.begin(), before.end());
    const u32 head = CODE + u32(code.size()) * 4;
    code.push_back(D(cmpi, 0, 3, -1));
    code.insert(code.end(), round.begin(), round.end());
    code.insert(code.end(), {D(addi, 3, 3, 1), X(cmp, 0, 3, 4),
                             BranchIf(true, EQUAL, 3 + s32(closing.size())), D(addi, 5, 5, 1)});
    code.insert(code.end(), closing.begin(), closing.end());
    const s32 back = s32(head - CODE) / 4 - s32(code.size());
    code.push_back(counted ? Bdnz(back) : BranchIf(true, CR1_GREATER, back));
    for (const auto& [name, rounds, limit, finishes, field] : cases)
    {
      SCOPED_TRACE(std::string(loop_name) + ", " + name);
      state.CTR() = state.gpr[6] = rounds;
      state.gpr[4] = limit;
      state.cr.SetField(0, 0);
      // The decrementer runs out at once, or not before the loop ends.
      state.gpr[9] = finishes ? 1'000'000 : 0;
      Run(code, 10'000);
      if (finishes)
      {
        EXPECT_EQ(state.pc, end);
      }
      else
      {
        EXPECT_EQ(state.pc, DECREMENTER_VECTOR);
        EXPECT_EQ(state.SRR0(), head);
      }
      EXPECT_EQ(state.gpr[3], finishes ? std::min(rounds, limit) : 1);
      EXPECT_EQ(state.cr.GetField(0) & ~PowerPC::CR_SO, field);
    }
  }
}

// A branch forward that skips the compare whose field the branch back carries reaches that branch
// with the field of an older compare, which the way out of the loop must leave as it is.
TEST_F(JitControl, AFieldCarriedByTheBranchBackStaysOnAPathThatSkipsItsCompare)
{
  constexpr u32 EQUAL = 2;
  Boot();
  for (const bool skips : {true, false})
  {
    SCOPED_TRACE(skips);
    state.CTR() = 3;
    state.gpr[3] = 1;
    state.gpr[4] = 2;
    state.gpr[5] = skips ? 0 : 1;
    state.gpr[8] = 0;
    state.cr.SetField(0, 0);
    Run({Li(6, 0), D(cmpi, 0, 5, 0), BranchIf(true, EQUAL, 3), X(cmp, 0, 3, 4),
         BranchIf(true, EQUAL, 3), D(addi, 8, 8, 1), Bdnz(-5)});
    EXPECT_EQ(state.pc, end);
    EXPECT_EQ(state.gpr[8], 3u);
    EXPECT_EQ(state.cr.GetField(0) & ~PowerPC::CR_SO, skips ? PowerPC::CR_EQ : PowerPC::CR_LT);
  }
}

// Where the interpreter runs the branch back, that branch stores the field that it was to carry.
TEST_F(JitControl, AFieldCarriedByABranchBackThatIsInterpretedIsStoredBeforeIt)
{
  constexpr u32 CR5 = 5 << 2;
  constexpr u32 CR5_GREATER = 21;
  Boot({"Main.Debug.JitBranchOff=True"});
  // The loop is left in its first round, or goes round through the dispatcher.
  for (const u32 rounds : {1u, 5u})
  {
    state.CTR() = rounds;
    state.gpr[3] = 100;
    state.cr.SetField(5, PowerPC::CR_LT);
    Run({Li(4, 0), D(addi, 3, 3, -1), D(cmpli, CR5, 3, 0x17), BranchIf(false, CR5_GREATER, -2),
         Bdnz(-3)});
    EXPECT_EQ(state.pc, end) << rounds;
    EXPECT_EQ(state.gpr[3], 100 - rounds) << rounds;
    EXPECT_EQ(state.cr.GetField(5) & ~PowerPC::CR_SO, PowerPC::CR_GT) << rounds;
  }
}

TEST_F(JitControl, CodeThatRewritesItsCalleeRunsTheNewCode)
{
  Boot({"Main.Core.JITFollowBranch=False"});
  state.gpr[3] = 0;
  state.gpr[4] = D(addi, 3, 3, 1);
  state.gpr[5] = CODE + 32;
  state.CTR() = 100;
  Run({D(addi, 4, 4, 1), D(stw, 4, 5, 0), X(dcbst, 0, 0, 5), X(icbi, 0, 0, 5), Branch(4) | LINK,
       Bdnz(-5), HALT, HALT, Li(3, 0), BLR});
  EXPECT_EQ(state.gpr[3], 101u * 102 / 2 - 1);
  // The space of the dead blocks has been taken back.
  EXPECT_GT(GetJit().GetMemoryStats()[0].free_bytes, 128u * 1024 * 1024 - 1024);
}

TEST_F(JitControl, FlashInvalidatingTheInstructionCacheDropsCompiledCode)
{
  constexpr u32 CALLEE = CODE + 16 * 4;
  Code code = {Branch(16) | LINK, D(stw, 4, 5, 0), MoveSPR(mtspr, 6, SPR_HID0), Branch(13) | LINK};
  code.resize(16, HALT);
  code.insert(code.end(), {D(addi, 3, 3, 1), BLR});

  Boot();
  for (const bool invalidate : {false, true})
  {
    SCOPED_TRACE(invalidate);
    const u32 hid0 = state.spr[SPR_HID0] & ~PowerPC::HID0::ICFI_MASK;
    state.gpr[3] = 0;
    state.gpr[4] = D(addi, 3, 3, 100);
    state.gpr[5] = CALLEE;
    state.gpr[6] = hid0 | (invalidate ? PowerPC::HID0::ICFI_MASK : 0);
    Run(code);

    // Without the flash invalidation, the callee is as it was when it was fetched.
    EXPECT_EQ(state.pc, CODE + 16);
    EXPECT_EQ(state.gpr[3], invalidate ? 101u : 2u);
    EXPECT_EQ(state.spr[SPR_HID0], hid0);
  }
}

// A line written back or dropped from the data cache may hold new code. A touch just before the
// write-back of the same line stands for both, and the write-back then does nothing.
TEST_F(JitControl, ALineFlushDropsTheCodeInItUnlessJustTouched)
{
  // Far into its BAT block, where the word of the table of lines with code depends on the offset.
  constexpr u32 LINE = DATA + 0x1'2340;
  const struct
  {
    const char* name;
    Code code;
    bool dropped;
  } cases[] = {
      {"dcbst", {X(dcbst, 0, 0, 3)}, true},
      {"dcbf", {X(dcbf, 0, 4, 5)}, true},
      {"dcbi", {X(dcbi, 0, 0, 3)}, true},
      {"a line beside it", {X(dcbf, 0, 4, 6)}, false},
      {"touched first", {X(dcbt, 0, 0, 3), X(dcbst, 0, 0, 3)}, false},
      {"another line touched first", {X(dcbt, 0, 0, 4), X(dcbst, 0, 0, 3)}, true},
  };
  for (const bool translating : {true, false})
  {
    Boot();
    for (const auto& [name, code, dropped] : cases)
    {
      SCOPED_TRACE(testing::Message() << name << (translating ? "" : ", untranslated"));
      const u32 line = translating ? LINE : LINE & 0x0FFF'FFFF;
      Load(code);
      memory.WriteU32(HALT, LINE + 8);
      RunFrom(LINE + 8, 10);
      ASSERT_NE(FindBlock(LINE + 8), nullptr);

      if (!translating)
      {
        state.msr.hex &= ~(MSR_IR | MSR_DR);
        system.GetPowerPC().MSRUpdated();
      }
      state.gpr[3] = line + 4;
      state.gpr[4] = line - 0x40;
      state.gpr[5] = 0x5F;
      state.gpr[6] = 0x60;
      RunFrom(translating ? CODE : CODE & 0x0FFF'FFFF);
      EXPECT_EQ(state.pc, translating ? end : end & 0x0FFF'FFFF);
      state.msr.hex = NORMAL_MSR;
      system.GetPowerPC().MSRUpdated();
      EXPECT_EQ(FindBlock(LINE + 8) == nullptr, dropped);
    }
  }
}

TEST_F(JitControl, AFlushLoopCountsItsLinesAndDropsOnlyTheirCode)
{
  constexpr u32 LINES = 10'000;
  constexpr u32 LAST_LINE = DATA + (LINES - 1) * 32;
  Boot();
  Load({X(dcbf, 0, 0, 3), D(addi, 3, 3, 32), Bdnz(-2)});
  for (const u32 address : {LAST_LINE, LAST_LINE + 32})
  {
    memory.WriteU32(HALT, address);
    RunFrom(address, 10);
  }

  system.GetPowerPC().GetBranchWatch().Start();
  state.gpr[3] = DATA;
  state.CTR() = LINES;
  RunFrom(CODE, LINES);
  EXPECT_NE(state.CTR(), 0u);
  RunFrom(state.pc, LINES * 7);
  system.GetPowerPC().GetBranchWatch().Pause();

  EXPECT_EQ(state.pc, end);
  EXPECT_EQ(state.gpr[3], LAST_LINE + 32);
  EXPECT_EQ(FindBlock(LAST_LINE), nullptr);
  EXPECT_NE(FindBlock(LAST_LINE + 32), nullptr);
  const auto& taken = system.GetPowerPC().GetBranchWatch().GetHits(true, true);
  EXPECT_EQ(taken.at({BranchWatch::PackAddresses(CODE + 8, CODE), Bdnz(-2)}), LINES - 1);
  system.GetPowerPC().GetBranchWatch().Clear();
}

// A return that the block follows back to its call has no code of its own but the watch's call,
// which must keep the registers that the block holds in the host: more than a call preserves. The
// hits go to the collection of the translation that the block was compiled under.
TEST_F(JitControl, AFollowedReturnIsWatchedAsTaken)
{
  constexpr u32 FIRST = 3, COUNT = 10;
  Code adds;
  for (u32 reg = FIRST; reg < FIRST + COUNT; ++reg)
    adds.push_back(D(addi, reg, reg, 1));
  Code code = adds;
  const u32 call_offset = u32(code.size()) * 4;
  code.push_back(Branch(s32(COUNT) + 2) | LINK);
  code.insert(code.end(), adds.begin(), adds.end());
  code.insert(code.end(), {Branch(3), D(addi, 4, 4, 1), BLR});
  const u32 callee_offset = call_offset + (COUNT + 2) * 4;

  Boot();
  BranchWatch& watch = system.GetPowerPC().GetBranchWatch();
  for (const bool translating : {true, false})
  {
    SCOPED_TRACE(translating ? "translated" : "untranslated");
    Load(code);
    if (!translating)
    {
      state.msr.hex &= ~(MSR_IR | MSR_DR);
      system.GetPowerPC().MSRUpdated();
    }
    const u32 start = translating ? CODE : CODE & 0x0FFF'FFFF;
    const u32 call = start + call_offset, callee = start + callee_offset;
    for (u32 reg = FIRST; reg < FIRST + COUNT; ++reg)
      state.gpr[reg] = reg * 0x1000;
    watch.Start();
    RunFrom(start);
    watch.Pause();

    EXPECT_EQ(state.pc, translating ? end : end & 0x0FFF'FFFF);
    for (u32 reg = FIRST; reg < FIRST + COUNT; ++reg)
      EXPECT_EQ(state.gpr[reg], reg * 0x1000 + (reg == 4 ? 3 : 2)) << reg;
    const BranchWatch::HitCounts& taken = watch.GetHits(true, translating);
    const auto hits = [&](u32 origin, u32 destination, u32 instruction) {
      const auto found = taken.find({BranchWatch::PackAddresses(origin, destination), instruction});
      return found == taken.end() ? u64{0} : found->second;
    };
    EXPECT_EQ(hits(call, callee, Branch(s32(COUNT) + 2) | LINK), 1u);
    EXPECT_EQ(hits(callee + 4, call + 4, BLR), 1u);
    EXPECT_TRUE(watch.GetHits(true, !translating).empty());
    watch.Clear();
  }
}

TEST_F(JitControl, EndlessCallsOnlyTurnReturnPredictionOff)
{
  const Support::LogCapture log(Common::Log::LogType::PowerPC);
  Boot();
  state.gpr[3] = 0;
  Run({D(addi, 3, 3, 1), Branch(-1) | LINK}, 20'000'000);
  EXPECT_EQ(log.Count("BLR cache disabled"), 1u);
  EXPECT_NEAR(state.gpr[3], 10'000'000, 20'000);
}

TEST_F(JitControl, AFullCodeRegionIsClearedAndRefilled)
{
  // Each trap has an exit of its own that writes all registers back.
  Code code;
  for (u32 reg = 0; reg < 32; ++reg)
    code.push_back(Li(reg, s32(reg)));
  code.insert(code.end(), 31'000, D(twi, PowerPC::TO_LESS_UNSIGNED, 3, 0));
  for (u32 reg = 1; reg < 32; ++reg)
    code.push_back(X(addx, 0, 0, reg));

  const Support::LogCapture log(Common::Log::LogType::JIT);
  Boot();
  Load(code);
  for (u32 entry = 0; entry < 12 && !log.Contains("flushing code caches"); ++entry)
  {
    state.gpr[0] = 0;
    RunFrom(CODE + entry * 4);
    EXPECT_EQ(state.gpr[0], 31u * 32 / 2);
  }
  EXPECT_TRUE(log.Contains("out of space in far code region"));
}

// Memory checks give every access an out-of-line path, and only the out-of-line region grows.
TEST_F(JitControl, ClearingTheCacheFreesEachRegionWhole)
{
  constexpr size_t MEBIBYTE = 1024 * 1024;
  for (const auto& [mmu, far_size] : {std::pair{"Main.Core.MMU=False", 64 * MEBIBYTE},
                                      std::pair{"Main.Core.MMU=True", 128 * MEBIBYTE}})
  {
    Boot({mmu});
    state.gpr[4] = DATA;
    Run({D(lwz, 3, 4, 0), X(fmrx, 1, 0, 2), Branch(2), HALT, D(addi, 3, 3, 1)});
    const std::vector<JitBase::MemoryStats> used = GetJit().GetMemoryStats();
    ASSERT_EQ(used.size(), 2u) << mmu;
    EXPECT_LT(used[0].free_bytes, 128 * MEBIBYTE) << mmu;
    EXPECT_LT(used[1].free_bytes, far_size) << mmu;

    machine->OnCPUThread([this] { GetJit().ClearCache(); });
    const std::vector<JitBase::MemoryStats> cleared = GetJit().GetMemoryStats();
    EXPECT_EQ(cleared[0].name, "near") << mmu;
    EXPECT_EQ(cleared[0].free_bytes, 128 * MEBIBYTE) << mmu;
    EXPECT_EQ(cleared[0].fragmentation, 0.0) << mmu;
    EXPECT_EQ(cleared[1].name, "far") << mmu;
    EXPECT_EQ(cleared[1].free_bytes, far_size) << mmu;
    EXPECT_EQ(cleared[1].fragmentation, 0.0) << mmu;
  }
}

TEST_F(JitControl, FailedAssumptionsAreCompiledAway)
{
  Boot();
  memory.WriteU32(0x4000'0000, DATA);
  Load({D(psq_l, 1, 4, 0x8000), D(stb, 5, 3, 0)});
  state.gpr[3] = 0xCC00'8000;
  state.gpr[4] = DATA;
  state.gpr[5] = 9;
  RunFrom(CODE);
  EXPECT_EQ(state.ps[1].PS0(), 2.0);
  EXPECT_EQ(system.GetGPFifo().GetFillLevel(), 1u);

  state.spr[SPR_GQR0] = u32(PowerPC::QuantizeType::U8) << 16;
  state.gpr[3] = DATA + 4;
  RunFrom(CODE);
  EXPECT_EQ(state.ps[1].PS0(), 0x40);
  EXPECT_EQ(memory.ReadU8(DATA + 4), 9);
  EXPECT_EQ(system.GetGPFifo().GetFillLevel(), 1u);
}

TEST_F(JitControl, ALoopThatFeedsTheGatherPipeSendsEveryBurst)
{
  constexpr u32 FIFO_BASE = 0x0C00'300C, FIFO_END = 0x0C00'3010, FIFO_WRITE_POINTER = 0x0C00'3014;
  constexpr u32 FIFO = DATA & 0x0FFF'FFFF;
  constexpr u32 WORDS = 20'000;
  Boot();
  machine->WriteRegister<u32>(FIFO_BASE, FIFO);
  machine->WriteRegister<u32>(FIFO_END, FIFO + 0x10'0000);
  machine->WriteRegister<u32>(FIFO_WRITE_POINTER, FIFO);

  // Enough registers to reach those that a call does not preserve.
  Code code = {D(stw, 4, 3, 0)};
  for (u32 reg = 4; reg < 14; ++reg)
    code.push_back(D(addi, reg, reg, 1));
  code.push_back(Bdnz(-s32(code.size())));
  state.gpr = {};
  state.gpr[3] = 0xCC00'8000;
  state.CTR() = WORDS;
  Run(code, WORDS * 13);

  for (u32 i = 0; i < WORDS; ++i)
    ASSERT_EQ(memory.ReadU32(FIFO + i * 4), i);
  EXPECT_EQ(std::ranges::count(state.gpr, WORDS), 10);
}

// A guest that writes until the FIFO's write pointer moves reads the pointer right after the write
// that fills the pipe, though the bytes before it came from another block.
TEST_F(JitControl, AWriteThatFillsTheGatherPipeSendsItsBurstAtOnce)
{
  constexpr u32 FIFO_BASE = 0x0C00'300C, FIFO_END = 0x0C00'3010, FIFO_WRITE_POINTER = 0x0C00'3014;
  constexpr u32 FIFO = DATA & 0x0FFF'FFFF;
  // The first block leaves the pipe one byte short of a burst.
  Code code(7, D(stw, 5, 3, 0));
  code.insert(code.end(), 3, D(stb, 5, 3, 0));
  code.insert(code.end(), {MoveSPR(mtspr, 7, SPR_LR), BLR, D(stb, 5, 3, 0), D(lwz, 6, 4, 0)});

  for (const char* mmu : {"Main.Core.MMU=False", "Main.Core.MMU=True"})
  {
    Boot({mmu});
    machine->WriteRegister<u32>(FIFO_BASE, FIFO);
    machine->WriteRegister<u32>(FIFO_END, FIFO + 0x10'0000);
    machine->WriteRegister<u32>(FIFO_WRITE_POINTER, FIFO);
    state.gpr[3] = 0xCC00'8000;
    state.gpr[4] = 0xC000'0000 | FIFO_WRITE_POINTER;
    state.gpr[5] = 0x1234'5678;
    state.gpr[7] = CODE + 12 * 4;
    Run(code);
    EXPECT_EQ(state.gpr[6], FIFO + 32) << mmu;
    EXPECT_EQ(memory.ReadU32(DATA + 28), 0x7878'7878u) << mmu;
  }
}

TEST_F(JitControl, TheDispatcherSurvivesBeingRegeneratedFromWithin)
{
  Boot();
  auto& timing = system.GetCoreTiming();
  auto* const toggle = timing.RegisterEvent("Toggle", [](Core::System& running, u64 on, s64) {
    SetVolatileSetting(Config::Interface::DebugModeEnabled, on != 0);
    running.GetJitInterface().GetCore()->ClearCache();
  });
  timing.ScheduleEvent(1000, toggle, true);
  timing.ScheduleEvent(2000, toggle, false);

  state.gpr[3] = 0;
  state.CTR() = 1000;
  Run({Branch(3) | LINK, Bdnz(-1), HALT, D(addi, 3, 3, 1), BranchIf(true, 31, 1), BLR});
  EXPECT_EQ(state.gpr[3], 1000u);
}

TEST_F(JitControl, TheDebuggerStopsStepsAndProfiles)
{
  Boot({"Main.Interface.DebugModeEnabled=True"});
  Load({Li(3, 1), D(addic, 3, 3, -1), X(addzex, 3, 3), D(addi, 3, 3, 5), D(addi, 3, 3, 7)});
  system.GetPowerPC().GetBreakPoints().Add(CODE + 8);
  machine->RunToBreak();
  EXPECT_EQ(state.pc, CODE + 8);
  EXPECT_EQ(state.gpr[3], 0u);
  EXPECT_EQ(state.xer_carry, 1);

  system.GetPowerPC().GetBreakPoints().Clear();
  machine->Step(2);
  EXPECT_EQ(state.pc, CODE + 16);
  EXPECT_EQ(state.gpr[3], 6u);

  Boot({"Main.Interface.DebugModeEnabled=True", "Main.Debug.JitEnableProfiling=True"});
  state.CTR() = 50;
  Run({D(addi, 3, 3, 1), Bdnz(-1)});
  EXPECT_EQ(FindBlock(CODE)->profile->run_count, 50u);
  std::ostringstream listing;
  EXPECT_GT(GetJit().DisassembleNearCode(*FindBlock(CODE), listing), 4u);
}

TEST_F(JitControl, AsAFallbackItHandsBackAtClaimedAddresses)
{
  Boot({"Main.Core.FastmemArena=False"});
  Load({D(addi, 3, 3, 1), Bdnz(-1), D(stw, 3, 4, 0), X(isync), MoveSPR(mtspr, 5, SPR_LR), BLR});
  state.gpr[3] = 0;
  state.gpr[4] = DATA;
  state.gpr[5] = end;
  state.CTR() = 5;

  machine->OnCPUThread([this] {
    Jit64 fallback(system, [](u32 address) { return address == CODE + 24; });
    fallback.Init();
    fallback.Run();
    fallback.Shutdown();
  });
  EXPECT_EQ(state.pc, end);
  EXPECT_EQ(memory.ReadU32(DATA), 5u);
  EXPECT_GT(state.downcount, 0);
}

TEST_F(JitControl, RandomWordsNeverEndTheProcess)
{
  constexpr u64 TICKS = 20'000;
  constexpr std::array<u32, 16> PRIMARIES = {4,  7,  10, 14, 16, 18, 19, 21,
                                             24, 31, 32, 36, 48, 56, 59, 63};
  std::mt19937 random(7);
  const Support::AlertCapture unknown_instructions;
  for (const char* mmu : {"Main.Core.MMU=False", "Main.Core.MMU=True"})
  {
    Boot({mmu});
    for (int program = 0; program < 200; ++program)
    {
      // Mostly words of real primary opcodes, with branches that stay near the code.
      Code code;
      for (int i = 0; i < 40; ++i)
      {
        u32 word = random();
        if (random() % 4 != 0)
          word = (word & 0x03FF'FFFF) | PRIMARIES[random() % PRIMARIES.size()] << 26;
        if (word >> 26 == 18)
          word = Branch(s32(random() % 8) - 3) | (word & LINK);
        else if (word >> 26 == 16)
          word = (word & 0xFFFF'0003) | (random() % 8) * 4;
        code.push_back(word);
      }
      for (u32& gpr : state.gpr)
        gpr = random() % 3 == 0 ? DATA + random() % 0x1000 : u32(random());
      state.gpr[1] = DATA + 0x8000;

      const u64 start = machine->GetTicks();
      Run(code, TICKS);
      ASSERT_GE(machine->GetTicks(), start + TICKS) << mmu << " program " << program;
    }
  }
}

// A counted loop keeps CTR and the downcount in the host. Each way out of it, or into the host or
// the interpreter from within it, must find both where the guest state keeps them: the results and
// the time that the loop took are those of the code without a register cache, where every branch
// leaves its block.
TEST_F(JitControl, ACountedLoopLeavesCTRAndTheDowncountRightOnEveryWayOut)
{
  constexpr u32 EQUAL = 2;
  constexpr u32 ROUNDS = 50'000;
  constexpr s32 LEAVING_ROUND = 30'000;
  // The horizontal beam position moves within a round, so a slow path that loses the downcount
  // shows in it.
  constexpr u32 BEAM_POSITION = 0xCC00'202E;
  // The video clock follows the region, which software that names none takes from the host. At
  // the slower clock a position lasts 36 ticks, a whole number of the loop's 4-tick rounds, so
  // that both modes read the same positions although they count the block's first instructions
  // at different points; at the faster one a position lasts 18 ticks. Region 2 is PAL.
  constexpr const char* SLOW_VIDEO_CLOCK = "Main.Core.FallbackRegion=2";
  const struct
  {
    const char* name;
    Code loop;
  } cases[] = {
      {"running out", {D(addi, 3, 3, 1), Bdnz(-1)}},
      {"branching out",
       {D(addi, 3, 3, 1), D(cmpi, 0, 3, LEAVING_ROUND), BranchIf(true, EQUAL, 2), Bdnz(-3)}},
      {"reading CTR", {D(addi, 3, 3, 1), MoveSPR(mfspr, 4, SPR_CTR), X(addx, 5, 5, 4), Bdnz(-3)}},
      {"writing CTR",
       {D(addi, 3, 3, 1), D(cmpi, 0, 3, LEAVING_ROUND), BranchIf(false, EQUAL, 3), Li(4, 3),
        MoveSPR(mtspr, 4, SPR_CTR), Bdnz(-6)}},
      {"interpreting", {D(addi, 3, 3, 1), X(lwarx, 4, 0, 9), X(addx, 5, 5, 4), Bdnz(-3)}},
      {"calling the host", {D(addi, 3, 3, 1), D(lhz, 4, 10, 0), X(addx, 5, 5, 4), Bdnz(-3)}},
      {"reading the time",
       {D(addi, 3, 3, 1), MoveSPR(mftb, 4, SPR_TL), X(addx, 5, 5, 4), Bdnz(-3)}},
      {"skipping forward",
       {D(addi, 3, 3, 1), D(andi_rc, 3, 4, 3), BranchIf(true, EQUAL, 3), D(addi, 5, 5, 1),
        D(addi, 5, 5, 2), Bdnz(-5)}},
      {"taking an exception",
       {D(addi, 3, 3, 1), D(cmpi, 0, 3, LEAVING_ROUND), BranchIf(false, EQUAL, 2), X(sc) | 2,
        Bdnz(-4)}},
  };
  for (const auto& [name, loop] : cases)
  {
    Code code = {Li(3, 0), Li(5, 0)};
    code.insert(code.end(), loop.begin(), loop.end());
    code.insert(code.end(), {MoveSPR(mftb, 7, SPR_TU), MoveSPR(mftb, 8, SPR_TL)});

    std::vector<std::array<u32, 7>> outcomes;
    std::vector<double> times;
    for (const char* cache :
         {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
    {
      Boot({cache, SLOW_VIDEO_CLOCK});
      const u64 before = system.GetSystemTimers().GetTimeBase();
      state.CTR() = ROUNDS;
      state.gpr[9] = DATA;
      state.gpr[10] = BEAM_POSITION;
      // The machine stops in the middle of the loop, and goes on.
      Run(code, 20'000);
      machine->RunTicks(1'000'000);
      times.push_back(double((u64{state.gpr[7]} << 32 | state.gpr[8]) - before));
      outcomes.push_back({state.pc, state.SRR0(), state.CTR(), state.gpr[3], state.gpr[4],
                          state.gpr[5], u32(state.downcount)});
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << name;
    EXPECT_NEAR(times[0], times[1], 2) << name;
    EXPECT_GT(outcomes[0][3], 1'000u) << name;
  }
}

// The branch back of a loop inside others stores nothing for what the inner loop's head overwrites
// before it reads it or may leave. A register that the head reads first, or that is still in use
// where a branch at the head leaves the loop, must reach the guest's register, on every round and
// wherever the machine stops: the results are those of the code without a register cache.
TEST_F(JitControl, AnInnerLoopStoresWhatItsHeadNeedsBeforeOverwritingIt)
{
  constexpr u32 CR1_EQ = 6;
  constexpr u32 CR7_GT = 29;
  constexpr u32 EQUAL = 2;
  const struct
  {
    const char* name;
    Code head;
  } cases[] = {
      {"overwritten past a load", {D(lwz, 4, 9, 0), D(addi, 5, 6, 10), X(addx, 8, 8, 5)}},
      {"read first", {D(lwz, 4, 9, 0), X(addx, 8, 8, 5), D(addi, 5, 6, 10)}},
      {"left first",
       {D(lwz, 4, 9, 0), D(cmpi, 4, 6, 2), BranchIf(true, CR1_EQ, 7), D(addi, 5, 6, 10),
        X(addx, 8, 8, 5)}},
  };
  for (const auto& [name, head] : cases)
  {
    // As in a decoder: the block's own loop goes back to its start from within a longer loop,
    // which encloses one that counts r6 down from 4, so that neither of these two keeps registers
    // at its head.
    const s32 size = s32(head.size());
    Code code = {D(addi, 11, 11, 1), D(addi, 3, 3, -1), D(andi_rc, 3, 10, 3),
                 BranchIf(true, EQUAL, -3), Li(6, 4)};
    code.insert(code.end(), head.begin(), head.end());
    code.insert(code.end(), {D(addi, 5, 5, 1), X(addx, 7, 7, 5), D(addic_rc, 6, 6, -1),
                             BranchIf(false, EQUAL, -(size + 3)), D(cmpi, 28, 3, 0),
                             BranchIf(true, CR7_GT, -(size + 9))});

    // The shorter run ends within its first time slice, the longer one stops in the middle of the
    // loops, and goes on.
    for (const u32 rounds : {200u, 3'000u})
    {
      std::vector<std::array<u32, 8>> outcomes;
      for (const char* cache :
           {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
      {
        Boot({cache});
        for (const u32 reg : {4, 5, 6, 7, 8, 11})
          state.gpr[reg] = 0;
        state.gpr[3] = rounds;
        state.gpr[9] = DATA;
        Run(code, 20'000);
        machine->RunTicks(2'000'000);
        outcomes.push_back({state.pc, state.gpr[3], state.gpr[4], state.gpr[5], state.gpr[6],
                            state.gpr[7], state.gpr[8], state.gpr[11]});
      }
      EXPECT_EQ(outcomes[0], outcomes[1]) << name << " " << rounds;
      EXPECT_EQ(outcomes[0][0], end) << name << " " << rounds;
      EXPECT_EQ(outcomes[0][1], ~0u) << name << " " << rounds;
    }
  }
}

// An AND whose field the branch back tests on its source need not compute its result where a load
// overwrites it first; where something reads the result before then, it must still be there. The
// results are those of the code without a register cache.
TEST_F(JitControl, AnANDWhoseResultIsReadBeforeALoadOverwritesItComputesIt)
{
  constexpr u32 EQUAL = 2;
  const struct
  {
    const char* name;
    Code between;
  } cases[] = {
      {"overwritten", {}},
      {"stored first", {D(stw, 4, 9, 4)}},
      {"added first", {X(addx, 5, 5, 4)}},
  };
  for (const auto& [name, between] : cases)
  {
    Code code = {D(cmpi, 0, 3, 0), D(addi, 3, 3, -1), D(andi_rc, 3, 4, 0xFFFF)};
    code.insert(code.end(), between.begin(), between.end());
    // The store keeps it from looking like a loop that waits; the field is written again after it.
    code.insert(code.end(), {D(lwz, 4, 9, 0), D(stw, 3, 9, 8),
                             BranchIf(false, EQUAL, -s32(between.size() + 5)), D(cmpi, 0, 3, 0)});

    std::vector<std::array<u32, 6>> outcomes;
    for (const char* cache :
         {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
    {
      Boot({cache});
      state.gpr[3] = 1'000;
      state.gpr[5] = 0;
      state.gpr[9] = DATA;
      memory.WriteU32(0x1234'5678, DATA);
      memory.WriteU32(0, DATA + 4);
      memory.WriteU32(0, DATA + 8);
      Run(code);
      outcomes.push_back({state.pc, state.gpr[3], state.gpr[4], state.gpr[5],
                          memory.ReadU32(DATA + 4), state.cr.GetField(0)});
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << name;
    EXPECT_EQ(outcomes[0][0], end) << name;
    EXPECT_EQ(outcomes[0][1], 0u) << name;
  }
}

// As in a decoder's round, a loop writes nine registers, counts an inner loop with CTR and only
// reads its end: CTR and the downcount stay in the host, and the end goes to memory. The results
// and the time that the loops took are those of the code without a register cache, wherever the
// machine stops.
TEST_F(JitControl, ALoopThatOnlyReadsItsEndHoldsCTRAndTheDowncount)
{
  constexpr u32 EQUAL = 2;
  constexpr u32 LESS = 0;
  const Code code = {D(addi, 4, 4, 1),
                     D(andi_rc, 4, 5, 3),
                     BranchIf(true, EQUAL, 9),
                     D(addi, 6, 5, 1),
                     MoveSPR(mtspr, 6, SPR_CTR),
                     D(addi, 7, 7, 1),
                     X(addx, 8, 8, 7),
                     X(addx, 9, 9, 6),
                     D(addi, 11, 11, 2),
                     X(addx, 12, 12, 8),
                     Bdnz(-5),
                     X(addx, 3, 3, 4),
                     X(cmpl, 0, 4, 10),
                     BranchIf(true, LESS, -13),
                     MoveSPR(mftb, 13, SPR_TU),
                     MoveSPR(mftb, 14, SPR_TL)};
  // The shorter run ends within its first time slice, the longer one stops in the middle of the
  // loops, and goes on.
  for (const u32 rounds : {200u, 30'000u})
  {
    std::vector<std::array<u32, 13>> outcomes;
    std::vector<double> times;
    for (const char* cache :
         {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
    {
      Boot({cache});
      const u64 before = system.GetSystemTimers().GetTimeBase();
      for (const u32 reg : {3, 4, 5, 6, 7, 8, 9, 11, 12})
        state.gpr[reg] = 0;
      state.gpr[10] = rounds;
      Run(code, 20'000);
      machine->RunTicks(2'000'000);
      times.push_back(double((u64{state.gpr[13]} << 32 | state.gpr[14]) - before));
      outcomes.push_back({state.pc, state.CTR(), u32(state.downcount), state.gpr[3], state.gpr[4],
                          state.gpr[5], state.gpr[6], state.gpr[7], state.gpr[8], state.gpr[9],
                          state.gpr[10], state.gpr[11], state.gpr[12]});
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << rounds;
    EXPECT_NEAR(times[0], times[1], 2) << rounds;
    EXPECT_EQ(outcomes[0][0], end) << rounds;
    EXPECT_EQ(outcomes[0][4], rounds) << rounds;
  }
}

// As in a compressor, the block's own loop holds a counted loop whose rounds want more host
// registers than are left beside the block's: its head keeps them, and gives up the block's, which
// are not yet stored. The block's rounds read those again after the counted loop and on the next
// round.
TEST_F(JitControl, AnInnermostLoopOfABlockThatGoesRoundKeepsItsRegisters)
{
  constexpr u32 LESS = 0;
  Code code = {D(addi, 3, 3, 1),    X(addx, 20, 20, 3),        X(addx, 21, 21, 20),
               X(addx, 22, 22, 21), X(addx, 23, 23, 22),       D(andi_rc, 3, 6, 3),
               D(addi, 6, 6, 1),    MoveSPR(mtspr, 6, SPR_CTR)};
  code.insert(code.end(), {D(addi, 7, 7, 1), X(addx, 8, 8, 7), X(addx, 9, 9, 8), X(addx, 10, 10, 9),
                           X(addx, 11, 11, 10), X(addx, 12, 12, 11), X(addx, 13, 13, 12),
                           X(addx, 14, 14, 13), Bdnz(-8)});
  code.insert(code.end(), {X(addx, 24, 24, 23), X(cmpl, 0, 3, 15)});
  code.push_back(BranchIf(true, LESS, -s32(code.size())));
  constexpr std::array REGISTERS = {3u,  6u,  7u,  8u,  9u,  10u, 11u, 12u,
                                    13u, 14u, 20u, 21u, 22u, 23u, 24u};
  // The shorter run ends within its first time slice, the longer one stops in the middle of the
  // loops, and goes on.
  for (const u32 rounds : {200u, 30'000u})
  {
    std::vector<std::array<u32, REGISTERS.size() + 2>> outcomes;
    for (const char* cache :
         {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
    {
      Boot({cache});
      for (const u32 reg : REGISTERS)
        state.gpr[reg] = 0;
      state.gpr[15] = rounds;
      Run(code, 20'000);
      machine->RunTicks(2'000'000);
      std::array<u32, REGISTERS.size() + 2> outcome{state.pc, state.CTR()};
      std::ranges::transform(REGISTERS, outcome.begin() + 2,
                             [this](u32 reg) { return state.gpr[reg]; });
      outcomes.push_back(outcome);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << rounds;
    EXPECT_EQ(outcomes[0][0], end) << rounds;
    EXPECT_EQ(outcomes[0][2], rounds) << rounds;
  }
}

// A branch forward joins code where the code that runs in holds values in the host that the branch
// does not and that nothing reads for a while: they are stored on the way in, and read further on.
TEST_F(JitControl, AValueThatABranchForwardLacksIsStoredOnTheWayIn)
{
  constexpr u32 EQUAL = 2;
  constexpr u32 LESS = 0;
  const struct
  {
    const char* name;
    Code code;
    u32 rounds;
  } cases[] = {
      {"once",
       {D(cmpi, 0, 4, 0), BranchIf(true, EQUAL, 3), D(addi, 5, 5, 7), D(addi, 6, 6, 1),
        D(addi, 7, 7, 1), D(addi, 8, 8, 1), D(addi, 8, 8, 2), D(addi, 8, 8, 3), D(addi, 8, 8, 4),
        D(addi, 8, 8, 5), D(addi, 8, 8, 6), X(addx, 9, 5, 6)},
       1},
      // Within the block's loop, on every other round, where the loop's head holds them for both.
      {"in a loop",
       {D(addi, 3, 3, 1), D(andi_rc, 3, 4, 1), BranchIf(true, EQUAL, 3), X(addx, 5, 5, 3),
        D(addi, 6, 6, 1), D(addi, 7, 7, 1), D(addi, 8, 8, 1), D(addi, 8, 8, 2), D(addi, 8, 8, 3),
        D(addi, 8, 8, 4), D(addi, 8, 8, 5), D(addi, 8, 8, 6), X(addx, 9, 9, 5), X(addx, 9, 9, 6),
        X(cmpl, 0, 3, 10), BranchIf(true, LESS, -15)},
       5'000},
  };
  for (const auto& [name, code, rounds] : cases)
  {
    for (const u32 taken : {0u, 1u})
    {
      std::vector<std::array<u32, 8>> outcomes;
      for (const char* cache :
           {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
      {
        Boot({cache});
        for (const u32 reg : {3, 5, 6, 7, 8, 9})
          state.gpr[reg] = 10 * reg;
        state.gpr[4] = taken ? 0 : 1;
        state.gpr[10] = rounds;
        Run(code, 20'000);
        machine->RunTicks(2'000'000);
        outcomes.push_back({state.pc, state.gpr[3], state.gpr[5], state.gpr[6], state.gpr[7],
                            state.gpr[8], state.gpr[9], state.cr.GetField(0)});
      }
      EXPECT_EQ(outcomes[0], outcomes[1]) << name << " " << taken;
      EXPECT_EQ(outcomes[0][0], end) << name << " " << taken;
    }
  }
}

// As in a decoder, the block's own loop holds a counted loop: CTR stays in the host from the loop's
// head, so that its branch back stores none. The rounds read CTR before they set it, and the first
// finds the value from before the block. Some rounds skip the counted loop, and some leave it
// early.
TEST_F(JitControl, ALoopThatHoldsACountedLoopHoldsCTRFromItsHead)
{
  constexpr u32 EQUAL = 2;
  constexpr u32 LESS = 0;
  constexpr u32 CR1_EQ = 6;
  const auto build = [](bool skipping, bool leaving) {
    // The counted loop, left where r7's low three bits come to 5.
    Code inner = {D(addi, 7, 7, 1)};
    if (leaving)
      inner.insert(inner.end(), {X(andx, 7, 13, 14), D(cmpi, 4, 13, 5), BranchIf(true, CR1_EQ, 3)});
    inner.insert(inner.end(), {X(addx, 8, 8, 7), Bdnz(-s32(inner.size() + 1))});

    Code code = {D(addi, 4, 4, 1), MoveSPR(mfspr, 9, SPR_CTR), X(addx, 12, 12, 9),
                 D(andi_rc, 4, 5, 3)};
    if (skipping)
      code.push_back(BranchIf(true, EQUAL, s32(inner.size()) + 3));
    code.insert(code.end(), {D(addi, 6, 5, 1), MoveSPR(mtspr, 6, SPR_CTR)});
    code.insert(code.end(), inner.begin(), inner.end());
    code.insert(code.end(), {X(addx, 3, 3, 4), X(cmpl, 0, 4, 10)});
    code.push_back(BranchIf(true, LESS, -s32(code.size())));
    code.push_back(MoveSPR(mfspr, 11, SPR_CTR));
    return code;
  };
  const struct
  {
    const char* name;
    Code code;
  } cases[] = {
      {"every round", build(false, false)},
      {"some rounds", build(true, false)},
      {"leaving early", build(true, true)},
  };
  constexpr std::array REGISTERS = {3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 12u, 13u};
  for (const auto& [name, code] : cases)
  {
    // The shorter run ends within its first time slice, the longer one stops in the middle of the
    // loops, and goes on.
    for (const u32 rounds : {200u, 30'000u})
    {
      std::vector<std::array<u32, REGISTERS.size() + 2>> outcomes;
      for (const char* cache :
           {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
      {
        Boot({cache});
        for (const u32 reg : REGISTERS)
          state.gpr[reg] = 0;
        state.gpr[10] = rounds;
        state.gpr[14] = 7;
        state.CTR() = 7'777;
        Run(code, 20'000);
        machine->RunTicks(2'000'000);
        std::array<u32, REGISTERS.size() + 2> outcome{state.pc, state.CTR()};
        std::ranges::transform(REGISTERS, outcome.begin() + 2,
                               [this](u32 reg) { return state.gpr[reg]; });
        outcomes.push_back(outcome);
      }
      EXPECT_EQ(outcomes[0], outcomes[1]) << name << " " << rounds;
      EXPECT_EQ(outcomes[0][0], end) << name << " " << rounds;
      EXPECT_EQ(outcomes[0][3], rounds) << name << " " << rounds;
    }
  }
}

// As in a decoder, the block's own loop is followed by a longer one that goes back into the block
// and holds a counted loop, whose head makes room for its rounds by giving up the host registers of
// values that are already stored, such as a register that was only read, and keeps those that
// the code before wrote. The results are those of the code without a register cache, wherever the
// machine stops.
TEST_F(JitControl, AnInnerLoopMakesRoomOnlyFromWhatIsStored)
{
  constexpr u32 EQUAL = 2;
  constexpr u32 LESS = 0;
  // The block's loop, its way out, and the longer loop that goes back to the AND.
  Code code = {D(addi, 7, 7, 1), X(cmpl, 0, 7, 10), BranchIf(false, LESS, 18), D(andi_rc, 7, 5, 3),
               BranchIf(false, EQUAL, -4)};
  code.insert(code.end(), {X(addx, 22, 21, 7), X(addx, 23, 23, 22), X(addx, 24, 24, 23),
                           D(addi, 6, 5, 3), MoveSPR(mtspr, 6, SPR_CTR)});
  code.insert(code.end(), {D(addi, 8, 8, 1), X(addx, 9, 9, 8), X(addx, 11, 11, 9),
                           X(addx, 12, 12, 11), X(addx, 13, 13, 12), Bdnz(-5)});
  code.insert(code.end(), {X(addx, 20, 20, 13), D(addi, 7, 7, 1), X(cmpl, 0, 7, 10),
                           BranchIf(true, LESS, -16)});
  constexpr std::array REGISTERS = {5u, 6u, 7u, 8u, 9u, 11u, 12u, 13u, 20u, 21u, 22u, 23u, 24u};
  for (const u32 rounds : {200u, 30'000u})
  {
    std::vector<std::array<u32, REGISTERS.size() + 2>> outcomes;
    for (const char* cache :
         {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
    {
      Boot({cache});
      for (const u32 reg : REGISTERS)
        state.gpr[reg] = 0;
      state.gpr[21] = 5;
      state.gpr[10] = rounds;
      Run(code, 20'000);
      machine->RunTicks(2'000'000);
      std::array<u32, REGISTERS.size() + 2> outcome{state.pc, state.CTR()};
      std::ranges::transform(REGISTERS, outcome.begin() + 2,
                             [this](u32 reg) { return state.gpr[reg]; });
      outcomes.push_back(outcome);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << rounds;
    EXPECT_EQ(outcomes[0][0], end) << rounds;
    EXPECT_EQ(outcomes[0][4], rounds) << rounds;
  }
}

// A branch back that moves nothing goes round only while the time slice has cycles left, and a
// round that spends the last of them ends the slice. An event at each of a run of times, every
// third of which a round ends on, sees as many rounds as without a register cache, where the
// branch leaves the block: but for the cycle of the instruction before the loop, which the loop
// charges only when it stops and so sees one cycle later.
TEST_F(JitControl, ALoopThatMovesNothingStopsWhenTheSliceIsSpent)
{
  static u32 rounds_seen;
  constexpr u32 CYCLES_BEFORE_LOOP = 1;
  const Code code = {Li(5, 7), D(addi, 3, 3, 1), X(addx, 4, 4, 3), Bdnz(-2)};
  constexpr s64 FIRST = 3'000;
  constexpr size_t TIMES = 10;
  std::vector<std::array<u32, TIMES>> outcomes;
  for (const char* cache :
       {"Main.Debug.JitRegisterCacheOff=False", "Main.Debug.JitRegisterCacheOff=True"})
  {
    std::array<u32, TIMES> rounds{};
    for (size_t i = 0; i < TIMES; ++i)
    {
      Boot({cache, "Main.Core.JITFollowBranch=False"});
      CoreTiming::CoreTimingManager& timing = system.GetCoreTiming();
      CoreTiming::EventType* const look =
          timing.RegisterEvent("Look", [](Core::System& running, u64, s64) {
            rounds_seen = running.GetPPCState().gpr[3];
          });
      state.gpr[3] = state.gpr[4] = 0;
      state.CTR() = 100'000;
      rounds_seen = 0;
      Load(code);
      timing.ScheduleEvent(FIRST + s64(i), look);
      RunFrom(CODE, FIRST + 1'000);
      EXPECT_EQ(state.gpr[4], state.gpr[3] * (state.gpr[3] + 1) / 2) << cache;
      rounds[i] = rounds_seen;
    }
    outcomes.push_back(rounds);
  }
  for (size_t i = 0; i + CYCLES_BEFORE_LOOP < TIMES; ++i)
    EXPECT_EQ(outcomes[0][i], outcomes[1][i + CYCLES_BEFORE_LOOP]) << FIRST + s64(i);
  EXPECT_EQ(outcomes[1].back() - outcomes[1].front(), 3u);
}

// An AND whose CR0 the branch back reads, and whose source the round changes before that branch,
// leaves the field to the branch as its result, not as its source ANDed with the mask.
TEST_F(JitControl, AnANDLeftToTheBranchBackIsTestedOnItsResultWhenItsSourceChanges)
{
  constexpr u32 EQ = 2;
  const struct
  {
    const char* name;
    u32 change;
    u32 rounds;
    u32 source;
  } cases[] = {
      {"source inverted", X(norx, 6, 6, 6), 2, 1},
      {"source shifted", X(rlwinmx, 6, 6, 31) | 1 << 6 | 31 << 1, 4, 7},
      {"source left alone", D(addi, 7, 7, 1), 1, 2},
  };
  Boot();
  for (const auto& [name, change, rounds, source] : cases)
  {
    state.gpr = {};
    state.gpr[6] = source;
    Run({D(addi, 3, 3, 1), D(andi_rc, 6, 5, 1), change, BranchIf(false, EQ, -3), D(cmpi, 0, 3, 0)});
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ(state.gpr[3], rounds) << name;
  }
}

// A loop that only polls a word idles until the event that changes the word, whether its branch
// goes with its compare or reads the field after a load.
TEST_F(JitControl, APollingLoopIdlesUntilTheEventThatEndsIt)
{
  static u64 idle_ticks_before_change;
  constexpr u32 CR1_EQ = 4 + 2;
  constexpr u32 POLLED_VALUE = 7;
  constexpr s64 CHANGE_TIME = 20'000;
  const struct
  {
    const char* name;
    Code loop;
  } cases[] = {
      {"compare with its branch",
       {D(lwz, 3, 4, 0), D(cmpi, 1 << 2, 3, 0), BranchIf(true, CR1_EQ, -2)}},
      {"branch after a load",
       {D(lwz, 3, 4, 0), D(cmpi, 1 << 2, 3, 0), D(lwz, 6, 4, 4), BranchIf(true, CR1_EQ, -3)}},
  };
  for (const auto& [name, loop] : cases)
  {
    Boot();
    CoreTiming::CoreTimingManager& timing = system.GetCoreTiming();
    CoreTiming::EventType* const change =
        timing.RegisterEvent("Change", [](Core::System& running, u64, s64) {
          idle_ticks_before_change = running.GetCoreTiming().GetIdleTicks();
          running.GetMemory().WriteU32(POLLED_VALUE, DATA);
        });
    memory.WriteU32(0, DATA);
    state.gpr[4] = DATA;
    state.gpr[5] = 0;
    Code code = loop;
    code.push_back(Li(5, 1));
    const u64 idle_ticks_before = timing.GetIdleTicks();
    idle_ticks_before_change = idle_ticks_before;
    timing.ScheduleEvent(CHANGE_TIME, change);
    Run(code, 100'000);

    EXPECT_GT(idle_ticks_before_change - idle_ticks_before, u64{CHANGE_TIME / 2}) << name;
    EXPECT_EQ(state.pc, end) << name;
    EXPECT_EQ(state.gpr[3], POLLED_VALUE) << name;
    EXPECT_EQ(state.gpr[5], 1u) << name;
    EXPECT_EQ(state.cr.GetField(1) & ~PowerPC::CR_SO, u32{PowerPC::CR_GT}) << name;
  }
}
