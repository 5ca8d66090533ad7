// The JIT cannot start without executable memory, and tells stack overflows from other faults.

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "Common/Host/StackGuard.h"
#include "Common/Logging/LogManager.h"
#include "JitFixture.h"
#include "Support/LogCapture.h"

namespace
{
size_t AddressSpaceInUse()
{
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * size_t(sysconf(_SC_PAGESIZE));
}

// Faults are handled on the alternate signal stack.
bool InSignalHandler()
{
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0;
}

std::atomic<int> s_messages_in_handler = 0;

void CountMessagesInHandler(Common::Log::LogLevel, Common::Log::LogType, const std::string&)
{
  if (InSignalHandler())
    ++s_messages_in_handler;
}
}  // namespace

using namespace Asm;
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

// Formatting a message allocates, and the fault may have struck while the allocator's lock was
// held.
TEST_F(JitCodeSpace, AStackOverflowIsReportedAfterItsFaultIsHandled)
{
  Boot();
  const Common::Log::LogObserver previous = Common::Log::SetLogObserver(CountMessagesInHandler);
  s_messages_in_handler = 0;
  {
    const Support::LogCapture log(Common::Log::LogType::PowerPC);
    state.gpr[3] = 0;
    Run({D(addi, 3, 3, 1), Branch(-1) | LINK}, 20'000'000);
    EXPECT_EQ(log.Count("BLR cache disabled"), 1u);
  }
  Common::Log::SetLogObserver(previous);
  EXPECT_EQ(s_messages_in_handler, 0);
}

// A null pointer's fault must reach the next handler, not be taken for a stack overflow.
TEST(JitStackGuard, OnlyAGuardedThreadHasAGuardZone)
{
  std::thread([] {
    for (const uintptr_t address : {uintptr_t{0}, uintptr_t{0x8}, uintptr_t{0xFFFF}})
      EXPECT_FALSE(Common::StackGuard::Contains(address)) << address;
  }).join();
}
