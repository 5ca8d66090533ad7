#include <new>

#include <gtest/gtest.h>

#include "Support/AllocationCount.h"

namespace
{
// Stored where the compiler must keep it, so that no pair of new and delete is left out.
char* volatile g_block;

// Libraries that the tests load, such as the graphics drivers, use every form; under the address
// checker a block made by one allocator and freed by another ends the program.
TEST(AllocationCount, CountsEveryFormOfNewAndFreesWithTheSameAllocator)
{
  const u64 before = Support::CountAllocationsOfThisThread();
  g_block = new char;
  delete g_block;
  g_block = new char[16];
  delete[] g_block;
  g_block = new (std::nothrow) char;
  delete g_block;
  g_block = new (std::nothrow) char[16];
  delete[] g_block;
  EXPECT_EQ(Support::CountAllocationsOfThisThread() - before, 4u);
}
}  // namespace
