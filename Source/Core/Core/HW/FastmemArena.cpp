/*
 * Keeps host views of guest RAM inside one reserved address range. Init reserves the range and
 * maps the physical views; before it, and after Shutdown, m_base is null and mapping calls do
 * nothing. BAT blocks are mapped as they come, while page-table pages go through AddPage, which on
 * hosts with large pages first gathers guest pages in two records until they fill a host page. A
 * page without a view is no error: accesses to it take the slow path.
 */
#include "Core/HW/FastmemArena.h"

#include <algorithm>
#include <bit>

#include "Common/Alert.h"
#include "Common/Align.h"
#include "Common/MemArena.h"

namespace Memory
{
using PowerPC::GUEST_PAGE_SIZE;

namespace
{
// Each area has 2 GiB of nothing on both sides, so that no displacement leads out of the arena.
constexpr size_t AREA_SIZE = 0x1'0000'0000;
constexpr size_t GUARD_SIZE = 0x8000'0000;
// The two areas share the guard between them: the physical one starts at 2 GiB, the logical one at
// 8 GiB, and the arena ends at 14 GiB.
constexpr size_t PHYSICAL_AREA_OFFSET = GUARD_SIZE;
constexpr size_t LOGICAL_AREA_OFFSET = PHYSICAL_AREA_OFFSET + AREA_SIZE + GUARD_SIZE;
constexpr size_t ARENA_SIZE = LOGICAL_AREA_OFFSET + AREA_SIZE + GUARD_SIZE;

// A host allows a process only so many mappings, and at that limit nothing can be allocated or
// even unmapped. Further pages take the slow path.
constexpr size_t MAX_PAGE_VIEWS = 0x4000;

// No page has this address, as it is not a multiple of the page size. It therefore breaks any run
// that IsComplete looks for.
constexpr u32 ABSENT_PAGE = 0xFFFF'FFFF;
}  // namespace

u32 HostPageRecord::SlotOf(u32 logical_address) const
{
  // With host pages of 16 KiB and guest pages of 4 KiB, address 0x6000 is slot 2 of host page 1.
  return logical_address % m_host_page_size / GUEST_PAGE_SIZE;
}

void HostPageRecord::Add(u32 logical_address, u32 physical_address)
{
  std::vector<u32>& slots = m_host_pages[logical_address / m_host_page_size];
  // This fills a new host page with absent slots and leaves one that is already recorded as it is.
  slots.resize(m_host_page_size / GUEST_PAGE_SIZE, ABSENT_PAGE);
  slots[SlotOf(logical_address)] = physical_address;
}

void HostPageRecord::Remove(u32 logical_address)
{
  const auto found = m_host_pages.find(logical_address / m_host_page_size);
  if (found != m_host_pages.end())
    found->second[SlotOf(logical_address)] = ABSENT_PAGE;
}

bool HostPageRecord::IsComplete(u32 logical_address) const
{
  const auto found = m_host_pages.find(logical_address / m_host_page_size);
  if (found == m_host_pages.end())
    return false;

  const std::vector<u32>& slots = found->second;
  const auto breaks_run = [](u32 page, u32 next) { return next != page + GUEST_PAGE_SIZE; };
  // The slots 0x8000, 0x9000, 0xA000 and 0xB000 make a 16 KiB host page. The same run starting at
  // 0x9000 does not, because a view must begin on a host page of the backing memory.
  return slots.front() % m_host_page_size == 0 &&
         std::ranges::adjacent_find(slots, breaks_run) == slots.end();
}

FastmemArena::FastmemArena(MemArena& arena, std::span<const PhysicalMemoryRegion> regions)
    : m_arena(arena), m_regions(regions),
      m_host_page_size(std::max(u32(arena.GetAllocationGranularity()), GUEST_PAGE_SIZE)),
      m_readable_pages(m_host_page_size), m_writable_pages(m_host_page_size)
{
}

bool FastmemArena::Init()
{
  if (m_base)
    return true;

  m_base = m_arena.ReserveRegion(ARENA_SIZE);
  if (!m_base)
  {
    ALERT_WARNING("Memory::InitFastmemArena(): Failed finding a memory base.");
    return false;
  }

  for (const PhysicalMemoryRegion& region : m_regions)
  {
    // A region with a null pointer has no memory behind it and gets no view.
    if (region.pointer &&
        !MapView(m_physical_views, GetPhysicalBase(), region.physical_address, region, true))
    {
      ALERT_WARNING("Memory::InitFastmemArena(): Failed to map memory region at 0x{:08X} "
                    "(size 0x{:08X}) into physical fastmem region.",
                    region.physical_address, region.size);
      // Takes back the views mapped so far and clears m_base, so a failed Init leaves the same
      // state as none.
      Shutdown();
      return false;
    }
  }
  return true;
}

void FastmemArena::Shutdown()
{
  if (!m_base)
    return;

  // The views go before the reservation that they lie in.
  UnmapAll(m_physical_views);
  UnmapLogicalViews();
  m_arena.ReleaseRegion();
  m_base = nullptr;
}

bool FastmemArena::Contains(const u8* host_address) const
{
  // The subtraction is unsigned, so an address below the base wraps to a huge number and one
  // comparison checks both ends.
  return m_base && uintptr_t(host_address) - uintptr_t(m_base) < ARENA_SIZE;
}

u8* FastmemArena::GetPhysicalBase() const
{
  return m_base ? m_base + PHYSICAL_AREA_OFFSET : nullptr;
}

u8* FastmemArena::GetLogicalBase() const
{
  return m_base ? m_base + LOGICAL_AREA_OFFSET : nullptr;
}

bool FastmemArena::MapView(Views& views, u8* base, u32 address, const PhysicalMemoryRegion& piece,
                           bool writable)
{
  u8* view = m_arena.MapView(piece.segment_offset, piece.size, base + address, writable);
  // A failed view is not recorded, so UnmapAll never meets it.
  if (view)
    views[address] = {view, piece.size};
  return view != nullptr;
}

void FastmemArena::UnmapAll(Views& views)
{
  for (const auto& [address, view] : views)
    m_arena.UnmapView(view.data(), view.size());
  views.clear();
}

void FastmemArena::MapBatView(u32 logical_address, const PhysicalMemoryRegion& piece)
{
  if (m_base && !MapView(m_bat_views, GetLogicalBase(), logical_address, piece, true))
  {
    ALERT_WARNING("Memory::UpdateDBATMappings(): Failed to map memory region at 0x{:08X} "
                  "(size 0x{:08X}) into logical fastmem region at 0x{:08X}.",
                  piece.physical_address, piece.size, logical_address);
  }
}

void FastmemArena::UnmapLogicalViews()
{
  UnmapAll(m_bat_views);
  RemoveAllPages();
}

void FastmemArena::AddPage(u32 logical_address, u32 physical_address, bool writable)
{
  if (!m_base || !std::has_single_bit(m_host_page_size))
    return;

  if (m_host_page_size > GUEST_PAGE_SIZE)
  {
    m_readable_pages.Add(logical_address, physical_address);
    if (writable)
      m_writable_pages.Add(logical_address, physical_address);
    else
      m_writable_pages.Remove(logical_address);

    if (!m_readable_pages.IsComplete(logical_address))
      return;
    // Protection holds for a whole host page, so a single read-only guest page makes the view
    // read-only for its neighbours too.
    writable = m_writable_pages.IsComplete(logical_address);
  }
  MapHostPage(Common::AlignDown(logical_address, m_host_page_size),
              Common::AlignDown(physical_address, m_host_page_size), writable);
}

// Regions are aligned to more than a host page, so a page lies wholly in one of them or in none.
void FastmemArena::MapHostPage(u32 logical_address, u32 physical_address, bool writable)
{
  // An existing view just gets a new protection. A logical page that moves to another physical
  // address must go through RemovePage first. This comes before the limit, so protections still
  // change when no more views are allowed.
  if (const auto found = m_page_views.find(logical_address); found != m_page_views.end())
  {
    if (!m_arena.ChangeProtection(found->second.data(), found->second.size(), writable))
    {
      ALERT_WARNING("Memory::AddPageTableMapping(): Failed to change protection for memory region "
                    "at 0x{:08X} (size 0x{:08X}, logical fastmem region at 0x{:08X}).",
                    physical_address, m_host_page_size, logical_address);
    }
    return;
  }
  if (m_page_views.size() >= MAX_PAGE_VIEWS)
    return;

  for (const PhysicalMemoryRegion& region : m_regions)
  {
    const PhysicalMemoryRegion page = region.Intersect(physical_address, m_host_page_size);
    if (page.pointer && !MapView(m_page_views, GetLogicalBase(), logical_address, page, writable))
    {
      ALERT_WARNING("Memory::AddPageTableMapping(): Failed to map memory region at 0x{:08X} "
                    "(size 0x{:08X}) into logical fastmem region at 0x{:08X}.",
                    page.physical_address, page.size, logical_address);
    }
  }
}

void FastmemArena::RemovePage(u32 logical_address)
{
  m_readable_pages.Remove(logical_address);
  m_writable_pages.Remove(logical_address);
  // On a host with large pages this also takes the view from the neighbouring guest pages. They
  // stay in the records, so adding the missing page again brings the view back.
  if (const auto view = m_page_views.extract(Common::AlignDown(logical_address, m_host_page_size)))
    m_arena.UnmapView(view.mapped().data(), view.mapped().size());
}

void FastmemArena::RemoveAllPages()
{
  UnmapAll(m_page_views);
  m_readable_pages.Clear();
  m_writable_pages.Clear();
}
}  // namespace Memory
