// A value that is computed on its first use and then kept. It takes no lock.

#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace Common
{
template <typename T>
class Lazy
{
public:
  explicit Lazy(std::function<T()> compute) : m_compute(std::move(compute)) {}

  const T& operator*() const
  {
    if (!m_value)
      m_value = m_compute();
    return *m_value;
  }

  const T* operator->() const { return &**this; }

private:
  std::function<T()> m_compute;
  mutable std::optional<T> m_value;
};
}  // namespace Common
