// The register cache's bookkeeping across forks, register transactions and known constants, read
// from what it emits into a scratch buffer.

#include <array>

#include <gtest/gtest.h>

#include "Common/X64/X64Emitter.h"
#include "Core/PowerPC/Analysis/AnalyzedBlock.h"
#include "Core/PowerPC/Jit64/ConstantPropagation.h"
#include "Core/PowerPC/Jit64/RegCache/GPRRegCache.h"
#include "JitFixture.h"
#include "Support/AlertCapture.h"

namespace
{
using enum RCAccess;

// A cache of its own beside the JIT's, so that its moves land in the buffer below.
class RegCacheTest : public JitFixture
{
protected:
  RegCacheTest()
  {
    gpr.AttachEmitter(emitter);
    gpr.BeginBlock();
  }

  Jit64& BootedJit()
  {
    Boot();
    GetJit().GetConstantPropagation().Clear();
    return GetJit();
  }

  // Binds the register as the result of an instruction, which leaves it dirty.
  void BindForWrite(u32 reg, bool revertable = false)
  {
    const RCHostReg handle =
        revertable ? gpr.BindHostRevertable(reg, Write) : gpr.BindHost(reg, Write);
    handle.Realize();
  }

  size_t EmittedBy(auto&& step)
  {
    const u8* const before = emitter.GetCodePtr();
    step();
    return size_t(emitter.GetCodePtr() - before);
  }

