#include <algorithm>
#include <bit>
#include <thread>

#include <gtest/gtest.h>

#include "UICommon/HostProcess.h"

namespace HostProcess
{
// The system's answer holds records of differing sizes; the last one must count too.
TEST(HostProcess, EveryProcessorBelongsToOneCore)
{
  u64 seen = 0;
  for (const u64 core : ListPhysicalCores())
  {
    EXPECT_NE(core, 0u);
    EXPECT_EQ(core & seen, 0u) << "two cores share a processor";
    seen |= core;
  }
  EXPECT_EQ(std::popcount(seen), std::min(64, int(std::thread::hardware_concurrency())));
}
}  // namespace HostProcess
