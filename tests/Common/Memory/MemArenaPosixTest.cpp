#include "Common/MemArena.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "Support/LargePages.h"

namespace
{
TEST(MemArena, ViewsOfAFreshSegmentShareItsLargePagesAndKeepTheirBytes)
{
  ASSERT_TRUE(Support::HostCollapsesSharedMemory())
      << "This needs Linux 6.1 or later, with shared memory not denied large pages.";
  MemArena arena;
  const size_t large = arena.GetLargePageSize();
  ASSERT_GT(large, 0u);
  arena.CreateSharedSegment(4 * large, "arena-test");
  u8* const plain = arena.MapFileView(0, 3 * large);
  u8* const base = arena.ReserveRegion(size_t{1} << 32);
  ASSERT_TRUE(plain && base);
  EXPECT_EQ(uintptr_t(plain) % large, 0u);
  EXPECT_EQ(uintptr_t(base) % large, 0u);

  u8* const aligned = arena.MapView(0, 3 * large, base + large, true);
  u8* const skewed = arena.MapView(0, 3 * large, base + 8 * large + 0x1000, true);
  ASSERT_TRUE(aligned && skewed);
  plain[5] = 1;
  aligned[large + 6] = 2;
  skewed[3 * large - 1] = 3;

  EXPECT_FALSE(arena.UseLargePages(plain + 0x1000, large)) << "holds no whole large page";
  EXPECT_EQ(Support::LargePageBytesOfMapping(plain), 0u);
  ASSERT_TRUE(arena.UseLargePages(plain, 3 * large));
  EXPECT_EQ(Support::LargePageBytesOfMapping(plain), 3 * large);

  // The other views meet the large pages at their next touch of each.
  for (u8* const view : {aligned, skewed})
  {
    EXPECT_EQ(view[5], 1);
    EXPECT_EQ(view[large + 6], 2);
    EXPECT_EQ(view[3 * large - 1], 3);
    EXPECT_EQ(view[2 * large], 0);
  }
  EXPECT_EQ(Support::LargePageBytesOfMapping(aligned), 3 * large);
  EXPECT_EQ(Support::LargePageBytesOfMapping(skewed), 0u) << "lies off the large pages";

  arena.UnmapView(aligned, 3 * large);
  arena.UnmapView(skewed, 3 * large);
  arena.ReleaseRegion();
  arena.UnmapFileView(plain, 3 * large);
}
}  // namespace
