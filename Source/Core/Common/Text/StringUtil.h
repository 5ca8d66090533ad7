// Comparing, trimming, splitting and replacing text. Text is UTF-8, and only ASCII letters have a
// case.

#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

constexpr char ToLower(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr char ToUpper(char c)
{
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

constexpr bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

constexpr bool IsLetter(char c)
{
  return ToLower(c) >= 'a' && ToLower(c) <= 'z';
}

constexpr bool IsPrintable(char c)
{
  return c >= ' ' && c <= '~';
}

void ToLowerInPlace(std::string& text);
void ToUpperInPlace(std::string& text);

bool CaseInsensitiveEquals(std::string_view a, std::string_view b);
bool CaseInsensitiveLess(std::string_view a, std::string_view b);

// CaseInsensitiveLess as the ordering of a map or a set.
struct CaseInsensitiveOrder
{
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const
  {
    return CaseInsensitiveLess(a, b);
  }
};

std::string_view StripCharacters(std::string_view text, std::string_view characters);
std::string_view StripWhitespace(std::string_view text);
std::string_view StripSpaces(std::string_view text);
std::string_view StripQuotes(std::string_view text);

// Removes one occurrence at most.
void StripTrailingChar(std::string& text, char character);
void TruncateAtNul(std::string& text);

void ReplaceBreaksWithSpaces(std::string& text);
std::string ReplaceAll(std::string text, std::string_view search, std::string_view replacement);

// Empty fields are kept, except after a delimiter that ends the text.
std::vector<std::string> SplitString(std::string_view text, char delimiter);

void ReplaceBackslashesInPlace(std::string& path);
std::string WithForwardSlashes(std::string path);

// "a/b.txt" gives "a/", "b" and ".txt"; any output may be null. False for an empty path.
// Backslashes do not separate; on Windows a colon does.
bool SplitPath(std::string_view path, std::string* directory, std::string* name,
               std::string* extension);

// The name with its extension.
std::string PathToFileName(std::string_view path);

// Formats like vsprintf in the "C" locale.
std::string FormatPrintf(const char* format, std::va_list arguments);
