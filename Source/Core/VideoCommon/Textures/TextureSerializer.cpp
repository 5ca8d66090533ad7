/*
 * Writes host textures into save states and recreates them from there. Saving copies one level at
 * a time into a staging texture that the CPU can read, and from there straight into the state's
 * buffer. Loading reads the whole record, checks its configuration, takes a texture from the pool
 * and uploads the levels. Both directions walk the layers outside and the levels inside, and the
 * data has no markers, so the two loops must stay in step.
 */
#include "VideoCommon/Textures/TextureSerializer.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Gfx/AbstractGfx.h"

namespace
{
// So that a run of small textures shares one.
constexpr u32 MIN_READBACK_EDGE = 128;
// One for each eye.
constexpr u32 MAX_LAYERS = 2;

// False if the stored type is none of ours.
bool DoConfig(PointerWrap& p, TextureConfig& config)
{
  u32 type = u32(config.type);
  p.Do(config.width, config.height, config.levels, config.layers, config.samples, config.format,
       config.flags, type);
  config.type = AbstractTextureType(type);
  return type <= u32(AbstractTextureType::CubeMap);
}

// Limits a stored configuration to what this backend can create. The level count may not exceed a
// full mipmap chain, which for 256x64 is 9, and only RGBA8 may be a render target.
bool IsLoadable(const TextureConfig& config)
{
  const auto is_from_one_to = [](u32 value, u32 limit) { return value >= 1 && value <= limit; };
  const u32 allowed_flags =
      config.format == AbstractTextureFormat::RGBA8 ? TextureConfig::RENDER_TARGET : 0;
  return is_from_one_to(config.width, g_backend_info.MaxTextureSize) &&
         is_from_one_to(config.height, g_backend_info.MaxTextureSize) &&
         is_from_one_to(config.levels, std::bit_width(std::max(config.width, config.height))) &&
         is_from_one_to(config.layers, MAX_LAYERS) && config.samples == 1 &&
         config.format < AbstractTextureFormat::Undefined &&
         !AbstractTexture::IsDepthFormat(config.format) && (config.flags & ~allowed_flags) == 0;
}

u64 GetLevelSize(const TextureConfig& config, u32 level)
{
  // Widened before the multiplication, so that a large stored configuration cannot wrap around 32
  // bits.
  return u64{config.GetMipStride(level)} * config.GetMipHeight(level);
}

u64 GetDataSize(const TextureConfig& config)
{
  u64 layer_size = 0;
  for (u32 level = 0; level < config.levels; ++level)
    layer_size += GetLevelSize(config, level);
  return layer_size * config.layers;
}

void LoadLevels(AbstractTexture& texture, std::span<const u8> data)
{
  const TextureConfig& config = texture.GetConfig();
  for (u32 layer = 0; layer < config.layers; ++layer)
  {
    for (u32 level = 0; level < config.levels; ++level)
    {
      const u64 size = GetLevelSize(config, level);
      if (size > data.size())
      {
        LOG_ERROR(Video, "Insufficient texture data for layer {} level {}", layer, level);
        return;
      }
      const u32 width = config.GetMipWidth(level);
      // The row length equals the width because the levels are stored without padding between
      // rows.
      texture.Load(level, width, config.GetMipHeight(level), width, data.first(size), layer);
      data = data.subspan(size);
    }
  }
}
}  // namespace

void TextureSerializer::SaveTexture(const AbstractTexture& texture, TextureConfig config,
                                    PointerWrap& p)
{
  DoConfig(p, config);

  u32 size = u32(GetDataSize(config));
  if (p.IsWriting() && !PrepareReadback(config))
  {
    ALERT_WARNING("Failed to create staging texture for serialization");
    // The record stays well formed, and LoadTexture returns nothing for it because its data is
    // empty.
    size = 0;
  }
  p.Do(size);

  if (p.IsWriting() && size > p.BytesLeft())
    LOG_ERROR(Video, "Couldn't acquire {} bytes for serializing texture.", size);
  const std::span<u8> data = p.WriteInPlace(size);
  if (!data.empty())
    ReadLevels(texture, config, data.data());
}

bool TextureSerializer::PrepareReadback(const TextureConfig& config)
{
  // A larger texture of the same format will do. For 64x200 one of 128x200 is made, which later
  // serves 128x128 too, but 200x64 needs a new one because 128 is too narrow.
  if (!m_readback_texture || m_readback_texture->GetWidth() < config.width ||
      m_readback_texture->GetHeight() < config.height ||
      m_readback_texture->GetFormat() != config.format)
  {
    // Frees the old texture first, so that the two do not take up memory together.
    m_readback_texture.reset();
    m_readback_texture = g_gfx->CreateStagingTexture(
        StagingTextureType::Readback, {.width = std::max(config.width, MIN_READBACK_EDGE),
                                       .height = std::max(config.height, MIN_READBACK_EDGE),
                                       .format = config.format});
  }
  return m_readback_texture != nullptr;
}

void TextureSerializer::ReadLevels(const AbstractTexture& texture, const TextureConfig& config,
                                   u8* data)
{
  for (u32 layer = 0; layer < config.layers; ++layer)
  {
    for (u32 level = 0; level < config.levels; ++level)
    {
      const Common::Rect rect = config.GetMipRect(level);
      // Each level lands in the same staging texture, so it must be read out before the next copy
      // overwrites it. `data` needs room for GetDataSize bytes of this configuration.
      m_readback_texture->CopyFromTexture(&texture, rect, layer, level, rect);
      m_readback_texture->ReadTexels(rect, data, config.GetMipStride(level));
      data += GetLevelSize(config, level);
    }
  }
}

std::optional<TexturePoolEntry> TextureSerializer::LoadTexture(TexturePool& pool, PointerWrap& p)
{
  TextureConfig config;
  const bool has_known_type = DoConfig(p, config);
  std::vector<u8> data;
  p.Do(data);
  // Tested after the whole record has been read, so that a refused texture still leaves `p` at
  // whatever follows it.
  if (!p.IsReading() || data.empty() || !has_known_type || !IsLoadable(config))
    return std::nullopt;

  std::optional<TexturePoolEntry> loaded = pool.Allocate(config);
  if (loaded)
    LoadLevels(*loaded->texture, data);
  else
    ALERT_WARNING("Failed to create texture for deserialization");
  return loaded;
}
