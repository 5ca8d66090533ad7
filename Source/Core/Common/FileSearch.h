// Finds files by the ending of their names.

#pragma once

#include <string>
#include <vector>

namespace Common
{
// The paths are sorted, unique and written with forward slashes. Endings are compared without
// regard to case. With no endings at all every entry is listed, folders included.
std::vector<std::string> DoFileSearch(const std::vector<std::string>& directories,
                                      const std::vector<std::string>& extensions = {},
                                      bool recursive = false);
}  // namespace Common
