// Runs a function when a scope is left, unless it has been dismissed.

#pragma once

#include <utility>

namespace Common
{
template <typename Function>
class [[nodiscard]] ScopeGuard
{
public:
  explicit ScopeGuard(Function function) : m_function(std::move(function)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  ~ScopeGuard()
  {
    if (m_armed)
      m_function();
  }

  void Dismiss() { m_armed = false; }

private:
  Function m_function;
  bool m_armed = true;
};
}  // namespace Common
