/*
 * Keeps ranges in two linked indexes: a map by start address, whose values are iterators into a
 * multimap by size, largest first. Insert and Erase take out each range they meet through Remove
 * and put back the result through Add, so both indexes change together. Stored ranges are never
 * empty and never touch.
 */
#include "Core/PowerPC/JitCommon/CodeRangeSet.h"

#include <algorithm>
#include <iterator>

void CodeRangeSet::Insert(u8* start, u8* end)
{
  if (start >= end)
    return;

  for (auto range = FirstEndingAtOrAfter(start); range != m_ranges.end() && range->first <= end;)
  {
    start = std::min(start, range->first);
    end = std::max(end, EndOf(range));
    range = Remove(range);
  }
  Add(start, end);
}

void CodeRangeSet::Erase(u8* start, u8* end)
{
  if (start >= end)
    return;

  for (auto range = FirstEndingAtOrAfter(start); range != m_ranges.end() && range->first < end;)
  {
    // Erasing [4, 8) from [0, 12) leaves [0, 4) and [8, 12). A range that merely ends at start is
    // put back unchanged.
    const Range old{range->first, EndOf(range)};
    range = Remove(range);
    Add(old.start, start);
    Add(end, old.end);
  }
}

void CodeRangeSet::Clear()
{
  m_ranges.clear();
  m_by_size.clear();
}

std::optional<CodeRangeSet::Range> CodeRangeSet::Largest() const
{
  if (m_by_size.empty())
    return std::nullopt;
  const auto [size, start] = *m_by_size.begin();
  return Range{start, start + size};
}

size_t CodeRangeSet::TotalSize() const
{
  size_t total = 0;
  for (const auto& [size, start] : m_by_size)
    total += size;
  return total;
}

double CodeRangeSet::Fragmentation() const
{
  const size_t total = TotalSize();
  // Free sizes of 6, 3 and 1 give (10 - 6) / 10 = 0.4.
  return total == 0 ? 1.0 : double(total - Largest()->Size()) / double(total);
}

void CodeRangeSet::Add(u8* start, u8* end)
{
  if (start < end)
    m_ranges.emplace(start, m_by_size.emplace(size_t(end - start), start));
}

CodeRangeSet::RangeMap::iterator CodeRangeSet::Remove(RangeMap::iterator range)
{
  m_by_size.erase(range->second);
  return m_ranges.erase(range);
}

CodeRangeSet::RangeMap::iterator CodeRangeSet::FirstEndingAtOrAfter(u8* address)
{
  // As ranges are disjoint, only the last one starting at or before the address can reach it.
  const auto next = m_ranges.upper_bound(address);
  const bool previous_reaches = next != m_ranges.begin() && EndOf(std::prev(next)) >= address;
  return previous_reaches ? std::prev(next) : next;
}
