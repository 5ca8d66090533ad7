/*
 * Treats every title as unlisted: GetTitleName ignores its arguments and returns an empty string,
 * so Describe gives back the bare ID.
 */
#include "Core/TitleDatabase.h"

#include <fmt/format.h>

namespace Core
{
std::string TitleDatabase::GetTitleName(const std::string&, DiscIO::Language) const
{
  return {};
}

std::string TitleDatabase::Describe(const std::string& id, DiscIO::Language language) const
{
  const std::string name = GetTitleName(id, language);
  return name.empty() ? id : fmt::format("{} ({})", name, id);
}
}  // namespace Core
