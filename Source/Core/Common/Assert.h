// Internal checks, active in every build. A failed one is reported to the user, who may choose to
// go on, so the code after a check must still be safe:
//
//   ASSERT(index < count);
//   ASSERT_MSG(JIT, distance < limit, "Jump target too far away ({})", distance);

#pragma once

#include "Common/Alert.h"

// Answers true when execution is to continue. The message may be empty.
[[gnu::cold]] bool ShowAssertionAlert(Common::Log::LogType type, const char* condition,
                                      const char* file, int line, const char* function,
                                      const std::string& message = {});

namespace Common
{
// Stops in the debugger, or ends the process when there is none.
void BreakIntoDebugger();

namespace detail
{
[[gnu::cold]] void AssertionFailed(const char* condition, const char* file, int line,
                                   const char* function);

template <typename... Arguments>
[[gnu::cold, gnu::noinline]] void AssertionFailed(Log::LogType type, const char* condition,
                                                  const char* file, int line, const char* function,
                                                  fmt::format_string<const Arguments&...> format,
                                                  const Arguments&... arguments)
{
  const std::string message = fmt::vformat(format, fmt::make_format_args(arguments...));
  if (!ShowAssertionAlert(type, condition, file, line, function, message))
    BreakIntoDebugger();
}
}  // namespace detail
}  // namespace Common

#define ASSERT(...)                                                                                \
  do                                                                                               \
  {                                                                                                \
    if (!(__VA_ARGS__)) [[unlikely]]                                                               \
      ::Common::detail::AssertionFailed(#__VA_ARGS__, __FILE__, __LINE__, __func__);               \
  } while (false)

#define ASSERT_MSG(type, condition, ...)                                                           \
  do                                                                                               \
  {                                                                                                \
    if (!(condition)) [[unlikely]]                                                                 \
    {                                                                                              \
      ::Common::detail::AssertionFailed(::Common::Log::LogType::type, #condition, __FILE__,        \
                                        __LINE__, __func__, __VA_ARGS__);                          \
    }                                                                                              \
  } while (false)
