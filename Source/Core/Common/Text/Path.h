// UTF-8 paths to and from the standard library's. Constructing a std::filesystem::path straight
// from a std::string is not safe on Windows.

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

std::filesystem::path StringToPath(std::string_view path);
std::string PathToString(const std::filesystem::path& path);

// Makes a text from outside, such as a disc's game ID, safe to use as one component of a path:
// separators, colons and control characters become "_", and so does a whole text of "." or "..".
inline std::string ToPathComponent(std::string_view text)
{
  if (text == "." || text == "..")
    return "_";

  std::string component(text);
  for (char& c : component)
  {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < ' ' || c == '\x7F')
      c = '_';
  }
  return component;
}
