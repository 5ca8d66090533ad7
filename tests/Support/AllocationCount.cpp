#include "Support/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local u64 t_allocations = 0;
}

[[gnu::noinline]] void* operator new(std::size_t size)
{
  ++t_allocations;
  if (void* const block = std::malloc(size))
    return block;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept
{
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
  operator delete(block);
}

namespace Support
{
u64 CountAllocationsOfThisThread()
{
  return t_allocations;
}
}  // namespace Support
