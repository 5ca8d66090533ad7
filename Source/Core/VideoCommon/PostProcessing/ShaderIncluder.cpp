/*
 * Finds and reads the files that a shader includes, on behalf of glslang. Both kinds of directive
 * end up in Include, which tries the directories on its stack from the last to the first and takes
 * the first file that is allowed and can be read. The text stays in a list until glslang releases
 * it.
 */
#include "VideoCommon/PostProcessing/ShaderIncluder.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"

namespace VideoCommon
{
namespace
{
constexpr std::string_view NO_DIRECTORY = ".";

std::string GetDirectory(std::string_view path)
{
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? NO_DIRECTORY : path.substr(0, slash));
}

std::filesystem::path Normalize(const std::string& path)
{
  return StringToPath(path).lexically_normal();
}

bool LiesInside(const std::string& path, const std::string& folder)
{
  // Normalising first makes "a/b/../c" count as "a/c". A result that begins with ".." leads out of
  // the folder, and an empty one means that there is no relative path at all. Without the test for
  // an empty folder name, a relative path would count as inside it.
  const std::filesystem::path relative = Normalize(path).lexically_relative(Normalize(folder));
  return !folder.empty() && !relative.empty() && *relative.begin() != "..";
}
}  // namespace

// The result points into the text, so the text must be declared, and thereby initialised, before
// it.
ShaderIncluder::IncludedFile::IncludedFile(const std::string& path, std::string contents)
    : text(std::move(contents)), result(path, text.c_str(), text.size(), nullptr)
{
}

ShaderIncluder::ShaderIncluder(std::string local_root, std::string system_root)
    : m_local_root(std::move(local_root)), m_system_root(std::move(system_root))
{
}

ShaderIncluder::IncludeResult*
ShaderIncluder::includeSystem(const char* header_name, const char* includer_name, size_t depth)
{
  return Include(m_system_root, header_name, includer_name, depth);
}

ShaderIncluder::IncludeResult* ShaderIncluder::includeLocal(const char* header_name,
                                                            const char* includer_name, size_t depth)
{
  return Include(m_local_root, header_name, includer_name, depth);
}

void ShaderIncluder::releaseInclude(IncludeResult* result)
{
  // List elements never move, so the address identifies the file. A null result matches none.
  m_files.remove_if([result](const IncludedFile& file) { return &file.result == result; });
}

ShaderIncluder::IncludeResult* ShaderIncluder::Include(const std::string& root,
                                                       std::string_view header_name,
                                                       std::string_view includer_name, size_t depth)
{
  m_directory_stack.resize(depth);
  if (depth == 1)
  {
    const std::string directory = GetDirectory(includer_name);
    // A shader name without a slash tells nothing about its folder, so the root stands in.
    m_directory_stack.push_back(directory == NO_DIRECTORY ? root : directory);
  }

  for (size_t i = m_directory_stack.size(); i-- > 0;)
  {
    const std::string path =
        WithForwardSlashes(fmt::format("{}/{}", m_directory_stack[i], header_name));
    std::string text;
    // The check comes first, so a path outside the folders is not even opened, and the search goes
    // on.
    if (IsAllowed(path) && File::ReadFileToString(path, text))
    {
      m_directory_stack.push_back(GetDirectory(path));
      return &m_files.emplace_back(path, std::move(text)).result;
    }
  }
  return nullptr;
}

bool ShaderIncluder::IsAllowed(const std::string& path) const
{
  const std::array<std::string, 4> folders = {m_local_root, m_system_root,
                                              File::GetUserPath(UserPathIndex::RootDir),
                                              File::GetSysDirectory()};
  return std::ranges::any_of(folders,
                             [&](const std::string& folder) { return LiesInside(path, folder); });
}
}  // namespace VideoCommon
