#include "VideoCommon/Textures/GameTextureFolders.h"

#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"

namespace
{
// The ID comes from the disc: one that could name a folder outside the root names none.
bool CanNameAFolder(std::string_view game_id)
{
  return game_id.find_first_of("/\\") == std::string_view::npos &&
         game_id.find("..") == std::string_view::npos;
}
}  // namespace

std::set<std::string> FindGameTextureDirectories(const std::string& any_root,
                                                 std::string_view game_id)
{
  // Searches answer with forward slashes, and so does this.
  const std::string root = WithForwardSlashes(any_root);
  std::set<std::string> folders;
  const std::string_view short_id = game_id.substr(0, 3);

  if (CanNameAFolder(game_id))
  {
    if (const std::string folder = root + std::string(game_id); File::Exists(folder))
      folders.insert(folder);
    else if (const std::string short_folder = root + std::string(short_id);
             File::Exists(short_folder))
      folders.insert(short_folder);
  }

  for (const std::string& path : Common::DoFileSearch({root}, {".txt"}, true))
  {
    std::string name;
    if (!SplitPath(path, nullptr, &name, nullptr))
      continue;
    if (name != game_id && name != short_id && name != "all")
      continue;
    if (!path.starts_with(root))
      continue;
    // A marker lying in the root itself is inside no folder of it.
    const std::size_t top_end = path.find('/', root.size());
    if (top_end != std::string::npos)
      folders.insert(path.substr(0, top_end));
  }
  return folders;
}
