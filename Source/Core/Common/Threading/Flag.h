// A boolean that threads share.

#pragma once

#include <atomic>

namespace Common
{
class Flag
{
public:
  constexpr Flag() = default;
  constexpr explicit Flag(bool set) : m_set(set) {}

  bool IsSet() const { return m_set.load(); }
  void Set(bool set = true) { m_set.store(set); }
  void Clear() { Set(false); }

  // Both answer whether this call changed the flag.
  bool TestAndSet() { return !m_set.exchange(true); }
  bool TestAndClear() { return m_set.exchange(false); }

  template <typename Serializer>
  void DoState(Serializer& p)
  {
    p.Do(m_set);
  }

private:
  std::atomic<bool> m_set = false;
};
}  // namespace Common
