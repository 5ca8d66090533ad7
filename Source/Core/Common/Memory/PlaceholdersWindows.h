// Windows 10's placeholders: reserved addresses that can be split, replaced by views and joined
// again without ever being free for others to take.

#pragma once

#include <windows.h>

#include "Common/CommonTypes.h"
#include "Common/Host/LoadedLibrary.h"

class PlaceholderMemoryFunctions
{
public:
  PlaceholderMemoryFunctions();

  // The other functions may be called only if so. They leave the reason of a failure in the
  // thread's last error.
  bool IsAvailable() const { return m_api_set.IsOpen(); }

  u8* Reserve(size_t size) const;
  // Makes a placeholder of its own out of a part of a larger one.
  bool Split(u8* address, size_t size) const;
  bool Join(u8* address, size_t size) const;
  void Release(u8* address) const;

  // The placeholder has to be exactly this range.
  bool Map(HANDLE section, u64 offset, u8* address, size_t size, ULONG protection) const;
  bool Unmap(u8* address) const;

private:
  bool LoadEntryPoints();
  bool Probe() const;

  LoadedLibrary m_kernel32;
  LoadedLibrary m_api_set;
  BOOL(WINAPI* m_unmap_view)(void*, ULONG) = nullptr;
  void*(WINAPI* m_allocate)(HANDLE, void*, SIZE_T, ULONG, ULONG, void*, ULONG) = nullptr;
  void*(WINAPI* m_map_view)(HANDLE, HANDLE, void*, ULONG64, SIZE_T, ULONG, ULONG, void*,
                            ULONG) = nullptr;
};

// Zeroed memory backed by the page file; null on failure.
HANDLE CreateSection(u64 size, DWORD protection, const wchar_t* name = nullptr);
