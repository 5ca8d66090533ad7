#include "Common/MemArena.h"

#include <algorithm>
#include <utility>

#include "Common/Alert.h"
#include "Common/Host/ErrorText.h"
#include "Common/Logging/Log.h"
#include "Common/Memory/PlaceholderList.h"
#include "Common/Memory/PlaceholdersWindows.h"
#include "Common/Text/Encoding.h"

namespace
{
// Without placeholders, views start only at multiples of this.
constexpr size_t LEGACY_GRANULARITY = 0x10000;

// Without placeholders no view can be put into a reservation. All that can be had is a range that
// was free a moment ago.
u8* FindFreeRange(size_t size)
{
  LOG_NOTICE(MI, "VirtualAlloc2 and/or MapViewFromFile3 unavailable. Falling back to legacy memory "
                 "mapping.");
  void* base = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE);
  if (base)
    VirtualFree(base, 0, MEM_RELEASE);
  else
    ALERT_WARNING("Failed to find enough memory space: {}", GetLastErrorString());
  return static_cast<u8*>(base);
}
}  // namespace

struct MemArena::Host
{
  u8* MapAnywhereOrAt(u64 offset, size_t size, u8* base) const
  {
    return static_cast<u8*>(MapViewOfFileEx(segment, FILE_MAP_ALL_ACCESS, DWORD(offset >> 32),
                                            DWORD(offset), size, base));
  }

  u8* MapOverPlaceholder(u64 offset, size_t size, u8* base)
  {
    if (!pieces.Claim(base, size))
    {
      ALERT_WARNING("Splitting memory region failed.");
      return nullptr;
    }
    if (placeholders.Map(segment, offset, base, size, PAGE_READWRITE))
      return base;

    ALERT_WARNING("Mapping memory region failed: {}", GetLastErrorString());
    pieces.Rejoin(base, size);
    return nullptr;
  }

  HANDLE segment = nullptr;
  PlaceholderMemoryFunctions placeholders;
  PlaceholderList pieces{[this](u8* at, size_t size) { return placeholders.Split(at, size); },
                         [this](u8* at, size_t size) { return placeholders.Join(at, size); }};
};

MemArena::MemArena() : m_host(std::make_unique<Host>()) {}

MemArena::~MemArena()
{
  ReleaseRegion();
  ReleaseSharedSegment();
}

void MemArena::CreateSharedSegment(size_t size, std::string_view base_name)
{
  ReleaseSharedSegment();
  const std::wstring name = UTF8ToWString(fmt::format("{}.{}", base_name, GetCurrentProcessId()));
  m_host->segment = CreateSection(size, PAGE_READWRITE, name.c_str());

  // A name that is taken gives somebody else's memory, with its contents.
  if (GetLastError() == ERROR_ALREADY_EXISTS || !m_host->segment)
  {
    ReleaseSharedSegment();
    m_host->segment = CreateSection(size, PAGE_READWRITE);
  }
}

void MemArena::ReleaseSharedSegment()
{
  if (m_host->segment)
    CloseHandle(std::exchange(m_host->segment, nullptr));
}

u8* MemArena::MapFileView(u64 offset, size_t size)
{
  return m_host->MapAnywhereOrAt(offset, size, nullptr);
}

void MemArena::UnmapFileView(u8* view, size_t)
{
  UnmapViewOfFile(view);
}

// PrefetchVirtualMemory only reads pages that the section already has, and some hosts ignore it;
// a page that was never touched is made at its first read, so each page is read once.
void MemArena::PopulateFileView(u8* view, size_t size) const
{
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const volatile u8* const pages = view;
  for (size_t at = 0; at < size; at += system.dwPageSize)
    static_cast<void>(pages[at]);
}

size_t MemArena::GetAllocationGranularity() const
{
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const size_t page_size = system.dwPageSize;
  return m_host->placeholders.IsAvailable() ? page_size : std::max(page_size, LEGACY_GRANULARITY);
}

u8* MemArena::ReserveRegion(size_t size)
{
  if (!m_host->pieces.GetPieces().empty())
  {
    ALERT_WARNING("Tried to reserve a second memory region from the same MemArena.");
    return nullptr;
  }
  if (!m_host->placeholders.IsAvailable())
    return FindFreeRange(size);

  u8* base = m_host->placeholders.Reserve(size);
  if (base)
    m_host->pieces.Reset(base, size);
  else
    ALERT_WARNING("Failed to map enough memory space: {}", GetLastErrorString());
  return base;
}

void MemArena::ReleaseRegion()
{
  const PlaceholderList::Pieces& pieces = m_host->pieces.GetPieces();
  const auto is_mapped = [](const auto& entry) { return entry.second.mapped; };
  if (const auto count = std::ranges::count_if(pieces, is_mapped))
    ALERT_WARNING("Error while releasing fastmem region: {} regions are still mapped!", count);

  // To the host, each piece is an allocation of its own.
  for (const auto& [address, piece] : pieces)
  {
    if (piece.mapped)
      m_host->placeholders.Unmap(address);
    m_host->placeholders.Release(address);
  }
  m_host->pieces.Clear();
}

u8* MemArena::MapView(u64 offset, size_t size, u8* base, bool writable)
{
  u8* view = m_host->placeholders.IsAvailable() ? m_host->MapOverPlaceholder(offset, size, base)
                                                : m_host->MapAnywhereOrAt(offset, size, base);
  if (view && !writable)
    ChangeProtection(view, size, false);
  return view;
}

void MemArena::UnmapView(u8* view, size_t size)
{
  if (!m_host->placeholders.IsAvailable())
    UnmapViewOfFile(view);
  else if (!m_host->placeholders.Unmap(view))
    ALERT_WARNING("Unmapping memory region failed: {}", GetLastErrorString());
  else if (!m_host->pieces.Rejoin(view, size))
    ALERT_WARNING("Joining memory region failed.");
}

bool MemArena::ChangeProtection(u8* view, size_t size, bool writable)
{
  DWORD old_protection;
  if (VirtualProtect(view, size, writable ? PAGE_READWRITE : PAGE_READONLY, &old_protection))
    return true;

  ALERT_WARNING("VirtualProtect failed: {}", GetLastErrorString());
  return false;
}
