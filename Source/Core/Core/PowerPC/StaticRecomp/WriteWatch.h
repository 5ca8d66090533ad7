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
#include <vector>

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

  // Whole pages of page-aligned memory; anything else is never watched. Takes two copies' worth of
  // memory of its own, which stay untouched but for the pages that are written.
  void Watch(std::span<u8> memory);

  // From here on, writes are seen. The pages that earlier writes opened are shut again; the first
  // arming shuts all. False where the host refuses to protect them, and the watch is then off.
  bool Arm();
  // Opens every page, for code that is not watched and may hand the memory to the host.
  void Disarm();

  // For the fault handler, on any thread: whether the write was to a watched page, which then lets
  // it through.
  bool LetWriteThrough(uintptr_t address);

  // What the host writes in between is not the watched code's doing. Every page is shut for it, so
  // that its writes are seen apart, and what the watched code writes after is seen against what the
  // host has left.
  void BeginHostWrites();
  void EndHostWrites();

  // Calls `change(offset, old_byte, by_host)` for the bytes that the watched code or the host have
  // changed since the arming, in the order of the changes to each byte: a byte comes first with
  // its oldest value, and last with the one who wrote it last.
  template <typename Change>
  void ForEachChange(Change change) const
  {
    for (const EarlierChange& earlier : m_earlier_changes)
      change(earlier.offset, earlier.old, earlier.by_host);
    const u32 saved = m_saved_count.load(std::memory_order_acquire);
    for (u32 i = 0; i < saved; ++i)
    {
      ForEachDifference(m_saved.get(), m_memory.data(), m_saved_pages[i],
                        [&change](u32 offset, u8 old) { change(offset, old, false); });
    }
  }

private:
  enum PageState : u8
  {
    SHUT,
    OPEN,
    OPEN_TO_HOST,
  };

  template <typename Change>
  static void ForEachDifference(const u8* old, const u8* now, u32 page, Change change)
  {
    const size_t start = size_t(page) * PAGE_SIZE;
    for (size_t word = start; word < start + PAGE_SIZE; word += sizeof(u64))
    {
      if (std::memcmp(&now[word], &old[word], sizeof(u64)) == 0)
        continue;
      for (size_t offset = word; offset < word + sizeof(u64); ++offset)
      {
        if (now[offset] != old[offset])
          change(u32(offset), old[offset]);
      }
    }
  }

  size_t PageCount() const { return m_memory.size() / PAGE_SIZE; }
  u8* PageAt(u32 page) const { return &m_memory[size_t(page) * PAGE_SIZE]; }
  bool Shut(u32 page);
  bool ShutSavedPages();

  std::span<u8> m_memory;
  std::unique_ptr<std::atomic<u8>[]> m_states;
  // Each page that the watched code has written, as it was before; after the host has written it
  // too, as the host left it.
  UniquePages m_saved;
  std::unique_ptr<std::atomic<bool>[]> m_is_saved;
  std::unique_ptr<u32[]> m_saved_pages;
  std::atomic<u32> m_saved_count = 0;
  // Each page that the host has written meanwhile, as it was before.
  UniquePages m_before_host;
  std::unique_ptr<u32[]> m_host_pages;
  std::atomic<u32> m_host_count = 0;
  // What the watched code had changed in those pages before the host wrote them, and what the host
  // changed, in that order.
  struct EarlierChange
  {
    u32 offset;
    u8 old;
    bool by_host;
  };
  std::vector<EarlierChange> m_earlier_changes;
  // Some page is protected, so that faults must be answered.
  std::atomic<bool> m_armed = false;
  std::atomic<bool> m_host_writing = false;
};
