/*
 * Checks that the process exits with a failure code, naming the region at 0, when guest memory
 * cannot be mapped. The child process sets the zero limit just before Init; mappings made earlier
 * stay usable.
 */
#include "Core/HW/Memmap.h"

#include <cstdlib>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "Core/System.h"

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
}  // namespace
