// A reserved range of host addresses in which guest RAM appears twice more: at its physical
// addresses, and where the data BATs and the page table show it. Compiled code reaches a guest
// address with one host instruction, and faults wherever there is no plain RAM.

#pragma once

#include <map>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/HW/Memmap.h"

namespace Memory
{
// Finds the host pages that one view can stand for, on a host whose pages hold several guest pages.
class HostPageRecord
{
public:
  explicit HostPageRecord(u32 host_page_size) : m_host_page_size(host_page_size) {}

  void Add(u32 logical_address, u32 physical_address);
  void Remove(u32 logical_address);
  void Clear() { m_host_pages.clear(); }
  // True when the guest pages around the address are, in order, those of one physical host page.
  bool IsComplete(u32 logical_address) const;

private:
  u32 SlotOf(u32 logical_address) const;

  u32 m_host_page_size;
  // The physical address of each guest page, by the number of the logical host page.
  std::map<u32, std::vector<u32>> m_host_pages;
};

class FastmemArena
{
public:
  FastmemArena(MemArena& arena, std::span<const PhysicalMemoryRegion> regions);

  bool Init();
  void Shutdown();

  bool Contains(const u8* host_address) const;
  u8* GetPhysicalBase() const;
  u8* GetLogicalBase() const;

  // Before Init, these do nothing.
  void MapBatView(u32 logical_address, const PhysicalMemoryRegion& piece);
  void AddPage(u32 logical_address, u32 physical_address, bool writable);
  void RemovePage(u32 logical_address);
  void RemoveAllPages();
  void UnmapLogicalViews();

private:
  // By guest address.
  using Views = std::map<u32, std::span<u8>>;

  bool MapView(Views& views, u8* base, u32 address, const PhysicalMemoryRegion& piece,
               bool writable);
  void MapHostPage(u32 logical_address, u32 physical_address, bool writable);
  void UnmapAll(Views& views);

  MemArena& m_arena;
  std::span<const PhysicalMemoryRegion> m_regions;
  u8* m_base = nullptr;

  Views m_physical_views;
  Views m_bat_views;
  Views m_page_views;

  // At least a guest page.
  const u32 m_host_page_size;
  HostPageRecord m_readable_pages;
  HostPageRecord m_writable_pages;
};
}  // namespace Memory
