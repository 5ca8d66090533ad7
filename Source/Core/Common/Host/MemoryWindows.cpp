#include "Common/Host/Memory.h"

#include <malloc.h>
#include <windows.h>

#include "Common/MemoryUtil.h"

namespace HostMemory
{
namespace
{
DWORD ProtectionFlags(Protection protection)
{
  if (protection.executable)
    return protection.writable ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
  return protection.writable ? PAGE_READWRITE : PAGE_READONLY;
}
}  // namespace

void* MapPages(std::size_t size, Protection protection)
{
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, ProtectionFlags(protection));
}

bool UnmapPages(void* pages, std::size_t)
{
  return VirtualFree(pages, 0, MEM_RELEASE);
}

bool Protect(void* address, std::size_t size, Protection protection)
{
  DWORD previous;
  return VirtualProtect(address, size, ProtectionFlags(protection), &previous);
}

void* AllocateBlock(std::size_t size, std::size_t alignment)
{
  return _aligned_malloc(size, alignment);
}
}  // namespace HostMemory

void FreeAligned(void* block)
{
  _aligned_free(block);
}

u64 GetTotalPhysicalMemory()
{
  MEMORYSTATUSEX status{.dwLength = sizeof(status)};
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}
