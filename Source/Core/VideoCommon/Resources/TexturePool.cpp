/*
 * Hands out device textures by configuration and takes them back for later use. A texture is
 * either in the map or owned by the caller, never both. Reused textures keep their old texels, so
 * the caller must load each layer and level it will show.
 */
#include "VideoCommon/Resources/TexturePool.h"

#include <array>

#include "Common/Logging/Log.h"
#include "VideoCommon/Gfx/AbstractGfx.h"

namespace VideoCommon
{
std::unique_ptr<AbstractTexture> TexturePool::AllocateTexture(const TextureConfig& config)
{
  const auto found = m_textures.find(config);
  if (found != m_textures.end())
  {
    // Moved out before the erase, which would otherwise destroy the texture along with its entry.
    std::unique_ptr<AbstractTexture> texture = std::move(found->second);
    m_textures.erase(found);
    return texture;
  }
  std::unique_ptr<AbstractTexture> texture = g_gfx->CreateTexture(config, "");
  if (!texture)
  {
    LOG_ERROR(Video, "Failed to allocate a {}x{}x{} texture", config.width, config.height,
              config.layers);
  }
  return texture;
}

void TexturePool::ReleaseTexture(std::unique_ptr<AbstractTexture> texture)
{
  if (!texture)
    return;
  const TextureConfig config = texture->GetConfig();
  // The map allows equal keys, so several textures of one configuration can wait side by side.
  m_textures.emplace(config, std::move(texture));
}

std::unique_ptr<AbstractTexture> CreatePlaceholderTexture(std::string_view name,
                                                          AbstractTextureType type, u32 texel)
{
  TextureConfig config;
  config.width = 1;
  config.height = 1;
  // A cube map needs one layer for each of its six faces.
  config.layers = type == AbstractTextureType::CubeMap ? 6 : 1;
  config.type = type;
  std::unique_ptr<AbstractTexture> texture = g_gfx->CreateTexture(config, name);
  if (!texture)
    return nullptr;
  // Bytes in the order red, green, blue, alpha.
  const std::array<u8, 4> bytes = {u8(texel >> 24), u8(texel >> 16), u8(texel >> 8), u8(texel)};
  for (u32 layer = 0; layer < config.layers; ++layer)
    texture->Load(0, 1, 1, 1, bytes, layer);
  return texture;
}
}  // namespace VideoCommon
