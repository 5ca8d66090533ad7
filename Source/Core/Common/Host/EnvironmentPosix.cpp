#include "Common/Host/Environment.h"

#include <cstdlib>

namespace Common
{
std::optional<std::string> ReadEnvironment(const char* name)
{
  const char* const value = std::getenv(name);
  if (!value || !*value)
    return std::nullopt;
  return value;
}

void WriteEnvironment(const char* name, const std::string& value)
{
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), true);
}
}  // namespace Common
