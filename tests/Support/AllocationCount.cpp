#include "Support/AllocationCount.h"

#include <cstdlib>
#include <new>

// Every form of new and delete that does not ask for an alignment is replaced, so that each block
// is freed by the same allocator that made it. A sanitizer's runtime brings forms of its own, and
// a block from its nothrow new freed by this delete would look to it like a mismatch.

namespace
{
thread_local u64 t_allocations = 0;
thread_local u64 t_largest_allocation = 0;

void* Allocate(std::size_t size) noexcept
{
  ++t_allocations;
  if (size > t_largest_allocation)
    t_largest_allocation = size;
  return std::malloc(size);
}

void* AllocateOrThrow(std::size_t size)
{
  if (void* const block = Allocate(size))
    return block;
  throw std::bad_alloc();
}
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size)
{
  return AllocateOrThrow(size);
}

[[gnu::noinline]] void* operator new[](std::size_t size)
{
  return AllocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
  return Allocate(size);
}

[[gnu::noinline]] void operator delete(void* block) noexcept
{
  std::free(block);
}

void operator delete[](void* block) noexcept
{
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
  std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
  std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
  std::free(block);
}

namespace Support
{
u64 CountAllocationsOfThisThread()
{
  return t_allocations;
}

u64 LargestAllocationOfThisThread()
{
  return t_largest_allocation;
}

void ForgetLargestAllocationOfThisThread()
{
  t_largest_allocation = 0;
}
}  // namespace Support
