/*
 * Converts between code pages and UTF-16 with iconv and a table, and supplies path conversion and
 * number formatting for POSIX hosts. CPToUTF16 and UTF16ToCP choose the route: Shift-JIS goes
 * through Iconv, code page 1252 through ConvertEach, and UTF-8 to the general converters. Each
 * Iconv call opens and closes its own descriptor, so conversions share no state.
 */
#include "Common/Text/HostText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>

#include <iconv.h>

#include "Common/ScopeGuard.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/Path.h"

namespace
{
// Code page 1252 is Latin-1 but for these. Windows passes the five unassigned bytes through, which
// the C library refuses to do.
constexpr u8 CP1252_SPECIALS_START = 0x80;
constexpr std::array<char16_t, 32> CP1252_SPECIALS = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// What Windows puts in place of a character that it cannot convert.
constexpr char UNKNOWN_BYTE = '?';
constexpr char16_t UNKNOWN_SHIFT_JIS_CHARACTER = 0x30FB;

char16_t DecodeCP1252(u8 byte)
{
  // Bytes below 0x80 wrap round to a large index, so one comparison covers both ends: 0x41 gives
  // 193 and stays itself, while 0x85 gives 5 and becomes 0x2026.
  const u8 index = byte - CP1252_SPECIALS_START;
  return index < CP1252_SPECIALS.size() ? CP1252_SPECIALS[index] : byte;
}

char EncodeCP1252(char16_t unit)
{
  // A unit whose low byte decodes back to it needs no search. 0x20AC fails this, as 0xAC decodes
  // to 0x00AC, and is then found at index 0, giving byte 0x80.
  if (DecodeCP1252(u8(unit)) == unit)
    return char(unit);
  const auto special = std::ranges::find(CP1252_SPECIALS, unit);
  if (special == CP1252_SPECIALS.end())
    return UNKNOWN_BYTE;
  return char(CP1252_SPECIALS_START + (special - CP1252_SPECIALS.begin()));
}

template <typename To, typename From>
std::basic_string<To> ConvertEach(std::basic_string_view<From> text, auto convert)
{
  // One output per unit means that a surrogate pair becomes two question marks in code page 1252.
  std::basic_string<To> result(text.size(), To());
  std::ranges::transform(text, result.begin(), convert);
  return result;
}

// No unit of input gives more than two bytes of output in either direction.
template <typename To, typename From>
std::basic_string<To> Iconv(const char* to, const char* from, std::basic_string_view<From> text,
                            To replacement)
{
  const iconv_t converter = iconv_open(to, from);
  if (converter == iconv_t(-1))
    return {};
  const Common::ScopeGuard close([&] { iconv_close(converter); });

  // Room for the worst case: three Shift-JIS bytes get three UTF-16 units, and three UTF-16 units
  // get six bytes.
  std::basic_string<To> result(text.size() * 2 / sizeof(To), To());
  char* input = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  char* output = reinterpret_cast<char*>(result.data());
  std::size_t input_left = text.size() * sizeof(From);
  std::size_t output_left = result.size() * sizeof(To);

  // On an error iconv leaves the pointers just after what it has converted, so the loop can
  // replace one unit and resume there. A character cut off by the end of the input is replaced in
  // the same way.
  while (input_left != 0 &&
         iconv(converter, &input, &input_left, &output, &output_left) == std::size_t(-1))
  {
    if (errno == E2BIG)
      return {};
    *reinterpret_cast<To*>(output) = replacement;
    output += sizeof(To);
    output_left -= sizeof(To);
    input += sizeof(From);
    input_left -= sizeof(From);
  }
  // Cuts off the room that was not used, as when two bytes made one character.
  result.resize(result.size() - output_left / sizeof(To));
  return result;
}
}  // namespace

// The converter named SHIFT_JIS would turn the backslash and the tilde into a yen sign and an
// overline.
std::u16string CPToUTF16(CodePage code_page, std::string_view bytes)
{
  switch (code_page)
  {
  case CodePage::ShiftJIS:
    // Naming the byte order keeps iconv from treating a byte order mark specially.
    return Iconv("UTF-16LE", "CP932", bytes, UNKNOWN_SHIFT_JIS_CHARACTER);
  case CodePage::Windows1252:
    return ConvertEach<char16_t>(bytes, DecodeCP1252);
  case CodePage::UTF8:
    return UTF8ToUTF16(bytes);
  }
  return {};
}

std::string UTF16ToCP(CodePage code_page, std::u16string_view text)
{
  switch (code_page)
  {
  case CodePage::ShiftJIS:
    return Iconv("CP932", "UTF-16LE", text, UNKNOWN_BYTE);
  case CodePage::Windows1252:
    return ConvertEach<char>(text, EncodeCP1252);
  case CodePage::UTF8:
    return UTF16ToUTF8(text);
  }
  return {};
}

std::filesystem::path StringToPath(std::string_view path)
{
  return path;
}

std::string PathToString(const std::filesystem::path& path)
{
  return path.native();
}

namespace HostText
{
constexpr std::string_view DIRECTORY_ENDS = "/";

int PrintInCLocale(char* buffer, std::size_t size, const char* format, std::va_list arguments)
{
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // This switches the locale of the calling thread alone, and it must be restored before
  // returning.
  const locale_t previous = uselocale(c_locale);
  const int length = std::vsnprintf(buffer, size, format, arguments);
  uselocale(previous);
  return length;
}
}  // namespace HostText
