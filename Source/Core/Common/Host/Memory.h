// The host's side of MemoryUtil.h. A failure leaves its reason in the thread's last error.

#pragma once

#include <cstddef>

namespace HostMemory
{
// Pages can always be read.
struct Protection
{
  bool writable;
  bool executable;
};

void* MapPages(std::size_t size, Protection protection);
bool UnmapPages(void* pages, std::size_t size);
bool Protect(void* address, std::size_t size, Protection protection);
void* AllocateBlock(std::size_t size, std::size_t alignment);
}  // namespace HostMemory
