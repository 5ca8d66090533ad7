// The JIT cannot start without executable memory, and tells stack overflows from other faults.

#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "Common/Host/StackGuard.h"
#include "JitFixture.h"

namespace
{
size_t AddressSpaceInUse()
{
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * size_t(sysconf(_SC_PAGESIZE));
}
}  // namespace

using JitCodeSpace = JitFixture;

TEST_F(JitCodeSpace, WithoutExecutableMemoryTheProcessEnds)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Boot();
  EXPECT_EXIT(machine->OnCPUThread([this] {
    // Room for the allocator's own needs, not for the code regions.
    const rlimit limit{.rlim_cur = AddressSpaceInUse() + (16 << 20), .rlim_max = RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    Jit64 second(system, [](u32) { return false; });
    second.Init();
  }),
              testing::ExitedWithCode(255), "Failed to allocate executable memory");
}

// A null pointer's fault must reach the next handler, not be taken for a stack overflow.
TEST(JitStackGuard, OnlyAGuardedThreadHasAGuardZone)
{
  std::thread([] {
    for (const uintptr_t address : {uintptr_t{0}, uintptr_t{0x8}, uintptr_t{0xFFFF}})
      EXPECT_FALSE(Common::StackGuard::Contains(address)) << address;
  }).join();
}
