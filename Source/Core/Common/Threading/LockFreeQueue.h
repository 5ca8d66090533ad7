// An unbounded queue between one producing and one consuming thread.

#pragma once

#include <optional>
#include <utility>

#include "Common/Threading/WaitableCount.h"

namespace Common
{
template <typename T>
class LockFreeQueue
{
public:
  LockFreeQueue() = default;
  LockFreeQueue(const LockFreeQueue&) = delete;
  LockFreeQueue& operator=(const LockFreeQueue&) = delete;

  ~LockFreeQueue()
  {
    Clear();
    delete m_sentinel;
  }

  std::size_t Size() const { return m_count.Get(); }
  bool Empty() const { return Size() == 0; }

  // The producer's side.
  void Push(T item) { Emplace(std::move(item)); }

  template <typename... Arguments>
  void Emplace(Arguments&&... arguments)
  {
    m_sentinel->item.emplace(std::forward<Arguments>(arguments)...);
    m_sentinel->next = new Node;
    m_sentinel = m_sentinel->next;
    m_count.Increment();
  }

  void WaitUntilEmpty() const { m_count.WaitForZero(); }

  // The consumer's side. Front and the plain Pop need a queue that is not empty.
  T& Front() { return *m_oldest->item; }

  void Pop()
  {
    delete std::exchange(m_oldest, m_oldest->next);
    m_count.Decrement();
  }

  bool Pop(T& item)
  {
    if (Empty())
      return false;
    item = std::move(Front());
    Pop();
    return true;
  }

  void Clear()
  {
    while (!Empty())
      Pop();
  }

  void WaitForItem() const { m_count.WaitForNonZero(); }

private:
  struct Node
  {
    std::optional<T> item;
    Node* next = nullptr;
  };

  // The sentinel is the empty node that will receive the next item.
  Node* m_sentinel = new Node;
  Node* m_oldest = m_sentinel;
  WaitableCount m_count;
};
}  // namespace Common
