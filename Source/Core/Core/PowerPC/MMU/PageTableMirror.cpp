/*
 * Turns the differences between two snapshots of the page table into fastmem mappings to remove
 * and to add. Update first withdraws what a changed entry used to stand for, then enters its new
 * contents, and ApplyChanges passes the collected result to the memory manager. The map of winners
 * settles which of several matching entries counts for a page, in the order of the hardware's
 * search. The results depend on the segments, the BATs and the memory checks as well as on the
 * table, so a change in those is not noticed by comparing tables.
 */
#include "Core/PowerPC/MMU/PageTableMirror.h"

#include <cstring>
#include <utility>

#include "Common/Alert.h"
#include "Common/Align.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Debug/MemChecks.h"

namespace PowerPC
{
namespace
{
constexpr u32 ENTRIES_PER_GROUP = PAGE_GROUP_SIZE / PageTableEntry::SIZE;
constexpr u32 LOW_HASH_MASK = (1 << LOW_HASH_BITS) - 1;
constexpr u32 API_MASK = 0x3F;

// Lower numbers are found first: primary entries get 0 to 7 and secondary ones 8 to 15. Offset
// 0x58 is slot 3 of its group, hence 3 or 11. A page has just one group of each kind, so for a
// given page the number identifies the entry.
u32 PriorityOf(u32 offset, PageTag tag)
{
  return (tag.Secondary() ? ENTRIES_PER_GROUP : 0) +
         offset % PAGE_GROUP_SIZE / PageTableEntry::SIZE;
}
}  // namespace

PageTableMirror::PageTableMirror(Memory::MemoryManager& memory, const PowerPCState& state,
                                 const MemChecks& mem_checks, const BatTable& dbat_table)
    : m_memory(memory), m_state(state), m_mem_checks(mem_checks), m_dbat_table(dbat_table)
{
}

void PageTableMirror::Clear()
{
  m_memory.RemoveAllPageTableMappings();
  m_winners.clear();
  m_copy.clear();
}

void PageTableMirror::Reload()
{
  // The table is moved out first because Clear empties the copy. Update then meets a copy of
  // another size and enters everything afresh.
  const std::vector<u8> table = std::move(m_copy);
  Clear();
  Update(table);
}

// The hash is ORed into the base, so it cannot choose among the bits that a misaligned base sets.
u32 PageTableMirror::OffsetMask() const
{
  return Common::AlignDown(m_state.pagetable_hashmask & ~m_state.pagetable_base, PAGE_GROUP_SIZE);
}

template <typename Function>
void PageTableMirror::ForEachChangedEntry(Function function)
{
  // The comparison is made live against the copy, which Enter overwrites as it goes. A second pass
  // therefore visits only the entries that the first left different.
  const auto differs = [this](u32 offset, u32 size) {
    return std::memcmp(&m_table[offset], &m_copy[offset], size) != 0;
  };

  for (u32 block = 0; block < m_table.size(); block += PAGE_TABLE_BLOCK_SIZE)
  {
    // Blocks that no hash can reach are skipped. With base 0x10000 and hash mask 0x3FFC0 the
    // offset mask is 0x2FFC0, so the block at 0x10000 is passed over.
    if ((block & OffsetMask()) != block || !differs(block, PAGE_TABLE_BLOCK_SIZE))
      continue;
    for (u32 offset = block; offset < block + PAGE_TABLE_BLOCK_SIZE; offset += PageTableEntry::SIZE)
    {
      if (differs(offset, PageTableEntry::SIZE))
        function(offset);
    }
  }
}

// Runs the hash backwards. An entry serves one page in each segment that has its VSID.
template <typename Function>
void PageTableMirror::ForEachPageOf(u32 offset, PageTag tag, Function function) const
{
  const u32 hash = offset / PAGE_GROUP_SIZE;
  const u32 page_index = (tag.Secondary() ? ~hash : hash) ^ tag.VSID();

  // In a large table the group also says something of the API; no search finds an entry that lies.
  const u32 hashed_api_bits = OffsetMask() / PAGE_TABLE_BLOCK_SIZE & API_MASK;
  if (((page_index >> LOW_HASH_BITS) ^ tag.API()) & hashed_api_bits)
    return;

  // The API supplies the upper six bits of the page index and the hash the lower ten. A primary
  // entry at offset 0x140 with VSID 3 and API 1 has hash 5 and low bits 5 ^ 3 = 6, so the page is
  // 0x406000, or 0x80406000 in segment 8.
  const u32 page = (tag.API() << LOW_HASH_BITS | (page_index & LOW_HASH_MASK)) << GUEST_PAGE_SHIFT;
  for (u32 i = 0; i < m_state.sr.size(); ++i)
  {
    const Segment segment{m_state.sr[i]};
    if (segment.VSID() == tag.VSID() && !segment.DirectStore())
      function(i << SEGMENT_SHIFT | page);
  }
}

void PageTableMirror::Update(std::span<const u8> table)
{
  if (table.size() % PAGE_TABLE_BLOCK_SIZE != 0)
  {
    ALERT_WARNING("Impossible page table size {}", table.size());
    return Clear();
  }
  // The copy restarts as zeros, which are invalid entries, so each valid entry of the new table
  // counts as changed.
  if (m_copy.size() != table.size())
  {
    Clear();
    m_copy.resize(table.size());
  }

  // Entries go in by priority, so the secondary ones wait until every primary one is known.
  m_table = table;
  m_secondary_entries_wait = false;
  ForEachChangedEntry([this](u32 offset) {
    // The old meaning must go before Enter overwrites the copy, the only record of it.
    if (const PageTag old_tag = OldEntry(offset).tag; old_tag.Valid())
      Withdraw(offset, old_tag);

    const PageTableEntry entry = NewEntry(offset);
    if (entry.tag.Valid() && entry.tag.Secondary())
      m_secondary_entries_wait = true;
    else
      Enter(offset, entry);
  });
  // Secondary entries were left out of the copy above, so they still differ and are found again.
  if (m_secondary_entries_wait)
    ForEachChangedEntry([this](u32 offset) { Enter(offset, NewEntry(offset)); });

  ApplyChanges();
  m_table = {};
}

void PageTableMirror::Withdraw(u32 offset, PageTag tag)
{
  bool was_winner = false;
  ForEachPageOf(offset, tag, [&](u32 page) {
    const auto winner = m_winners.find(page);
    // Another priority means that a different entry serves this page, and its mapping must stay.
    if (winner == m_winners.end() || winner->second.priority != PriorityOf(offset, tag))
      return;
    if (winner->second.mappable)
      m_pages_to_unmap.push_back(page);
    m_winners.erase(winner);
    was_winner = true;
  });

  // Once the winner is gone, the next match must take over. Only later slots matter, as an earlier
  // match would have won before. After a primary entry the secondary group is searched too, at the
  // inverted offset: 0x148 leads to 0xFE80 in the smallest table. That group may already have been
  // passed, hence the second pass.
  if (!was_winner || NominateSuccessor(offset, tag) || tag.Secondary())
    return;
  if (NominateSuccessor(~offset & OffsetMask(), tag.AsSecondary()))
    m_secondary_entries_wait = true;
}

// Looks for another entry with this tag in the rest of a group, and makes it count as changed.
bool PageTableMirror::NominateSuccessor(u32 offset, PageTag tag)
{
  const u32 end = Common::AlignDown(offset, PAGE_GROUP_SIZE) + PAGE_GROUP_SIZE;
  for (; offset < end && end <= m_table.size(); offset += PageTableEntry::SIZE)
  {
    PageTableEntry entry = NewEntry(offset);
    if (entry.tag != tag)
      continue;

    // An unchanged entry would not be visited, so a reserved bit is flipped in the copy to make it
    // differ. Enter later restores the true value. An entry that has changed but kept its tag
    // nominates itself and needs no flip.
    if (entry == OldEntry(offset))
    {
      entry.frame.hex ^= PageFrame::RESERVED;
      entry.WriteTo(&m_copy[offset]);
    }
    return true;
  }
  return false;
}

void PageTableMirror::Enter(u32 offset, PageTableEntry entry)
{
  entry.WriteTo(&m_copy[offset]);
  if (!entry.tag.Valid())
    return;

  ForEachPageOf(offset, entry.tag, [&](u32 page) {
    const Winner candidate{entry.frame.PhysicalPage(), PriorityOf(offset, entry.tag),
                           IsMappable(page, entry.frame)};
    const auto [winner, is_first] = m_winners.try_emplace(page, candidate);
    if (!is_first)
    {
      // A better entry already serves the page. This one is kept in the copy alone, until a
      // withdrawal nominates it.
      if (winner->second.priority < candidate.priority)
        return;
      if (std::exchange(winner->second, candidate).mappable)
        m_pages_to_unmap.push_back(page);
    }

    // The first access and the first store have to take the slow path, which sets R and C.
    if (candidate.mappable && entry.frame.Referenced())
      m_pages_to_map.try_emplace(page, entry.frame);
  });
}

bool PageTableMirror::IsMappable(u32 page, PageFrame frame) const
{
  return !frame.WI() && !(m_dbat_table[page >> BAT_BLOCK_SHIFT] & BAT_VALID) &&
         !m_mem_checks.OverlapsMemcheck(page, GUEST_PAGE_SIZE);
}

void PageTableMirror::ApplyChanges()
{
  // Removal comes first: a page whose entry changed can be in both lists, and the other order
  // would delete its new mapping.
  m_memory.RemovePageTableMappings(m_pages_to_unmap);
  for (const auto& [page, frame] : m_pages_to_map)
    m_memory.AddPageTableMapping(page, frame.PhysicalPage(), frame.Changed());

  m_pages_to_unmap.clear();
  m_pages_to_map.clear();
}

void PageTableMirror::EntryMarked(u32 page, u32 offset, PageTableEntry entry)
{
  const auto found = m_winners.find(page);
  if (found == m_winners.end() || offset >= m_copy.size())
    return;

  const Winner& winner = found->second;
  // The guest may have edited the table since the last update, so the marked entry is mapped only
  // if it agrees with the recorded winner in both place and physical page.
  if (winner.mappable && winner.physical_page == entry.frame.PhysicalPage() &&
      winner.priority == PriorityOf(offset, entry.tag))
  {
    // With the marks in the copy too, the next update does not take them for a change.
    entry.WriteTo(&m_copy[offset]);
    m_memory.AddPageTableMapping(page, winner.physical_page, entry.frame.Changed());
  }
}
}  // namespace PowerPC
