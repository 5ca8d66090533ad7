// Error texts and module names that only Windows has.

#pragma once

#include <optional>
#include <string>

#include <fmt/core.h>

#include "Common/CommonTypes.h"

// As the system gives it, with its final line break; empty for an unknown code.
std::string GetWin32ErrorString(u32 code);

std::string GetHResultMessage(s32 result);

// The file of a loaded module, or of the executable for a null handle.
std::optional<std::wstring> GetModuleName(void* module);

// Formats an HRESULT as its message and its code.
struct HResultText
{
  s32 result;
};

template <>
struct fmt::formatter<HResultText>
{
  constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }

  auto format(HResultText text, fmt::format_context& context) const
  {
    return fmt::format_to(context.out(), "{} ({:#010x})", GetHResultMessage(text.result),
                          u32(text.result));
  }
};
