#include "Core/PowerPC/StaticRecomp/WriteWatch.h"

#include <cstring>

#include "Common/Host/Memory.h"

namespace
{
constexpr HostMemory::Protection READ_ONLY{.writable = false};
constexpr HostMemory::Protection READ_WRITE{.writable = true};
}  // namespace

void WriteWatch::Watch(std::span<u8> memory)
{
  Disarm();
  m_memory = {};
  if (uintptr_t(memory.data()) % PAGE_SIZE != 0 || memory.size() % PAGE_SIZE != 0)
    return;
  m_memory = memory;
  m_saved = MakeUniquePages(m_memory.size());
  m_is_open = std::make_unique<std::atomic<bool>[]>(PageCount());
  m_opened = std::make_unique<u32[]>(PageCount());
  m_opened_count = 0;
}

bool WriteWatch::Arm()
{
  if (m_memory.empty() || !m_saved)
    return false;
  if (m_armed.load(std::memory_order_relaxed))
    return ShutOpenedPages();

  for (size_t page = 0; page < PageCount(); ++page)
    m_is_open[page].store(false, std::memory_order_relaxed);
  m_opened_count.store(0, std::memory_order_relaxed);
  m_armed.store(true, std::memory_order_release);
  if (HostMemory::Protect(m_memory.data(), m_memory.size(), READ_ONLY))
    return true;
  Disarm();
  return false;
}

// A page is marked shut before it is: a write that comes between goes through unseen, as one before
// the arming would.
bool WriteWatch::ShutOpenedPages()
{
  const u32 opened = m_opened_count.load(std::memory_order_acquire);
  for (u32 i = 0; i < opened; ++i)
  {
    const u32 page = m_opened[i];
    m_is_open[page].store(false, std::memory_order_release);
    if (!HostMemory::Protect(&m_memory[size_t(page) * PAGE_SIZE], PAGE_SIZE, READ_ONLY))
    {
      Disarm();
      return false;
    }
  }
  m_opened_count.store(0, std::memory_order_release);
  return true;
}

void WriteWatch::Disarm()
{
  if (!m_armed.load(std::memory_order_acquire))
    return;
  HostMemory::Protect(m_memory.data(), m_memory.size(), READ_WRITE);
  m_armed.store(false, std::memory_order_release);
}

// Where two threads write to the same page at once, the one that comes second faults again until
// the first has saved the page and opened it.
bool WriteWatch::LetWriteThrough(uintptr_t address)
{
  if (!m_armed.load(std::memory_order_acquire))
    return false;
  const uintptr_t offset = address - uintptr_t(m_memory.data());
  if (offset >= m_memory.size())
    return false;

  const size_t page = offset / PAGE_SIZE;
  if (m_is_open[page].exchange(true, std::memory_order_acq_rel))
    return true;
  u8* const start = &m_memory[page * PAGE_SIZE];
  std::memcpy(&m_saved[page * PAGE_SIZE], start, PAGE_SIZE);
  m_opened[m_opened_count.fetch_add(1, std::memory_order_acq_rel)] = u32(page);
  return HostMemory::Protect(start, PAGE_SIZE, READ_WRITE);
}
