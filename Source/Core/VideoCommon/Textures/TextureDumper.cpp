/*
 * Turns a texture's name, mipmap kind and level into one key, which is both the file name and the
 * member of the set that keeps a level from being saved twice.
 */
#include "VideoCommon/Textures/TextureDumper.h"

#include <fmt/format.h>

#include "Common/FileSearch.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Path.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/GraphicsSettings.h"
#include "VideoCommon/Gfx/AbstractTexture.h"

void TextureDumper::DumpTexture(const AbstractTexture& texture, std::string name, u32 level,
                                bool has_arbitrary_mipmaps)
{
  // The ID is whatever the disc says.
  const std::string folder = File::GetUserPath(UserPathIndex::DumpTexturesDir) +
                             ToPathComponent(ConfigManager::GetInstance().GetGameID());
  // An empty set means that the folder has not been searched. The insertion below leaves at least
  // one name, so later calls skip the search.
  if (m_dumped_textures.empty())
    FindEarlierDumps(folder);

  if (has_arbitrary_mipmaps)
    name += "_arb";
  // Level 2 with arbitrary mipmaps ends in "_arb_mip2"; level 0 gets no level suffix.
  if (level != 0)
    name += fmt::format("_mip{}", level);

  if (m_dumped_textures.insert(name).second)
  {
    texture.Save(fmt::format("{}/{}.png", folder, name), level,
                 GetSetting(Config::Graphics::TexturePNGCompressionLevel));
  }
}

void TextureDumper::FindEarlierDumps(const std::string& folder)
{
  File::CreateDirs(folder);
  for (const std::string& path : Common::DoFileSearch({folder}, {".png"}, true))
  {
    std::string name;
    // Folder and extension are dropped, which leaves the form that DumpTexture looks up.
    SplitPath(path, nullptr, &name, nullptr);
    m_dumped_textures.insert(std::move(name));
  }
  LOG_NOTICE(Video, "Found {} dumped textures that will not be re-dumped.",
             m_dumped_textures.size());
}
