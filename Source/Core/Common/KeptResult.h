// The result of a costly calculation for the last argument that it was asked of, worked out again
// only when the argument changes: an input at rest asks for the same result at every update.
// Arguments are compared bit for bit, so that -0 and +0, and each NaN, are arguments of their own
// and the kept result is always the very one that the argument gives. One thread at a time.

#pragma once

#include <cstring>
#include <type_traits>

namespace Common
{
template <typename Argument, typename Result>
class KeptResult
{
  static_assert(std::is_trivially_copyable_v<Argument>, "arguments are compared as bytes");

public:
  template <typename Calculation>
  const Result& Of(const Argument& argument, Calculation calculate)
  {
    if (!m_known || std::memcmp(&argument, &m_argument, sizeof(Argument)) != 0)
    {
      m_result = calculate(argument);
      m_argument = argument;
      m_known = true;
    }
    return m_result;
  }

private:
  Argument m_argument{};
  Result m_result{};
  bool m_known = false;
};
}  // namespace Common
