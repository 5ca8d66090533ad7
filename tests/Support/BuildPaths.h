// Finds the files of the source tree and of the build that is being tested.

#pragma once

#include <string>
#include <string_view>

namespace Support
{
std::string SourcePath(std::string_view relative_path);
std::string BuildPath(std::string_view relative_path);

// A guest program or disc, such as "hello.dol".
std::string GuestPath(std::string_view file_name);

// One of our host programs, named without a suffix.
std::string ProgramPath(std::string_view name);
}  // namespace Support
