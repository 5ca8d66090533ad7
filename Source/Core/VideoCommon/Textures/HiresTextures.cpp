/*
 * Keeps a table from replacement ids to their arbitrary-mipmap flags, which folder scans fill and
 * lookups of game textures read. A scan also tells the asset library which file each id stands for
 * and, with caching on, creates the texture objects and queues them. The next search starts the
 * queued loads, then matches the game texture's name against the table and returns a cached or a
 * new object. One mutex that cannot be locked twice by a thread guards all of this state, so
 * functions that take it are called only after it is released.
 */
#include "VideoCommon/Textures/HiresTextures.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "Common/FileSearch.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/System.h"
#include "VideoCommon/Assets/DirectFilesystemAssetLibrary.h"
#include "VideoCommon/Resources/CustomResourceManager.h"
#include "VideoCommon/Resources/TextureDataResource.h"
#include "VideoCommon/Textures/GameTextureFolders.h"
#include "VideoCommon/Textures/TextureInfo.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
constexpr std::string_view TEXTURE_PREFIX = "tex1_";
constexpr std::string_view ARBITRARY_MIPMAPS = "_arb";

// The scan may run on the emulation thread while the video thread looks textures up.
std::mutex s_lock;
std::unordered_map<std::string, bool> s_hires_texture_id_to_arbmipmap;
std::unordered_map<std::string, std::shared_ptr<HiresTexture>> s_hires_texture_cache;
std::shared_ptr<VideoCommon::DirectFilesystemAssetLibrary> s_file_library =
    std::make_shared<VideoCommon::DirectFilesystemAssetLibrary>();
// Textures to start loading at the next lookup, which is on the thread that owns the resources.
std::vector<std::shared_ptr<HiresTexture>> s_to_preload;

// The caller holds s_lock. The library is replaced instead of emptied: a load that has already
// copied the old pointer keeps that library alive until it is done.
void ClearLocked()
{
  s_hires_texture_id_to_arbmipmap.clear();
  s_hires_texture_cache.clear();
  s_to_preload.clear();
  s_file_library = std::make_shared<VideoCommon::DirectFilesystemAssetLibrary>();
}

// The caller holds s_lock, since this writes the table, the cache, the queue and the library.
void ScanFolder(const std::string& folder, bool preload)
{
  s_file_library->Watch(folder);
  bool has_duplicates = false;
  for (const std::string& path : Common::DoFileSearch({folder}, {".png", ".dds"}, true))
  {
    std::string id;
    SplitPath(path, nullptr, &id, nullptr);
    if (!id.starts_with(TEXTURE_PREFIX))
      continue;
    bool arbitrary = false;
    if (id.size() >= ARBITRARY_MIPMAPS.size())
    {
      // The marker may stand anywhere in the name and is cut out, because lookups compare names
      // without it: "tex1_a_arb" is stored as "tex1_a" with the flag set.
      if (const size_t marker = id.find(ARBITRARY_MIPMAPS); marker != std::string::npos)
      {
        arbitrary = true;
        id.erase(marker, ARBITRARY_MIPMAPS.size());
      }
    }
    // The first file to claim an id keeps it, with its path and flag. Ids from earlier scans count
    // as taken, and so do two files that differ only in the marker.
    if (!s_hires_texture_id_to_arbmipmap.try_emplace(id, arbitrary).second)
    {
      has_duplicates = true;
      continue;
    }
    s_file_library->SetAssetIDMapData(id, {{"texture", path}});
    if (preload)
    {
      // The queue and the cache share one object, so a search returns the very texture whose load
      // was started from the queue.
      auto texture = std::make_shared<HiresTexture>(arbitrary, id);
      s_to_preload.push_back(texture);
      s_hires_texture_cache.try_emplace(id, std::move(texture));
    }
  }
  if (has_duplicates)
    LOG_ERROR(Video, "One or more textures at path '{}' were already inserted", folder);
}
}  // namespace

