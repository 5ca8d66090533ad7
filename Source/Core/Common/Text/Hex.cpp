/*
 * Builds hexadecimal text through BytesToHexString, which alone places the separators; the other
 * two functions only choose its layout.
 */
#include "Common/Text/Hex.h"

#include <algorithm>

#include <fmt/core.h>

#include "Common/Text/StringUtil.h"

std::string HexOfBytes(std::span<const u8> bytes)
{
  return BytesToHexString(bytes, 0, false);
}

std::string BytesToHexString(std::span<const u8> bytes, std::size_t line_length, bool spaces)
{
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i)
  {
    text += fmt::format("{:02x}", bytes[i]);
    // The line feed replaces the space: with a line length of 2 and spaces, 01 02 03 gives "01
    // 02", a line feed, then "03 ".
    if (line_length != 0 && (i + 1) % line_length == 0)
      text += '\n';
    else if (spaces)
      text += ' ';
  }
  return text;
}

std::string HexDump(std::span<const u8> bytes)
{
  constexpr std::size_t BYTES_PER_LINE = 16;
  constexpr std::size_t COLUMNS_PER_BYTE = 3;

  std::string text;
  for (std::size_t offset = 0; offset < bytes.size(); offset += BYTES_PER_LINE)
  {
    const auto line = bytes.subspan(offset, std::min(BYTES_PER_LINE, bytes.size() - offset));
    // Padding to 48 columns keeps the characters aligned when the last line is short.
    text += fmt::format("{:06x}: {:<{}} ", offset, BytesToHexString(line, 0, true),
                        BYTES_PER_LINE * COLUMNS_PER_BYTE);
    for (const char character : line)
      text += IsPrintable(character) ? character : '.';
    text += '\n';
  }
  return text;
}
