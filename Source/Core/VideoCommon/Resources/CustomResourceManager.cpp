/*
 * Keeps resources in maps by asset id and serves each request the same way: find the slot, make
 * the resource if the slot is empty, let it advance, and return a raw pointer that the map still
 * owns. A new resource gets a context of raw pointers to the cache, pool, worker, compiler and
 * placeholder textures held here. Initialize must therefore run before the first request, and the
 * resources must go before the things their contexts point to.
 */
#include "VideoCommon/Resources/CustomResourceManager.h"

#include "Core/System.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Resources/MaterialResource.h"
#include "VideoCommon/Resources/PipelineHash.h"
#include "VideoCommon/Resources/ShaderResource.h"
#include "VideoCommon/Resources/TextureDataResource.h"
#include "VideoCommon/Resources/TextureResource.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/VideoEvents.h"

namespace VideoCommon
{
namespace
{
constexpr const char* WORKER_NAME = "resource-worker";

void RunItem(std::function<void()> item)
{
  item();
}

// The slot is a reference into a std::map, so it stays valid even when processing a material
// inserts further materials, shaders and textures. The resource advances on a hit as well as after
// it is made, so a caller that keeps asking drives it to completion.
template <typename Kind, typename Make>
Kind* FindOrMake(std::unique_ptr<Kind>& slot, Make make)
{
  if (!slot)
    slot = make();
  slot->MarkActiveAndProcess();
  return slot.get();
}
}  // namespace

CustomResourceManager::CustomResourceManager() = default;

CustomResourceManager::~CustomResourceManager()
{
  Shutdown();
}

void CustomResourceManager::Initialize()
{
  m_asset_cache.Initialize();
  m_worker.Start(WORKER_NAME, RunItem);
  m_host_config = GetShaderHostConfig();
  m_shader_compiler = g_gfx->CreateAsyncShaderCompiler();
  m_shader_compiler->StartWorkerThreads(1);
  // The callback captures this, which is why Shutdown drops the hook before it takes the cache
  // down.
  m_frame_hook = Core::System::GetInstance().GetVideoEvents().after_frame.Register(
      [this](Core::System&) { m_asset_cache.Update(); });
  CreatePlaceholders();
}

// A material binds one of the magenta textures when its texture entry names no asset. It chooses
// by the shader's sampler type, so array, 2D and cube samplers each need a texture of their own
// shape.
void CustomResourceManager::CreatePlaceholders()
{
  constexpr u32 MAGENTA = 0xFF00FFFF;
  m_invalid_array_texture = CreatePlaceholderTexture("Invalid Array Texture",
                                                     AbstractTextureType::Texture2DArray, MAGENTA);
  m_invalid_color_texture =
      CreatePlaceholderTexture("Invalid Color Texture", AbstractTextureType::Texture2D, MAGENTA);
  m_invalid_cubemap_texture =
      CreatePlaceholderTexture("Invalid Cubemap Texture", AbstractTextureType::CubeMap, MAGENTA);
  m_invalid_transparent_texture = CreatePlaceholderTexture(
      "Invalid Transparent Texture", AbstractTextureType::Texture2D, 0x00000000);
}

void CustomResourceManager::Shutdown()
{
  // The pointer is null if Initialize never ran or Shutdown already did. The threads stop before
  // Reset frees the materials because a queued pipeline build holds a bare pointer to its
  // material's uid.
  if (m_shader_compiler)
  {
    m_shader_compiler->StopWorkerThreads();
    m_shader_compiler->ClearAllWork();
  }
  m_frame_hook = {};
  m_asset_cache.Shutdown();
  m_worker.Shutdown();
  Reset();
  // The compiler belongs to the device, which goes after this.
  m_shader_compiler.reset();
}

void CustomResourceManager::Reset()
{
  // Materials go first because their data holds raw pointers to the shaders and textures that the
  // later maps own.
  m_material_resources_by_pipeline.clear();
  m_material_resources.clear();
  m_shader_resources.clear();
  m_texture_data_resources.clear();
  m_texture_resources.clear();

  m_invalid_transparent_texture.reset();
  m_invalid_color_texture.reset();
  m_invalid_cubemap_texture.reset();
  m_invalid_array_texture.reset();

  m_asset_cache.Reset();
  m_texture_pool.Reset();
  m_worker.Start(WORKER_NAME, RunItem);
}

void CustomResourceManager::MarkAssetDirty(const CustomAssetLibrary::AssetID& asset_id)
{
  m_asset_cache.AddReloadRequest(asset_id);
}

// The compiler and placeholder pointers are copied as they stand, so a context made before
// Initialize would carry nulls for them.
ResourceContext CustomResourceManager::MakeContext(const CustomAssetLibrary::AssetID& asset_id,
                                                   std::shared_ptr<CustomAssetLibrary> library)
{
  return {.primary_asset_id = asset_id,
          .asset_library = std::move(library),
          .asset_cache = &m_asset_cache,
          .resource_manager = this,
          .texture_pool = &m_texture_pool,
          .worker_queue = &m_worker,
          .shader_compiler = m_shader_compiler.get(),
          .invalid_array_texture = m_invalid_array_texture.get(),
          .invalid_color_texture = m_invalid_color_texture.get(),
          .invalid_cubemap_texture = m_invalid_cubemap_texture.get(),
          .invalid_transparent_texture = m_invalid_transparent_texture.get()};
}

TextureDataResource*
CustomResourceManager::GetTextureDataFromAsset(const CustomAssetLibrary::AssetID& asset_id,
                                               std::shared_ptr<CustomAssetLibrary> library)
{
  return FindOrMake(m_texture_data_resources[asset_id], [&] {
    return std::make_unique<TextureDataResource>(MakeContext(asset_id, std::move(library)));
  });
}

TextureResource*
CustomResourceManager::GetTextureFromAsset(const CustomAssetLibrary::AssetID& asset_id,
                                           std::shared_ptr<CustomAssetLibrary> library)
{
  return FindOrMake(m_texture_resources[asset_id], [&] {
    return std::make_unique<TextureResource>(MakeContext(asset_id, std::move(library)));
  });
}

ShaderResource* CustomResourceManager::GetShaderFromAsset(
    const CustomAssetLibrary::AssetID& asset_id, u64 key, const std::optional<PipelineUid>& uid,
    const std::string& preprocessor, std::shared_ptr<CustomAssetLibrary> library)
{
  // One shader asset can have several resources, one for each key. A material's key hashes its
  // pipeline uid and its HAS_SAMPLER defines, so two materials that share the asset but fill
  // different sampler slots get separate shaders.
  return FindOrMake(m_shader_resources[asset_id][key], [&] {
    return std::make_unique<ShaderResource>(MakeContext(asset_id, std::move(library)), uid,
                                            preprocessor, m_host_config);
  });
}

MaterialResource*
CustomResourceManager::GetMaterialFromAsset(const CustomAssetLibrary::AssetID& asset_id,
                                            std::shared_ptr<CustomAssetLibrary> library)
{
  return FindOrMake(m_material_resources[asset_id], [&] {
    return std::make_unique<MaterialResource>(MakeContext(asset_id, std::move(library)));
  });
}

MaterialResource*
CustomResourceManager::GetMaterialFromAsset(const CustomAssetLibrary::AssetID& asset_id,
                                            const PipelineUid& uid,
                                            std::shared_ptr<CustomAssetLibrary> library)
{
  // Materials made for a pipeline live apart from those made without one, so one asset can serve
  // game geometry and a post-processing pass at once.
  return FindOrMake(m_material_resources_by_pipeline[asset_id][HashPipelineUid(uid)], [&] {
    return std::make_unique<MaterialResource>(MakeContext(asset_id, std::move(library)), uid);
  });
}
}  // namespace VideoCommon
