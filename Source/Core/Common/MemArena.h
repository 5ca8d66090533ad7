// One segment of memory that can appear at many host addresses: in plain views wherever the host
// likes, and at exact addresses inside one reserved range. The owner serialises its calls.

#pragma once

#include <memory>
#include <string_view>

#include "Common/CommonTypes.h"

class MemArena
{
public:
  MemArena();
  MemArena(const MemArena&) = delete;
  MemArena& operator=(const MemArena&) = delete;
  ~MemArena();

  // The segment starts as zeros. A failure shows later, as views that cannot be mapped.
  void CreateSharedSegment(size_t size, std::string_view base_name);
  void ReleaseSharedSegment();

  u8* MapFileView(u64 offset, size_t size);
  void UnmapFileView(u8* view, size_t size);
  // Has the host provide a view's pages now, where it would otherwise do so at the first touch of
  // each, one fault at a time. Any thread; it changes no byte.
  void PopulateFileView(u8* view, size_t size) const;

  // The unit in which views inside the reserved range are sized and placed.
  size_t GetAllocationGranularity() const;

  // Costs address space only. Whatever is not mapped in the range faults.
  u8* ReserveRegion(size_t size);
  void ReleaseRegion();

  // Gives base, or null.
  u8* MapView(u64 offset, size_t size, u8* base, bool writable);
  void UnmapView(u8* view, size_t size);
  bool ChangeProtection(u8* view, size_t size, bool writable);

private:
  struct Host;
  std::unique_ptr<Host> m_host;
};
