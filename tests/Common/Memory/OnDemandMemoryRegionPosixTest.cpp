#include "Common/OnDemandMemoryRegion.h"

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/AlertCapture.h"

namespace
{
constexpr size_t BLOCK = OnDemandMemoryRegion::BLOCK_BYTES;

struct MemoryUse
{
  s64 resident_bytes;
  s64 writable_bytes;
};

MemoryUse MeasureMemoryUse()
{
  s64 total = 0, resident = 0, shared = 0, text = 0, unused = 0, data = 0;
  std::ifstream("/proc/self/statm") >> total >> resident >> shared >> text >> unused >> data;
  EXPECT_GT(data, 0);
  return {resident * getpagesize(), data * getpagesize()};
}

TEST(OnDemandMemoryRegion, SixtyFourGiBCostNothingUntilTheyAreWritten)
{
  constexpr size_t SIZE = size_t{64} << 30;
  const MemoryUse before = MeasureMemoryUse();
  OnDemandMemoryRegion region;
  const volatile u8* const memory = region.Create(SIZE);
  ASSERT_NE(memory, nullptr);

  for (size_t offset = 0; offset < SIZE; offset += SIZE / 16)
    ASSERT_EQ(u8{memory[offset]}, 0);
  EXPECT_LT(MeasureMemoryUse().resident_bytes - before.resident_bytes, s64{8 * BLOCK});
}

TEST(OnDemandMemoryRegion, ABlockThatTheHostRefusesStillReadsAsZeros)
{
  const Support::AlertCapture alerts;
  OnDemandMemoryRegion region;
  const u8* const memory = region.Create(BLOCK);
  ASSERT_NE(memory, nullptr);

  rlimit usual;
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &usual), 0);
  const rlimit tight{MeasureMemoryUse().writable_bytes + BLOCK / 2, usual.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &tight), 0);
  const bool made_writable = region.MakeRangeWritable(0, 1);
  setrlimit(RLIMIT_DATA, &usual);

  EXPECT_FALSE(made_writable);
  EXPECT_TRUE(alerts.Contains("Failed to map the writable block"));
  EXPECT_FALSE(region.IsBlockWritable(0));
  EXPECT_EQ(memory[0], 0);
  EXPECT_TRUE(region.MakeRangeWritable(0, 1));
}
}  // namespace
