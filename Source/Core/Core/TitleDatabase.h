// The names of titles, by their ID.

#pragma once

#include <string>

namespace DiscIO
{
enum class Language;
}

namespace Core
{
// No list of names ships with the system, so every title is known by its ID alone.
class TitleDatabase
{
public:
  // Empty for a title that is not listed.
  std::string GetTitleName(const std::string& id, DiscIO::Language language) const;
  // "Name (ID)", or the ID alone for a title that is not listed.
  std::string Describe(const std::string& id, DiscIO::Language language) const;
};
}  // namespace Core
