#include <gmock/gmock.h>

#include "Core/Config/ConfigManager.h"
#include "ScriptedModule.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Support;
using RunLoop = ScriptedModule;
using testing::HasSubstr;

constexpr u32 INTERRUPT_VECTOR = 0x500;

TEST_F(RunLoop, EveryDispatchCostsTimeAndTheTimeBaseKeepsStep)
{
  Boot();
  std::vector<std::pair<u64, u64>> times;
  script = [&](CPUState& state) {
    times.emplace_back(machine->GetTicks(), state.time_base);
    state.cycles = std::array{-25, 0, 7}[times.size() % 3];
  };
  ASSERT_TRUE(RunsNatively(CODE));

  ASSERT_GT(times.size(), 30u);
  for (size_t i = 1; i < times.size(); ++i)
  {
    EXPECT_EQ(times[i].first - times[i - 1].first, i % 3 == 0 ? 25u : 1u);
    EXPECT_EQ(times[i].second - times[0].second, times[i].first / 12 - times[0].first / 12);
  }
}

TEST_F(RunLoop, AnInterruptEndsABurstOnlyRightAfterMtmsr)
{
  Boot();
  Write(CODE + 8, Op(OpId::mtmsr, 3));
  Write(0x8000'0000 + INTERRUPT_VECTOR, Branch(0));
  script = [this](CPUState& state) {
    State().Exceptions |= EXCEPTION_EXTERNAL_INT;
    state.msr |= MSR_EE;
    state.pc += 4;
  };
  ASSERT_TRUE(RunsNatively(CODE));

  EXPECT_THAT(dispatched, testing::ElementsAre(CODE, CODE + 4, CODE + 8));
  EXPECT_EQ(State().pc, INTERRUPT_VECTOR);
  EXPECT_EQ(State().SRR0(), CODE + 12);
}

TEST_F(RunLoop, FallbackRangesAndAnotherGameKeepTheModuleOut)
{
  Boot({"Main.Core.StaticRecompFallbackRanges=80004010-80004020,nonsense,80004030-80004028"});
  EXPECT_FALSE(RunsNatively(CODE + 0x1C));
  EXPECT_GT(Stats().fallback_steps, 0u);
  EXPECT_TRUE(RunsNatively(CODE + 0x20));
  EXPECT_TRUE(RunsNatively(CODE + 0x2C));

  ConfigManager::GetInstance().SetRunningGameFromID("GXYZ01");
  EXPECT_FALSE(RunsNatively(CODE));
}

TEST_F(RunLoop, TheIdleAddressEndsTheSlice)
{
  Boot({"Main.Core.StaticRecompIdlePC=0x80004010"});
  ASSERT_TRUE(RunsNatively(CODE + 0x10));
  EXPECT_EQ(Stats().native_dispatches, Stats().native_bursts);
  ASSERT_TRUE(RunsNatively(CODE));
  EXPECT_GT(Stats().native_dispatches, Stats().native_bursts);
}

TEST_F(RunLoop, AHookRunsOnceForEachArrival)
{
  constexpr u32 DECLINING = CODE + 0x10;
  constexpr u32 REPLACING = CODE + 0x20;
  u32 declined = 0;
  u32 replaced = 0;
  hooks.Add(DECLINING, [&](CPUState&) { return ++declined, false; });
  hooks.Add(REPLACING, [&](CPUState& state) {
    state.pc = ++replaced < 3 ? DECLINING : CODE;
    return true;
  });
  Boot();
  machine->LoadCode(DECLINING, {AddImmediate(3, 1), Op(OpId::bcctrx, 20)});
  State().gpr[3] = 0;
  State().CTR() = REPLACING;

  EXPECT_TRUE(RunsNatively(DECLINING));
  EXPECT_EQ(declined, 3u);
  EXPECT_EQ(replaced, 3u);
  EXPECT_EQ(State().gpr[3], 3u);
  EXPECT_THAT(dispatched, testing::Each(CODE));
}

TEST_F(RunLoop, TheFirstDispatchIsTracedAndSampled)
{
  const ScratchFolder folder;
  const ScopedVariable trace("STATICRECOMP_TRACE_FILE", folder.Path("trace.csv"));
  const ScopedVariable samples("STATICRECOMP_DISPATCH_SAMPLES", "0");
  Boot();
  State().LR() = 0x1234;
  ASSERT_TRUE(RunsNatively(CODE + 8));

  testing::internal::CaptureStderr();
  Stop();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[staticrecomp] dispatch-site pc=80004008 samples=1"));
  const std::string text = folder.Read("trace.csv");
  EXPECT_THAT(text, testing::StartsWith("dispatch,pc,lr,ctr,cr,timebase,ppc_downcount"));
  EXPECT_THAT(text, HasSubstr("\n0,80004008,00001234,"));
  EXPECT_EQ(std::ranges::count(text, '\n'), 2);
}
}  // namespace
