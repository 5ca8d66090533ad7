// The one owner of what custom assets become on the GPU side. Users ask it for a resource by asset
// id; it finds or makes the resource, lets it advance one step and hands it back. Once a frame it
// lets the asset cache collect loads, unload over the budget and schedule more. Requests run on the
// thread that processes GPU commands; MarkAssetDirty may come from any thread.

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "Common/Threading/WorkQueueThread.h"
#include "VideoCommon/Assets/CustomAssetCache.h"
#include "VideoCommon/Assets/CustomAssetLibrary.h"
#include "VideoCommon/Resources/Resource.h"
#include "VideoCommon/Resources/TexturePool.h"
#include "VideoCommon/Shaders/PipelineUid.h"
#include "VideoCommon/Shaders/ShaderHostConfig.h"

class AbstractTexture;

namespace VideoCommon
{
class AsyncShaderCompiler;
class MaterialResource;
class ShaderResource;
class TextureDataResource;
class TextureResource;

class CustomResourceManager
{
public:
  CustomResourceManager();
  ~CustomResourceManager();
  CustomResourceManager(const CustomResourceManager&) = delete;
  CustomResourceManager& operator=(const CustomResourceManager&) = delete;

  void Initialize();
  void Shutdown();
  void Reset();

  // An asset's files changed on disk.
  void MarkAssetDirty(const CustomAssetLibrary::AssetID& asset_id);

  TextureDataResource* GetTextureDataFromAsset(const CustomAssetLibrary::AssetID& asset_id,
                                               std::shared_ptr<CustomAssetLibrary> library);
  TextureResource* GetTextureFromAsset(const CustomAssetLibrary::AssetID& asset_id,
                                       std::shared_ptr<CustomAssetLibrary> library);
  // The key, the uid and the text only matter when the resource is made.
  ShaderResource* GetShaderFromAsset(const CustomAssetLibrary::AssetID& asset_id, u64 key,
                                     const std::optional<PipelineUid>& uid,
                                     const std::string& preprocessor,
                                     std::shared_ptr<CustomAssetLibrary> library);
  MaterialResource* GetMaterialFromAsset(const CustomAssetLibrary::AssetID& asset_id,
                                         std::shared_ptr<CustomAssetLibrary> library);
  MaterialResource* GetMaterialFromAsset(const CustomAssetLibrary::AssetID& asset_id,
                                         const PipelineUid& uid,
                                         std::shared_ptr<CustomAssetLibrary> library);

  CustomAssetCache& GetAssetCache() { return m_asset_cache; }
  TexturePool& GetTexturePool() { return m_texture_pool; }

private:
  ResourceContext MakeContext(const CustomAssetLibrary::AssetID& asset_id,
                              std::shared_ptr<CustomAssetLibrary> library);
  void CreatePlaceholders();

  CustomAssetCache m_asset_cache;
  TexturePool m_texture_pool;
  Common::WorkQueueThread<std::function<void()>> m_worker;
  std::unique_ptr<AsyncShaderCompiler> m_shader_compiler;

  std::map<CustomAssetLibrary::AssetID, std::map<u64, std::unique_ptr<MaterialResource>>>
      m_material_resources_by_pipeline;
  std::map<CustomAssetLibrary::AssetID, std::map<u64, std::unique_ptr<ShaderResource>>>
      m_shader_resources;
  std::map<CustomAssetLibrary::AssetID, std::unique_ptr<TextureDataResource>>
      m_texture_data_resources;
  std::map<CustomAssetLibrary::AssetID, std::unique_ptr<TextureResource>> m_texture_resources;
  std::map<CustomAssetLibrary::AssetID, std::unique_ptr<MaterialResource>> m_material_resources;

  ShaderHostConfig m_host_config;
  Common::EventHook m_frame_hook;

  std::unique_ptr<AbstractTexture> m_invalid_transparent_texture;
  std::unique_ptr<AbstractTexture> m_invalid_color_texture;
  std::unique_ptr<AbstractTexture> m_invalid_cubemap_texture;
  std::unique_ptr<AbstractTexture> m_invalid_array_texture;
};
}  // namespace VideoCommon
