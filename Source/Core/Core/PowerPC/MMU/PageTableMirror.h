// Keeps the fastmem arena's views of single pages in step with the guest's page table. It holds a
// copy of the table as last seen, so that an update costs a comparison and then only the changes.

#pragma once

#include <map>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/PowerPC/MMU/TranslationFormats.h"

class MemChecks;

namespace PowerPC
{
class PageTableMirror
{
public:
  PageTableMirror(Memory::MemoryManager& memory, const PowerPCState& state,
                  const MemChecks& mem_checks, const BatTable& dbat_table);

  void Update(std::span<const u8> table);
  // Maps the last table afresh, after the segments or the BATs have changed.
  void Reload();
  void Clear();

  // The MMU has set R or C in the entry at that offset of the table, for this effective page.
  void EntryMarked(u32 page, u32 offset, PageTableEntry entry);

  bool IsEmpty() const { return m_copy.empty(); }
  const std::vector<u8>& GetTable() const { return m_copy; }

private:
  // The entry that a search for an effective page finds first.
  struct Winner
  {
    u32 physical_page;
    // The entry's place in the order of the search.
    u32 priority;
    bool mappable;
  };

  template <typename Function>
  void ForEachChangedEntry(Function function);
  template <typename Function>
  void ForEachPageOf(u32 offset, PageTag tag, Function function) const;

  PageTableEntry OldEntry(u32 offset) const { return PageTableEntry::ReadFrom(&m_copy[offset]); }
  PageTableEntry NewEntry(u32 offset) const { return PageTableEntry::ReadFrom(&m_table[offset]); }
  u32 OffsetMask() const;

  void Withdraw(u32 offset, PageTag tag);
  bool NominateSuccessor(u32 offset, PageTag tag);
  void Enter(u32 offset, PageTableEntry entry);
  bool IsMappable(u32 page, PageFrame frame) const;
  void ApplyChanges();

  Memory::MemoryManager& m_memory;
  const PowerPCState& m_state;
  const MemChecks& m_mem_checks;
  const BatTable& m_dbat_table;

  std::vector<u8> m_copy;
  std::map<u32, Winner> m_winners;

  // These last for one update.
  std::span<const u8> m_table;
  bool m_secondary_entries_wait = false;
  std::vector<u32> m_pages_to_unmap;
  std::map<u32, PageFrame> m_pages_to_map;
};
}  // namespace PowerPC
