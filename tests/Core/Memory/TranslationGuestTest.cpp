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

INSTANTIATE_ON_EVERY_CORE(Translation);
}  // namespace
