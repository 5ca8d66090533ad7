#include "Core/HW/Memmap.h"

#include <chrono>
#include <cstdlib>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "Common/Align.h"
#include "Common/MemArena.h"
#include "Core/System.h"
#include "Support/LargePages.h"
#include "Support/Machine.h"

namespace
{
// Leaves the process no room for another mapping.
void UseUpTheAddressSpace()
{
  const rlimit none = {.rlim_cur = 0, .rlim_max = RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &none);
}

TEST(GuestMemoryDeathTest, AViewThatCannotBeMadeEndsTheProcessWithAFailure)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Memory::MemoryManager& memory = Core::System::GetInstance().GetMemory();
  EXPECT_EXIT((UseUpTheAddressSpace(), memory.Init()), testing::ExitedWithCode(EXIT_FAILURE),
              "Failed to create view for physical region at 0x00000000");
}

// The host gathers them beside the running machine, so the test waits for them.
TEST(LargePages, MainRAMComesToLieInThemInEveryView)
{
  ASSERT_TRUE(Support::HostCollapsesSharedMemory())
      << "This needs Linux 6.1 or later, with shared memory not denied large pages.";
  Support::Machine machine;
  Memory::MemoryManager& memory = machine.GetSystem().GetMemory();
  ASSERT_TRUE(memory.InitFastmemArena());
  const size_t large = MemArena().GetLargePageSize();
  const size_t expected = Common::AlignDown(size_t{memory.GetRamSizeReal()}, large);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Support::LargePageBytesOfMapping(memory.GetRAM()) < expected &&
         std::chrono::steady_clock::now() < deadline)
  {
  }
  EXPECT_EQ(Support::LargePageBytesOfMapping(memory.GetRAM()), expected);

  const volatile u8* const physical = memory.GetPhysicalBase();
  for (size_t offset = 0; offset < expected; offset += large)
    static_cast<void>(physical[offset]);
  EXPECT_EQ(Support::LargePageBytesOfMapping(memory.GetPhysicalBase()), expected);
}
}  // namespace
