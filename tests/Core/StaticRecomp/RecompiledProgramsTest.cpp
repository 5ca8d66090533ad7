// Guest programs, translated by chunkgen and run through their loaded modules.

#include <gmock/gmock.h>

#include "Core/PowerPC/JitInterface.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompCore.h"
#include "Support/GuestRun.h"
#include "Support/Machine.h"

namespace
{
using namespace Support;

using RecompiledPrograms = testing::TestWithParam<std::string>;

TEST_P(RecompiledPrograms, GiveTheInterpretersResultsNatively)
{
  const std::string program = GetParam() + ".dol";
  std::vector<std::string> expected;
  {
    Machine interpreted({.program = program});
    ASSERT_EQ(interpreted.RunToExit(), 0);
    expected = interpreted.GetOutput();
  }

  Machine machine({.program = program, .core = "static"});
  EXPECT_EQ(machine.RunToExit(), 0);
  EXPECT_EQ(machine.GetOutput(), expected);

  // All that is left to the JIT is the stub at each exception vector.
  auto& core = static_cast<StaticRecompCore&>(*machine.GetSystem().GetJitInterface().GetCore());
  EXPECT_LT(core.GetExecutionCore()->GetBlockCache()->GetBlockCount(), 10u);
  EXPECT_GT(core.GetStatistics().native_dispatches, 100u);
  EXPECT_EQ(core.GetStatistics().fallback_steps, 0u);
  EXPECT_EQ(core.GetStatistics().failed_chunks, 0u);
}

INSTANTIATE_TEST_SUITE_P(, RecompiledPrograms,
                         testing::Values("gather_pipe", "many_chunks", "nest_edges", "nests",
                                         "paired", "streams", "tangles", "video_timing", "ways_out",
                                         "workloads"),
                         [](const auto& instance) { return instance.param; });

TEST(PatchedProgram, RunsTheNewCodeAndIsNativeAgainOnceRestored)
{
  const ProcessResult result = RunGuest("patching.dol", "static");
  EXPECT_TRUE(Passed(result));

  const size_t failed = result.errors.find("hash mismatch");
  EXPECT_NE(failed, std::string::npos);
  EXPECT_EQ(result.errors.rfind("hash mismatch"), failed);
  EXPECT_NE(result.errors.find("accepted data-only write", failed), std::string::npos);
  EXPECT_THAT(result.errors, testing::HasSubstr(" smc_failed=0 "));

  // A call through the pointer takes one native dispatch while the chunk is failed, and else two.
  const size_t count = result.errors.find("native=") + std::string_view("native=").size();
  EXPECT_NEAR(std::stoi(result.errors.substr(count)), 7000, 500);
}
}  // namespace
