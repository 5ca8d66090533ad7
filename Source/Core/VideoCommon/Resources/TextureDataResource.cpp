/*
 * Keeps a custom texture's data in system memory with its load time, taking both from the asset
 * once it has loaded and dropping both on unload so that the next request collects them again.
 */
#include "VideoCommon/Resources/TextureDataResource.h"

#include "VideoCommon/Assets/CustomAssetCache.h"
#include "VideoCommon/Assets/TextureAsset.h"

namespace VideoCommon
{
TextureDataResource::TextureDataResource(ResourceContext context)
    : Resource(std::move(context)),
      m_texture_asset(m_context.asset_cache->CreateAsset<RawTextureAsset>(
          m_context.primary_asset_id, m_context.asset_library, this))
{
}

void TextureDataResource::MarkAsActive()
{
  m_context.asset_cache->MarkAssetActive(m_texture_asset);
}

void TextureDataResource::MarkAsPending()
{
  m_context.asset_cache->MarkAssetPending(m_texture_asset);
}

void TextureDataResource::OnUnloadRequested()
{
  // Without this the resource would stay ready with bytes that the cache has given up.
  m_data.reset();
  m_load_time = 0;
  Restart();
}

Resource::TaskResult TextureDataResource::CollectPrimaryData()
{
  // Read before the data: if a reload falls between the two reads, the stored time is too old
  // rather than too new for the data.
  const s64 load_time = m_texture_asset->GetLastLoadedTime();
  std::shared_ptr<CustomTextureData> data = m_texture_asset->GetData();
  if (!data)
    return TaskResult::Pending;
  // Replaced only now, so during a reload GetData keeps returning the earlier data.
  m_data = std::move(data);
  m_load_time = load_time;
  return TaskResult::Complete;
}
}  // namespace VideoCommon
