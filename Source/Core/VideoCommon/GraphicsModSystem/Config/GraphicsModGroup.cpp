/*
 * Builds a game's mod list in two passes and then sorts it by weight. The group file's entries
 * come first, each with its settings applied, and their paths are remembered. The search of the
 * user and then the system mod folders adds the metadata files whose paths are not among those.
 */
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModGroup.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/JsonUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "VideoCommon/Textures/GameTextureFolders.h"

GraphicsModGroupConfig::GraphicsModGroupConfig(std::string game_id) : m_game_id(std::move(game_id))
{
}

std::string GraphicsModGroupConfig::GetPath() const
{
  // The ID comes from the disc, and names a file of this folder only.
  return fmt::format("{}/{}.json", File::GetUserPath(UserPathIndex::ConfigDir) + "GraphicMods",
                     ToPathComponent(m_game_id));
}

void GraphicsModGroupConfig::Load()
{
  // Filled from the group file only. Without it the folder search would list those mods a second
  // time, lacking their group settings.
  std::set<std::string> known_paths;

  if (const std::string path = GetPath(); File::Exists(path))
  {
    picojson::value root;
    std::string error;
    // Returning here skips the folder search as well. A group file that does not exist, or one
    // without a "mods" array, still lets the folders be searched.
    if (!ReadJsonFile(path, &root, &error))
    {
      LOG_ERROR(Video, "Failed to load graphics mod group json file '{}' due to parse error: {}",
                path, error);
      return;
    }
    if (!root.is<picojson::object>())
    {
      LOG_ERROR(Video,
                "Failed to load graphics mod group json file '{}' due to root not being an object!",
                path);
      return;
    }

    const picojson::object& object = root.get<picojson::object>();
    if (const auto mods = object.find("mods");
        mods != object.end() && mods->second.is<picojson::array>())
    {
      for (const picojson::value& element : mods->second.get<picojson::array>())
      {
        if (!element.is<picojson::object>())
          continue;
        const picojson::object& entry = element.get<picojson::object>();
        std::optional<GraphicsModConfig> mod = GraphicsModConfig::CreateFromEntry(entry);
        // An entry that gives no mod records no path, so the folder search can still come upon its
        // file.
        if (!mod)
          continue;
        mod->ApplyGroupEntry(entry);
        known_paths.insert(mod->GetAbsolutePath());
        m_mods.push_back(std::move(*mod));
      }
    }
  }

  for (const GraphicsModConfig::Source source :
       {GraphicsModConfig::Source::User, GraphicsModConfig::Source::System})
  {
    for (const std::string& folder :
         FindGameTextureDirectories(GetGraphicsModsFolder(source), m_game_id))
    {
      LoadModsFromFolder(folder, source, known_paths);
    }
  }

  // The sort is stable, so mods of equal weight keep their loading order: A, B and C with weights
  // 1, 0 and 1 end as B, A, C.
  std::stable_sort(
      m_mods.begin(), m_mods.end(),
      [](const GraphicsModConfig& a, const GraphicsModConfig& b) { return a.weight < b.weight; });
  ++m_change_count;
}

void GraphicsModGroupConfig::LoadModsFromFolder(const std::string& folder,
                                                GraphicsModConfig::Source source,
                                                const std::set<std::string>& known_paths)
{
  for (const std::string& found : Common::DoFileSearch({folder}, {".json"}, true))
  {
    std::string name;
    // The name comes without its extension, so of the JSON files found only "metadata.json"
    // passes.
    if (!SplitPath(found, nullptr, &name, nullptr) || name != "metadata")
      continue;
    const std::string path = WithForwardSlashes(found);
    // The set compares exact text, hence the uniform slashes: the same file spelt with other
    // separators would count as unknown.
    if (known_paths.contains(path))
      continue;
    if (std::optional<GraphicsModConfig> mod = GraphicsModConfig::Create(path, source))
      m_mods.push_back(std::move(*mod));
  }
}
