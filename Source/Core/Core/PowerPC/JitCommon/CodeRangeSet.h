// The free space of a code region: disjoint ranges of host addresses, indexed by size as well.

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "Common/CommonTypes.h"

class CodeRangeSet
{
public:
  struct Range
  {
    size_t Size() const { return size_t(end - start); }
    bool operator==(const Range&) const = default;

    u8* start;
    u8* end;
  };

  // Ranges that touch merge.
  void Insert(u8* start, u8* end);
  void Erase(u8* start, u8* end);
  void Clear();

  std::optional<Range> Largest() const;
  size_t TotalSize() const;
  // The share of the free bytes that lie outside the largest range; 1 when nothing is free.
  double Fragmentation() const;

private:
  using SizeIndex = std::multimap<size_t, u8*, std::greater<>>;
  using RangeMap = std::map<u8*, SizeIndex::iterator>;

  static u8* EndOf(RangeMap::const_iterator range) { return range->first + range->second->first; }
  void Add(u8* start, u8* end);
  RangeMap::iterator Remove(RangeMap::iterator range);
  RangeMap::iterator FirstEndingAtOrAfter(u8* address);

  RangeMap m_ranges;
  SizeIndex m_by_size;
};
