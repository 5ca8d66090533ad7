// Where custom assets come from: a library knows which files make up each asset and turns them into
// the asset's data record. Loads run on the asset loader's threads.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

namespace VideoCommon
{
class CustomTextureData;
struct MaterialData;
struct MeshData;
struct ShaderData;
struct TextureData;

class CustomAssetLibrary
{
public:
  using AssetID = std::string;

  struct LoadInfo
  {
    // About what the loaded data occupies in memory; zero when the load failed.
    u64 bytes_loaded = 0;
  };

  CustomAssetLibrary() = default;
  CustomAssetLibrary(const CustomAssetLibrary&) = delete;
  CustomAssetLibrary& operator=(const CustomAssetLibrary&) = delete;
  virtual ~CustomAssetLibrary() = default;

  // Each writes into the record it is given, which a failure may leave half filled.
  virtual LoadInfo LoadRawTexture(const AssetID& asset_id, CustomTextureData* data) = 0;
  virtual LoadInfo LoadTexture(const AssetID& asset_id, TextureData* data) = 0;
  virtual LoadInfo LoadShader(const AssetID& asset_id, ShaderData* data) = 0;
  virtual LoadInfo LoadMaterial(const AssetID& asset_id, MaterialData* data) = 0;
  virtual LoadInfo LoadMesh(const AssetID& asset_id, MeshData* data) = 0;
};
}  // namespace VideoCommon
