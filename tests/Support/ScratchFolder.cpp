/*
 * Makes a folder with a random name below the system's temporary directory and ties its life to an
 * object. Reads and writes go through Path, which puts the folder's absolute prefix before a name.
 * ScratchUserFolder also points the global user root at its folder and later restores it.
 */
#include "Support/ScratchFolder.h"

#include <random>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"

namespace Support
{
ScratchFolder::ScratchFolder()
{
  std::random_device random;
  std::filesystem::path path;
  // create_directory returns false for a name already taken, and another number is drawn; other
  // errors throw.
  do
    path = std::filesystem::temp_directory_path() / fmt::format("brassvale-{:08x}", random());
  while (!std::filesystem::create_directory(path));
  m_path = WithForwardSlashes(PathToString(std::filesystem::absolute(path))) + '/';
}

ScratchFolder::~ScratchFolder()
{
  File::DeleteDirRecursively(m_path);
}

std::string ScratchFolder::Write(std::string_view name, std::string_view text) const
{
  const std::string path = Path(name);
  EXPECT_TRUE(File::CreateFullPath(path) && File::WriteStringToFile(path, text)) << path;
  return path;
}

std::string ScratchFolder::Write(std::string_view name, std::span<const u8> bytes) const
{
  return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string ScratchFolder::Read(std::string_view name) const
{
  std::string text;
  EXPECT_TRUE(File::ReadFileToString(Path(name), text)) << Path(name);
  return text;
}

ScratchUserFolder::ScratchUserFolder() : m_previous_root(File::GetUserPath(UserPathIndex::RootDir))
{
  File::SetUserPath(UserPathIndex::RootDir, Path());
}

ScratchUserFolder::~ScratchUserFolder()
{
  // The base class's destructor deletes the folder after this body, so the root is put back first.
  File::SetUserPath(UserPathIndex::RootDir, m_previous_root);
}
}  // namespace Support
