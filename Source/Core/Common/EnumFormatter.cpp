/*
 * Writes enumeration values as text for the fmt formatters: with a name and number where names are
 * known, and through a rebuilt fmt specification where they are not.
 */
#include "Common/EnumFormatter.h"

namespace Common::detail
{
fmt::appender FormatNamedValue(fmt::appender out, char presentation, s64 value, u64 unsigned_value,
                               std::span<const char* const> names)
{
  // A negative value wraps to a huge u64 and so fails the bounds test.
  const char* const name = u64(value) < names.size() ? names[value] : nullptr;
  const bool named = name != nullptr && *name != '\0';

  if (presentation == 's')
    return fmt::format_to(out, "{:#x}u /* {} */", unsigned_value, named ? name : "Invalid");
  if (presentation == 'n' && named)
    return fmt::format_to(out, "{}", name);
  return fmt::format_to(out, "{} ({})", named ? name : "Invalid", value);
}

fmt::appender FormatNumber(fmt::appender out, fmt::string_view specification,
                           fmt::format_args number)
{
  return fmt::vformat_to(out, fmt::format("{{:{}}}", specification), number);
}
}  // namespace Common::detail
