// Finds what code writes to a piece of memory when its stores do not say so. The pages are kept
// write-protected: the first write to each one after the watch is armed faults, and the fault
// handler saves the page as it was and lets the write through. The changes are then the bytes of
// those pages that differ from what was saved.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "Common/CommonTypes.h"
#include "Common/MemoryUtil.h"

class WriteWatch
{
public:
  static constexpr size_t PAGE_SIZE = 0x1000;

  WriteWatch() = default;
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;
  ~WriteWatch() { Disarm(); }

  // Whole pages of page-aligned memory; anything else is never watched. Takes a copy's worth of
  // memory of its own.
  void Watch(std::span<u8> memory);

  // From here on, writes are seen. The pages that earlier writes opened are shut again; the first
  // arming shuts all. False where the host refuses to protect them, and the watch is then off.
  bool Arm();
  // Opens every page, for code that is not watched and may hand the memory to the host.
  void Disarm();

  // For the fault handler, on any thread: whether the write was to a watched page, which then lets
  // it through.
  bool LetWriteThrough(uintptr_t address);

  // Calls `change(offset, old_byte)` for every byte that differs from what it was at the arming.
  template <typename Change>
  void ForEachChange(Change change) const
  {
    const u32 opened = m_opened_count.load(std::memory_order_acquire);
    for (u32 i = 0; i < opened; ++i)
    {
      const size_t start = size_t(m_opened[i]) * PAGE_SIZE;
      for (size_t word = start; word < start + PAGE_SIZE; word += sizeof(u64))
      {
        if (std::memcmp(&m_memory[word], &m_saved[word], sizeof(u64)) == 0)
          continue;
        for (size_t offset = word; offset < word + sizeof(u64); ++offset)
        {
          if (m_memory[offset] != m_saved[offset])
            change(u32(offset), m_saved[offset]);
        }
      }
    }
  }

private:
  size_t PageCount() const { return m_memory.size() / PAGE_SIZE; }
  bool ShutOpenedPages();

  std::span<u8> m_memory;
  // Each opened page as it was when it was opened; the rest is never touched.
  UniquePages m_saved;
  std::unique_ptr<std::atomic<bool>[]> m_is_open;
  // The pages opened since the arming, in the order in which they were.
  std::unique_ptr<u32[]> m_opened;
  std::atomic<u32> m_opened_count = 0;
  // Some page is protected, so that faults must be answered.
  std::atomic<bool> m_armed = false;
};
