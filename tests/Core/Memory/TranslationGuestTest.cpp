#include <algorithm>
#include <string>

#include <gmock/gmock.h>

#include "Support/GuestRun.h"

namespace
{
using Translation = Support::OnEveryCore;

TEST_P(Translation, MapsAndFaultsAsAnOperatingSystemExpects)
{
  EXPECT_TRUE(Passed(RunGuest("translation.dol", {"--set", "Main.Core.MMU=True"})));
}

TEST_P(Translation, AlsoHoldsWithThePageTableInTheDataCache)
{
  EXPECT_TRUE(Passed(RunGuest("translation.dol", {"--set", "Main.Core.MMU=True", "--set",
                                                  "Main.Core.AccurateCPUCache=True"})));
}

// Recompiled code takes a data fault only when its dispatch ends, and goes on meanwhile with the 0
// that the faulting load read.
INSTANTIATE_TEST_SUITE_P(, Translation, testing::Values("interpreter", "cached", "jit"),
                         [](const auto& instance) { return instance.param; });

// The program's first fault is where the static core parts from the others, and the handler that
// skips the faulting instruction then skips another: the digits of its last report come out wrong.
// Before that, a store through a block address must reach a load through the cached mirror, also
// when that store waits in the model of the data cache.
TEST(RecompiledTranslation, MapsAsTheOtherCoresDoUntilADataFaultIsTakenLate)
{
  for (const bool data_cache : {false, true})
  {
    SCOPED_TRACE(data_cache ? "with the data cache" : "without the data cache");
    const std::string cache_setting =
        std::string("Main.Core.AccurateCPUCache=") + (data_cache ? "True" : "False");
    const Support::ProcessResult result = Support::RunGuest(
        "translation.dol", "static", {"--set", "Main.Core.MMU=True", "--set", cache_setting});
    EXPECT_EQ(result.exit_code, 1) << result.errors;
    EXPECT_THAT(result.output, testing::StartsWith("line "));
    EXPECT_THAT(result.output, testing::HasSubstr(": load(PAGE(0) + 4 * round) is 00000000, not "));
    EXPECT_THAT(result.output, testing::EndsWith("\nexit 1\n"));
    EXPECT_EQ(std::ranges::count(result.output, '\n'), 2);
  }
}
}  // namespace
