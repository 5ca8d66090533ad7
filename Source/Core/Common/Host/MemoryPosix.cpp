#include "Common/Host/Memory.h"

#include <algorithm>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include "Common/Align.h"
#include "Common/MemoryUtil.h"

namespace HostMemory
{
namespace
{
int ProtectionFlags(Protection protection)
{
  return PROT_READ | (protection.writable ? PROT_WRITE : 0) |
         (protection.executable ? PROT_EXEC : 0);
}
}  // namespace

void* MapPages(std::size_t size, Protection protection)
{
  void* const pages =
      mmap(nullptr, size, ProtectionFlags(protection), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

bool UnmapPages(void* pages, std::size_t size)
{
  return munmap(pages, size) == 0;
}

bool Protect(void* address, std::size_t size, Protection protection)
{
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t first_page = Common::AlignDown(start, sysconf(_SC_PAGESIZE));
  return mprotect(reinterpret_cast<void*>(first_page), start - first_page + size,
                  ProtectionFlags(protection)) == 0;
}

void* AllocateBlock(std::size_t size, std::size_t alignment)
{
  void* block;
  return posix_memalign(&block, std::max(alignment, sizeof(void*)), size) == 0 ? block : nullptr;
}
}  // namespace HostMemory

void FreeAligned(void* block)
{
  std::free(block);
}

u64 GetTotalPhysicalMemory()
{
  return u64(std::max(sysconf(_SC_PHYS_PAGES), 0L)) * sysconf(_SC_PAGESIZE);
}
