/*
 * Finds the bytes of a page-aligned buffer that change, by letting the first write to each
 * protected page fault. Watch takes the buffer and Arm shuts its pages; the fault handler then
 * calls LetWriteThrough, which copies a page before opening it. BeginHostWrites and EndHostWrites
 * bracket writes of the host, whose pages are copied apart and turned into a list of earlier
 * changes. The state is shared with faulting threads, so it is atomic and set in a fixed order
 * around each change of protection.
 */
#include "Core/PowerPC/StaticRecomp/WriteWatch.h"

#include "Common/Host/Memory.h"

namespace
{
constexpr HostMemory::Protection READ_ONLY{.writable = false};
constexpr HostMemory::Protection READ_WRITE{.writable = true};
}  // namespace

void WriteWatch::Watch(std::span<u8> memory)
{
  // Must come before the span is replaced, because it reopens the old memory through m_memory. The
  // span then stays empty if the new memory is refused, which makes Arm return false.
  Disarm();
  m_memory = {};
  if (uintptr_t(memory.data()) % PAGE_SIZE != 0 || memory.size() % PAGE_SIZE != 0)
    return;
  m_memory = memory;
  m_states = std::make_unique<std::atomic<u8>[]>(PageCount());
  m_saved = MakeUniquePages(m_memory.size());
  m_is_saved = std::make_unique<std::atomic<bool>[]>(PageCount());
  m_saved_pages = std::make_unique<u32[]>(PageCount());
  m_before_host = MakeUniquePages(m_memory.size());
  m_host_pages = std::make_unique<u32[]>(PageCount());
}

bool WriteWatch::Arm()
{
  if (m_memory.empty() || !m_saved || !m_before_host)
    return false;
  m_earlier_changes.clear();
  // Already armed, so only pages on the saved list are shut again, and the cost follows what was
  // written rather than the size of the memory.
  if (m_armed.load(std::memory_order_relaxed))
    return ShutSavedPages();

  // The states and m_armed are set before the protection. A fault that came while m_armed was
  // still false would be answered without opening its page, and the write would fault again.
  for (size_t page = 0; page < PageCount(); ++page)
  {
    m_states[page].store(SHUT, std::memory_order_relaxed);
    m_is_saved[page].store(false, std::memory_order_relaxed);
  }
  m_saved_count.store(0, std::memory_order_relaxed);
  m_armed.store(true, std::memory_order_release);
  if (HostMemory::Protect(m_memory.data(), m_memory.size(), READ_ONLY))
    return true;
  Disarm();
  return false;
}

// A page is marked shut before it is: a write that comes between goes through unseen, as one before
// the arming would.
bool WriteWatch::Shut(u32 page)
{
  if (m_states[page].exchange(SHUT, std::memory_order_acq_rel) == SHUT)
    return true;
  if (HostMemory::Protect(PageAt(page), PAGE_SIZE, READ_ONLY))
    return true;
  Disarm();
  return false;
}

bool WriteWatch::ShutSavedPages()
{
  const u32 saved = m_saved_count.exchange(0, std::memory_order_acq_rel);
  for (u32 i = 0; i < saved; ++i)
  {
    // Without its mark the page is copied afresh at its next write, so later changes are measured
    // from this arming.
    m_is_saved[m_saved_pages[i]].store(false, std::memory_order_relaxed);
    if (!Shut(m_saved_pages[i]))
      return false;
  }
  return true;
}

void WriteWatch::Disarm()
{
  if (!m_armed.load(std::memory_order_acquire))
    return;
  // The flag falls only after the pages are open, so that faults in between are still handled as
  // those of an armed watch.
  HostMemory::Protect(m_memory.data(), m_memory.size(), READ_WRITE);
  m_armed.store(false, std::memory_order_release);
}

// Only pages that the watched code has written are open.
void WriteWatch::BeginHostWrites()
{
  m_host_writing.store(true, std::memory_order_relaxed);
  // The count and the marks stay, unlike in ShutSavedPages: the copies remain the base for what
  // the watched code changed.
  const u32 saved = m_saved_count.load(std::memory_order_acquire);
  // Shut disarms the watch when the host refuses the protection, hence the check of m_armed on
  // each round.
  for (u32 i = 0; i < saved && m_armed.load(std::memory_order_relaxed); ++i)
    Shut(m_saved_pages[i]);
}

void WriteWatch::EndHostWrites()
{
  m_host_writing.store(false, std::memory_order_relaxed);
  const u32 written = m_host_count.exchange(0, std::memory_order_acq_rel);
  for (u32 i = 0; i < written && m_armed.load(std::memory_order_relaxed); ++i)
  {
    const u32 page = m_host_pages[i];
    // If the watched code wrote the page first, its changes are listed before the host's. Say a
    // byte is 1 at the arming, the code writes 2 and the host 3: the list gets old value 1 for the
    // code, then 2 for the host. If the code then writes 4, ForEachChange adds old value 3 from
    // the new copy.
    if (m_is_saved[page].exchange(true, std::memory_order_acq_rel))
    {
      ForEachDifference(m_saved.get(), m_before_host.get(), page, [this](u32 offset, u8 old) {
        m_earlier_changes.push_back({offset, old, false});
      });
    }
    else
    {
      m_saved_pages[m_saved_count.fetch_add(1, std::memory_order_acq_rel)] = page;
    }
    ForEachDifference(m_before_host.get(), m_memory.data(), page, [this](u32 offset, u8 old) {
      m_earlier_changes.push_back({offset, old, true});
    });
    std::memcpy(&m_saved[size_t(page) * PAGE_SIZE], PageAt(page), PAGE_SIZE);
    Shut(page);
  }
}

// Where two threads write to the same page at once, the one that comes second faults again until
// the first has saved the page and opened it. A write of another thread that faulted as the watch
// was disarmed finds the page open when it goes again.
bool WriteWatch::LetWriteThrough(uintptr_t address)
{
  // An address below the memory wraps round to a huge offset, so one comparison covers both ends.
  // It also refuses everything when the span is empty.
  const uintptr_t offset = address - uintptr_t(m_memory.data());
  if (offset >= m_memory.size())
    return false;
  if (!m_armed.load(std::memory_order_acquire))
    return true;

  const u32 page = u32(offset / PAGE_SIZE);
  const bool by_host = m_host_writing.load(std::memory_order_relaxed);
  u8 state = SHUT;
  // Of several threads that fault on a shut page, one wins the exchange and does the copying.
  if (!m_states[page].compare_exchange_strong(state, by_host ? OPEN_TO_HOST : OPEN,
                                              std::memory_order_acq_rel))
  {
    return true;
  }
  u8* const start = PageAt(page);
  if (by_host)
  {
    std::memcpy(&m_before_host[size_t(page) * PAGE_SIZE], start, PAGE_SIZE);
    m_host_pages[m_host_count.fetch_add(1, std::memory_order_acq_rel)] = page;
  }
  else if (!m_is_saved[page].exchange(true, std::memory_order_acq_rel))
  {
    std::memcpy(&m_saved[size_t(page) * PAGE_SIZE], start, PAGE_SIZE);
    m_saved_pages[m_saved_count.fetch_add(1, std::memory_order_acq_rel)] = page;
  }
  // Opened last, so that the copy cannot contain the new write.
  return HostMemory::Protect(start, PAGE_SIZE, READ_WRITE);
}
