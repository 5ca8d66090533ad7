/*
 * Turns a loaded texture asset into a device texture and swaps it in when complete.
 * CollectPrimaryData checks the slices and derives the configuration, then ProcessData takes a
 * matching texture from the pool and fills it. The current texture stays usable throughout a
 * reload and goes back to the pool only after the swap. An unload returns it at once and restarts
 * the tasks.
 */
#include "VideoCommon/Resources/TextureResource.h"

#include <algorithm>

#include "VideoCommon/Assets/CustomAssetCache.h"
#include "VideoCommon/Assets/TextureAsset.h"
#include "VideoCommon/Resources/TexturePool.h"

namespace VideoCommon
{
namespace
{
AbstractTextureType ToTextureType(TextureDataType type)
{
  switch (type)
  {
  case TextureDataType::Texture2D:
    return AbstractTextureType::Texture2D;
  case TextureDataType::TextureCube:
    return AbstractTextureType::CubeMap;
  default:
    return AbstractTextureType::Texture2DArray;
  }
}

// Keeps the layer count in step with the texture type chosen above: one slice for 2D, six for a
// cube, at least one for an array.
bool SliceCountFits(TextureDataType type, size_t slices)
{
  switch (type)
  {
  case TextureDataType::Texture2D:
    return slices == 1;
  case TextureDataType::TextureCube:
    return slices == 6;
  default:
    return slices >= 1;
  }
}
}  // namespace

TextureResource::TextureResource(ResourceContext context)
    : Resource(std::move(context)),
      m_texture_asset(m_context.asset_cache->CreateAsset<TextureAsset>(
          m_context.primary_asset_id, m_context.asset_library, this))
{
}

TextureResource::~TextureResource() = default;

void TextureResource::MarkAsActive()
{
  m_context.asset_cache->MarkAssetActive(m_texture_asset);
}

void TextureResource::MarkAsPending()
{
  m_context.asset_cache->MarkAssetPending(m_texture_asset);
}

// Leaves the Data object alive but with a null texture, which anyone else who shares that Data
// will see. Null data, as before the first build, is accepted.
void TextureResource::ReleaseTexture(const std::shared_ptr<Data>& data)
{
  if (data && data->texture)
    m_context.texture_pool->ReleaseTexture(std::move(data->texture));
}

void TextureResource::OnUnloadRequested()
{
  ReleaseTexture(m_current);
  m_current.reset();
  // Built again from the reloaded asset at the next request.
  Restart();
}

void TextureResource::ResetData()
{
  m_pending = std::make_shared<Data>();
}

Resource::TaskResult TextureResource::CollectPrimaryData()
{
  m_pending->asset_data = m_texture_asset->GetData();
  if (!m_pending->asset_data)
    return TaskResult::Pending;

  const TextureData& data = *m_pending->asset_data;
  const auto& slices = data.texture_data.slices;
  if (slices.empty() || slices[0].levels.empty() || !SliceCountFits(data.type, slices.size()))
    return TaskResult::Error;

  // Only the levels that every slice has can be uploaded.
  size_t levels = slices[0].levels.size();
  // The smallest count wins: slices with 5, 3 and 4 levels give 3, so the upload loop never reads
  // past the end of a slice's levels.
  for (const auto& slice : slices)
    levels = std::min(levels, slice.levels.size());
  if (levels == 0)
    return TaskResult::Error;

  // The first level of the first slice sets the size and format for the whole texture.
  const auto& first = slices[0].levels[0];
  TextureConfig& config = m_pending->config;
  config.width = first.width;
  config.height = first.height;
  config.levels = u32(levels);
  config.layers = u32(slices.size());
  config.samples = 1;
  config.format = first.format;
  config.flags = 0;
  config.type = ToTextureType(data.type);
  return TaskResult::Complete;
}

Resource::TaskResult TextureResource::ProcessData()
{
  // The current texture is not in the pool yet, so a reload cannot be given the one still in use.
  // With one resource and an unchanged configuration, the first reload creates a second texture,
  // and later reloads alternate between the two.
  std::unique_ptr<AbstractTexture> texture =
      m_context.texture_pool->AllocateTexture(m_pending->config);
  if (!texture)
    return TaskResult::Error;
  ReleaseTexture(m_pending);
  m_pending->texture = std::move(texture);

  const auto& slices = m_pending->asset_data->texture_data.slices;
  // Covers each layer and level of the configuration, leaving no texels from a reused texture's
  // earlier life. A cube with 3 levels takes 6 x 3 = 18 loads.
  for (u32 layer = 0; layer < slices.size(); ++layer)
  {
    for (u32 level = 0; level < m_pending->config.levels; ++level)
    {
      const auto& source = slices[layer].levels[level];
      m_pending->texture->Load(level, source.width, source.height, source.row_length, source.data,
                               layer);
    }
  }

  // After the swap the pending slot holds the former Data, so the release below returns the old
  // texture, not the new one.
  std::swap(m_pending, m_current);
  ReleaseTexture(m_pending);
  return TaskResult::Complete;
}
}  // namespace VideoCommon
