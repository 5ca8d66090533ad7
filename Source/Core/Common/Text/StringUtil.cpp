/*
 * Compares, trims, splits, replaces and formats text byte by byte. Trimming functions that take a
 * view return a view of the same characters, so the underlying text must outlive the result.
 * SplitPath and FormatPrintf get their separators and locale handling from HostText.
 */
#include "Common/Text/StringUtil.h"

#include <algorithm>

#include "Common/Text/HostText.h"

void ToLowerInPlace(std::string& text)
{
  std::ranges::transform(text, text.begin(), ToLower);
}

void ToUpperInPlace(std::string& text)
{
  std::ranges::transform(text, text.begin(), ToUpper);
}

bool CaseInsensitiveEquals(std::string_view a, std::string_view b)
{
  return std::ranges::equal(a, b, {}, ToLower, ToLower);
}

bool CaseInsensitiveLess(std::string_view a, std::string_view b)
{
  // Comparing as unsigned puts UTF-8 bytes from 0x80 up after ASCII, even where char is signed.
  const auto lower_byte = [](char c) { return static_cast<unsigned char>(ToLower(c)); };
  return std::ranges::lexicographical_compare(a, b, {}, lower_byte, lower_byte);
}

std::string_view StripCharacters(std::string_view text, std::string_view characters)
{
  const std::size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos)
    return text.substr(0, 0);
  // For "  ab " the first kept index is 2 and the last is 3, giving length 2.
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string_view StripWhitespace(std::string_view text)
{
  return StripCharacters(text, " \t\r\n");
}

std::string_view StripSpaces(std::string_view text)
{
  return StripCharacters(text, " ");
}

std::string_view StripQuotes(std::string_view text)
{
  if (!text.starts_with('"') || !text.ends_with('"'))
    return text;
  text.remove_prefix(1);
  // A lone quote passes both tests above and is already gone by now.
  if (!text.empty())
    text.remove_suffix(1);
  return text;
}

void StripTrailingChar(std::string& text, char character)
{
  if (text.ends_with(character))
    text.pop_back();
}

void TruncateAtNul(std::string& text)
{
  // Without a NUL, find returns npos, and the minimum leaves the length unchanged.
  text.resize(std::min(text.find('\0'), text.size()));
}

void ReplaceBreaksWithSpaces(std::string& text)
{
  std::ranges::replace_if(
      text, [](char c) { return c == '\r' || c == '\n'; }, ' ');
}

std::string ReplaceAll(std::string text, std::string_view search, std::string_view replacement)
{
  // An empty search text matches at every position, so the loop would never end.
  if (search.empty())
    return text;
  // Searching resumes after the replacement, so turning "a" into "aa" terminates.
  for (std::size_t position = text.find(search); position != std::string::npos;
       position = text.find(search, position + replacement.size()))
  {
    text.replace(position, search.size(), replacement);
  }
  return text;
}

std::vector<std::string> SplitString(std::string_view text, char delimiter)
{
  std::vector<std::string> fields;
  // "a,,b," has starts 0, 2 and 3, giving "a", "" and "b"; the next start, 5, is the end. The last
  // field may run past the end because substr clips its length.
  for (std::size_t start = 0; start < text.size(); start += fields.back().size() + 1)
    fields.emplace_back(text.substr(start, text.find(delimiter, start) - start));
  return fields;
}

void ReplaceBackslashesInPlace(std::string& path)
{
  std::ranges::replace(path, '\\', '/');
}

std::string WithForwardSlashes(std::string path)
{
  ReplaceBackslashesInPlace(path);
  return path;
}

bool SplitPath(std::string_view path, std::string* directory, std::string* name,
               std::string* extension)
{
  if (path.empty())
    return false;

  // An output may be the very string that the path looks at.
  const std::string whole(path);
  const std::size_t separator = whole.find_last_of(HostText::DIRECTORY_ENDS);
  const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  std::size_t name_end = whole.rfind('.');
  // A dot in the directory starts no extension: "a.b/c" has its dot at 1 and its name at 4.
  if (name_end == std::string::npos || name_end < name_start)
    name_end = whole.size();

  if (directory)
    *directory = whole.substr(0, name_start);
  if (name)
    *name = whole.substr(name_start, name_end - name_start);
  if (extension)
    *extension = whole.substr(name_end);
  return true;
}

std::string PathToFileName(std::string_view path)
{
  std::string name, extension;
  SplitPath(path, nullptr, &name, &extension);
  return name + extension;
}

std::string FormatPrintf(const char* format, std::va_list arguments)
{
  std::va_list measured;
  // Measuring consumes its argument list, so it works on a copy and leaves the original for the
  // second pass.
  va_copy(measured, arguments);
  const int length = HostText::PrintInCLocale(nullptr, 0, format, measured);
  va_end(measured);

  // A formatting error gives a negative length, which becomes an empty string.
  std::string text(std::max(length, 0), '\0');
  // The extra byte lets the terminator land on the string's own.
  HostText::PrintInCLocale(text.data(), text.size() + 1, format, arguments);
  return text;
}
