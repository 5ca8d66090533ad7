// The guest's printf, run on the host.

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/printf.h>

#include "Common/Text/Encoding.h"
#include "Core/HLE/HLE_OS.h"
#include "Core/HLE/HLE_VarArgs.h"

namespace HLE_OS
{
namespace
{
// The guest chooses widths and precisions, and could have us pad to gigabytes.
constexpr u32 MAX_FIELD_LENGTH = 4096;

constexpr std::string_view ALL_FLAGS = "-+ #0";
// C gives '#' no meaning for decimal conversions, so it is not passed on to the host's formatter.
constexpr std::string_view DECIMAL_FLAGS = "-+ 0";

struct Conversion
{
  // A view into the format string, so a Conversion must not outlive it.
  std::string_view flags;
  bool left_justified = false;
  std::optional<u32> width;
  std::optional<u32> precision;
  std::string_view length;
};

struct Count
{
  // Empty if the format gives no usable number.
  std::optional<u32> magnitude;
  bool negative = false;
};

// The count may exceed what is left, npos included: substr stops at the end, so a search that
// finds nothing takes the whole rest.
std::string_view Take(std::string_view& text, size_t count)
{
  const std::string_view taken = text.substr(0, count);
  text.remove_prefix(taken.size());
  return taken;
}

// Takes the prefix only when it is there, and otherwise leaves the text untouched.
bool Skip(std::string_view& text, std::string_view prefix)
{
  return text.starts_with(prefix) && !Take(text, prefix.size()).empty();
}

Count ParseCountOrStar(PrintArgs& args, std::string_view& format)
{
  if (Skip(format, "*"))
  {
    const u32 value = args.NextU32();
    // A star's value is an argument of its own, ahead of the one to print. For -8 the word is
    // 0xFFFFFFF8, and negating it unsigned gives 8, which is defined even for the lowest s32.
    return s32(value) < 0 ? Count{-value, true} : Count{value};
  }

  const std::string_view digits = Take(format, format.find_first_not_of("0123456789"));
  u32 value = 0;
  // Fails if there are no digits or if the number does not fit 32 bits; both count as no number
  // given.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{})
    return {};
  return {value};
}

// Takes all that stands between the percent sign and the conversion's letter.
Conversion ParseConversion(PrintArgs& args, std::string_view& format)
{
  Conversion conversion;
  // In "%-08.3lld" this takes "-0"; the width is then 8, the precision 3 and the length "ll",
  // which leaves the 'd' for the caller.
  conversion.flags = Take(format, format.find_first_not_of(ALL_FLAGS));

  const Count width = ParseCountOrStar(args, format);
  // A negative width from a star means left-justified, as if the '-' flag had been written.
  conversion.left_justified = width.negative || conversion.flags.contains('-');
  if (width.magnitude)
    conversion.width = std::min(*width.magnitude, MAX_FIELD_LENGTH);

  if (Skip(format, "."))
  {
    const Count precision = ParseCountOrStar(args, format);
    conversion.precision = precision.negative ? 0 : precision.magnitude.value_or(0);
  }

  // The longer names come first, or "%hhd" would match "h" and leave the second 'h' as the letter.
  for (const std::string_view length : {"hh", "h", "ll", "l", "L"})
  {
    if (Skip(format, length))
    {
      conversion.length = length;
      break;
    }
  }
  return conversion;
}

template <typename T>
std::string FormatNumber(const Conversion& conversion, std::string_view admitted_flags,
                         const std::string& tail, T value)
{
  std::string format = "%";
  // Walking the admitted flags rather than the guest's writes each at most once, however often the
  // guest repeats it.
  for (const char flag : admitted_flags)
  {
    if (flag == '-' ? conversion.left_justified : conversion.flags.contains(flag))
      format += flag;
  }
  if (conversion.width)
    format += std::to_string(*conversion.width);
  // Limited here and not in parsing, since a string's precision only bounds how much is read and
  // adds no padding.
  if (conversion.precision)
    format += fmt::format(".{}", std::min(*conversion.precision, MAX_FIELD_LENGTH));
  format += tail;

  try
  {
    return fmt::sprintf(format, value);
  }
  catch (const fmt::format_error&)
  {
    // A format that the library rejects is shown as text, so no exception leaves the hook.
    return format;
  }
}

std::string FormatSigned(PrintArgs& args, const Conversion& conversion)
{
  // Only "ll" takes 64 bits. A long is 32 bits on the guest, so "l" is read like no length at all.
  if (conversion.length == "ll")
    return FormatNumber(conversion, DECIMAL_FLAGS, "lld", s64(args.NextU64()));

  const s32 word = s32(args.NextU32());
  // Arguments narrower than a word arrive as whole words, so the upper bits are cut off: 0x1FF
  // under "%hhd" prints -1.
  const s32 value = conversion.length == "hh"  ? s8(word)
                    : conversion.length == "h" ? s16(word)
                                               : word;
  return FormatNumber(conversion, DECIMAL_FLAGS, "d", value);
}

std::string FormatUnsigned(PrintArgs& args, const Conversion& conversion, char letter)
{
  const std::string_view flags = letter == 'u' ? DECIMAL_FLAGS : ALL_FLAGS;
  if (conversion.length == "ll")
    return FormatNumber(conversion, flags, {'l', 'l', letter}, args.NextU64());

  const u32 word = args.NextU32();
  const u32 value = conversion.length == "hh"  ? u8(word)
                    : conversion.length == "h" ? u16(word)
                                               : word;
  return FormatNumber(conversion, flags, {letter}, value);
}

std::string Pad(const Conversion& conversion, const std::string& text)
{
  // Text longer than the width is kept whole. Both alignments are spelled out because fmt puts
  // strings to the left by default.
  const u32 width = conversion.width.value_or(0);
  return conversion.left_justified ? fmt::format("{0:<{1}}", text, width)
                                   : fmt::format("{0:>{1}}", text, width);
}

std::string ToShiftJIS(const std::u16string& text)
{
  return UTF8ToSHIFTJIS(UTF16ToUTF8(text));
}

// Empty for a letter that names no conversion.
std::optional<std::string> Convert(PrintArgs& args, Conversion conversion, char letter)
{
  const bool wide = conversion.length == "l";
  // The length is ignored here, since C passes a float among variable arguments as a double.
  if (std::string_view("aAeEfFgG").contains(letter))
    return FormatNumber(conversion, ALL_FLAGS, {letter}, args.NextF64());

  switch (letter)
  {
  case 'd':
  case 'i':
    return FormatSigned(args, conversion);
  case 'u':
  case 'o':
  case 'x':
  case 'X':
    return FormatUnsigned(args, conversion, letter);
  case 'p':
    // Pointers print as bare hexadecimal digits, so 0x80001234 becomes "80001234"; the admitted
    // flags leave out the '#' that would add a prefix.
    conversion.precision.reset();
    return FormatNumber(conversion, DECIMAL_FLAGS, "x", args.NextU32());
  case 'c':
    return Pad(conversion,
               wide ? ToShiftJIS({char16_t(args.NextU32())}) : std::string{char(args.NextU32())});
  case 's':
    return Pad(conversion, wide ? ToShiftJIS(args.NextU16String(conversion.precision))
                                : args.NextString(conversion.precision));
  case 'n':
    return "";
  default:
    return std::nullopt;
  }
}

// The format begins with a percent sign.
std::string ExpandConversion(PrintArgs& args, std::string_view& format)
{
  const std::string_view start = format;
  format.remove_prefix(1);
  const Conversion conversion = ParseConversion(args, format);
  const std::string_view letter = Take(format, 1);

  // What has been consumed is the difference in size: of "%5y!" one character is left, so "%5y" is
  // copied when 'y' proves to be no conversion.
  const std::string_view as_written = start.substr(0, start.size() - format.size());
  // The format ended within the conversion, as in "%-5".
  if (letter.empty())
    return std::string(as_written);
  return Convert(args, conversion, letter.front()).value_or(std::string(as_written));
}
}  // namespace

std::string ExpandPrintf(PrintArgs& args, std::string_view format)
{
  std::string result;
  while (!format.empty())
  {
    // This has to come before the general case, which would take the second percent sign for a
    // conversion's letter. Each branch consumes at least one character, so the loop ends.
    if (Skip(format, "%%"))
      result += '%';
    else if (format.starts_with('%'))
      result += ExpandConversion(args, format);
    else
      result += Take(format, format.find('%'));
  }
  return result;
}
}  // namespace HLE_OS
