// A first-in first-out queue over storage that it keeps: once it has been as long as it gets, it
// allocates no more, which a queue on a hot path needs.

#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace Common
{
template <typename T>
class FlatQueue
{
public:
  bool empty() const { return m_head == m_items.size(); }
  std::size_t size() const { return m_items.size() - m_head; }
  const T& front() const { return m_items[m_head]; }
  void push_back(const T& item) { m_items.push_back(item); }
  void pop_front()
  {
    if (++m_head == m_items.size())
      clear();
    else if (m_head >= COMPACTION_THRESHOLD && m_head * 2 >= m_items.size())
      Compact();
  }
  void clear()
  {
    m_items.clear();
    m_head = 0;
  }
  std::span<const T> Items() const { return std::span(m_items).subspan(m_head); }

  // For save states, which keep the items in order.
  template <typename Serializer>
  void DoState(Serializer& p)
  {
    Compact();
    p.Do(m_items);
  }

private:
  // A queue that never drains would otherwise grow without end.
  static constexpr std::size_t COMPACTION_THRESHOLD = 32;

  void Compact()
  {
    m_items.erase(m_items.begin(), m_items.begin() + std::ptrdiff_t(m_head));
    m_head = 0;
  }

  std::vector<T> m_items;
  std::size_t m_head = 0;
};
}  // namespace Common
