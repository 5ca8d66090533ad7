/*
 * Parses numbers and truth values, and formats them back. Integers are read at 64 bits by
 * ParseWith and narrowed by ParseInteger, while ParseReal reads floating-point text. Deliver turns
 * an optional result into the bool and output pointer of most TryParse functions.
 */
#include "Common/Text/Parse.h"

#include <cerrno>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <fmt/core.h>

#include "Common/Text/StringUtil.h"

namespace
{
template <typename T>
std::optional<T> ParseWith(auto c_parser, std::string_view text, int base)
{
  // The C parsers need a terminator, which a view does not promise.
  const std::string terminated(text);
  char* end = nullptr;
  // The parsers set errno only on failure, so an old ERANGE would reject good text.
  errno = 0;
  const T value = c_parser(terminated.c_str(), &end, base);
  if (errno == ERANGE || end != terminated.c_str() + terminated.size())
    return std::nullopt;
  return value;
}

template <typename T>
std::optional<T> ParseReal(std::string_view text)
{
  // "1,5" reads as 1.5, but "1,000" reads as 1, because a comma never groups digits.
  std::istringstream stream(ReplaceAll(std::string(text), ",", "."));
  stream.imbue(std::locale::classic());
  T value;
  // Reaching the end proves that nothing follows the number, so even a trailing space fails. Empty
  // text fails too, unlike for integers.
  if (stream >> value && stream.eof())
    return value;
  return std::nullopt;
}

template <typename T>
bool Deliver(std::optional<T> parsed, T* value)
{
  if (parsed)
    *value = *parsed;
  return parsed.has_value();
}
}  // namespace

std::optional<u64> ParseUInt64(std::string_view text, int base)
{
  return ParseWith<u64>(std::strtoull, text, base);
}

std::optional<s64> ParseInt64(std::string_view text, int base)
{
  return ParseWith<s64>(std::strtoll, text, base);
}

std::optional<s32> ParseInt32(std::string_view text)
{
  return ParseInteger<s32>(text);
}

bool TryParseUInt8(std::string_view text, u8* value, int base)
{
  return Deliver(ParseInteger<u8>(text, base), value);
}

bool TryParseUInt32(std::string_view text, u32* value, int base)
{
  return Deliver(ParseInteger<u32>(text, base), value);
}

bool TryParseFloat(std::string_view text, float* value)
{
  return Deliver(ParseReal<float>(text), value);
}

bool TryParseDouble(std::string_view text, double* value)
{
  return Deliver(ParseReal<double>(text), value);
}

bool TryParseBool(std::string_view text, bool* value)
{
  // Text that is no number leaves this empty, which equals neither 1 nor 0, so the words are
  // tried.
  const std::optional<float> number = ParseReal<float>(text);
  if (number == 1.0f || CaseInsensitiveEquals(text, "true"))
    *value = true;
  else if (number == 0.0f || CaseInsensitiveEquals(text, "false"))
    *value = false;
  else
    return false;
  return true;
}

std::string IntToString(s32 value)
{
  return std::to_string(value);
}

std::string ToHexString32(u32 value)
{
  return fmt::format("0x{:08x}", value);
}

std::string ToHexString64(u64 value)
{
  return fmt::format("0x{:016x}", value);
}

std::string FloatToString(float value)
{
  // The # keeps the decimal point in whole numbers.
  return fmt::format("{:#}", value);
}

std::string DoubleToString(double value)
{
  return fmt::format("{:#}", value);
}

std::string BoolToString(bool value)
{
  return value ? "True" : "False";
}