  std::array<u8, 4096> code{};
  X64::X64Emitter emitter{code.data(), code.data() + code.size()};
  GPRRegCache gpr{BootedJit()};
};

TEST_F(RegCacheTest, AnEndedForkGivesBackTheStateOfTheForkPoint)
{
  BindForWrite(3);
  gpr.Commit();

  RCForkGuard fork(gpr);
  EXPECT_NE(EmittedBy([&] { gpr.Flush(); }), 0u);
  EXPECT_FALSE(gpr.IsBound(3));
  fork.EndFork();
  EXPECT_TRUE(gpr.IsBound(3));
  // Still dirty: the main path writes it back as well.
  EXPECT_NE(EmittedBy([&] { gpr.Flush(); }), 0u);
  // An ended fork restores nothing more, neither when ended again nor when it goes away.
  fork.EndFork();
  EXPECT_FALSE(gpr.IsBound(3));
}

TEST_F(RegCacheTest, RevertGivesTheFaultPathTheValueFromBeforeTheInstruction)
{
  BindForWrite(4);
  gpr.Commit();

  // The old value goes to memory first, and the register stays revertable until Commit even when
  // the instruction asks for it again.
  EXPECT_NE(EmittedBy([&] { BindForWrite(4, true); }), 0u);
  {
    const RCHostReg again = gpr.BindHost(4, ReadWrite);
    again.Realize();
  }
  {
    RCForkGuard fork(gpr);
    gpr.Revert();
    EXPECT_FALSE(gpr.IsBound(4));
    EXPECT_EQ(EmittedBy([&] { gpr.Flush(); }), 0u);
  }

  EXPECT_TRUE(gpr.IsBound(4));
  gpr.Commit();
  EXPECT_NE(EmittedBy([&] { gpr.Flush(); }), 0u);
}

// A flush stores only what is not yet in memory, and gives up every host register. Records put back
// whole may bring back a value that the instruction can still revert.
TEST_F(RegCacheTest, AFlushStoresWhatIsDirtyAndARevertReachesRecordsPutBack)
{
  {
    const RCHostReg clean = gpr.BindHost(5, Read);
    clean.Realize();
  }
  BindForWrite(6);
  gpr.Commit();
  EXPECT_EQ(EmittedBy([&] { gpr.Flush(Common::BitSet32{5, 8}); }), 0u);
  EXPECT_FALSE(gpr.IsBound(5));
  EXPECT_TRUE(gpr.IsBound(6));
  EXPECT_NE(EmittedBy([&] { gpr.Flush(); }), 0u);
  EXPECT_FALSE(gpr.IsBound(6));

  BindForWrite(4, true);
  const JitRegCache::State transaction = gpr.GetState();
  gpr.Commit();
  gpr.SetState(transaction);
  gpr.Revert();
  EXPECT_FALSE(gpr.IsBound(4));
  EXPECT_EQ(EmittedBy([&] { gpr.Flush(); }), 0u);
}

// Every instruction is checked to leave nothing locked, and a fork to begin and end with no request
// open, so the cache must tell a held register to the last of its handles.
TEST_F(RegCacheTest, ARegisterIsHeldUntilItsLastHandleIsReleased)
{
  ASSERT_TRUE(gpr.IsAllUnlocked());
  {
    const RCOperand first = gpr.UseAnywhere(6, Read);
    EXPECT_TRUE(gpr.IsAnyConstraintActive());
    {
      const RCHostReg second = gpr.BindHost(6, ReadWrite);
      second.Realize();
    }
    EXPECT_TRUE(gpr.IsAnyConstraintActive());
    EXPECT_FALSE(gpr.IsAllUnlocked());
  }
  EXPECT_FALSE(gpr.IsAnyConstraintActive());
  EXPECT_TRUE(gpr.IsAllUnlocked());

  {
    const RCHostReg scratch = gpr.TakeScratch();
    EXPECT_FALSE(gpr.IsAnyConstraintActive());
    EXPECT_FALSE(gpr.IsAllUnlocked());
  }
  EXPECT_TRUE(gpr.IsAllUnlocked());

  // Records put back as a whole bring their locks with them.
  const JitRegCache::State released = gpr.GetState();
  JitRegCache::State held;
  {
    const RCOperand operand = gpr.UseAnywhere(7, Read);
    held = gpr.GetState();
  }
  gpr.SetState(held);
  EXPECT_FALSE(gpr.IsAllUnlocked());
  gpr.SetState(released);
  EXPECT_TRUE(gpr.IsAllUnlocked());
  gpr.Commit();
}

TEST_F(RegCacheTest, AKnownConstantIsAnImmediateUntilTheInstructionWritesIt)
{
  gpr.AssignConstant(5, 0x1234'5678);
  ConstantPropagation& constants = GetJit().GetConstantPropagation();

  EXPECT_EQ(EmittedBy([&] {
              const auto [read] = Realized(gpr.UseAnywhere(5, Read));
              ASSERT_TRUE(read.IsImm());
              EXPECT_EQ(read.Imm32(), 0x1234'5678u);
            }),
            0u);
  EXPECT_TRUE(constants.HasGPRBit(5));

  // A write binds it, loading the constant for a read, and the constant is forgotten.
  EXPECT_NE(EmittedBy([&] {
              const auto [written] = Realized(gpr.BindHost(5, ReadWrite));
              EXPECT_TRUE(written.IsSimpleReg());
            }),
            0u);
  EXPECT_FALSE(constants.HasGPRBit(5));
  EXPECT_TRUE(gpr.IsBound(5));
}

// A bound register is no operand until the instruction has settled its place: otherwise a write to
// it would not be known to have happened.
TEST_F(RegCacheTest, AHostRegisterIsTakenOnlyOnceRealized)
{
  BindForWrite(3);
  gpr.Commit();
  {
    const Support::AlertCapture alerts;
    const RCHostReg early = gpr.BindHost(3, Write);
    EXPECT_EQ(X64::X64Register(early), gpr.GetHostRegisters()[3]);
    EXPECT_EQ(alerts.Count("IsRealized"), 1u);
  }

  // Plain operands lock nothing and release nothing.
  const RCOperand immediate = RCOperand::FromImmediate(0x1234);
  const RCOperand host = RCOperand::FromHostRegister(X64::R12);
  EXPECT_EQ(immediate.Imm32(), 0x1234u);
  EXPECT_EQ(host.GetSimpleReg(), X64::R12);
  EXPECT_TRUE(gpr.IsAllUnlocked());
  EXPECT_EQ(gpr.HostRegistersInUse() & (1u << X64::R12), 0u);
}

// With every host register taken, a new binding gives up the value that is cheapest to bring back:
// clean before dirty, what is not needed later before what is, of those needed what is read after
// the most others, the first in the allocation order among equals, and never one that the
// instruction holds.
TEST_F(RegCacheTest, AFullCacheGivesUpTheCheapestValueItMay)
{
  constexpr size_t HOST_REGISTERS = 11;
  constexpr u32 NEW = 20;
  using Set = Common::BitSet32;
  const struct
  {
    const char* name;
    Set clean;
    Set needed;
    Set held;
    // By the next two instructions.
    std::array<Set, 2> read;
    u32 victim;
  } cases[] = {
      {"all dirty, none needed", {}, {}, {}, {}, 0},
      {"one clean", {7}, {}, {}, {}, 7},
      {"a clean one needed later", {7}, {7}, {}, {}, 0},
      {"the first ones needed later", {}, {0, 1}, {}, {}, 2},
      {"the cheapest held", {7}, {}, {7}, {}, 0},
      {"all needed, one read last",
       {},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {},
       {Set{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, Set{10}},
       10},
  };
  std::array<BlockAnalysis::AnalyzedOp, 4> ops{};
  JitState& js = GetJit().js;
  for (const auto& [name, clean, needed, held, read, victim] : cases)
  {
    SCOPED_TRACE(name);
    gpr.BeginBlock();
    ops[0].gprs_in_use = needed;
    ops[1].gprs_read = read[0];
    ops[2].gprs_read = read[1];
    js.currentOp = ops.data();
    js.remainingInstructions = int(ops.size()) - 1;
    std::array<X64::X64Register, 32> hosts;
    for (u32 reg = 0; reg < HOST_REGISTERS; ++reg)
    {
      const RCHostReg bound = clean[reg] ? gpr.BindHost(reg, Read) : gpr.BindHost(reg, Write);
      bound.Realize();
      hosts[reg] = bound;
    }
    gpr.Commit();

    std::vector<RCOperand> holds;
    for (const u32 reg : held)
      holds.push_back(gpr.UseAnywhere(reg, Read));
    const RCHostReg taken = gpr.BindHost(NEW, Write);
    taken.Realize();
    EXPECT_EQ(X64::X64Register(taken), hosts[victim]);
    EXPECT_FALSE(gpr.IsBound(victim));
  }

  // Once nothing may go, the cache says so.
  gpr.BeginBlock();
  std::vector<RCHostReg> all;
  for (u32 reg = 0; reg < HOST_REGISTERS; ++reg)
  {
    all.push_back(gpr.BindHost(reg, Read));
    all.back().Realize();
  }
  const Support::AlertCapture alerts;
  const RCHostReg one_too_many = gpr.BindHost(NEW, Read);
  one_too_many.Realize();
  EXPECT_EQ(alerts.Count("Regcache ran out of regs"), 1u);
  js.currentOp = nullptr;
}

// A value known only as a constant is stored as one, and stays known; a dropped value has nothing
// to store, which a flush must have been told.
TEST_F(RegCacheTest, AFlushStoresKnownConstantsAndOnlyToleratesDroppedValuesWhenTold)
{
  gpr.AssignConstant(5, 0x1234'5678);
  EXPECT_NE(EmittedBy([&] { gpr.Flush(Common::BitSet32{5}); }), 0u);
  EXPECT_TRUE(GetJit().GetConstantPropagation().HasGPRBit(5));
  EXPECT_EQ(EmittedBy([&] { gpr.Flush(Common::BitSet32{5}); }), 0u);

  gpr.Discard(Common::BitSet32{6});
  EXPECT_EQ(EmittedBy([&] { gpr.Flush(Common::BitSet32{6}, IgnoreDiscardedRegisters::Yes); }), 0u);
  gpr.Discard(Common::BitSet32{6});
  const Support::AlertCapture alerts;
  gpr.Flush(Common::BitSet32{6});
  EXPECT_EQ(alerts.Count("GPR 6 not in host register or constant propagation"), 1u);
}

// A register that waits in memory is used there, even as the target, and a preload keeps room to
// spare and leaves known constants as they are.
TEST_F(RegCacheTest, MemoryOperandsAndPreloadsEmitOnlyWhatIsNeeded)
{
  EXPECT_EQ(EmittedBy([&] {
              const auto [Ra, Rb] =
                  Realized(gpr.UseAnywhere(3, Write), gpr.UseRegisterOrMemory(4, Read));
              EXPECT_TRUE(Ra.Location().IsMemory());
              EXPECT_TRUE(Rb.Location().IsMemory());
            }),
            0u);
  EXPECT_FALSE(gpr.IsBound(3));

  gpr.AssignConstant(1, 1);
  gpr.Preload(JitRegCache::ALL_REGISTERS);
  EXPECT_FALSE(gpr.IsBound(1));
  size_t bound = 0;
  for (u32 reg = 0; reg < 32; ++reg)
    bound += gpr.IsBound(reg);
  // Of the eleven, it takes another only while two are free.
  EXPECT_EQ(bound, 10u);
  EXPECT_TRUE(gpr.IsBound(0) && gpr.IsBound(2) && gpr.IsBound(10));
  EXPECT_FALSE(gpr.IsBound(11));
  gpr.Flush();
}
}  // namespace