HiresTexture::HiresTexture(bool has_arbitrary_mipmaps, std::string id)
    : m_has_arbitrary_mipmaps(has_arbitrary_mipmaps), m_id(std::move(id))
{
}

VideoCommon::TextureDataResource* HiresTexture::LoadTexture() const
{
  std::shared_ptr<VideoCommon::CustomAssetLibrary> library;
  {
    // Held just for the copy of the pointer, which may be replaced by another thread at any time.
    // The resource manager is called without the lock.
    const std::lock_guard lock(s_lock);
    library = s_file_library;
  }
  return Core::System::GetInstance().GetCustomResourceManager().GetTextureDataFromAsset(
      m_id, std::move(library));
}

namespace HiresTextures
{
void Update()
{
  const std::lock_guard lock(s_lock);
  if (!g_active_video_config.HiresTextures)
  {
    ClearLocked();
    return;
  }

  const bool preload = g_active_video_config.CacheHiresTextures;
  const std::string root = File::GetUserPath(UserPathIndex::LoadTexturesDir);
  for (const std::string& folder :
       FindGameTextureDirectories(root, ConfigManager::GetInstance().GetGameID()))
  {
    ScanFolder(folder, preload);
  }

  if (preload)
  {
    OSD::AddMessage(fmt::format("Loading '{}' custom textures", s_hires_texture_cache.size()),
                    10000, 0xFFFFFF30);
  }
  else
  {
    OSD::AddMessage(
        fmt::format("Found '{}' custom textures", s_hires_texture_id_to_arbmipmap.size()), 10000,
        0xFFFFFF30);
  }
}

void Clear()
{
  const std::lock_guard lock(s_lock);
  ClearLocked();
}

void Shutdown()
{
  Clear();
}

std::pair<std::string, bool> LookUpTextureId(const TextureInfo& info)
{
  const std::lock_guard lock(s_lock);
  if (s_hires_texture_id_to_arbmipmap.empty())
    return {};
  const TextureInfo::NameDetails name = info.CalculateTextureName();
  // From the most to the least specific: the full name, then "$" in place of the palette's name,
  // then "$" in place of the texture's. With base "b", texture "t" and format "f", the second is
  // "b_t_$_f". The first id in the table wins.
  const std::string candidates[] = {
      name.GetFullName(),
      fmt::format("{}_{}_$_{}", name.base_name, name.texture_name, name.format_name),
      fmt::format("{}_${}_{}", name.base_name, name.tlut_name, name.format_name),
  };
  for (const std::string& id : candidates)
  {
    if (const auto found = s_hires_texture_id_to_arbmipmap.find(id);
        found != s_hires_texture_id_to_arbmipmap.end())
    {
      return {id, found->second};
    }
  }
  return {};
}

std::shared_ptr<HiresTexture> Search(const TextureInfo& info)
{
  std::vector<std::shared_ptr<HiresTexture>> to_preload;
  {
    const std::lock_guard lock(s_lock);
    // Emptying the queue by a swap starts each queued load once and lets the lock go before
    // LoadTexture, which takes it again and would otherwise deadlock.
    std::swap(to_preload, s_to_preload);
  }
  for (const std::shared_ptr<HiresTexture>& texture : to_preload)
    texture->LoadTexture();

  const auto [id, arbitrary] = LookUpTextureId(info);
  if (id.empty())
    return nullptr;
  const std::lock_guard lock(s_lock);
  if (const auto found = s_hires_texture_cache.find(id); found != s_hires_texture_cache.end())
    return found->second;
  auto texture = std::make_shared<HiresTexture>(arbitrary, id);
  // Without caching, the caller gets the only reference, and each further search for the id makes
  // a new object.
  if (g_active_video_config.CacheHiresTextures)
    s_hires_texture_cache.emplace(id, texture);
  return texture;
}
}  // namespace HiresTextures
