#include "Common/MemArena.h"

#include <span>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "Common/Alert.h"
#include "Common/Host/ErrorText.h"

namespace
{
// Keeps addresses to ourselves, with no memory behind them.
constexpr int RESERVATION_FLAGS = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

int ProtectionOf(bool writable)
{
  return writable ? PROT_READ | PROT_WRITE : PROT_READ;
}

u8* Map(void* address, size_t size, int protection, int flags, int file = -1, u64 offset = 0)
{
  void* mapping = mmap(address, size, protection, flags, file, off_t(offset));
  return mapping == MAP_FAILED ? nullptr : static_cast<u8*>(mapping);
}
}  // namespace

struct MemArena::Host
{
  bool IsReserved(const u8* address, size_t size) const
  {
    const size_t offset = uintptr_t(address) - uintptr_t(reserved.data());
    return offset < reserved.size() && size <= reserved.size() - offset;
  }

  int segment = -1;
  std::span<u8> reserved;
  size_t view_count = 0;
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
  m_host->segment = memfd_create(fmt::format("{}.{}", base_name, getpid()).c_str(), MFD_CLOEXEC);
  if (m_host->segment >= 0 && ftruncate(m_host->segment, off_t(size)) != 0)
    ReleaseSharedSegment();
}

void MemArena::ReleaseSharedSegment()
{
  if (m_host->segment >= 0)
    close(std::exchange(m_host->segment, -1));
}

u8* MemArena::MapFileView(u64 offset, size_t size)
{
  return Map(nullptr, size, ProtectionOf(true), MAP_SHARED, m_host->segment, offset);
}

void MemArena::UnmapFileView(u8* view, size_t size)
{
  munmap(view, size);
}

// Kernels older than 5.14 refuse the advice, and leave the pages to their first touch.
void MemArena::PopulateFileView(u8* view, size_t size) const
{
  madvise(view, size, MADV_POPULATE_READ);
}

size_t MemArena::GetAllocationGranularity() const
{
  return size_t(sysconf(_SC_PAGESIZE));
}

u8* MemArena::ReserveRegion(size_t size)
{
  if (!m_host->reserved.empty())
  {
    ALERT_WARNING("Tried to reserve a second memory region from the same MemArena.");
    return nullptr;
  }

  u8* base = Map(nullptr, size, PROT_NONE, RESERVATION_FLAGS);
  if (base)
    m_host->reserved = {base, size};
  else
    ALERT_WARNING("Failed to map enough memory space: {}", GetLastErrorString());
  return base;
}

void MemArena::ReleaseRegion()
{
  if (m_host->reserved.empty())
    return;

  if (const size_t count = std::exchange(m_host->view_count, 0))
    ALERT_WARNING("Error while releasing fastmem region: {} regions are still mapped!", count);
  munmap(m_host->reserved.data(), m_host->reserved.size());
  m_host->reserved = {};
}

u8* MemArena::MapView(u64 offset, size_t size, u8* base, bool writable)
{
  // A fixed mapping replaces whatever is there, so it must never leave the reservation.
  if (!m_host->IsReserved(base, size))
  {
    ALERT_WARNING("Splitting memory region failed.");
    return nullptr;
  }

  u8* view =
      Map(base, size, ProtectionOf(writable), MAP_SHARED | MAP_FIXED, m_host->segment, offset);
  if (view)
    ++m_host->view_count;
  else
    ALERT_WARNING("Mapping memory region failed: {}", GetLastErrorString());
  return view;
}

void MemArena::UnmapView(u8* view, size_t size)
{
  if (m_host->IsReserved(view, size) && Map(view, size, PROT_NONE, RESERVATION_FLAGS | MAP_FIXED))
    --m_host->view_count;
  else
    ALERT_WARNING("Unmapping memory region failed: {}", GetLastErrorString());
}

bool MemArena::ChangeProtection(u8* view, size_t size, bool writable)
{
  if (mprotect(view, size, ProtectionOf(writable)) == 0)
    return true;

  ALERT_WARNING("mprotect failed: {}", GetLastErrorString());
  return false;
}
