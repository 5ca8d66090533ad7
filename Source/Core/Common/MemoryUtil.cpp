#include "Common/MemoryUtil.h"

#include "Common/Alert.h"
#include "Common/Host/ErrorText.h"
#include "Common/Host/Memory.h"

void* AllocatePages(std::size_t size)
{
  void* const pages = HostMemory::MapPages(size, {.writable = true, .executable = false});
  if (!pages)
    ALERT_WARNING("Failed to allocate raw memory");
  return pages;
}

void* AllocateExecutable(std::size_t size)
{
  void* const pages = HostMemory::MapPages(size, {.writable = true, .executable = true});
  if (!pages)
    ALERT_WARNING("Failed to allocate executable memory");
  return pages;
}

bool FreeMemoryPages(void* pages, std::size_t size)
{
  if (!pages || HostMemory::UnmapPages(pages, size))
    return true;
  ALERT_WARNING("FreeMemoryPages failed!\nVirtualFree: {}", GetLastErrorString());
  return false;
}

void* AllocateAligned(std::size_t size, std::size_t alignment)
{
  void* const block = HostMemory::AllocateBlock(size, alignment);
  if (!block)
    ALERT_WARNING("Failed to allocate aligned memory");
  return block;
}

bool WriteProtectMemory(void* address, std::size_t size, bool keep_executable)
{
  if (HostMemory::Protect(address, size, {.writable = false, .executable = keep_executable}))
    return true;
  ALERT_WARNING("WriteProtectMemory failed!\nVirtualProtect: {}", GetLastErrorString());
  return false;
}

bool UnWriteProtectMemory(void* address, std::size_t size, bool keep_executable)
{
  if (HostMemory::Protect(address, size, {.writable = true, .executable = keep_executable}))
    return true;
  ALERT_WARNING("UnWriteProtectMemory failed!\nVirtualProtect: {}", GetLastErrorString());
  return false;
}
