// Whole pages and aligned blocks from the host. A failure raises an alert and gives null or false.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"

// Zeroed pages that can be read and written; those of AllocateExecutable can also be run.
void* AllocatePages(std::size_t size);
void* AllocateExecutable(std::size_t size);

// The size must be the one that was allocated. Null is ignored.
bool FreeMemoryPages(void* pages, std::size_t size);

void* AllocateAligned(std::size_t size, std::size_t alignment);
void FreeAligned(void* block);

// Both act on every page that the range touches.
bool WriteProtectMemory(void* address, std::size_t size, bool keep_executable = false);
bool UnWriteProtectMemory(void* address, std::size_t size, bool keep_executable = false);

// 0 when the host cannot tell.
u64 GetTotalPhysicalMemory();

struct PagesDeleter
{
  void operator()(u8* pages) const { FreeMemoryPages(pages, size); }
  std::size_t size = 0;
};
using UniquePages = std::unique_ptr<u8[], PagesDeleter>;

inline UniquePages MakeUniquePages(std::size_t size)
{
  return UniquePages(static_cast<u8*>(AllocatePages(size)), PagesDeleter{size});
}

struct AlignedDeleter
{
  void operator()(void* block) const { FreeAligned(block); }
};
template <typename T>
using UniqueAligned = std::unique_ptr<T[], AlignedDeleter>;

// The elements are not initialised.
template <typename T>
requires std::is_trivially_copyable_v<T> UniqueAligned<T> MakeUniqueAligned(std::size_t count,
                                                                            std::size_t alignment)
{
  return UniqueAligned<T>(static_cast<T*>(AllocateAligned(count * sizeof(T), alignment)));
}
