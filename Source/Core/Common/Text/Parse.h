// Numbers and truth values to and from text, as the settings files store them.
//
// A parser takes the whole text and writes its result only when it succeeds. Integers follow the C
// library: leading white space and a sign are allowed, the empty text is 0, and base 0 means that
// "0x" starts a hexadecimal number and "0" an octal one.

#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Common/CommonTypes.h"

std::optional<u64> ParseUInt64(std::string_view text, int base = 0);
std::optional<s64> ParseInt64(std::string_view text, int base = 0);

template <std::integral T>
std::optional<T> ParseInteger(std::string_view text, int base = 0)
{
  const auto narrow = [](auto wide) -> std::optional<T> {
    if (!wide || !std::in_range<T>(*wide))
      return std::nullopt;
    return T(*wide);
  };
  if constexpr (std::is_signed_v<T>)
    return narrow(ParseInt64(text, base));
  else
    return narrow(ParseUInt64(text, base));
}

std::optional<s32> ParseInt32(std::string_view text);
bool TryParseUInt8(std::string_view text, u8* value, int base = 0);
bool TryParseUInt32(std::string_view text, u32* value, int base = 0);

// A comma serves as the decimal point too.
bool TryParseFloat(std::string_view text, float* value);
bool TryParseDouble(std::string_view text, double* value);

// Takes "true" and "false" in any case, and numbers equal to 1 or 0.
bool TryParseBool(std::string_view text, bool* value);

std::string IntToString(s32 value);
std::string ToHexString32(u32 value);
std::string ToHexString64(u64 value);
std::string FloatToString(float value);
std::string DoubleToString(double value);
std::string BoolToString(bool value);
