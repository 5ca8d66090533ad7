// The asset library over plain files of the host's file system. Users register, for each asset id,
// the files that make it up; a change to one of them on disk marks its asset for reloading.

#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "Common/FilesystemWatcher.h"
#include "VideoCommon/Assets/AssetMap.h"
#include "VideoCommon/Assets/CustomAssetLibrary.h"

namespace VideoCommon
{
class DirectFilesystemAssetLibrary final : public CustomAssetLibrary,
                                           public Common::FilesystemWatcher
{
public:
  DirectFilesystemAssetLibrary() = default;
  ~DirectFilesystemAssetLibrary() override;

  LoadInfo LoadRawTexture(const AssetID& asset_id, CustomTextureData* data) override;
  LoadInfo LoadTexture(const AssetID& asset_id, TextureData* data) override;
  LoadInfo LoadShader(const AssetID& asset_id, ShaderData* data) override;
  LoadInfo LoadMaterial(const AssetID& asset_id, MaterialData* data) override;
  LoadInfo LoadMesh(const AssetID& asset_id, MeshData* data) override;

  // Replaces the asset's files. A path belongs to the asset that registered it last.
  void SetAssetIDMapData(const AssetID& asset_id, AssetMap asset_files);
  // A copy, so that a registration meanwhile never changes a load in progress.
  AssetMap GetAssetFiles(const AssetID& asset_id) const;

private:
  void PathAdded(std::string_view path) override;
  void PathModified(std::string_view path) override;
  void PathRenamed(std::string_view old_path, std::string_view new_path) override;

  mutable std::mutex m_asset_map_lock;
  std::map<AssetID, AssetMap> m_assets;
  // Taken apart from the other lock, never with it.
  std::mutex m_path_lock;
  // Keyed as the watcher reports paths: with forward slashes.
  std::map<std::string, AssetID, std::less<>> m_path_to_asset;
};
}  // namespace VideoCommon
