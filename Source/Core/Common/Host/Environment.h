// The process's environment variables, as UTF-8.

#pragma once

#include <optional>
#include <string>

namespace Common
{
// An empty value counts as none.
std::optional<std::string> ReadEnvironment(const char* name);

// Programs started afterwards inherit it. An empty value removes the variable.
void WriteEnvironment(const char* name, const std::string& value);
}  // namespace Common
