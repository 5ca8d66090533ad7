/*
 * Collects the description files for the running game and turns them into image files on disk.
 * Load must run before GenerateTextures, which works on the configurations it left behind. All of
 * them paint into one map first, and only then is anything written, so each output file is written
 * once per run.
 */
#include "InputCommon/DynamicInputTextures/DynamicInputTextureManager.h"

#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "InputCommon/DynamicInputTextures/DITImage.h"
#include "VideoCommon/Textures/GameTextureFolders.h"

namespace InputCommon
{
using namespace DynamicInputTextures;

DynamicInputTextureManager::DynamicInputTextureManager() = default;
DynamicInputTextureManager::~DynamicInputTextureManager() = default;

void DynamicInputTextureManager::Load()
{
  // Dropped first, so loading again after a change of game keeps nothing of the old one.
  m_configurations.clear();
  const std::string game = ConfigManager::GetInstance().GetGameID();
  const std::string root = File::GetUserPath(UserPathIndex::DynamicInputTexturesDir);
  for (const std::string& folder : FindGameTextureDirectories(root, game))
  {
    for (const std::string& path : Common::DoFileSearch({folder}, {".json"}, false))
      m_configurations.emplace_back(path);
  }
}

void DynamicInputTextureManager::GenerateTextures(const IniDocument& document,
                                                  const std::vector<std::string>& controllers)
{
  // Shared by all configurations: on equal folder and output names the one loaded later wins.
  GeneratedTextures textures;
  for (const DITConfiguration& configuration : m_configurations)
    configuration.GenerateTextures(document, controllers, textures);

  const std::string game = ConfigManager::GetInstance().GetGameID();
  const std::string root = File::GetUserPath(UserPathIndex::LoadTexturesDir);
  for (const auto& [folder_name, images] : textures)
  {
    // Joined without a separator, so the root path has to end in one.
    const std::string folder = root + folder_name;
    const std::string markers = folder + "/gameids";
    // The marker directory lies inside the output folder, so creating it also provides the folder
    // for the images below.
    if (!File::IsDirectory(markers))
      File::CreateDirs(markers);
    // Ties the folder to the game for the custom-texture loader.
    File::IOFile(markers + "/" + game + ".txt", "w");
    for (const auto& [name, image] : images)
      WriteImageFile(folder + "/" + name, image);
  }
}
}  // namespace InputCommon
