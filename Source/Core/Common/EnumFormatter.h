// Enumerations in fmt format strings. A scoped enumeration prints as its number unless it has been
// given names, at global scope and in the order of its values (null for a value without one):
//
//   NAME_ENUM(Slot::SP1, "Slot A", "Slot B", "Serial Port 1");
//
// Then "{}" prints "Slot B (1)", "{:n}" prints "Slot B" and "{:s}", for shader source, prints
// "0x1u /* Slot B */".

#pragma once

#include <array>
#include <span>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "Common/CommonTypes.h"

namespace Common::detail
{
fmt::appender FormatNamedValue(fmt::appender out, char presentation, s64 value, u64 unsigned_value,
                               std::span<const char* const> names);
fmt::appender FormatNumber(fmt::appender out, fmt::string_view specification,
                           fmt::format_args number);
}  // namespace Common::detail

template <auto LAST_VALUE>
class EnumFormatter
{
public:
  using Enum = decltype(LAST_VALUE);
  using Names = std::array<const char*, std::size_t(LAST_VALUE) + 1>;

  constexpr explicit EnumFormatter(const Names& names) : m_names(names) {}

  constexpr auto parse(fmt::format_parse_context& context)
  {
    auto next = context.begin();
    if (next != context.end() && (*next == 'u' || *next == 'n' || *next == 's'))
      m_presentation = *next++;
    return next;
  }

  fmt::appender format(Enum value, fmt::format_context& context) const
  {
    return Common::detail::FormatNamedValue(context.out(), m_presentation, s64(value),
                                            std::make_unsigned_t<Enum>(value), m_names);
  }

private:
  Names m_names;
  char m_presentation = 'u';
};

#define NAME_ENUM(last_value, ...)                                                                 \
  template <>                                                                                      \
  struct fmt::formatter<decltype(last_value)> : EnumFormatter<last_value>                          \
  {                                                                                                \
    constexpr formatter() : EnumFormatter(Names{__VA_ARGS__}) {}                                   \
  }

template <typename Enum>
requires(std::is_scoped_enum_v<Enum> &&
         !std::is_same_v<Enum, std::byte>) struct fmt::formatter<Enum>
{
  constexpr auto parse(fmt::format_parse_context& context)
  {
    auto end = context.begin();
    while (end != context.end() && *end != '}')
      ++end;
    specification = {context.begin(), std::size_t(end - context.begin())};
    return end;
  }

  fmt::appender format(Enum value, fmt::format_context& context) const
  {
    const auto number = +std::to_underlying(value);
    return Common::detail::FormatNumber(context.out(), specification,
                                        fmt::make_format_args(number));
  }

  fmt::string_view specification;
};
