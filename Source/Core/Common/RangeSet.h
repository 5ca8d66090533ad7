// A set of values kept as ordered half-open ranges. Ranges that touch are one range.

#pragma once

#include <algorithm>
#include <vector>

namespace Common
{
// Stored ranges are never empty and always have a gap between them, so starts and ends both ascend
// and either can be searched by bisection.
template <typename T>
class RangeSet
{
public:
  struct Range
  {
    bool operator==(const Range&) const = default;

    T start;
    T end;
  };

  void Insert(T start, T end)
  {
    if (start >= end)
      return;

    // Ranges that only touch are taken in as well: with {1, 3} and {5, 7} stored, inserting 3 to 5
    // leaves {1, 7}.
    const auto first = std::ranges::lower_bound(m_ranges, start, {}, &Range::end);
    const auto last = std::ranges::upper_bound(m_ranges, end, {}, &Range::start);
    if (first == last)
    {
      m_ranges.insert(first, {start, end});
      return;
    }
    *first = {std::min(start, first->start), std::max(end, (last - 1)->end)};
    m_ranges.erase(first + 1, last);
  }

  bool Overlaps(T start, T end) const
  {
    // The first range ending after start is the only candidate; touching is not overlapping.
    const auto range = std::ranges::upper_bound(m_ranges, start, {}, &Range::end);
    return range != m_ranges.end() && range->start < end;
  }

  void Clear() { m_ranges.clear(); }

  auto begin() const { return m_ranges.begin(); }
  auto end() const { return m_ranges.end(); }
  size_t size() const { return m_ranges.size(); }

private:
  std::vector<Range> m_ranges;
};
}  // namespace Common
