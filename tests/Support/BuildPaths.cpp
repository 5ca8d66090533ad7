/*
 * Puts the source or build folder, each a string literal defined by the build, before a relative
 * name; guest files and programs both go through BuildPath.
 */
#include "Support/BuildPaths.h"

namespace Support
{
std::string SourcePath(std::string_view relative_path)
{
  return std::string(SOURCE_FOLDER "/").append(relative_path);
}

std::string BuildPath(std::string_view relative_path)
{
  return std::string(BUILD_FOLDER "/").append(relative_path);
}

std::string GuestPath(std::string_view file_name)
{
  return BuildPath("guest/").append(file_name);
}

std::string ProgramPath(std::string_view name)
{
  return BuildPath("bin/").append(name).append(PROGRAM_SUFFIX);
}
}  // namespace Support
